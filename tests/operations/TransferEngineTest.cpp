/*
 * Runs transfer plans through runTransferPlan on real files in temporary folders, then checks both
 * the returned result and what is left on disk. Callbacks on TransferProgress fire in the middle
 * of a run, so a test can look at the destination, cancel, or play another program that takes a
 * name or removes an item at an exact moment. Replaced items go to a Trash under one temporary
 * data folder, which all tests share and which is emptied before each of them. Tests that need a
 * mount, file tags or an immutable flag skip themselves where the system doesn't offer it.
 */
#include "operations/TransferEngine.h"

#include "support/GatedFuseMount.h"
#include "support/TestFiles.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }

// Callers write the steps as nested braces: the outer pair is the list, each inner pair one step
// of source, destination and conflict resolution, where std::nullopt means that no conflict was
// resolved.
TransferPlan planOf(TransferKind kind, const QString &folder, const QList<TransferStep> &steps)
{
    TransferPlan plan;
    plan.kind = kind;
    plan.destinationFolder = url(folder);
    plan.steps = steps;
    return plan;
}

// A file that can't be opened reads as "<missing>" and not as an empty array, so a lost file can't
// pass for an empty one and the failed comparison shows which it was.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Qt Test finds the private slots through the meta-object. It calls initTestCase once, init before
// every test and every data row, and a slot ending in _data to fill the table for the test of the
// same name. A renamed test therefore needs its _data slot renamed with it.
class TransferEngineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void finalNameAppearsOnlyWhenComplete();
    void cancelRemovesStagingAndKeepsEarlierItems();
    void bigFileShowsProgressAndStopsAtCancel_data();
    void bigFileShowsProgressAndStopsAtCancel();
    void errorsNameTheUsersItem_data();
    void errorsNameTheUsersItem();
    void replaceTrashesTheOldItem();
    void replaceBringsOldItemBackWhenPlacingFails_data();
    void replaceBringsOldItemBackWhenPlacingFails();
    void failedRollbackSaysWhereTheItemIs_data();
    void failedRollbackSaysWhereTheItemIs();
    void destinationTakenAfterPlanningFails();
    void moveLeavesNothingBehindAndKeepsLinks();
    void destinationInsideSourceIsRefused();
    void copyLeavesOutSockets_data();
    void copyLeavesOutSockets();
    void copyNamesAttributesTheDestinationRefused();
    void writeRefusedBlamesTheRightItem_data();
    void writeRefusedBlamesTheRightItem();
    void moveAcrossVolumes();
    void moveAcrossVolumesKeepsWhatChangedDuringTheCopy();
    void longNamesAreStagedWithinTheNameLimit_data();
    void longNamesAreStagedWithinTheNameLimit();

private:
    // Trashed contents lie in Trash/files, and Trash/info holds a record for each; a clean restore
    // has to empty both.
    QString trashFiles() const { return m_dataHome.path() + u"/Trash/files"_s; }
    // Lives as long as the test object because XDG_DATA_HOME points into it for the whole run; the
    // folder is deleted with the object.
    QTemporaryDir m_dataHome;
};

void TransferEngineTest::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    // Has to be set before the first transfer, so that replaced items land in the temporary folder
    // and not in the Trash of whoever runs the tests.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
}

// Several tests trash an “x.txt” and look for it under exactly that name. A leftover from an
// earlier test or data row would occupy the name, so each one starts without a Trash folder.
void TransferEngineTest::init() { QDir(m_dataHome.path() + u"/Trash"_s).removeRecursively(); }

