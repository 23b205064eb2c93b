/*
 * Runs real jobs through TransferQueue and checks their order, cancellation, undo, redo and error
 * reporting. Plans are mostly made by planOf, which skips conflict planning, so a test decides
 * exactly what each step does. Submitting, undoing and redoing return before the work is done;
 * each job's end is seen as one more jobFinished signal, so the tests wait for a running total
 * before looking at the disk or the undo stack. The fixture collects presented errors in m_shown
 * and redirects the trash to a temporary data folder.
 */
#include "operations/TransferQueue.h"

#include "support/ScriptedConflicts.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Upper limit in milliseconds for each wait. The QTRY macros return as soon as the condition
// holds, so a passing run does not take this long.
constexpr int Timeout = 30000;

QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }

// Builds a plan by hand instead of through buildTransferPlan, so clashes on disk are neither
// looked for nor asked about. Each source keeps its file name: src/a.txt into dst gives dst/a.txt.
// The one resolution applies to every step, and without it a taken destination makes the job fail.
// Sources must not end in a slash, or QFileInfo::fileName() is empty.
TransferPlan planOf(TransferKind kind,
                    const QString &folder,
                    const QStringList &sources,
                    std::optional<ConflictResolution> resolution = std::nullopt)
{
    TransferPlan plan;
    plan.kind = kind;
    plan.destinationFolder = url(folder);
    for (const QString &source : sources)
        plan.steps.append(
            {url(source), url(folder + u"/"_s + QFileInfo(source).fileName()), resolution});
    return plan;
}

} // namespace

class TransferQueueTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void jobsKeepSubmissionOrder();
    void cancellingAWaitingJobTouchesNothing();
    void undo_data();
    void undo();
    void noUndoAfterReplaceOrMerge_data();
    void noUndoAfterReplaceOrMerge();
    void failuresAreShownOnTheirWindow();
    void syncIsOneUndoStep();

private:
    // Lives as long as the test object, because XDG_DATA_HOME points at it during all the tests.
    QTemporaryDir m_dataHome;
    // Errors the queue presented, each with the window it was given; filled by the lambdas passed
    // to setErrorPresenter.
    QList<std::pair<Error, QObject *>> m_shown;
};

void TransferQueueTest::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    // Must be set before any job trashes a file, so that undone copies land in this folder and not
    // in the user's own trash.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
}

// Qt Test calls this before each test function and each data row. Without it, trashed items from
// one undo row would show up in the next row's listing.
void TransferQueueTest::init()
{
    m_shown.clear();
    QDir(m_dataHome.path() + u"/Trash"_s).removeRecursively();
}

void TransferQueueTest::jobsKeepSubmissionOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 300 files of 40000 bytes, about 12 MB, against a single byte in the second job. If jobs ran
    // side by side, the small one would probably finish first and break the order checked below.
    for (int i = 0; i < 300; ++i)
        QVERIFY(Test::writeFile(dir.filePath(u"big/Tree/f%1"_s.arg(i)), QByteArray(40000, 'x')));
    QVERIFY(Test::writeFile(dir.filePath(u"small/s.txt"_s), "s"));
    QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    TransferQueue queue;
    queue.setErrorPresenter([this](const Error &e, QObject *w) { m_shown.append({e, w}); });
    // The spy is attached before anything is submitted, so no finish can be missed.
    QSignalSpy finished(&queue, &TransferQueue::jobFinished);
    const QUuid big = queue.submitTransfer(
        planOf(TransferKind::copy, dir.filePath(u"dst"_s), {dir.filePath(u"big/Tree"_s)}));
    const QUuid small = queue.submitTransfer(
        planOf(TransferKind::copy, dir.filePath(u"dst"_s), {dir.filePath(u"small/s.txt"_s)}));
    // Both are in the queue at once, in submission order, even before they are measured.
    const auto jobs = queue.jobs();
    // No event loop has run since the submissions, so this is the state the submit calls
    // themselves leave behind.
    QCOMPARE(jobs.size(), 2);
    QCOMPARE(jobs[0].id, big);
    QCOMPARE(jobs[1].id, small);
    QVERIFY(!jobs[1].isRunning);
    QCOMPARE(jobs[0].title, u"Copying “Tree” to “dst”"_s);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, Timeout);
    // The first signal argument is the job's id, so the finishing order can be compared with the
    // ids returned on submission.
    QCOMPARE(finished[0][0].value<QUuid>(), big);
    QCOMPARE(finished[1][0].value<QUuid>(), small);
    QVERIFY(queue.isEmpty());
    // The expected order is case-sensitive: capital "T" sorts before small "s".
    QCOMPARE(Test::entryNames(dir.filePath(u"dst"_s)), (QStringList{u"Tree"_s, u"s.txt"_s}));
    QVERIFY(m_shown.isEmpty());
}

