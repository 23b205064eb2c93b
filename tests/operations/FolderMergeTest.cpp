/*
 * Checks that merging one folder into another keeps the newer of two files, sends a replaced one
 * to the Trash and, for a move, removes just the source folders that end up empty. Each table row
 * lists both trees as short strings; merge() writes them to disk, calls mergeFolders() and lists
 * the source, the destination and the Trash again for comparison. The Trash lies in a temporary
 * data folder that initTestCase() sets up before the first merge and that is emptied for each row.
 */
#include "operations/FolderMerge.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

void setModified(const QString &path, long seconds)
{
    // Access and modification time get the same whole second. A failed check leaves just this
    // helper: the test is marked as failed, but its caller goes on.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
            == 0);
}

// "name=contents@mtime" for every file under `root`, sorted; folders as "name/".
QStringList describe(const QString &root)
{
    QStringList lines;
    const QDir base(root);
    // Hidden entries have to be included, otherwise a dot file lost in a merge would go unnoticed.
    QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    // A std::function, since the lambda calls itself for subfolders. A folder's line comes before
    // the lines of its contents, so "sub/" stands ahead of "sub/a=old". A link to a folder is not
    // entered, which keeps the walk inside the tree. Dates are not part of the lines.
    std::function<void(const QString &)> walk = [&](const QString &folder) {
        for (const QFileInfo &info : QDir(folder).entryInfoList(filters, QDir::Name)) {
            const QString relative = base.relativeFilePath(info.filePath());
            if (info.isDir() && !info.isSymLink()) {
                lines.append(relative + u"/"_s);
                walk(info.filePath());
            } else {
                QFile file(info.filePath());
                file.open(QIODevice::ReadOnly);
                lines.append(relative + u"="_s + QString::fromUtf8(file.readAll()));
            }
        }
    };
    // A missing root gives an empty list. The Trash folder, for one, may not exist while nothing
    // has been thrown away.
    if (QFileInfo::exists(root))
        walk(root);
    return lines;
}

} // namespace

class FolderMergeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void merge_data();
    void merge();
    void mergeIntoItselfIsRefused();

private:
    // Lives as long as the test object, so the data folder remains valid for all the slots and is
    // deleted at the end.
    QTemporaryDir m_dataHome;
};

void FolderMergeTest::initTestCase()
{
    QVERIFY(m_dataHome.isValid());
    // Has to happen before the first merge, or replaced files would land in the Trash of whoever
    // runs the tests.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataHome.path()));
}

void FolderMergeTest::merge_data()
{
    // The transfer kind travels as an int and is cast back in merge().
    QTest::addColumn<int>("kind");
    // Files as "path=contents@mtime" (mtime in seconds), folders as "path/".
    QTest::addColumn<QStringList>("source");
    QTest::addColumn<QStringList>("destination");
    QTest::addColumn<QStringList>("sourceAfter"); // empty: the source folder is gone
    QTest::addColumn<QStringList>("destinationAfter");
    QTest::addColumn<QStringList>("trashed");

    const int copy = int(TransferKind::copy);
    const int move = int(TransferKind::move);
    QTest::newRow("copy: newer existing file stays")
        << copy << QStringList{u"a=old@100"_s} << QStringList{u"a=new@200"_s}
        << QStringList{u"a=old"_s} << QStringList{u"a=new"_s} << QStringList{};
    // The hidden file has no counterpart and is simply added; just the replaced "a" reaches the
    // Trash.
    QTest::newRow("copy: newer incoming file replaces, old one to Trash")
        << copy << QStringList{u"a=new@200"_s, u".hidden=h@1"_s} << QStringList{u"a=old@100"_s}
        << QStringList{u".hidden=h"_s, u"a=new"_s} << QStringList{u".hidden=h"_s, u"a=new"_s}
        << QStringList{u"a=old"_s};
    // On a tie the existing file wins, so an incoming one must be strictly newer to replace it.
    QTest::newRow("equal dates keep the existing item")
        << copy << QStringList{u"a=in@100"_s} << QStringList{u"a=there@100"_s}
        << QStringList{u"a=in"_s} << QStringList{u"a=there"_s} << QStringList{};
    // Neither item may replace the other here, so the folder comes in as "Photos 2" with its
    // contents below that name, and the file stays.
    QTest::newRow("folder meeting a file gets a free name")
        << copy << QStringList{u"Photos/p=1@100"_s} << QStringList{u"Photos=file@100"_s}
        << QStringList{u"Photos/"_s, u"Photos/p=1"_s}
        << QStringList{u"Photos=file"_s, u"Photos 2/"_s, u"Photos 2/p=1"_s} << QStringList{};
    // "sub/a" is older than its counterpart and stays behind, and so "sub" has to stay too. "b"
    // and "c" are moved all the same.
    QTest::newRow("move: older file keeps its source folders")
        << move << QStringList{u"sub/a=old@100"_s, u"sub/b=b@100"_s, u"c=c@100"_s}
        << QStringList{u"sub/a=new@200"_s} << QStringList{u"sub/"_s, u"sub/a=old"_s}
        << QStringList{u"c=c"_s, u"sub/"_s, u"sub/a=new"_s, u"sub/b=b"_s} << QStringList{};
    // The replaced file lies in the Trash under its bare name "a", without the folders it came
    // from.
    QTest::newRow("move: everything placed removes the source folders")
        << move << QStringList{u"sub/deeper/a=new@200"_s, u"b=b@100"_s}
        << QStringList{u"sub/deeper/a=old@100"_s} << QStringList{}
        << QStringList{u"b=b"_s, u"sub/"_s, u"sub/deeper/"_s, u"sub/deeper/a=new"_s}
        << QStringList{u"a=old"_s};
}