// Copies a folder of 20 files and checks from inside the run that the final name is never there
// while work is going on, only a single hidden staging item.
void TransferEngineTest::finalNameAppearsOnlyWhenComplete()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Spreads the files over four subfolders by i % 4: f7 goes to sub3, as do f3, f11, f15 and
    // f19, which gives the five entries checked at the end.
    for (int i = 0; i < 20; ++i)
        QVERIFY(Test::writeFile(dir.filePath(u"src/Tree/sub%1/f"_s.arg(i % 4)) + QString::number(i),
                                QByteArray(5000, 'a')));
    QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    const QString final = dir.filePath(u"dst/Tree"_s);
    // A leading dot, the item's own name, “.partial-” and an uppercase UUID without braces. The
    // anchors make sure nothing else is in the name.
    const QRegularExpression stagingName(
        u"^\\.Tree\\.partial-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);

    // The first argument matches the number of steps in the plan, here and in the other tests; the
    // second is the byte total that progress is measured against.
    TransferProgress progress(1, treeByteSize({url(dir.filePath(u"src/Tree"_s))}));
    // Only file contents count, 20 × 5000 = 100000 bytes; the folders add nothing.
    QCOMPARE(progress.snapshot().totalBytes, 20 * 5000);
    int checks = 0;
    // The flags keep what was seen at any call and are checked after the run, since a QVERIFY
    // inside a callback would return from the callback only.
    bool finalSeen = false;
    bool stagingSeen = false;
    // Looks at the destination while every file is being copied and right before placing.
    progress.copyStarted = [&](const QString &) {
        ++checks;
        finalSeen = finalSeen || QFileInfo::exists(final);
        const QStringList names = Test::entryNames(dir.filePath(u"dst"_s));
        // Exactly one entry is allowed: the whole tree is staged under one name, not file by file.
        stagingSeen =
            stagingSeen || (names.size() == 1 && stagingName.match(names.first()).hasMatch());
    };
    QString stagedAs;
    // Called when the staged item is complete and about to be renamed, the last moment at which
    // the final name must still be absent.
    progress.beforePlacing = [&](const QString &staging, const QString &) {
        stagedAs = staging;
        finalSeen = finalSeen || QFileInfo::exists(final);
    };
    const auto result =
        runTransferPlan(planOf(TransferKind::copy, dir.filePath(u"dst"_s),
                               {{url(dir.filePath(u"src/Tree"_s)), url(final), std::nullopt}}),
                        progress);
    QVERIFY(!result.error);
    // Shows that the callback really ran for the files; with no calls the check on finalSeen would
    // hold without proving anything.
    QVERIFY(checks >= 20);
    QVERIFY(!finalSeen);
    QVERIFY(stagingSeen);
    QVERIFY(stagingName.match(QFileInfo(stagedAs).fileName()).hasMatch());
    // The staging name has become the final one, with nothing left beside it.
    QCOMPARE(Test::entryNames(dir.filePath(u"dst"_s)), QStringList{u"Tree"_s});
    QCOMPARE(Test::entryNames(final + u"/sub3"_s).size(), 5);
    QCOMPARE(result.transferred.size(), 1);
    QCOMPARE(progress.snapshot().fraction, 1.0);
}

// Three steps with the cancel in the second: the first item stays, the half-copied folder vanishes
// and the third is never placed.
void TransferEngineTest::cancelRemovesStagingAndKeepsEarlierItems()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"src/first.txt"_s), "1"));
    for (int i = 0; i < 30; ++i)
        QVERIFY(Test::writeFile(dir.filePath(u"src/Big/f%1"_s.arg(i)), QByteArray(20000, 'b')));
    QVERIFY(Test::writeFile(dir.filePath(u"src/last.txt"_s), "3"));
    QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    TransferProgress progress(3);
    // The slash makes the match exact, so only the file f10 triggers it. The test doesn't depend
    // on the order in which the folder is read, as the cancel comes while Big is still being
    // copied wherever f10 turns up.
    progress.copyStarted = [&](const QString &path) {
        if (path.endsWith(u"/f10"_s))
            progress.cancel();
    };
    QList<TransferStep> steps;
    for (const QString &name : {u"first.txt"_s, u"Big"_s, u"last.txt"_s})
        steps.append({url(dir.filePath(u"src/"_s + name)), url(dir.filePath(u"dst/"_s + name)),
                      std::nullopt});
    const auto result =
        runTransferPlan(planOf(TransferKind::copy, dir.filePath(u"dst"_s), steps), progress);
    // A cancel is reported by its own flag and is not an error, so callers have to check both.
    QVERIFY(result.cancelled);
    QVERIFY(!result.error);
    // Rules out three things at once: a staging leftover, a partial Big, and last.txt.
    QCOMPARE(Test::entryNames(dir.filePath(u"dst"_s)), QStringList{u"first.txt"_s});
    QCOMPARE(result.transferred.size(), 1);
    QCOMPARE(Test::entryNames(dir.filePath(u"src/Big"_s)).size(), 30);
}

// Both rows use the same file; the flag only decides whether the callback cancels at its first
// call.
void TransferEngineTest::bigFileShowsProgressAndStopsAtCancel_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("runs to the end") << false;
    QTest::newRow("cancelled in the file") << true;
}

// One file too big for one kernel copy call: its progress moves while it is copied,
// and a cancel is seen within it, leaving no partial item behind.
void TransferEngineTest::bigFileShowsProgressAndStopsAtCancel()
{
    QFETCH(bool, cancel);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 96 MiB, or 100663296 bytes, enough for the copy to take several calls. The uncancelled row
    // checks that it did, by asking for more than one progress report.
    constexpr qint64 size = 96 << 20;
    QVERIFY(Test::writeFile(dir.filePath(u"src/big.bin"_s), QByteArray(size, 'v')));
    QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    TransferProgress progress(1, size);
    QList<qint64> seen;
    // Receives the running total for the current file, not the size of the latest piece, which is
    // why the last value must equal the file size.
    progress.bytesCopied = [&](qint64 fileBytes) {
        seen.append(fileBytes);
        if (cancel)
            progress.cancel();
    };
    const auto result =
        runTransferPlan(planOf(TransferKind::copy, dir.filePath(u"dst"_s),
                               {{url(dir.filePath(u"src/big.bin"_s)),
                                 url(dir.filePath(u"dst/big.bin"_s)), std::nullopt}}),
                        progress);
    if (cancel) {
        QVERIFY(result.cancelled);
        QCOMPARE(seen.size(), 1); // stopped before the next call
        QCOMPARE(Test::entryNames(dir.filePath(u"dst"_s)), QStringList());
        return;
    }
    QVERIFY(!result.error);
    QCOMPARE(QFileInfo(dir.filePath(u"dst/big.bin"_s)).size(), size);
    // Passes the count as the message, so a failure tells how many reports came.
    QVERIFY2(seen.size() > 1, qPrintable(QString::number(seen.size())));
    QCOMPARE(seen.last(), size);
}

