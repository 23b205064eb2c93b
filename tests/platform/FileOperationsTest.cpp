/*
 * Checks that deleting a tree stays inside that tree. One test places another mount in or on the
 * doomed folder and expects a refusal that leaves everything as it was; another fills the tree
 * with links to an outside folder and expects the links to go and their targets to stay. A third
 * covers an item that doesn't exist. Listings of the folder taken with treeOf() serve as evidence,
 * and the mounts are undone by their owners' destructors. Mounting needs special rights, so those
 * rows are skipped where it isn't possible.
 */
#include "platform/FileOperations.h"

#include "support/TestFiles.h"
#include "support/TmpfsMount.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Another view of a folder of the same file system: same device number, its own mount.
class BindMount final
{
public:
    // A failed mount is not an error here but is remembered, so that the test can skip and the
    // destructor knows whether there is something to undo.
    BindMount(const QString &source, const QString &target)
        : m_target(target)
    {
        m_mounted = ::mount(QFile::encodeName(source).constData(),
                            QFile::encodeName(target).constData(), nullptr, MS_BIND, nullptr)
                    == 0;
    }
    ~BindMount()
    {
        // MNT_DETACH takes the mount out of the tree at once, even if something still uses it, so
        // the temporary folder can be cleaned up.
        if (m_mounted)
            ::umount2(QFile::encodeName(m_target).constData(), MNT_DETACH);
    }
    // A copy would unmount the same target a second time.
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;
    bool isMounted() const { return m_mounted; }

private:
    QString m_target;
    bool m_mounted = false;
};

// Every path below `folder`, relative to it, sorted: what a delete must leave alone.
QStringList treeOf(const QString &folder)
{
    QStringList paths;
    // Hidden and System bring in dot files and items such as broken links. Links are listed but
    // not entered, because FollowSymlinks is not given.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(folder).relativeFilePath(it.next()));
    // The iterator promises no order, and two listings are compared element by element.
    paths.sort();
    return paths;
}

// Permission bits of the item itself, without its type. 0 stands for "no rights" as well as for
// "could not be examined".
mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

class FileOperationsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void removeTreeStaysOnItsDevice_data();
    void removeTreeStaysOnItsDevice();
    void removeTreeNeverFollowsLinks();
    void removeTreeOfAMissingItemFails();
};

void FileOperationsTest::removeTreeStaysOnItsDevice_data()
{
    // Where the other file system sits, relative to the temporary folder; the item
    // deleted is always "doomed".
    QTest::addColumn<QString>("mountPoint");
    QTest::addColumn<bool>("bind");
    QTest::newRow("tmpfs deep inside") << u"doomed/b/c/mnt"_s << false;
    QTest::newRow("tmpfs is the item") << u"doomed"_s << false;
    // Comparing device numbers can't detect this one, as both sides have the same. The delete has
    // to recognize the mount itself.
    QTest::newRow("same file system, bound inside") << u"doomed/b/bound"_s << true;
}

