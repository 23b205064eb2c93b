#include "platform/TrashContents.h"

#include "support/IsolatedHome.h"
#include "support/TestFiles.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The listed items below `root`: the machine's own volume trashes are listed too, and
// a test must never empty those.
QList<QByteArray> itemsUnder(const TrashListing &listing, const QString &root)
{
    QList<QByteArray> items;
    const QByteArray prefix = QFile::encodeName(root) + '/';
    for (const QByteArray &item : listing.items) {
        if (item.startsWith(prefix))
            items.append(item);
    }
    return items;
}

// A home whose Trash a test fills, and a file outside it that links in the Trash point
// at: emptying the Trash must leave that file as it was.
struct TrashBesideAFile
{
    Test::IsolatedHome home;
    QTemporaryDir outside;
    const QString trash = home.dataHome() + u"/Trash"_s;

    bool isValid() const
    {
        return home.isValid() && outside.isValid()
               && Test::writeFile(outside.filePath(u"keep.txt"_s), "keep");
    }
    bool outsideIsKept() const
    {
        return Test::readFile(outside.filePath(u"keep.txt"_s)) == QByteArray("keep");
    }
};

} // namespace

class TrashContentsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trashNotMadeYetIsEmpty();
    void hiddenItemsAndRecordsAreRemoved();
    void oneBigFolderIsCountedAndRemovedEntryByEntry();
    void volumeTrashIsListed();
    void onlyTrustedVolumeTrashesAreListed_data();
    void onlyTrustedVolumeTrashesAreListed();
    void unreadableTrashIsReported();
};

void TrashContentsTest::trashNotMadeYetIsEmpty()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    const TrashListing listing = listTrashContents();
    QVERIFY(!listing.error);
    QVERIFY(itemsUnder(listing, home.dataHome()).isEmpty());
}

void TrashContentsTest::hiddenItemsAndRecordsAreRemoved()
{
    const TrashBesideAFile fixture;
    QVERIFY(fixture.isValid());
    const QString &trash = fixture.trash;
    const QTemporaryDir &outside = fixture.outside;
    QVERIFY(Test::writeFile(trash + u"/files/.hidden"_s, "h"));
    QVERIFY(Test::writeFile(trash + u"/files/folder/deep/inner.txt"_s, "i"));
    QVERIFY(QFile::link(outside.path(), trash + u"/files/link"_s));
    QVERIFY(Test::writeFile(trash + u"/info/.hidden.trashinfo"_s, "[Trash Info]\n"));
    QVERIFY(Test::writeFile(trash + u"/info/folder.trashinfo"_s, "[Trash Info]\n"));
    QVERIFY(Test::writeFile(trash + u"/directorysizes"_s, "4096 1 folder\n"));

    const TrashListing listing = listTrashContents();
    QVERIFY(!listing.error);
    const QList<QByteArray> items = itemsUnder(listing, fixture.home.dataHome());
    QCOMPARE(items.size(), 6);

    const EmptyTrashOutcome outcome = removeTrashContents(items);
    QCOMPARE(outcome.removed, 6);
    QCOMPARE(outcome.left, 0);
    QVERIFY(Test::entryNames(trash + u"/files"_s).isEmpty());
    QVERIFY(Test::entryNames(trash + u"/info"_s).isEmpty());
    QCOMPARE(Test::entryNames(trash), (QStringList{u"files"_s, u"info"_s}));
    // A link in the Trash goes as a link; what it pointed at stays.
    QVERIFY(fixture.outsideIsKept());
    QVERIFY(itemsUnder(listTrashContents(), fixture.home.dataHome()).isEmpty());
}

// One trashed folder of many entries: the listing counts what will be erased, not "1
// item", and the removal's progress moves with each entry gone, not once at the end.
void TrashContentsTest::oneBigFolderIsCountedAndRemovedEntryByEntry()
{
    const TrashBesideAFile fixture;
    QVERIFY(fixture.isValid());
    const QString &trash = fixture.trash;
    const QTemporaryDir &outside = fixture.outside;
    const QString big = trash + u"/files/big"_s;
    for (int sub = 0; sub < 3; ++sub) {
        for (int file = 0; file < 40; ++file)
            QVERIFY(Test::writeFile(big + u"/part %1/file %2"_s.arg(sub).arg(file), "x"));
    }
    // A link inside counts as one entry and is not followed.
    QVERIFY(QFile::link(outside.path(), big + u"/link"_s));
    QVERIFY(Test::writeFile(trash + u"/info/big.trashinfo"_s, "[Trash Info]\n"));

    TrashListing listing = listTrashContentsOf({QFile::encodeName(trash)});
    QVERIFY(!listing.error);
    QCOMPARE(listing.itemCount, 1);
    QCOMPARE(listing.entryCount, 1 + 3 + 3 * 40 + 1); // the folder, parts, files, link
    QCOMPARE(listing.removalEntryCount(), listing.entryCount + 1); // and the record

    QList<qint64> seen;
    const EmptyTrashOutcome outcome = removeTrashContents(
        listing.items, [&seen](qint64 removed) { seen.append(removed); });
    QCOMPARE(outcome.left, 0);
    QCOMPARE(seen.size(), listing.removalEntryCount());
    QCOMPARE(seen.last(), listing.removalEntryCount());
    QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
    QVERIFY(Test::entryNames(trash + u"/files"_s).isEmpty());
    QVERIFY(fixture.outsideIsKept());
}