// The expected wording depends on the folders as well as the kind: a copy whose source already
// lies in the destination folder counts as a duplicate, hence “duplicated in” for the third row.
void TransferEngineTest::errorsNameTheUsersItem_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("message");
    QTest::newRow("copy") << int(TransferKind::copy) << u"src/a.txt"_s << u"dst/a.txt"_s
                          << u"“a.txt” couldn’t be copied to “dst”."_s;
    QTest::newRow("move") << int(TransferKind::move) << u"src/a.txt"_s << u"dst/a.txt"_s
                          << u"“a.txt” couldn’t be moved to “dst”."_s;
    QTest::newRow("duplicate") << int(TransferKind::copy) << u"dst/a.txt"_s << u"dst/a copy.txt"_s
                               << u"“a.txt” couldn’t be duplicated in “dst”."_s;
}

// The staged item is gone when it should take its final name (another program removed
// it): the message names the user's item, where it was going and what was being done,
// never the hidden staging item, and never "move" for a copy.
void TransferEngineTest::errorsNameTheUsersItem()
{
    QFETCH(int, kind);
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(source), "a"));
    // Does nothing in the duplicate row, where writing the source has already created dst; mkpath
    // succeeds on an existing folder.
    QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    TransferProgress progress(1);
    // For a copy this removes the staged copy. For a move the staged item is the source itself
    // under its staging name, so the user's file is gone too, and the message must still use the
    // original name.
    progress.beforePlacing = [](const QString &staging, const QString &) {
        QFile::remove(staging);
    };
    const auto result = runTransferPlan(
        planOf(TransferKind(kind), dir.filePath(u"dst"_s),
               {{url(dir.filePath(source)), url(dir.filePath(destination)), std::nullopt}}),
        progress);
    QVERIFY(result.error);
    QCOMPARE(result.error->message, message);
    // The staging name could slip in through the text of the failed rename, so both the message
    // and the detail are checked.
    QVERIFY(!result.error->message.contains(u".partial-"_s));
    QVERIFY(!result.error->detail.contains(u".partial-"_s));
}

// The existing item goes to the Trash before the new one takes its name, so both contents must be
// found afterwards, each in its place.
void TransferEngineTest::replaceTrashesTheOldItem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"src/x.txt"_s), "new"));
    QVERIFY(Test::writeFile(dir.filePath(u"dst/x.txt"_s), "old"));
    TransferProgress progress(1);
    const auto result =
        runTransferPlan(planOf(TransferKind::move, dir.filePath(u"dst"_s),
                               {{url(dir.filePath(u"src/x.txt"_s)),
                                 url(dir.filePath(u"dst/x.txt"_s)), ConflictResolution::replace}}),
                        progress);
    QVERIFY(!result.error);
    // A replacement can't be offered for Undo: the result is marked irreversible, and the item
    // isn't listed in transferred as it would be after a plain move.
    QVERIFY(result.irreversible);
    QVERIFY(result.transferred.isEmpty());
    QCOMPARE(contents(dir.filePath(u"dst/x.txt"_s)), QByteArray("new"));
    QVERIFY(!QFileInfo::exists(dir.filePath(u"src/x.txt"_s)));
    QCOMPARE(contents(trashFiles() + u"/x.txt"_s), QByteArray("old"));
}

void TransferEngineTest::replaceBringsOldItemBackWhenPlacingFails_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("copy") << int(TransferKind::copy);
    QTest::newRow("move") << int(TransferKind::move);
}

