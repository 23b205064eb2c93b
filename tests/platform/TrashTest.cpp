/*
 * Moves real files to the trash, puts them back and reads both ends on disk to see what happened.
 * A test trashes an item with moveToTrashText or plants one with a handmade record, may change
 * what stands at the old place, then calls restoreText and checks the path or error it returns.
 * The home trash lies in m_dataHome, which initTestCase sets up first and the tests share, so
 * items left by one are still there for the next. Volume trashes are made on a tmpfs, and rows
 * that need root are skipped without it.
 */
#include "platform/Trash.h"

#include "platform/FileOperations.h"
#include "support/TestFiles.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The paths here are all valid UTF-8, so text stands for their bytes.
Result<QString> moveToTrashText(const QString &path)
{
    // A failure is passed on with its Error unchanged, so tests can compare code, message and
    // detail.
    auto trashed = Trash::moveToTrash(QFile::encodeName(path));
    if (!trashed)
        return Unexpected(trashed.error());
    return QFile::decodeName(*trashed);
}

Result<QString> restoreText(const QString &path)
{
    // Takes the item's path inside the trash, as moveToTrashText returned it, and gives the path
    // the item went back to.
    auto restored = Trash::restore(QFile::encodeName(path));
    if (!restored)
        return Unexpected(restored.error());
    return QFile::decodeName(*restored);
}

} // namespace

class TrashTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void trashWritesRecordAndRestores();
    void sameNamesGetUniqueTrashNames();
    void restoreNeverReplaces();
    void recordSwappedForAFifo();
    void recordPath_data();
    void recordPath();
    void longNamesAreTrashedAndRestored();
    void putBackRefusesPlantedRecords_data();
    void putBackRefusesPlantedRecords();
    void putBackWalksNoForeignLink_data();
    void putBackWalksNoForeignLink();
    void putBackOnlyIntoTheFolderItLeft_data();
    void putBackOnlyIntoTheFolderItLeft();
    void sharedTrashOnlyWhenRootsOwn_data();
    void sharedTrashOnlyWhenRootsOwn();
    void renameExclusiveRefusesTakenNames_data();
    void renameExclusiveRefusesTakenNames();

private:
    // A member, so that the home trash lasts for the whole run. Items such as x.txt stay behind in
    // it and a later one of that name is stored under another, so tests that look up a record take
    // its name from the returned path.
    QTemporaryDir m_dataHome;
};

// Qt Test runs this before the other slots and runs none of them if it fails. The variable has to
// be set before the first item is trashed, or it would go to the trash of whoever runs the tests.
void TrashTest::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
}

// Follows one item through the whole round: the file leaves its folder, a record with path and
// date appears, and putting the item back restores the path and removes the record.
void TrashTest::trashWritesRecordAndRestores()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The record names the item by its real folder.
    const QString item =
        QDir(QFileInfo(dir.path()).canonicalFilePath()).filePath(u"Report 100%.txt"_s);
    QVERIFY(Test::writeFile(item, "data"));
    auto trashed = moveToTrashText((item));
    if (!trashed)
        QFAIL(qPrintable(trashed.error().message));
    QVERIFY(!QFileInfo::exists(item));
    QVERIFY(trashed->startsWith(m_dataHome.path() + u"/Trash/files/"_s));
    // The record is found by the name the item has in the trash, which may differ from its
    // original name.
    QFile info(m_dataHome.path() + u"/Trash/info/"_s + QFileInfo(*trashed).fileName()
               + u".trashinfo"_s);
    QVERIFY(info.open(QIODevice::ReadOnly));
    const QByteArray record = info.readAll();
    QVERIFY(record.startsWith("[Trash Info]\n"));
    // The slash is exempt from the encoding, so folders stay separated, while "Report 100%.txt"
    // becomes Report%20100%25.txt.
    QVERIFY(record.contains("Path=" + QUrl::toPercentEncoding(item, "/") + "\n"));
    QVERIFY(record.contains("%20100%25.txt"));
    // Only the day is compared, because the test does not know the exact second the record was
    // written.
    QVERIFY(
        record.contains("\nDeletionDate=" + QDate::currentDate().toString(Qt::ISODate).toLatin1()));
    info.close();

    auto restored = restoreText((*trashed));
    if (!restored)
        QFAIL(qPrintable(restored.error().message));
    QCOMPARE(*restored, item);
    QVERIFY(QFileInfo::exists(item));
    // The record goes with the item; one left behind would describe something no longer in the
    // trash.
    QVERIFY(!info.exists());
}