void TrashContentsTest::volumeTrashIsListed()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    QTemporaryDir volume;
    QVERIFY(volume.isValid());
    Test::TmpfsMount mount(volume.path());
    if (!mount.isMounted())
        QSKIP(qPrintable(u"Mounting needs root: "_s + mount.failure()));
    const QString own = volume.filePath(u".Trash-%1"_s.arg(::getuid()));
    QVERIFY(Test::writeFile(own + u"/files/photo.jpg"_s, "p"));
    QVERIFY(Test::writeFile(own + u"/info/photo.jpg.trashinfo"_s, "[Trash Info]\n"));
    QVERIFY(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A shared .Trash that is a link is no trash: nothing is listed through it.
    QTemporaryDir elsewhere;
    QVERIFY(Test::writeFile(elsewhere.filePath(u"%1/files/not-mine"_s.arg(::getuid())), "n"));
    QVERIFY(QFile::link(elsewhere.path(), volume.filePath(u".Trash"_s)));

    const TrashListing listing = listTrashContents();
    QList<QByteArray> items = itemsUnder(listing, volume.path());
    std::sort(items.begin(), items.end());
    QCOMPARE(items, (QList<QByteArray>{QFile::encodeName(own + u"/files/photo.jpg"_s),
                                       QFile::encodeName(own + u"/info/photo.jpg.trashinfo"_s)}));
    QCOMPARE(removeTrashContents(items).removed, 2);
    QVERIFY(Test::entryNames(own + u"/files"_s).isEmpty());
    QCOMPARE(Test::readFile(elsewhere.filePath(u"%1/files/not-mine"_s.arg(::getuid()))),
             QByteArray("n"));
}

void TrashContentsTest::onlyTrustedVolumeTrashesAreListed_data()
{
    // Each row makes one trash folder on a fresh volume: the shared .Trash/$uid or the
    // private .Trash-$uid, owned by whom, with what mode, or as a link.
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("sharedMode"); // of .Trash itself
    QTest::addColumn<bool>("ownedByOther");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("isLink");
    QTest::addColumn<bool>("listed");
    QTest::newRow(".Trash-uid, 0700") << false << 0 << false << 0700 << false << true;
    QTest::newRow(".Trash-uid, another user's") << false << 0 << true << 0700 << false << false;
    QTest::newRow(".Trash-uid, 0755") << false << 0 << false << 0755 << false << false;
    QTest::newRow(".Trash-uid, a link") << false << 0 << false << 0700 << true << false;
    QTest::newRow(".Trash/uid, sticky") << true << 01777 << false << 0700 << false << true;
    QTest::newRow(".Trash/uid, no sticky bit") << true << 0777 << false << 0700 << false << false;
    QTest::newRow(".Trash/uid, another user's") << true << 01777 << true << 0700 << false << false;
    QTest::newRow(".Trash/uid, a link") << true << 01777 << false << 0700 << true << false;
}

// Anyone who can write a volume's top can make trash folders there; only those the
// Trash rules trust are listed (and so emptied).
void TrashContentsTest::onlyTrustedVolumeTrashesAreListed()
{
    QFETCH(bool, shared);
    QFETCH(int, sharedMode);
    QFETCH(bool, ownedByOther);
    QFETCH(int, mode);
    QFETCH(bool, isLink);
    QFETCH(bool, listed);
    if (ownedByOther && ::geteuid() != 0)
        QSKIP("Giving a folder to another user needs root");
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    QTemporaryDir volume;
    QVERIFY(volume.isValid());
    Test::TmpfsMount mount(volume.path());
    if (!mount.isMounted())
        QSKIP(qPrintable(u"Mounting needs root: "_s + mount.failure()));
    const QByteArray top = QFile::encodeName(volume.path());
    const QByteArray uid = QByteArray::number(::getuid());
    QByteArray trash = top + "/.Trash-" + uid;
    if (shared) {
        const QByteArray sharedTrash = top + "/.Trash";
        QVERIFY(::mkdir(sharedTrash.constData(), 0700) == 0);
        QVERIFY(::chmod(sharedTrash.constData(), mode_t(sharedMode)) == 0);
        trash = top + "/.Trash/" + uid;
    }
    // A link leads to a trash-like folder elsewhere on the volume.
    const QByteArray made = isLink ? top + "/elsewhere" : trash;
    QVERIFY(Test::writeFile(QFile::decodeName(made + "/files/item"), "i"));
    QVERIFY(::chmod(made.constData(), mode_t(mode)) == 0);
    if (ownedByOther)
        QVERIFY(::chown(made.constData(), 4242, 4242) == 0);
    if (isLink)
        QVERIFY(::symlink(made.constData(), trash.constData()) == 0);

    const QList<QByteArray> items = itemsUnder(listTrashContents(), volume.path());
    QCOMPARE(items, listed ? QList<QByteArray>{trash + "/files/item"} : QList<QByteArray>{});
}

void TrashContentsTest::unreadableTrashIsReported()
{
    if (::geteuid() == 0)
        QSKIP("The superuser reads every folder");
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    const QString files = home.dataHome() + u"/Trash/files"_s;
    QVERIFY(Test::writeFile(files + u"/x"_s, "x"));
    QVERIFY(QFile::setPermissions(files, QFileDevice::Permissions()));
    const TrashListing listing = listTrashContents();
    QFile::setPermissions(files, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(listing.error);
    QVERIFY(!listing.error->message.isEmpty());
}

} // namespace Vorel

QTEST_MAIN(Vorel::TrashContentsTest)
#include "TrashContentsTest.moc"