// Placing fails when the old item is already in the Trash, so the engine has to fetch it back, for
// a copy and for a move alike.
void TransferEngineTest::replaceBringsOldItemBackWhenPlacingFails()
{
    QFETCH(int, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"src/x.txt"_s), "new"));
    QVERIFY(Test::writeFile(dir.filePath(u"dst/x.txt"_s), "old"));
    TransferProgress progress(1);
    // The staged item is taken away between trashing the old item and placing the new
    // one, so the final rename fails. For a move the staged item is the source itself:
    // park it aside and check it is not lost.
    progress.beforePlacing = [&](const QString &staging, const QString &) {
        // Confirms the order this test relies on: the old item is in the Trash before the new one
        // is placed. If it weren't, finding it in dst later would say nothing about a restore.
        QVERIFY(QFileInfo::exists(trashFiles() + u"/x.txt"_s));
        QVERIFY(QFile::rename(staging, dir.filePath(u"parked"_s)));
    };
    const auto result =
        runTransferPlan(planOf(TransferKind(kind), dir.filePath(u"dst"_s),
                               {{url(dir.filePath(u"src/x.txt"_s)),
                                 url(dir.filePath(u"dst/x.txt"_s)), ConflictResolution::replace}}),
                        progress);
    QVERIFY(result.error);
    QCOMPARE(result.error->code, Error::Code::NoSuchFile);
    // Stays set even though the old item came back.
    QVERIFY(result.irreversible);
    QCOMPARE(contents(dir.filePath(u"dst/x.txt"_s)), QByteArray("old"));
    QCOMPARE(Test::entryNames(dir.filePath(u"dst"_s)), QStringList{u"x.txt"_s});
    // The restore must take the item out of the Trash, not copy it, and remove its record in
    // Trash/info as well; a record without its file would be a dead entry.
    QVERIFY(Test::entryNames(trashFiles()).isEmpty());
    QVERIFY(Test::entryNames(m_dataHome.path() + u"/Trash/info"_s).isEmpty());
    // Only a copy leaves the source under its own name. In the move row it had become the staged
    // item, which the callback renamed to “parked”.
    if (TransferKind(kind) == TransferKind::copy)
        QCOMPARE(contents(dir.filePath(u"src/x.txt"_s)), QByteArray("new"));
}

void TransferEngineTest::failedRollbackSaysWhereTheItemIs_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("moved source can't go back") << false;
    QTest::newRow("replaced item can't leave the Trash") << true;
}

// Both the placing and the way back are blocked, so the engine can't restore what was there. It
// must leave the user's item where it is, overwrite nothing, and tell where to find it.
void TransferEngineTest::failedRollbackSaysWhereTheItemIs()
{
    QFETCH(bool, replace);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(u"src/x.txt"_s);
    const QString destination = dir.filePath(u"dst/x.txt"_s);
    QVERIFY(Test::writeFile(source, "mine"));
    // The replace row needs an old item to send to the Trash; the other row only needs an empty
    // destination folder.
    if (replace)
        QVERIFY(Test::writeFile(destination, "old"));
    else
        QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    TransferProgress progress(1);
    // Other programs take the final name, and the place the item would go back to.
    QString staged;
    // Both names are free at this point: the old item has gone to the Trash, or the moved source
    // has taken its staging name. Writing files there makes the final rename fail and then the way
    // back as well.
    progress.beforePlacing = [&](const QString &staging, const QString &) {
        staged = staging;
        QVERIFY(Test::writeFile(destination, "theirs"));
        if (!replace)
            QVERIFY(Test::writeFile(source, "theirs too"));
    };
    const auto result = runTransferPlan(
        planOf(replace ? TransferKind::copy : TransferKind::move, dir.filePath(u"dst"_s),
               {{url(source), url(destination),
                 replace ? std::optional(ConflictResolution::replace) : std::nullopt}}),
        progress);
    QVERIFY(result.error);
    // The error keeps the first cause, the taken destination name, while the message adds where
    // the item ended up.
    QCOMPARE(result.error->code, Error::Code::FileExists);
    const QString message = result.error->message;
    if (replace) {
        // The old item stays in the Trash; the message says so, by its name there.
        QCOMPARE(contents(trashFiles() + u"/x.txt"_s), QByteArray("old"));
        QVERIFY2(message.contains(u"“x.txt”"_s) && message.contains(trashFiles()),
                 qPrintable(message));
    } else {
        // The moved source sits under its hidden staging name in the destination folder.
        QCOMPARE(contents(staged), QByteArray("mine"));
        QVERIFY2(message.contains(QFileInfo(staged).fileName())
                     && message.contains(dir.filePath(u"dst"_s)),
                 qPrintable(message));
    }
}

// The plan was made while the name was free and carries no conflict resolution, so a file that
// appears later must not be overwritten. The failure also ends the run before the second step.
void TransferEngineTest::destinationTakenAfterPlanningFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"src/a.txt"_s), "mine"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/b.txt"_s), "b"));
    QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    const auto plan = planOf(
        TransferKind::move, dir.filePath(u"dst"_s),
        {{url(dir.filePath(u"src/a.txt"_s)), url(dir.filePath(u"dst/a.txt"_s)), std::nullopt},
         {url(dir.filePath(u"src/b.txt"_s)), url(dir.filePath(u"dst/b.txt"_s)), std::nullopt}});
    // Another program takes the name after planning.
    QVERIFY(Test::writeFile(dir.filePath(u"dst/a.txt"_s), "theirs"));
    TransferProgress progress(2);
    const auto result = runTransferPlan(plan, progress);
    QVERIFY(result.error);
    QCOMPARE(result.error->code, Error::Code::FileExists);
    // The path is the taken destination, not the source or the staging item.
    QCOMPARE(result.error->path, dir.filePath(u"dst/a.txt"_s));
    QCOMPARE(contents(dir.filePath(u"dst/a.txt"_s)), QByteArray("theirs"));
    // The source is back under its own name, or never left it; either way a failed move loses
    // nothing.
    QCOMPARE(contents(dir.filePath(u"src/a.txt"_s)), QByteArray("mine"));
    // No staging item remains, and b.txt is absent because the run stopped at the first failure.
    QCOMPARE(Test::entryNames(dir.filePath(u"dst"_s)), QStringList{u"a.txt"_s});
}