// Trashes two files called x.txt from different folders. They must not overwrite each other, and
// each must keep its own record.
void TrashTest::sameNamesGetUniqueTrashNames()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"a/x.txt"_s), "first"));
    QVERIFY(Test::writeFile(dir.filePath(u"b/x.txt"_s), "second"));
    auto first = moveToTrashText((dir.filePath(u"a/x.txt"_s)));
    auto second = moveToTrashText((dir.filePath(u"b/x.txt"_s)));
    QVERIFY(first && second);
    QVERIFY(*first != *second);
    // Putting back the second one tells the records apart: with the first one's record it would go
    // to a/x.txt, and with the first one's data it would read "first".
    QVERIFY(restoreText((*second)).has_value());
    QFile back(dir.filePath(u"b/x.txt"_s));
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), QByteArray("second"));
}

// A new file has taken the old name by the time of the restore. The restore must fail with
// FileExists and leave the item in the trash, where it can still be reached.
void TrashTest::restoreNeverReplaces()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"x.txt"_s), "old"));
    auto trashed = moveToTrashText((dir.filePath(u"x.txt"_s)));
    QVERIFY(trashed.has_value());
    QVERIFY(Test::writeFile(dir.filePath(u"x.txt"_s), "new"));
    auto restored = restoreText((*trashed));
    QVERIFY(!restored);
    QCOMPARE(restored.error().code, Error::Code::FileExists);
    QVERIFY(QFileInfo::exists(*trashed));
}

void TrashTest::putBackRefusesPlantedRecords_data()
{
    QTest::addColumn<QByteArray>("path"); // the record's Path= entry
    QTest::addColumn<bool>("ownedByOther");
    QTest::addColumn<QString>("restored"); // below the volume, or empty: refused
    // The row that must succeed: dir/x.txt is read from the volume's top and ends up at
    // volume/dir/x.txt.
    QTest::newRow("relative, inside") << QByteArray("dir/x.txt") << false << u"dir/x.txt"_s;
    QTest::newRow("climbs out") << QByteArray("../../etc/x") << false << QString();
    // %2E is an encoded dot, so the path decodes to dir/../../x: up from dir to the volume, then
    // to outer, ending at outer/x. A check for ".." made before decoding would miss it.
    QTest::newRow("climbs out, encoded") << QByteArray("dir/%2E%2E/%2E%2E/x") << false
                                         << QString();
    QTest::newRow("absolute") << QByteArray("/etc/x") << false << QString();
    // The same record as the first row, so the owner of the trash is the only reason for the
    // refusal.
    QTest::newRow("another user's trash") << QByteArray("dir/x.txt") << true << QString();
}