void FolderMergeTest::merge()
{
    QFETCH(int, kind);
    QFETCH(QStringList, source);
    QFETCH(QStringList, destination);
    QFETCH(QStringList, sourceAfter);
    QFETCH(QStringList, destinationAfter);
    QFETCH(QStringList, trashed);
    // The rows share one data folder, so what an earlier row threw away would otherwise show up in
    // this one.
    QDir(m_dataHome.path() + u"/Trash"_s).removeRecursively();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // "sub/a=old@100" is split into the path "sub/a", the contents "old" and the time 100. The
    // time is set last, because writing the contents would change it.
    const auto make = [&](const QString &root, const QStringList &items) {
        QDir().mkpath(root);
        for (const QString &item : items) {
            const QString path = item.section(u'=', 0, 0);
            const QString rest = item.section(u'=', 1);
            Test::writeFile(root + u"/"_s + path, rest.section(u'@', 0, 0).toUtf8());
            setModified(root + u"/"_s + path, rest.section(u'@', 1).toLong());
        }
    };
    const QString from = dir.filePath(u"Folder"_s);
    // The destination is the existing folder itself, not the parent that holds it.
    const QString to = dir.filePath(u"dst/Folder"_s);
    make(from, source);
    make(to, destination);
    TransferProgress progress(1);
    auto merged = mergeFolders(QUrl::fromLocalFile(from), QUrl::fromLocalFile(to),
                               TransferKind(kind), progress);
    if (!merged)
        QFAIL(qPrintable(merged.error().message));
    QCOMPARE(describe(from), sourceAfter);
    QCOMPARE(describe(to), destinationAfter);
    QCOMPARE(describe(m_dataHome.path() + u"/Trash/files"_s), trashed);
}

void FolderMergeTest::mergeIntoItselfIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(Test::writeFile(dir.filePath(u"a/b/x"_s)));
    TransferProgress progress(1);
    // A folder copied into its own subfolder would keep finding its own copies; both the folder
    // itself and one below it are refused.
    for (const QString &target : {u"a"_s, u"a/b"_s}) {
        auto merged =
            mergeFolders(QUrl::fromLocalFile(dir.filePath(u"a"_s)),
                         QUrl::fromLocalFile(dir.filePath(target)), TransferKind::copy, progress);
        QVERIFY(!merged);
        QCOMPARE(merged.error().code, Error::Code::InvalidArgument);
    }
    // The refusal has to come before anything is written, so the inner folder still holds just its
    // one file.
    QCOMPARE(QDir(dir.filePath(u"a/b"_s)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{u"x"_s});
}

} // namespace Vorel

QTEST_GUILESS_MAIN(Vorel::FolderMergeTest)
#include "FolderMergeTest.moc"