// A symbolic link is transferred as a link, with its text unchanged, and the file it points to
// stays where it is.
void TransferEngineTest::moveLeavesNothingBehindAndKeepsLinks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"src/target.txt"_s), "t"));
    // The relative target is what makes the check work: after the transfer the same text points
    // into another folder.
    QVERIFY(::symlink("target.txt", QFile::encodeName(dir.filePath(u"src/link"_s)).constData())
            == 0);
    QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    // The copy comes first because the move takes the link away.
    for (const TransferKind kind : {TransferKind::copy, TransferKind::move}) {
        const QString name = kind == TransferKind::copy ? u"copied"_s : u"moved"_s;
        TransferProgress progress(1);
        const auto result =
            runTransferPlan(planOf(kind, dir.filePath(u"dst"_s),
                                   {{url(dir.filePath(u"src/link"_s)),
                                     url(dir.filePath(u"dst/"_s + name)), std::nullopt}}),
                            progress);
        QVERIFY(!result.error);
        QVERIFY(QFileInfo(dir.filePath(u"dst/"_s + name)).isSymLink());
        // symLinkTarget resolves “target.txt” against the folder of the link, which gives
        // dst/target.txt. No such file exists, so the link dangles; a link rewritten to its old
        // target would give src/target.txt instead.
        QCOMPARE(QFile::symLinkTarget(dir.filePath(u"dst/"_s + name)),
                 dir.filePath(u"dst/target.txt"_s));
    }
    QCOMPARE(Test::entryNames(dir.filePath(u"src"_s)), QStringList{u"target.txt"_s});
}

// Copying a into a/inner would make the copy part of its own source. It has to be refused before
// anything is created, so inner still holds only x.
void TransferEngineTest::destinationInsideSourceIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"a/inner/x"_s)));
    TransferProgress progress(1);
    const auto result = runTransferPlan(
        planOf(TransferKind::copy, dir.filePath(u"a/inner"_s),
               {{url(dir.filePath(u"a"_s)), url(dir.filePath(u"a/inner/a"_s)), std::nullopt}}),
        progress);
    QVERIFY(result.error);
    QCOMPARE(result.error->code, Error::Code::InvalidArgument);
    QCOMPARE(Test::entryNames(dir.filePath(u"a/inner"_s)), QStringList{u"x"_s});
}

// One left-out item is named in the note, several are only counted. The detail lists them all, one
// per line, with paths relative to the copied folder.
void TransferEngineTest::copyLeavesOutSockets_data()
{
    QTest::addColumn<QStringList>("sockets");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("detail");
    QTest::newRow("one") << QStringList{u"run/app.sock"_s}
                         << u"“Project” was copied without “app.sock”: sockets and device files "
                            u"can’t be copied."_s
                         << u"run/app.sock"_s;
    QTest::newRow("two") << QStringList{u"a.sock"_s, u"run/b.sock"_s}
                         << u"“Project” was copied without 2 items inside it: sockets and device "
                            u"files can’t be copied."_s
                         << u"a.sock\nrun/b.sock"_s;
}

