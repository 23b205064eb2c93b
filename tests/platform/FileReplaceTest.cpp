#include "platform/FileReplace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

struct stat entry(const QString &path)
{
    struct stat info
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

} // namespace

// Replacing a file's content for a caller with no earlier read (a rotated image):
// links are followed only by opening them, a link someone else put in a shared sticky
// folder is not followed at all, and hard links keep all their names.
class FileReplaceTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replaces_data();
    void replaces();
    void comparesByDigestWithoutTheBytes_data();
    void comparesByDigestWithoutTheBytes();
};

void FileReplaceTest::replaces_data()
{
    QTest::addColumn<QString>("layout"); // file, link, othersLink, hardLink
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QByteArray>("targetAfter");
    QTest::newRow("regular file") << u"file"_s << true << QByteArray("new");
    QTest::newRow("link: the file it leads to, the link kept") << u"link"_s << true
                                                               << QByteArray("new");
    QTest::newRow("another user's link in a sticky folder: refused")
        << u"othersLink"_s << false << QByteArray("old");
    QTest::newRow("hard-linked: both names, the same inode") << u"hardLink"_s << true
                                                             << QByteArray("new");
}

void FileReplaceTest::replaces()
{
    QFETCH(QString, layout);
    QFETCH(bool, succeeds);
    QFETCH(QByteArray, targetAfter);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shared = dir.filePath(u"shared"_s);
    QVERIFY(QDir().mkpath(shared));
    const QString target = dir.filePath(u"target.txt"_s);
    QVERIFY(writeBytes(target, "old"));
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    QString path = target;
    if (layout == u"link" || layout == u"othersLink") {
        path = shared + u"/name.txt"_s;
        QVERIFY(QFile::link(target, path));
    }
    if (layout == u"othersLink") {
        if (::geteuid() != 0)
            QSKIP("making a link owned by another user needs root");
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        QVERIFY(::lchown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    }
    if (layout == u"hardLink") {
        path = shared + u"/second.txt"_s;
        QVERIFY(::link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData())
                == 0);
    }
    const ino_t inode = entry(target).st_ino;

    const Result<void> replaced = replaceFileContents(QFile::encodeName(path), "new");
    QCOMPARE(replaced.has_value(), succeeds);
    QCOMPARE(readBytes(target), targetAfter);
    QCOMPARE(S_ISLNK(entry(path).st_mode), layout == u"link" || layout == u"othersLink");
    QCOMPARE(entry(target).st_mode & 07777, mode_t(0640));
    if (layout == u"hardLink") {
        QCOMPARE(entry(target).st_ino, inode);
        QCOMPARE(readBytes(path), QByteArray("new"));
        QCOMPARE(entry(target).st_nlink, nlink_t(2));
    }
    // No temporary file is left beside either name.
    QCOMPARE(QDir(shared).entryList(QDir::Hidden | QDir::Files | QDir::System).filter(u".saving-"_s),
             QStringList());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(u".saving-"_s),
             QStringList());
}

// An editor that let the bytes it read go keeps their digest: a save still tells a
// file rewritten with the same bytes from one with other bytes of the same size.
void FileReplaceTest::comparesByDigestWithoutTheBytes_data()
{
    QTest::addColumn<QByteArray>("meanwhile"); // written over the file after the read
    QTest::addColumn<bool>("changed");
    QTest::newRow("untouched") << QByteArray() << false;
    QTest::newRow("the same bytes again") << QByteArray("old text\n") << false;
    QTest::newRow("other bytes, the same size") << QByteArray("old tExt\n") << true;
    QTest::newRow("longer") << QByteArray("old text\n\n") << true;
}

void FileReplaceTest::comparesByDigestWithoutTheBytes()
{
    QFETCH(QByteArray, meanwhile);
    QFETCH(bool, changed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"file.txt"_s);
    QVERIFY(writeBytes(path, "old text\n"));
    auto read = readFileForEditing(QFile::encodeName(path), 1024);
    QVERIFY(read);
    LoadedFile loaded = read->loaded;
    keepDigestOnly(loaded);
    QVERIFY(loaded.bytes.isEmpty());
    QVERIFY(isLoadedContent(loaded, "old text\n"));
    QVERIFY(!isLoadedContent(loaded, "old tExt\n"));
    if (!meanwhile.isEmpty()) {
        // Written to a new file renamed over the old: another inode, another time.
        const QString other = dir.filePath(u"other.txt"_s);
        QVERIFY(writeBytes(other, meanwhile));
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData())
                == 0);
    }
    const Result<SaveOutcome> saved =
        saveOverLoadedFile(QFile::encodeName(path), "new text\n", loaded, false);
    QVERIFY(saved);
    QCOMPARE(saved->changedOnDisk, changed);
    QCOMPARE(readBytes(path), changed ? meanwhile : QByteArray("new text\n"));
}

QTEST_MAIN(FileReplaceTest)
#include "FileReplaceTest.moc"