// A volume trash, its records included, may be planted by anyone who can write the
// volume's top: Put Back goes only where such a record may lead, and only from a trash
// that is the user's own.
void TrashTest::putBackRefusesPlantedRecords()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, ownedByOther);
    QFETCH(QString, restored);
    if (ownedByOther && ::geteuid() != 0)
        QSKIP("Giving a folder to another user needs root");
    QTemporaryDir outer;
    QVERIFY(outer.isValid());
    // The volume sits one level down, so a path that climbs just above it still lands in the
    // test's own directory, where it can be looked for.
    const QString volume = outer.filePath(u"volume"_s);
    QVERIFY(QDir().mkpath(volume + u"/dir"_s));
    Test::TmpfsMount mount(volume);
    if (!mount.isMounted())
        QSKIP(qPrintable(u"Mounting needs root: "_s + mount.failure()));
    // Made again because the tmpfs now covers what was created at the mount point before; the
    // first call was needed to have a place to mount on.
    QVERIFY(QDir().mkpath(volume + u"/dir"_s));
    const QString trash = volume + u"/.Trash-%1"_s.arg(::getuid());
    QVERIFY(Test::writeFile(trash + u"/files/x.txt"_s, "planted"));
    QVERIFY(QDir().mkpath(trash + u"/info"_s));
    QVERIFY(Test::writeFile(trash + u"/info/x.txt.trashinfo"_s,
                            "[Trash Info]\nPath=" + path + "\nDeletionDate=2026-01-01T00:00:00\n"));
    // The trash gets the private mode, so that apart from the owner the row's path alone decides.
    QVERIFY(::chmod(QFile::encodeName(trash).constData(), 0700) == 0);
    if (ownedByOther)
        QVERIFY(::chown(QFile::encodeName(trash).constData(), 4242, 4242) == 0);

    const auto result = restoreText(trash + u"/files/x.txt"_s);
    if (restored.isEmpty()) {
        // A refusal must leave the item in the trash and create nothing at the targets: outer/x is
        // where the encoded row leads, /etc/x where the absolute one does.
        QVERIFY(!result);
        QCOMPARE(result.error().message, u"“x.txt” couldn’t be put back from the Trash."_s);
        QVERIFY(QFileInfo::exists(trash + u"/files/x.txt"_s));
        QVERIFY(!QFileInfo::exists(outer.filePath(u"x"_s)));
        QVERIFY(!QFileInfo::exists(u"/etc/x"_s));
    } else {
        // The error is read only if there is one, since the message argument may be evaluated on
        // success too.
        QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
        QCOMPARE(*result, volume + u'/' + restored);
        QCOMPARE(Test::readFile(volume + u'/' + restored), QByteArray("planted"));
    }
}

// One row for each state the old folder can be in: replaced by a link of either owner, missing, or
// untouched.
void TrashTest::putBackWalksNoForeignLink_data()
{
    QTest::addColumn<QString>("swap"); // what stands at team/ at Put Back time
    QTest::addColumn<QString>("restoredIn"); // empty: refused
    QTest::addColumn<QString>("says"); // in the refusal
    QTest::newRow("another user's link") << u"foreign link"_s << QString()
                                         << u"is a link another user made"_s;
    QTest::newRow("the user's own link") << u"own link"_s << u"drop"_s << QString();
    QTest::newRow("gone") << u"gone"_s << QString() << u"it came from no longer exists"_s;
    QTest::newRow("still there") << u"folder"_s << u"team"_s << QString();
}