// A folder holding sockets is copied with everything else in it; the sockets are named
// once the copy is over, and the copy stays undoable.
void TransferEngineTest::copyLeavesOutSockets()
{
    QFETCH(QStringList, sockets);
    QFETCH(QString, note);
    QFETCH(QString, detail);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString project = dir.filePath(u"Project"_s);
    QVERIFY(Test::writeFile(project + u"/notes.txt"_s, "n"));
    // Also creates the run folder, which has to exist before a socket can be bound inside it.
    QVERIFY(Test::writeFile(project + u"/run/pid"_s, "1"));
    QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    QList<int> descriptors;
    for (const QString &name : sockets) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        descriptors.append(fd);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(project + u'/' + name);
        // The path must be strictly shorter than the field: the structure starts zeroed, so at
        // least one zero byte remains to end the string.
        QVERIFY(size_t(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // Binding is what creates the socket file on disk; the descriptors stay open until the
        // copy is over.
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    }
    TransferProgress progress(1);
    const auto result =
        runTransferPlan(planOf(TransferKind::copy, dir.filePath(u"dst"_s),
                               {{url(project), url(dir.filePath(u"dst/Project"_s)), std::nullopt}}),
                        progress);
    for (const int fd : descriptors)
        ::close(fd);
    QVERIFY2(!result.error, qPrintable(result.error ? result.error->message : QString()));
    QCOMPARE(result.transferred.size(), 1);
    QCOMPARE(contents(dir.filePath(u"dst/Project/notes.txt"_s)), QByteArray("n"));
    QCOMPARE(contents(dir.filePath(u"dst/Project/run/pid"_s)), QByteArray("1"));
    // One note for the whole item, however many sockets it held.
    QCOMPARE(result.notes.size(), 1);
    QCOMPARE(result.notes.first().message, note);
    QCOMPARE(result.notes.first().detail, detail);
    QVERIFY(!result.notes.first().message.contains(u".partial-"_s));
}

// A file system without user attributes takes the files but not their tags: the copy
// is done, and the user hears which items lost what, as a save says.
void TransferEngineTest::copyNamesAttributesTheDestinationRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString project = dir.filePath(u"Project"_s);
    QVERIFY(Test::writeFile(project + u"/tagged.txt"_s, "t"));
    QVERIFY(Test::writeFile(project + u"/plain.txt"_s, "p"));
    // Without a stored tag there is nothing for the destination to refuse, so the test would prove
    // nothing.
    if (!Test::setTags(project + u"/tagged.txt"_s, "Red"))
        QSKIP("the temporary folder keeps no user attributes");
    QVERIFY(QDir().mkpath(dir.filePath(u"backing"_s)));
    // The destination is a mount over the backing folder, so the copy passes through a file system
    // that refuses the attributes although the temporary folder keeps them.
    Test::GatedFuseMount mount(dir.filePath(u"backing"_s));
    if (!mount.isMounted())
        QSKIP(qPrintable(mount.failure()));

    TransferProgress progress(1);
    const auto result = runTransferPlan(
        planOf(TransferKind::copy, mount.path(),
               {{url(project), url(mount.filePath(u"Project"_s)), std::nullopt}}),
        progress);
    QVERIFY2(!result.error, qPrintable(result.error ? result.error->message : QString()));
    QCOMPARE(contents(mount.filePath(u"Project/tagged.txt"_s)), QByteArray("t"));
    QCOMPARE(result.notes.size(), 1);
    QCOMPARE(result.notes.first().message,
             u"“Project” was copied, but some tags or access settings couldn’t be kept: the "
             u"destination doesn’t support them."_s);
    // Lists the path within the folder and the attribute that was lost. plain.txt had no tags and
    // so isn't mentioned.
    QCOMPARE(result.notes.first().detail, u"tagged.txt: user.xdg.tags"_s);
}

// Two kinds of refusal: a locked destination folder is named as the cause, while an item that
// can't be moved itself gets the general wording.
void TransferEngineTest::writeRefusedBlamesTheRightItem_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("locked"); // made unwritable: "dst" or the source itself
    QTest::addColumn<QString>("message");
    QTest::newRow("copy a file into a locked folder")
        << int(TransferKind::copy) << u"src/a.txt"_s << u"dst"_s
        << u"“a.txt” couldn’t be copied: you don’t have permission to write in “dst”."_s;
    QTest::newRow("copy a folder into a locked folder")
        << int(TransferKind::copy) << u"src/Album"_s << u"dst"_s
        << u"“Album” couldn’t be copied: you don’t have permission to write in “dst”."_s;
    QTest::newRow("move a file into a locked folder")
        << int(TransferKind::move) << u"src/a.txt"_s << u"dst"_s
        << u"“a.txt” couldn’t be moved: you don’t have permission to write in “dst”."_s;
    // The item itself refuses to move: it is named, never its hidden staging name.
    QTest::newRow("move a locked item")
        << int(TransferKind::move) << u"src/locked"_s << u"src/locked"_s
        << u"“locked” couldn’t be moved to “dst”."_s;
}

