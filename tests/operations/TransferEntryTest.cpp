/*
 * Checks two entry points of a transfer against real temporary folders. transferIntoFolder turns
 * source and destination URLs into a queued job, and validateDropTarget picks the action for a
 * dragged item. Each test takes relative paths from its _data slot, builds a fresh tree and
 * compares the outcome with the row. The first test also waits for the queue's jobFinished signal,
 * because an accepted copy is still running when the call returns.
 */
#include "operations/TransferEntry.h"

#include "operations/TransferQueue.h"
#include "support/ScriptedConflicts.h"
#include "support/TestFiles.h"
#include "views/DropRules.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace Vorel {

class TransferEntryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sourcesContainingTheDestinationAreDropped_data();
    void sourcesContainingTheDestinationAreDropped();
    void dropAnswers_data();
    void dropAnswers();
};

void TransferEntryTest::sourcesContainingTheDestinationAreDropped_data()
{
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("submitted");
    QTest::addColumn<QStringList>("arrived");

    // Nothing is copied here; "c" is listed because the tree already has a/b/c.
    QTest::newRow("folder into itself")
        << QStringList{u"a/b"_s} << u"a/b"_s << false << QStringList{u"c"_s};
    QTest::newRow("folder into its subfolder")
        << QStringList{u"a/b"_s} << u"a/b/c"_s << false << QStringList{};
    // The link points at a/b, so link/c is really a/b/c. Comparing path text alone would miss that
    // the source contains it.
    QTest::newRow("through a link to the source")
        << QStringList{u"a/b"_s} << u"link/c"_s << false << QStringList{};
    // Both sources pass: "b" arrives beside the existing "x", and "x", copied into its own folder,
    // becomes "x copy".
    QTest::newRow("a/b is not inside a/bc") << QStringList{u"a/b"_s, u"a/bc/x"_s} << u"a/bc"_s
                                            << true << QStringList{u"b"_s, u"x"_s, u"x copy"_s};
}

void TransferEntryTest::sourcesContainingTheDestinationAreDropped()
{
    QFETCH(QStringList, sources);
    QFETCH(QString, destination);
    QFETCH(bool, submitted);
    QFETCH(QStringList, arrived);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(u"a/b/c"_s)));
    QVERIFY(Test::writeFile(dir.filePath(u"a/bc/x"_s)));
    QVERIFY(QFile::link(dir.filePath(u"a/b"_s), dir.filePath(u"link"_s)));
    QList<QUrl> urls;
    for (const QString &source : sources)
        urls.append(QUrl::fromLocalFile(dir.filePath(source)));
    TransferQueue queue;
    QSignalSpy finished(&queue, &TransferQueue::jobFinished);
    Test::ScriptedResolver resolver;
    QCOMPARE(transferIntoFolder(urls, QUrl::fromLocalFile(dir.filePath(destination)),
                                TransferKind::copy, queue, resolver),
             submitted);
    // A refused transfer emits no jobFinished, so waiting for one would time out.
    if (submitted)
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QVERIFY(queue.isEmpty());
    QCOMPARE(QDir(dir.filePath(destination)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             arrived);
}

void TransferEntryTest::dropAnswers_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("action");
    QTest::newRow("onto itself") << u"a/f"_s << u"a/f"_s << 0 << int(Qt::IgnoreAction);
    // No modifier means a move here, and a move within the same folder would change nothing.
    QTest::newRow("within its folder, same volume")
        << u"a/f"_s << u"a"_s << 0 << int(Qt::IgnoreAction);
    QTest::newRow("within its folder with Ctrl")
        << u"a/f"_s << u"a"_s << int(Qt::ControlModifier) << int(Qt::CopyAction);
    QTest::newRow("elsewhere on the volume") << u"a/f"_s << u"b"_s << 0 << int(Qt::MoveAction);
    // Shift does not turn this into a move: Ctrl wins when both are held.
    QTest::newRow("Ctrl and Shift: copy")
        << u"a/f"_s << u"b"_s << int(Qt::ControlModifier | Qt::ShiftModifier)
        << int(Qt::CopyAction);
}

void TransferEntryTest::dropAnswers()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(int, modifiers);
    QFETCH(int, action);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"a/f"_s)));
    QVERIFY(QDir().mkpath(dir.filePath(u"b"_s)));
    // The flags and the action travel through the data table as int, so they are cast on both
    // sides.
    QCOMPARE(int(validateDropTarget({QUrl::fromLocalFile(dir.filePath(dragged))},
                                    QUrl::fromLocalFile(dir.filePath(target)),
                                    Qt::KeyboardModifiers(modifiers))),
             action);
}

} // namespace Vorel

QTEST_MAIN(Vorel::TransferEntryTest)
#include "TransferEntryTest.moc"