void TransferQueueTest::cancellingAWaitingJobTouchesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int i = 0; i < 50; ++i)
        QVERIFY(Test::writeFile(dir.filePath(u"a/Tree/f%1"_s.arg(i)), QByteArray(1000, 'x')));
    QVERIFY(Test::writeFile(dir.filePath(u"b/s.txt"_s), "s"));
    QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    TransferQueue queue;
    QSignalSpy finished(&queue, &TransferQueue::jobFinished);
    queue.submitTransfer(
        planOf(TransferKind::move, dir.filePath(u"dst"_s), {dir.filePath(u"a/Tree"_s)}));
    const QUuid waiting = queue.submitTransfer(
        planOf(TransferKind::move, dir.filePath(u"dst"_s), {dir.filePath(u"b/s.txt"_s)}));
    // Cancelled before control returns to the event loop, while the Tree job is still ahead of it
    // in the queue.
    queue.cancelTransferJob(waiting);
    // The waiting job leaves the list at once, without a wait.
    QCOMPARE(queue.jobs().size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(queue.isEmpty(), Timeout);
    QCOMPARE(Test::entryNames(dir.filePath(u"dst"_s)), QStringList{u"Tree"_s});
    // The cancelled job was a move, so a source still in place shows that it never ran.
    QVERIFY(QFileInfo::exists(dir.filePath(u"b/s.txt"_s)));
}

void TransferQueueTest::undo_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("actionName");
    QTest::newRow("copy") << int(TransferKind::copy) << u"Copy"_s;
    QTest::newRow("move") << int(TransferKind::move) << u"Move"_s;
}