// A write the system refuses is told as the user sees it: the folder that takes no
// writes is the one blamed, and a hidden staging name never shows.
void TransferEngineTest::writeRefusedBlamesTheRightItem()
{
    QFETCH(int, kind);
    QFETCH(QString, source);
    QFETCH(QString, locked);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"src/a.txt"_s), "a"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/locked"_s), "l"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/Album/p.jpg"_s), "p"));
    QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    // The immutable flag holds for root as well, where permissions would not.
    const QString lockedPath = dir.filePath(locked);
    // Any result but 0 skips the row: chattr missing, no right to set the flag, or a file system
    // that doesn't know it.
    if (QProcess::execute(u"/usr/bin/chattr"_s, {u"+i"_s, lockedPath}) != 0)
        QSKIP("the file system takes no immutable flag here");
    // Declared after dir, so it runs first on every way out, a failed check included. With the
    // flag still set, the temporary folder couldn't be deleted.
    const auto unlock = qScopeGuard([&] {
        QProcess::execute(u"/usr/bin/chattr"_s, {u"-i"_s, lockedPath});
    });
    const QString name = QFileInfo(source).fileName();
    TransferProgress progress(1);
    const auto result = runTransferPlan(
        planOf(TransferKind(kind), dir.filePath(u"dst"_s),
               {{url(dir.filePath(source)), url(dir.filePath(u"dst/"_s + name)), std::nullopt}}),
        progress);
    QVERIFY(result.error);
    QCOMPARE(result.error->message, message);
    QVERIFY(!result.error->message.contains(u".partial-"_s));
    QVERIFY(!result.error->detail.contains(u".partial-"_s));
    // A refused write changes nothing the user can see: the source keeps its name and the final
    // name never appears.
    QVERIFY(QFileInfo::exists(dir.filePath(source)));
    QVERIFY(!QFileInfo::exists(dir.filePath(u"dst/"_s + name)));
}

// A rename can't cross file systems, so this move has to copy and then delete the source. The
// three steps cover a plain folder, a replacement and a folder that can't be copied in full, which
// comes last so that the first two are finished when it fails.
void TransferEngineTest::moveAcrossVolumes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(u"volume"_s)));
    // Declared after dir, so it is destroyed before the folder it is mounted on is removed.
    Test::TmpfsMount mount(dir.filePath(u"volume"_s));
    if (!mount.isMounted())
        QSKIP(qPrintable(mount.failure()));
    const QString volume = dir.filePath(u"volume"_s);
    QVERIFY(Test::writeFile(dir.filePath(u"src/Tree/a/b.txt"_s), "b"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/Sock/keep.txt"_s), "k"));
    QVERIFY(Test::writeFile(volume + u"/x.txt"_s, "old"));
    QVERIFY(Test::writeFile(dir.filePath(u"src/x.txt"_s), "new"));
    // A socket cannot be reproduced: that step fails and its source stays whole.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(dir.filePath(u"src/Sock/s"_s));
    QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);

    TransferProgress progress(3);
    const auto result = runTransferPlan(
        planOf(TransferKind::move, volume,
               {{url(dir.filePath(u"src/Tree"_s)), url(volume + u"/Tree"_s), std::nullopt},
                {url(dir.filePath(u"src/x.txt"_s)), url(volume + u"/x.txt"_s),
                 ConflictResolution::replace},
                {url(dir.filePath(u"src/Sock"_s)), url(volume + u"/Sock"_s), std::nullopt}}),
        progress);
    ::close(fd);
    QVERIFY(result.error);
    // A copy leaves sockets out and adds a note. A move can't do that, because deleting the source
    // afterwards would destroy what was left out, so the step fails instead.
    QCOMPARE(result.error->code, Error::Code::Unsupported);
    QCOMPARE(contents(volume + u"/Tree/a/b.txt"_s), QByteArray("b"));
    QCOMPARE(contents(volume + u"/x.txt"_s), QByteArray("new"));
    // The replaced item went to the volume's own trash, not across to the home one.
    QCOMPARE(contents(volume + u"/.Trash-%1/files/x.txt"_s.arg(::getuid())), QByteArray("old"));
    // Tree and x.txt have left the source; only the folder whose step failed remains.
    QCOMPARE(Test::entryNames(dir.filePath(u"src"_s)), QStringList{u"Sock"_s});
    QCOMPARE(Test::entryNames(dir.filePath(u"src/Sock"_s)), (QStringList{u"keep.txt"_s, u"s"_s}));
    // The part of Sock that could be copied must not stay on the volume, neither under its final
    // name nor as a staging item.
    QVERIFY(!Test::entryNames(volume).contains(u"Sock"_s));
    QCOMPARE(Test::entryNames(volume).filter(u".partial-"_s), QStringList());
}