// A co-user who may rename in a shared folder swaps team/ for a link to their own
// drop-box: Put Back of team/report.txt must not land there. Links of the user's own
// are followed as ever.
void TrashTest::putBackWalksNoForeignLink()
{
    QFETCH(QString, swap);
    QFETCH(QString, restoredIn);
    QFETCH(QString, says);
    if (swap == u"foreign link" && ::geteuid() != 0)
        QSKIP("Giving a link to another user needs root");
    QTemporaryDir outer;
    QVERIFY(outer.isValid());
    const QString team = outer.filePath(u"team"_s);
    const QString drop = outer.filePath(u"drop"_s);
    QVERIFY(QDir().mkpath(team) && QDir().mkpath(drop));
    QVERIFY(Test::writeFile(team + u"/report.txt"_s, "figures"));
    // Trashed while team is still a real folder, so the record names team/report.txt; the swap
    // comes afterwards.
    const auto trashed = moveToTrashText(team + u"/report.txt"_s);
    QVERIFY2(trashed, qPrintable(trashed ? QString() : trashed.error().message));

    // The steps add up: "gone" only moves the folder away, "own link" also puts a link in its
    // place, and "foreign link" then gives that link to another user.
    if (swap != u"folder") {
        QVERIFY(QDir().rename(team, outer.filePath(u"team-old"_s)));
        if (swap != u"gone") {
            QVERIFY(QFile::link(drop, team));
            // lchown changes the link itself. A plain chown would follow it and change the owner
            // of drop instead.
            if (swap == u"foreign link")
                QVERIFY(::lchown(QFile::encodeName(team).constData(), 65534, 65534) == 0);
        }
    }
    const auto result = restoreText(*trashed);
    if (restoredIn.isEmpty()) {
        QVERIFY(!result);
        QCOMPARE(result.error().message, u"“report.txt” couldn’t be put back from the Trash."_s);
        QVERIFY2(result.error().detail.contains(says), qPrintable(result.error().detail));
        QVERIFY(QFileInfo::exists(*trashed));
        // Hidden entries are listed too, so a partial or temporary file left in the link's target
        // would also be noticed.
        QCOMPARE(QDir(drop).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    } else {
        QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
        // Read through the real folder, not through team: in the row with the user's own link the
        // file must be in drop.
        QCOMPARE(Test::readFile(outer.filePath(restoredIn) + u"/report.txt"_s),
                 QByteArray("figures"));
    }
}

void TrashTest::putBackOnlyIntoTheFolderItLeft_data()
{
    QTest::addColumn<QString>("meanwhile"); // what became of shared/private
    QTest::addColumn<bool>("isRestored");
    QTest::newRow("still there") << QString() << true;
    // A new folder in the old place is not refused for being new; what counts in these rows is who
    // owns it.
    QTest::newRow("made anew by the user") << u"user"_s << true;
    QTest::newRow("made anew by a co-user") << u"co-user"_s << false;
}

// A co-user of a group-writable folder who removes the user's private folder in it
// (emptied by Move to Trash) and makes one of the same name, his own and 0777, does not
// receive what Put Back returns.
void TrashTest::putBackOnlyIntoTheFolderItLeft()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, isRestored);
    if (meanwhile == u"co-user" && ::geteuid() != 0)
        QSKIP("Acting as a second account needs root");
    QTemporaryDir outer;
    QVERIFY(outer.isValid());
    // QTemporaryDir makes its directory accessible to its owner alone, and the second account
    // could not get through it to shared.
    QVERIFY(::chmod(QFile::encodeName(outer.path()).constData(), 0755) == 0);
    const QString shared = outer.filePath(u"shared"_s);
    const QString mine = shared + u"/private"_s;
    QVERIFY(QDir().mkpath(mine));
    // Group members may write here and there is no sticky bit, so one of them can remove an empty
    // folder that belongs to someone else.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 02775) == 0);
    // Hands the folder to group 65534, which the second account runs in; without this its rmdir
    // would be denied. Changing to that group takes root, and so does the one row that needs it.
    if (::geteuid() == 0)
        QVERIFY(::chown(QFile::encodeName(shared).constData(), 0, 65534) == 0);
    QVERIFY(::chmod(QFile::encodeName(mine).constData(), 0700) == 0);
    // The only entry in the folder, so that trashing it leaves the folder empty and a plain rmdir
    // works.
    QVERIFY(Test::writeFile(mine + u"/secret.txt"_s, "only mine"));
    const auto trashed = moveToTrashText(mine + u"/secret.txt"_s);
    QVERIFY2(trashed, qPrintable(trashed ? QString() : trashed.error().message));

    if (meanwhile == u"user") {
        QVERIFY(QDir().rmdir(mine));
        QVERIFY(QDir().mkdir(mine));
    } else if (meanwhile == u"co-user") {
        // As the co-user himself: nobody, in the folder's group.
        QProcess coUser;
        // setpriv changes user and group and drops the other groups before the shell starts. The
        // path is passed as an argument and arrives as $1, with "sh" filling $0, so no character
        // in it is read as shell code.
        coUser.start(u"/usr/bin/setpriv"_s,
                     {u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"--"_s,
                      u"/bin/sh"_s, u"-c"_s, u"rmdir \"$1\" && mkdir -m 0777 \"$1\""_s,
                      u"sh"_s, mine});
        QVERIFY(coUser.waitForFinished(30000));
        QCOMPARE(coUser.exitCode(), 0);
        // Confirms the setup: the folder must really belong to the second account, or the refusal
        // below would prove nothing.
        QCOMPARE(QFileInfo(mine).ownerId(), 65534u);
    }
    const auto result = restoreText(*trashed);
    if (isRestored) {
        QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
        QCOMPARE(Test::readFile(mine + u"/secret.txt"_s), QByteArray("only mine"));
        return;
    }
    QVERIFY(!result);
    // A code of its own sets this case apart from a name that is taken, which gives FileExists.
    QCOMPARE(result.error().code, Error::Code::FolderReplaced);
    QCOMPARE(result.error().message, u"“secret.txt” couldn’t be put back from the Trash."_s);
    QVERIFY2(result.error().detail.contains(mine), qPrintable(result.error().detail));
    // The detail names the owner by account name, so this expects user 65534 to be called nobody
    // on the machine.
    QVERIFY2(result.error().detail.contains(u"owned by nobody"_s),
             qPrintable(result.error().detail));
    // The replacement folder must have received nothing, and the item must still be whole in the
    // trash.
    QCOMPARE(QDir(mine).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QCOMPARE(Test::readFile(*trashed), QByteArray("only mine"));

    // Where the user chooses instead, it goes back under its name.
    const QString chosen = outer.filePath(u"chosen"_s);
    QVERIFY(QDir().mkpath(chosen));
    // restoreInto takes the destination folder from the caller, so the replaced folder no longer
    // matters; the name secret.txt is kept and the item leaves the trash.
    const auto into = Trash::restoreInto(QFile::encodeName(*trashed), QFile::encodeName(chosen));
    QVERIFY2(into, qPrintable(into ? QString() : into.error().message));
    QCOMPARE(Test::readFile(chosen + u"/secret.txt"_s), QByteArray("only mine"));
    QVERIFY(!QFileInfo::exists(*trashed));
}

