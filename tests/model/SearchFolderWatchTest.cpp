/*
 * Checks which folders SearchFolderWatch takes on for a list of matches, and how its checks keep
 * those matches right while other programs change the disk. Each test builds a watch from the
 * searched roots and a matcher, hands it match URLs, then reads folders() at once or waits for
 * checks to arrive. Shown folds the rounds of checks into sets of names by folder, and the waits
 * compare against those sets.
 */
#include "model/SearchFolderWatch.h"

#include "platform/LocalPath.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

namespace {

constexpr int timeout = 20000;

// True only when the tool ended normally within the timeout with exit code 0; one that fails to
// start gives false as well. A separate process makes the change another program's.
bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(timeout) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// What the checks say matches in each folder, as an owner keeps it.
struct Shown
{
    QHash<QByteArray, QSet<QByteArray>> names; // by folder
    int checks = 0;

    // The callback holds a pointer to this object, so a Shown must stay where it is and outlive
    // the watch; the tests declare it first, which destroys it last.
    SearchFolderWatch::Checked callback()
    {
        return [this](const QList<SearchFolderWatch::Check> &round) {
            for (const SearchFolderWatch::Check &check : round) {
                ++checks;
                QSet<QByteArray> &shown = names[check.folder];
                // A whole check that was not cut replaces what was known of its folder; a cut one
                // clears nothing, so names it does not mention stay.
                if (check.isWhole && !check.isCut)
                    shown.clear();
                // Removal goes before insertion: a checked name that still matches comes back from
                // check.matching. With a.txt and b.txt shown, names {a.txt} and nothing matching
                // leave b.txt.
                for (const QByteArray &name : check.names)
                    shown.remove(name);
                for (const FileItem &item : check.matching)
                    shown.insert(localFileName(standardizedLocalPath(item.url())));
            }
        };
    }
    // Cleans and encodes the path to the form of the keys, and sorts because a QSet has no fixed
    // order. A folder with no entry gives an empty list.
    QStringList in(const QString &folder) const
    {
        QStringList list;
        for (const QByteArray &name : names.value(QFile::encodeName(QDir::cleanPath(folder))))
            list.append(QFile::decodeName(name));
        list.sort();
        return list;
    }
};

} // namespace

class SearchFolderWatchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void watchesOnlyFoldersAWalkReads_data();
    void watchesOnlyFoldersAWalkReads();
    void changesByAnotherProgramAreCheckedAgain();
    void folderGoneTakesItsMatches();
    void watchesAreBounded();
};

void SearchFolderWatchTest::watchesOnlyFoldersAWalkReads_data()
{
    QTest::addColumn<QString>("match"); // relative to the root
    QTest::addColumn<bool>("isWatched");
    QTest::newRow("visible folder") << u"out/zqx.txt"_s << true;
    QTest::newRow("the root itself") << u"zqx.txt"_s << true;
    QTest::newRow("hidden folder") << u"out/.hid/zqx.txt"_s << false;
    QTest::newRow("skipped folder") << u"out/node_modules/zqx.txt"_s << false;
    QTest::newRow("the other watcher's folder") << u"live/zqx.txt"_s << false;
    QTest::newRow("below the other watcher's folder") << u"live/sub/zqx.txt"_s << false;
    // Shares the letters of "live" but is a sibling folder, so comparing paths as bare text
    // prefixes would fail this row.
    QTest::newRow("a name that only begins like it") << u"lively/zqx.txt"_s << true;
    QTest::newRow("outside the root") << u"../zqx.txt"_s << false;
}

void SearchFolderWatchTest::watchesOnlyFoldersAWalkReads()
{
    QFETCH(QString, match);
    QFETCH(bool, isWatched);
    QTemporaryDir dir;
    const QString root = QDir::cleanPath(dir.path());
    // cleanPath resolves the dots: for a root /tmp/r, "../zqx.txt" becomes /tmp/zqx.txt, whose
    // folder /tmp lies outside the root.
    const QString path = QDir::cleanPath(QDir(root).filePath(match));
    SearchFolderWatch watch({QUrl::fromLocalFile(root)}, {QUrl::fromLocalFile(root + u"/live"_s)},
                            false, NameSearch::nameMatcher(u"zqx"_s), {});
    // Nothing is created under the root, so even a folder that does not exist has to be listed,
    // and as soon as the call returns.
    watch.watchFoldersOf({QUrl::fromLocalFile(path)});
    QCOMPARE(watch.folders().contains(QFile::encodeName(QFileInfo(path).path())), isWatched);
    QCOMPARE(watch.folders().size(), isWatched ? 1 : 0);
}