// Between the copy and the deletion of the source, other programs can still write to it. Only what
// the copy really holds may be deleted.
void TransferEngineTest::moveAcrossVolumesKeepsWhatChangedDuringTheCopy()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath(u"volume"_s)));
    Test::TmpfsMount mount(dir.filePath(u"volume"_s));
    if (!mount.isMounted())
        QSKIP(qPrintable(mount.failure()));
    const QString volume = dir.filePath(u"volume"_s);
    const QString tree = dir.filePath(u"src/Tree"_s);
    QVERIFY(Test::writeFile(tree + u"/a/b.txt"_s, "b"));
    QVERIFY(Test::writeFile(tree + u"/a/same.txt"_s, "s"));
    QVERIFY(Test::writeFile(tree + u"/c/d.txt"_s, "d"));
    QVERIFY(Test::writeFile(tree + u"/e.txt"_s, "e"));

    // Once the copy is complete, and before the source goes, a download lands in the
    // source folder and a file in it is written to.
    TransferProgress progress(1);
    // Makes both kinds of change: a new file the copy never saw, and an existing one whose copy is
    // now out of date.
    progress.beforePlacing = [&](const QString &, const QString &) {
        QVERIFY(Test::writeFile(tree + u"/a/late.txt"_s, "late"));
        QFile file(tree + u"/a/b.txt"_s);
        QVERIFY(file.open(QIODevice::Append));
        file.write("+more");
    };
    const auto result = runTransferPlan(
        planOf(TransferKind::move, volume, {{url(tree), url(volume + u"/Tree"_s), std::nullopt}}),
        progress);
    // The move is reported as failed because part of the source is still there, although the copy
    // has been placed.
    QVERIFY(result.error);
    QCOMPARE(result.transferred.size(), 1); // placed: Undo knows where it went
    // The copy has the content from before the append; the longer version exists only in the
    // source.
    QCOMPARE(contents(volume + u"/Tree/a/b.txt"_s), QByteArray("b"));
    QCOMPARE(contents(volume + u"/Tree/c/d.txt"_s), QByteArray("d"));
    // What the copy holds left the source; what it does not hold stayed.
    QCOMPARE(Test::entryNames(tree), QStringList{u"a"_s});
    // same.txt was deleted from the same folder, so the decision is made for each file and not for
    // the folder as a whole.
    QCOMPARE(Test::entryNames(tree + u"/a"_s), (QStringList{u"b.txt"_s, u"late.txt"_s}));
    QCOMPARE(contents(tree + u"/a/b.txt"_s), QByteArray("b+more"));
    QCOMPARE(contents(tree + u"/a/late.txt"_s), QByteArray("late"));
}

void TransferEngineTest::longNamesAreStagedWithinTheNameLimit_data()
{
    // The staging name adds 46 bytes: the dot, the 9 of “.partial-” and the 36 of the UUID. That
    // leaves 209 of the 255 for the item's name, so every row here has to be shortened.
    QTest::addColumn<TransferKind>("kind");
    QTest::addColumn<QString>("name");
    // 255 bytes is the longest name a Linux file system takes; the staging name must
    // fit in it too, also where the cut falls inside a multi-byte character.
    QTest::newRow("copy, ASCII") << TransferKind::copy << QString(255, u'a');
    QTest::newRow("move, ASCII") << TransferKind::move << QString(250, u'b');
    // 127 letters of two bytes make 254. A plain cut at 209 bytes would split a letter, as 209 is
    // odd.
    QTest::newRow("copy, two-byte letters") << TransferKind::copy << QString(127, u'é');
    // 63 + 48 × 4 = 255 bytes. Of the first 209, 146 would belong to the four-byte characters,
    // which is 36 whole ones and half of the next.
    QTest::newRow("move, four-byte letters")
        << TransferKind::move << QString(63, u'x') + QString::fromUcs4(U"\U0001F600").repeated(48);
}

void TransferEngineTest::longNamesAreStagedWithinTheNameLimit()
{
    QFETCH(TransferKind, kind);
    QFETCH(QString, name);
    // Checks the row itself: a longer name couldn't be created at all, and the failure would look
    // like one of the engine.
    QVERIFY(QFile::encodeName(name).size() <= 255);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"src/"_s + name), "data"));
    QVERIFY(QDir().mkpath(dir.filePath(u"dst"_s)));
    QString stagedAs;
    TransferProgress progress(1);
    progress.beforePlacing = [&](const QString &staging, const QString &) { stagedAs = staging; };
    const auto result =
        runTransferPlan(planOf(kind, dir.filePath(u"dst"_s),
                               {{url(dir.filePath(u"src/"_s + name)),
                                 url(dir.filePath(u"dst/"_s + name)), std::nullopt}}),
                        progress);
    QVERIFY2(!result.error, qPrintable(result.error ? result.error->message : QString()));
    QCOMPARE(contents(dir.filePath(u"dst/"_s + name)), QByteArray("data"));
    // Only the staging name is shortened; the final name must arrive in full.
    QCOMPARE(Test::entryNames(dir.filePath(u"dst"_s)), QStringList{name});
    QCOMPARE(QFileInfo::exists(dir.filePath(u"src/"_s + name)), kind == TransferKind::copy);
    const QString stagingName = QFileInfo(stagedAs).fileName();
    QVERIFY(stagingName.startsWith(u'.'));
    QVERIFY(stagingName.contains(u".partial-"_s));
    QVERIFY(QFile::encodeName(stagingName).size() <= 255);
    // Never a broken character where the name was cut.
    QVERIFY(!stagingName.contains(QChar::ReplacementCharacter));
    // Half a character wouldn't survive the way to bytes and back, so an unchanged result shows
    // that the cut fell between characters.
    QCOMPARE(QFile::decodeName(QFile::encodeName(stagingName)), stagingName);
}

} // namespace Vorel

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(Vorel::TransferEngineTest)
#include "TransferEngineTest.moc"