// Only the first row's folder is used; each of the others differs from it in one property: owner,
// sticky bit, or being reached through a link.
void TrashTest::sharedTrashOnlyWhenRootsOwn_data()
{
    QTest::addColumn<uint>("owner"); // of the volume's shared .Trash
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("isLink"); // .Trash a link to such a folder
    QTest::addColumn<bool>("used");
    QTest::newRow("root's, sticky") << 0u << 01777u << false << true;
    QTest::newRow("another user's, sticky") << 4242u << 01777u << false << false;
    QTest::newRow("root's, not sticky") << 0u << 0777u << false << false;
    QTest::newRow("a link to root's, sticky") << 0u << 01777u << true << false;
}

// The owner of a shared .Trash may rename what is inside it, the user's own folder too:
// only the administrator's is used, and an item goes to the user's .Trash-$uid otherwise.
void TrashTest::sharedTrashOnlyWhenRootsOwn()
{
    QFETCH(uint, owner);
    QFETCH(uint, mode);
    QFETCH(bool, isLink);
    QFETCH(bool, used);
    if (::geteuid() != 0)
        QSKIP("A shared trash of root's and one of another user's need root");
    QTemporaryDir outer;
    QVERIFY(outer.isValid());
    const QString volume = outer.filePath(u"volume"_s);
    QVERIFY(QDir().mkpath(volume));
    Test::TmpfsMount mount(volume);
    if (!mount.isMounted())
        QSKIP(qPrintable(u"Mounting needs root: "_s + mount.failure()));
    // For the link row the folder is built under another name, so that .Trash can be the link to
    // it.
    const QString shared = volume + (isLink ? u"/elsewhere"_s : u"/.Trash"_s);
    const QString uid = QString::number(::getuid());
    // The user's folder is already there, as the user's earlier trashing left it.
    QVERIFY(QDir().mkpath(shared + u'/' + uid));
    QVERIFY(::chmod(QFile::encodeName(shared + u'/' + uid).constData(), 0700) == 0);
    // Mode and owner are set on the shared folder only after the $uid folder inside has been made
    // private.
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), mode) == 0);
    QVERIFY(::chown(QFile::encodeName(shared).constData(), owner, owner) == 0);
    if (isLink)
        QVERIFY(QFile::link(shared, volume + u"/.Trash"_s));
    QVERIFY(Test::writeFile(volume + u"/item.txt"_s, "data"));

    // Named through .Trash in the link row too, where the path exists but must not be offered.
    const QString userTrash = volume + u"/.Trash/"_s + uid;
    // Finding a volume's trashes and choosing one for an item are checked apart, as both have to
    // apply the same rule.
    QCOMPARE(Trash::volumeTrashes(QFile::encodeName(volume)).contains(QFile::encodeName(userTrash)),
             used);
    const auto trashed = moveToTrashText(volume + u"/item.txt"_s);
    QVERIFY2(trashed, qPrintable(trashed ? QString() : trashed.error().message));
    const QString trash = used ? userTrash : volume + u"/.Trash-"_s + uid;
    // The tmpfs is fresh, so nothing else has this name and the item keeps it in the trash.
    QCOMPARE(*trashed, trash + u"/files/item.txt"_s);
    QCOMPARE(Test::readFile(*trashed), QByteArray("data"));
    QVERIFY(QFileInfo::exists(trash + u"/info/item.txt.trashinfo"_s));
    // The rejected folder stays untouched: not even files or info may have been created in it.
    if (!used)
        QVERIFY(
            QDir(shared + u'/' + uid).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

void TrashTest::recordSwappedForAFifo()
{
    // A trash record is read without waiting: one that is a FIFO (a volume's trash comes
    // with the volume) fails the put back instead of blocking it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"x.txt"_s), "data"));
    auto trashed = moveToTrashText(dir.filePath(u"x.txt"_s));
    QVERIFY(trashed.has_value());
    const QString record = m_dataHome.path() + u"/Trash/info/"_s
                           + QFileInfo(*trashed).fileName() + u".trashinfo"_s;
    // The record must be removed first, since mkfifo fails on a name that exists.
    QVERIFY(QFile::remove(record));
    QVERIFY(::mkfifo(QFile::encodeName(record).constData(), 0600) == 0);
    // No process opens the other end, so a plain blocking open for reading would wait here without
    // end.
    QVERIFY(!restoreText(*trashed));
    QVERIFY(QFileInfo::exists(*trashed));
}

void TrashTest::recordPath_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("plain") << QByteArray("[Trash Info]\nPath=/a/Report%20100%25.txt\n")
                           << QByteArray("/a/Report 100%.txt");
    // The first Path= in the text belongs to another group; the one under [Trash Info] must win.
    QTest::newRow("other group first")
        << QByteArray("[Other]\nPath=/x\n[Trash Info]\nPath=/y\n") << QByteArray("/y");
    // A path before any group header does not count, and the result is empty.
    QTest::newRow("outside the group") << QByteArray("Path=/x\n") << QByteArray();
    QTest::newRow("no record") << QByteArray("\0\xff[Trash Info") << QByteArray();
}