// Takes one transfer through undo, redo, undo and a redo that meets a clash. Each stage adds one
// finished job, so the expected total climbs from 1 to 5.
void TransferQueueTest::undo()
{
    QFETCH(int, kind);
    QFETCH(QString, actionName);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList items{u"one.txt"_s, u"two.txt"_s, u"Three"_s};
    QVERIFY(Test::writeFile(dir.filePath(u"src/one.txt"_s), "1"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/two.txt"_s), "2"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/Three/inside"_s), "3"));
    QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    QStringList sources;
    for (const QString &item : items)
        sources.append(dir.filePath(u"src/"_s + item));

    // A plain QObject is enough, since the window is only passed along. It and the stack are
    // declared before the queue and therefore destroyed after it, so the queue never outlives
    // them.
    QObject window;
    QUndoStack stack;
    TransferQueue queue;
    queue.setErrorPresenter([this](const Error &e, QObject *w) { m_shown.append({e, w}); });
    QSignalSpy finished(&queue, &TransferQueue::jobFinished);
    queue.submitTransfer(planOf(TransferKind(kind), dir.filePath(u"dst"_s), sources), &window,
                         &stack);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
    QCOMPARE(Test::entryNames(dir.filePath(u"dst"_s)),
             (QStringList{u"Three"_s, u"one.txt"_s, u"two.txt"_s}));
    // Checked only after the finish signal: the undo entry belongs to a completed transfer, and
    // three items make one entry.
    QCOMPARE(stack.count(), 1);
    QCOMPARE(stack.undoText(), actionName);

    stack.undo();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, Timeout);
    QVERIFY(m_shown.isEmpty());
    QVERIFY(Test::entryNames(dir.filePath(u"dst"_s)).isEmpty());
    QCOMPARE(Test::entryNames(dir.filePath(u"src"_s)),
             (QStringList{u"Three"_s, u"one.txt"_s, u"two.txt"_s}));
    // Undoing a copy puts the copies in the trash instead of deleting them. Undoing a move carries
    // the items back to src, so there is nothing to find in the trash.
    if (TransferKind(kind) == TransferKind::copy)
        QCOMPARE(Test::entryNames(m_dataHome.path() + u"/Trash/files"_s),
                 (QStringList{u"Three"_s, u"one.txt"_s, u"two.txt"_s}));

    // Redo runs the transfer again through the queue, as a new job.
    QCOMPARE(stack.count(), 1);
    QVERIFY(stack.canRedo());
    QCOMPARE(stack.redoText(), actionName);
    stack.redo();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, Timeout);
    QCOMPARE(Test::entryNames(dir.filePath(u"dst"_s)),
             (QStringList{u"Three"_s, u"one.txt"_s, u"two.txt"_s}));
    // Redo has the same effect on the source as the first run: a copy leaves the three items
    // there, a move empties the folder.
    const QStringList leftInSource = TransferKind(kind) == TransferKind::copy
                                         ? QStringList{u"Three"_s, u"one.txt"_s, u"two.txt"_s}
                                         : QStringList();
    QCOMPARE(Test::entryNames(dir.filePath(u"src"_s)), leftInSource);
    QCOMPARE(stack.count(), 1); // the same action, not a second one
    QVERIFY(stack.canUndo());

    // And the redone transfer is what the next undo takes back.
    stack.undo();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 4, Timeout);
    QVERIFY(Test::entryNames(dir.filePath(u"dst"_s)).isEmpty());
    QCOMPARE(Test::entryNames(dir.filePath(u"src"_s)),
             (QStringList{u"Three"_s, u"one.txt"_s, u"two.txt"_s}));

    // A redo meets a clash like any transfer: the resolver is asked.
    QVERIFY(Test::writeFile(dir.filePath(u"dst/one.txt"_s), "taken"));
    // One answer is enough, because only one.txt clashes; two.txt and Three find their names free
    // after the undo.
    Test::ScriptedResolver resolver(QList<ConflictAnswer>{{ConflictResolution::skip, false}});
    // Set before the redo, which needs someone to ask. The earlier stages had no clash and ran
    // without it.
    queue.setConflictQuestion(questionOf(resolver));
    stack.redo();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 5, Timeout);
    QCOMPARE(resolver.asked.size(), 1);
    // The listing below looks like a full transfer, so only the content proves that one.txt was
    // skipped and not overwritten.
    QCOMPARE(Test::readFile(dir.filePath(u"dst/one.txt"_s)), QByteArray("taken"));
    QCOMPARE(Test::entryNames(dir.filePath(u"dst"_s)),
             (QStringList{u"Three"_s, u"one.txt"_s, u"two.txt"_s}));
    QVERIFY(m_shown.isEmpty());
}

void TransferQueueTest::noUndoAfterReplaceOrMerge_data()
{
    QTest::addColumn<int>("resolution");
    QTest::newRow("replace") << int(ConflictResolution::replace);
    QTest::newRow("merge") << int(ConflictResolution::merge);
}

// Replacing or merging into an existing folder cannot be taken back by removing what arrived, so
// the job succeeds but leaves no entry on the undo stack.
void TransferQueueTest::noUndoAfterReplaceOrMerge()
{
    QFETCH(int, resolution);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"src/Folder/new.txt"_s), "n"));
    QVERIFY(Test::writeFile(dir.filePath(u"dst/Folder/old.txt"_s), "o"));
    QObject window;
    QUndoStack stack;
    TransferQueue queue;
    queue.setErrorPresenter([this](const Error &e, QObject *w) { m_shown.append({e, w}); });
    QSignalSpy finished(&queue, &TransferQueue::jobFinished);
    queue.submitTransfer(planOf(TransferKind::copy, dir.filePath(u"dst"_s),
                                {dir.filePath(u"src/Folder"_s)}, ConflictResolution(resolution)),
                         &window, &stack);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
    // The second signal argument carries the outcome of the job.
    const auto result = finished[0][1].value<TransferResult>();
    QVERIFY(!result.error);
    QVERIFY(result.irreversible);
    // Holds for both rows: new.txt arrives whether dst/Folder was replaced or merged into.
    QVERIFY(QFileInfo::exists(dir.filePath(u"dst/Folder/new.txt"_s)));
    QCOMPARE(stack.count(), 0);
}