void FileOperationsTest::removeTreeStaysOnItsDevice()
{
    QFETCH(QString, mountPoint);
    QFETCH(bool, bind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString doomed = dir.filePath(u"doomed"_s);
    // Items before and after the mount point in any walk order: none may go.
    for (const QString &name : {u"a.txt"_s, u"b/one.txt"_s, u"b/c/two.txt"_s, u"z/three.txt"_s})
        QVERIFY(Test::writeFile(QDir(doomed).filePath(name), "kept"));
    const QString mountPath = dir.filePath(mountPoint);
    // Creates the folder to mount on. In the row where the item itself is the mount point it
    // exists already, and the files just written are hidden beneath the tmpfs.
    QVERIFY(QDir().mkpath(mountPath));
    const QString outside = dir.filePath(u"outside"_s);
    QVERIFY(Test::writeFile(QDir(outside).filePath(u"precious.txt"_s), "mine"));

    // Declared after the temporary folder and so destroyed before it: the mounts are gone by the
    // time the folder is removed with its contents.
    std::unique_ptr<Test::TmpfsMount> tmpfs;
    std::unique_ptr<BindMount> bound;
    if (bind) {
        bound = std::make_unique<BindMount>(outside, mountPath);
        if (!bound->isMounted())
            QSKIP("Mounting needs root or a user namespace (unshare -rm)");
    } else {
        tmpfs = std::make_unique<Test::TmpfsMount>(mountPath);
        if (!tmpfs->isMounted())
            QSKIP(qPrintable(u"Mounting needs root or a user namespace (unshare -rm): "_s
                             + tmpfs->failure()));
        // Gives the volume something to lose. In the bind row precious.txt has that part, since it
        // is visible through the mount.
        QVERIFY(Test::writeFile(QDir(mountPath).filePath(u"on the volume.txt"_s), "volume"));
    }
    // Taken once the mount is in place, so the listing includes what is visible through it.
    const QStringList before = treeOf(dir.path());

    const auto removed = removeTree(QFile::encodeName(doomed));
    QVERIFY(!removed);
    // For a mount inside the tree the message gives its full path, as the user has to find it. If
    // the item itself is the mount point, its name "doomed" is enough.
    QVERIFY2(removed.error().message.contains(
                 mountPoint == u"doomed"_s ? u"“doomed”"_s : u"“"_s + mountPath + u"”"_s),
             qPrintable(removed.error().message));
    QVERIFY(removed.error().detail.contains(u"Nothing was removed"_s));
    // The mount lies deep in the tree in one row, so equal listings mean that it was found before
    // the first item was deleted, not on the way.
    QCOMPARE(treeOf(dir.path()), before);
    QCOMPARE(Test::readFile(QDir(outside).filePath(u"precious.txt"_s)), QByteArray("mine"));
}

void FileOperationsTest::removeTreeNeverFollowsLinks()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString outside = dir.filePath(u"outside"_s);
    QVERIFY(Test::writeFile(QDir(outside).filePath(u"precious.txt"_s), "mine"));
    QVERIFY(Test::writeFile(QDir(outside).filePath(u"locked/inner.txt"_s), "mine too"));
    // A folder its owner may not read or enter: the delete gives rights back only to
    // folders inside the tree, never through a link to one outside.
    QVERIFY(::chmod(QFile::encodeName(QDir(outside).filePath(u"locked"_s)).constData(), 0) == 0);

    const QString doomed = dir.filePath(u"doomed"_s);
    QVERIFY(Test::writeFile(QDir(doomed).filePath(u"sub/file.txt"_s), "gone"));
    // One link sits at the top of the tree and the other in a subfolder, so both levels of the
    // walk meet one. The second leads straight to the locked folder.
    QVERIFY(QFile::link(outside, QDir(doomed).filePath(u"to outside"_s)));
    QVERIFY(QFile::link(QDir(outside).filePath(u"locked"_s),
                        QDir(doomed).filePath(u"sub/to locked"_s)));
    // A folder of the tree without any rights for its owner still goes.
    QVERIFY(Test::writeFile(QDir(doomed).filePath(u"closed/x.txt"_s), "gone"));
    QVERIFY(::chmod(QFile::encodeName(QDir(doomed).filePath(u"closed"_s)).constData(), 0) == 0);
    // The item itself a link: only the link goes.
    const QString link = dir.filePath(u"link to outside"_s);
    QVERIFY(QFile::link(outside, link));

    QVERIFY(removeTree(QFile::encodeName(doomed)));
    QVERIFY(removeTree(QFile::encodeName(link)));
    QVERIFY(!QFileInfo::exists(doomed));
    // exists() follows links, so it would also be false for a link left dangling. isSymLink()
    // looks at the link itself.
    QVERIFY(!QFileInfo(link).isSymLink());
    // Still without rights, so the delete did not open it up through the link.
    QCOMPARE(modeOf(QDir(outside).filePath(u"locked"_s)), mode_t(0));
    // Succeeds only if the folder is still there, which the 0 above alone would not prove. The
    // rights are also needed for the listing below to reach inner.txt.
    QVERIFY(::chmod(QFile::encodeName(QDir(outside).filePath(u"locked"_s)).constData(), 0700) == 0);
    QCOMPARE(treeOf(outside), (QStringList{u"locked"_s, u"locked/inner.txt"_s, u"precious.txt"_s}));
}

void FileOperationsTest::removeTreeOfAMissingItemFails()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto removed = removeTree(QFile::encodeName(dir.filePath(u"never there"_s)));
    QVERIFY(!removed);
    // A missing item is reported as such instead of counting as already deleted, and the message
    // has to name it.
    QCOMPARE(removed.error().code, Error::Code::NoSuchFile);
    QVERIFY(removed.error().message.contains(u"never there"_s));
}

} // namespace Vorel

QTEST_GUILESS_MAIN(Vorel::FileOperationsTest)
#include "FileOperationsTest.moc"