// Once its watch holds, a folder is matched whole, so a change made before that is
// seen too; after that each change is matched again by name.
void SearchFolderWatchTest::changesByAnotherProgramAreCheckedAgain()
{
    QTemporaryDir dir;
    const QDir out(dir.filePath(u"out"_s));
    for (const QString &name : {u"zqx-a.txt"_s, u"zqx-b.txt"_s, u"zqx-c.txt"_s, u"plain.txt"_s})
        QVERIFY(writeFile(out.filePath(name)));
    Shown shown;
    SearchFolderWatch watch({QUrl::fromLocalFile(dir.path())}, {}, false,
                            NameSearch::nameMatcher(u"zqx"_s), shown.callback());
    watch.watchFoldersOf({QUrl::fromLocalFile(out.filePath(u"zqx-a.txt"_s))});
    // Before the watch can hold: only the whole folder's check can tell.
    QVERIFY(runTool(u"/usr/bin/rm"_s, {u"--"_s, out.filePath(u"zqx-c.txt"_s)}));
    QTRY_COMPARE_WITH_TIMEOUT(shown.in(out.path()), (QStringList{u"zqx-a.txt"_s, u"zqx-b.txt"_s}),
                              timeout);

    QVERIFY(runTool(u"/usr/bin/mv"_s,
                    {u"--"_s, out.filePath(u"zqx-a.txt"_s), out.filePath(u"gone.txt"_s)}));
    QVERIFY(runTool(u"/usr/bin/mv"_s,
                    {u"--"_s, out.filePath(u"plain.txt"_s), out.filePath(u"zqx-plain.txt"_s)}));
    QVERIFY(runTool(u"/usr/bin/touch"_s, {u"--"_s, out.filePath(u"zqx-new.txt"_s)}));
    QVERIFY(runTool(u"/usr/bin/mkdir"_s, {u"--"_s, out.filePath(u".zqx-hidden"_s)}));
    QTRY_COMPARE_WITH_TIMEOUT(shown.in(out.path()),
                              (QStringList{u"zqx-b.txt"_s, u"zqx-new.txt"_s, u"zqx-plain.txt"_s}),
                              timeout);

    // Stopped: changes go unchecked.
    watch.stop();
    QVERIFY(watch.folders().isEmpty());
    // Counting checks, not names, also catches a check that would leave the names as they are.
    const int checks = shown.checks;
    QVERIFY(runTool(u"/usr/bin/rm"_s, {u"--"_s, out.filePath(u"zqx-b.txt"_s)}));
    Test::watchNothingHappens(500); // longer than a change waits to be reported
    QCOMPARE(shown.checks, checks);
}

void SearchFolderWatchTest::folderGoneTakesItsMatches()
{
    QTemporaryDir dir;
    const QDir out(dir.filePath(u"out"_s));
    QVERIFY(writeFile(out.filePath(u"zqx-a.txt"_s)));
    Shown shown;
    SearchFolderWatch watch({QUrl::fromLocalFile(dir.path())}, {}, false,
                            NameSearch::nameMatcher(u"zqx"_s), shown.callback());
    watch.watchFoldersOf({QUrl::fromLocalFile(out.filePath(u"zqx-a.txt"_s))});
    // This wait must come first: the set starts empty, so the wait for an empty list below would
    // otherwise pass before any check had run.
    QTRY_COMPARE_WITH_TIMEOUT(shown.in(out.path()), QStringList{u"zqx-a.txt"_s}, timeout);
    // Moved away whole, and a link put in its place: nothing is read through it.
    QVERIFY(runTool(u"/usr/bin/mv"_s, {u"--"_s, out.path(), dir.filePath(u"moved"_s)}));
    // The link's target still holds zqx-a.txt, so a check that followed it would keep the match.
    QVERIFY(QFile::link(dir.filePath(u"moved"_s), out.path()));
    QTRY_COMPARE_WITH_TIMEOUT(shown.in(out.path()), QStringList(), timeout);
}

// Past the limit, further folders are left unwatched without a word.
void SearchFolderWatchTest::watchesAreBounded()
{
    QTemporaryDir dir;
    QList<QUrl> matches;
    // Makes one folder more than the limit: were it 3, f0 to f3 are made and f3 is the one left
    // out.
    for (int i = 0; i <= SearchFolderWatch::folderLimit; ++i) {
        const QString path = dir.filePath(u"f%1/zqx.txt"_s.arg(i));
        QVERIFY(writeFile(path));
        matches.append(QUrl::fromLocalFile(path));
    }
    Shown shown;
    SearchFolderWatch watch({QUrl::fromLocalFile(dir.path())}, {}, false,
                            NameSearch::nameMatcher(u"zqx"_s), shown.callback());
    watch.watchFoldersOf(matches);
    QCOMPARE(watch.folders().size(), SearchFolderWatch::folderLimit);
    QVERIFY(!watch.folders().contains(
        QFile::encodeName(dir.filePath(u"f%1"_s.arg(SearchFolderWatch::folderLimit)))));
    // The same matches again must not push the count past the limit.
    watch.watchFoldersOf(matches);
    QCOMPARE(watch.folders().size(), SearchFolderWatch::folderLimit);
}

QTEST_GUILESS_MAIN(SearchFolderWatchTest)
#include "SearchFolderWatchTest.moc"