void TrashTest::recordPath()
{
    QFETCH(QByteArray, record);
    QFETCH(QByteArray, path);
    // Works on the record's bytes alone, with no file or volume involved: the result is decoded
    // but not checked for where it leads.
    QCOMPARE(trashRecordPath(record), path);
}

void TrashTest::longNamesAreTrashedAndRestored()
{
    // Names at the 255-byte limit: the record's name adds ".trashinfo", and a second
    // item of the same name a number too; both must still fit.
    const QString name = QString(120, u'é') + u"12345.txt"_s + QString(6, u'x');
    QCOMPARE(QFile::encodeName(name).size(), 255);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder is made canonical because the restored path is compared with this one, and the
    // record holds the real folder.
    const QString first = QDir(QFileInfo(dir.path()).canonicalFilePath()).filePath(u"a/"_s + name);
    const QString second = QDir(QFileInfo(dir.path()).canonicalFilePath()).filePath(u"b/"_s + name);
    QVERIFY(Test::writeFile(first, "first"));
    QVERIFY(Test::writeFile(second, "second"));
    auto firstTrashed = moveToTrashText((first));
    if (!firstTrashed)
        QFAIL(qPrintable(firstTrashed.error().message + u" "_s + firstTrashed.error().detail));
    auto secondTrashed = moveToTrashText((second));
    if (!secondTrashed)
        QFAIL(qPrintable(secondTrashed.error().message + u" "_s + secondTrashed.error().detail));
    QVERIFY(*firstTrashed != *secondTrashed);
    QVERIFY(!QFileInfo::exists(first) && !QFileInfo::exists(second));
    for (const QString &trashed : {*firstTrashed, *secondTrashed}) {
        // A name cut in the middle of an é would leave half a character, which decodes to the
        // replacement character.
        QVERIFY(!QFileInfo(trashed).fileName().contains(QChar::ReplacementCharacter));
        QVERIFY(QFileInfo::exists(m_dataHome.path() + u"/Trash/info/"_s
                                  + QFileInfo(trashed).fileName() + u".trashinfo"_s));
    }
    auto restored = restoreText((*secondTrashed));
    QVERIFY(restored.has_value());
    // The full name returns although the trash held a shortened one, because it is taken from the
    // record.
    QCOMPARE(*restored, second);
    QFile back(second);
    QVERIFY(back.open(QIODevice::ReadOnly));
    QCOMPARE(back.readAll(), QByteArray("second"));
    QCOMPARE(restoreText((*firstTrashed)).value_or(QString()), first);
}