void TransferQueueTest::failuresAreShownOnTheirWindow()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"src/a.txt"_s), "a"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/b.txt"_s), "b"));
    QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    QObject window;
    QUndoStack stack;
    TransferQueue queue;
    queue.setErrorPresenter([this](const Error &e, QObject *w) { m_shown.append({e, w}); });
    QSignalSpy finished(&queue, &TransferQueue::jobFinished);
    queue.submitTransfer(planOf(TransferKind::move, dir.filePath(u"dst"_s),
                                {dir.filePath(u"src/a.txt"_s), dir.filePath(u"src/b.txt"_s)}),
                         &window, &stack);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, Timeout);
    QVERIFY(m_shown.isEmpty());

    // The undo of a move runs through the engine too: an item that went missing
    // meanwhile is named, and the others still go back.
    QVERIFY(QFile::remove(dir.filePath(u"dst/b.txt"_s)));
    stack.undo();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, Timeout);
    // One error for the one missing item; a.txt went back without a message.
    QCOMPARE(m_shown.size(), 1);
    QCOMPARE(m_shown[0].first.message,
             u"“b.txt” was changed since it was moved, so it was left where it is."_s);
    // The presenter receives the window given when the move was submitted, even though the failing
    // job was started by the stack.
    QCOMPARE(m_shown[0].second, &window);
    QCOMPARE(Test::entryNames(dir.filePath(u"src"_s)), QStringList{u"a.txt"_s});

    // A destination taken after planning fails the job with the exists error.
    QVERIFY(Test::writeFile(dir.filePath(u"dst/a.txt"_s), "theirs"));
    queue.submitTransfer(
        planOf(TransferKind::copy, dir.filePath(u"dst"_s), {dir.filePath(u"src/a.txt"_s)}), &window,
        &stack);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, Timeout);
    QCOMPARE(m_shown.size(), 2);
    // planOf set no resolution, so the job neither asks nor overwrites. It reports the taken name
    // as an error.
    QCOMPARE(m_shown[1].first.code, Error::Code::FileExists);
    // Nothing to undo was registered (the undone move stays there to redo).
    QVERIFY(!stack.canUndo());
    QCOMPARE(stack.count(), 1);
}

// The two directions of a sync, two jobs, are one step of the history: Undo takes back
// what both placed, and Redo places both again.
void TransferQueueTest::syncIsOneUndoStep()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString left = dir.filePath(u"left"_s);
    const QString right = dir.filePath(u"right"_s);
    QVERIFY(Test::writeFile(left + u"/only-left.txt"_s, "l"));
    QVERIFY(Test::writeFile(right + u"/only-right.txt"_s, "r"));
    QObject window;
    QUndoStack stack;
    TransferQueue queue;
    queue.setErrorPresenter([this](const Error &e, QObject *w) { m_shown.append({e, w}); });
    QSignalSpy finished(&queue, &TransferQueue::jobFinished);
    // The shared id is what ties the two jobs together on the stack. Transfers submitted without
    // one get an entry each.
    const QUuid sync = QUuid::createUuid();
    // The two plans run in opposite directions, left to right and then right to left, and each has
    // its own source and destination folder.
    queue.submitTransfer(planOf(TransferKind::copy, right, {left + u"/only-left.txt"_s}), &window,
                         &stack, sync);
    queue.submitTransfer(planOf(TransferKind::copy, left, {right + u"/only-right.txt"_s}), &window,
                         &stack, sync);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, Timeout);
    const QStringList both{u"only-left.txt"_s, u"only-right.txt"_s};
    QCOMPARE(Test::entryNames(left), both);
    QCOMPARE(Test::entryNames(right), both);
    // Two finished jobs, but a single entry, named like an ordinary copy.
    QCOMPARE(stack.count(), 1);
    QCOMPARE(stack.undoText(), u"Copy"_s);

    stack.undo();
    // One undo starts a job for each direction, so the total goes from 2 to 4; the redo below adds
    // two more and makes it 6.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 4, Timeout);
    // Each side loses only what the sync brought and keeps its own file.
    QCOMPARE(Test::entryNames(left), QStringList{u"only-left.txt"_s});
    QCOMPARE(Test::entryNames(right), QStringList{u"only-right.txt"_s});
    QVERIFY(!stack.canUndo());

    stack.redo();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 6, Timeout);
    QCOMPARE(Test::entryNames(left), both);
    QCOMPARE(Test::entryNames(right), both);
    // Redo reuses the existing entry and does not push another one.
    QCOMPARE(stack.count(), 1);
    QVERIFY(m_shown.isEmpty());
}

} // namespace Vorel

// Supplies main() with an application object, whose event loop the waits above depend on to
// receive jobFinished. The .moc include that follows is needed because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_MAIN(Vorel::TransferQueueTest)
#include "TransferQueueTest.moc"