void TrashTest::renameExclusiveRefusesTakenNames_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("targetIsFolder");
    QTest::newRow("file onto file") << false << false;
    // The case a plain rename gets wrong without any error: rename() replaces an empty folder with
    // another folder.
    QTest::newRow("folder onto empty folder") << true << true;
    QTest::newRow("file onto empty folder") << false << true;
}

// Tries a rename onto a taken name, then the same rename once the name is free.
void TrashTest::renameExclusiveRefusesTakenNames()
{
    QFETCH(bool, folder);
    QFETCH(bool, targetIsFolder);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString from = dir.filePath(u"from"_s);
    const QString to = dir.filePath(u"to"_s);
    if (folder)
        QVERIFY(QDir().mkpath(from));
    else
        QVERIFY(Test::writeFile(from, "x"));
    if (targetIsFolder)
        QVERIFY(QDir().mkpath(to));
    else
        QVERIFY(Test::writeFile(to, "y"));
    auto renamed = renameExclusive(QFile::encodeName(from), QFile::encodeName(to));
    QVERIFY(!renamed);
    // The three kinds of conflict must give the same code, also where the system's own rename
    // would report that the target is a directory.
    QCOMPARE(renamed.error().code, Error::Code::FileExists);
    QVERIFY(QFileInfo::exists(from));
    QVERIFY(removeTree(QFile::encodeName(to)).has_value());
    // Success after the target is removed shows that the taken name was the only obstacle.
    QVERIFY(renameExclusive(QFile::encodeName(from), QFile::encodeName(to)).has_value());
    QVERIFY(!QFileInfo::exists(from));
}

} // namespace Vorel

// Starts a QCoreApplication without any GUI, so no display is needed to run these tests.
QTEST_GUILESS_MAIN(Vorel::TrashTest)
#include "TrashTest.moc"
