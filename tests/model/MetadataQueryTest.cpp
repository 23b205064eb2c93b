/*
 * Runs MetadataQuery against real files in temporary folders and checks what it reports: matches
 * by name, content or tag, the list of recently used files, and changes made after the first
 * answer. A typical test makes its files, builds a query around the callback of a Reports object,
 * starts it and spins the event loop until a report arrives marked finished. A report carries the
 * whole current list, so the tests look at the last one. The live tests then change the files,
 * having set how soon a new gathering may come, to tell apart the ways a change can be noticed.
 */
#include "model/MetadataQuery.h"

#include "model/ItemChanges.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDateTime>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

namespace {

// Every report of one query, on the main thread.
struct Reports
{
    // Runs parallel to the list of flags below: the callback appends one entry to each, so the
    // same index means the same report.
    QList<QList<QUrl>> lists;
    QList<bool> finished;

    // The returned function keeps a pointer to this object, which must therefore stay where it is
    // and outlive the query. The tests declare Reports before the query, so it is destroyed after
    // it.
    MetadataQuery::Update callback()
    {
        return [this](const QList<QUrl> &urls, bool isFinished) {
            lists.append(urls);
            finished.append(isFinished);
        };
    }
    // Looks through all reports, not just the last, because a live query goes on reporting with
    // the flag false after it has finished once.
    bool sawFinished() const { return finished.contains(true); }
    // Gives the last report as sorted paths below the root, so that a test need not depend on the
    // order in which matches were found. Before the first report the result is empty, which looks
    // the same as a report without matches; callers wait for sawFinished() first.
    QStringList lastRelative(const QString &root) const
    {
        QStringList paths;
        if (lists.isEmpty())
            return paths;
        for (const QUrl &url : lists.last())
            paths.append(QDir(root).relativeFilePath(url.toLocalFile()));
        paths.sort();
        return paths;
    }
};

QByteArray xbelEntry(const QString &href,
                     const QDateTime &modified,
                     const QDateTime &visited,
                     const QString &mime)
{
    // The texts are filled in by one arg() call with several arguments, which replaces the markers
    // in a single pass. With chained calls the "%20" of an escaped address would itself be taken
    // for a marker. The time given as modified also serves as the time added.
    return u"  <bookmark href=\"%1\" added=\"%2\" modified=\"%2\" visited=\"%3\">\n"
           "    <info><metadata owner=\"http://freedesktop.org\">\n"
           "      <mime:mime-type type=\"%4\"/>\n"
           "    </metadata></info>\n"
           "  </bookmark>\n"_s
               .arg(href, modified.toString(Qt::ISODateWithMs), visited.toString(Qt::ISODateWithMs),
                    mime)
               .toUtf8();
}

// The root element declares the "mime" prefix that xbelEntry() uses; without it the entries would
// not be well-formed XML with namespaces.
QByteArray xbel(const QByteArray &entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/"
           "desktop-bookmarks\" xmlns:mime=\"http://www.freedesktop.org/standards/"
           "shared-mime-info\">\n"
           + entries + "</xbel>\n";
}

} // namespace

class MetadataQueryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namePattern_data();
    void namePattern();
    void nameOrContent_data();
    void nameOrContent();
    void fifoInTheTreeDoesNotHang();
    void missingRootStillFinishes();
    void noReportAfterStop();
    void recents();
    void recentsMissingOrMalformed_data();
    void recentsMissingOrMalformed();
    void tags();
    void liveResults_data();
    void liveResults();
    void ownChangesMatchAtOnce_data();
    void ownChangesMatchAtOnce();
};

void MetadataQueryTest::namePattern_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::newRow("contains") << u"annual report.pdf"_s << u"*report*"_s << true;
    QTest::newRow("question mark is one character") << u"a1b"_s << u"*a?b*"_s << true;
    // The same pattern as in the row above, but nothing stands between a and b for the question
    // mark to take.
    QTest::newRow("question mark needs a character") << u"ab"_s << u"*a?b*"_s << false;
    QTest::newRow("star inside") << u"a-long-b"_s << u"*a*b*"_s << true;
    QTest::newRow("no match") << u"other"_s << u"*report*"_s << false;
    // The star has to stand for nothing here: "a", then "ab". A star that first takes the whole
    // rest must give both characters back.
    QTest::newRow("backtracking") << u"aab"_s << u"a*ab"_s << true;
}

void MetadataQueryTest::namePattern()
{
    QFETCH(QString, name);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    QCOMPARE(matchesNamePattern(name, pattern), matches);
}

void MetadataQueryTest::nameOrContent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // The expected paths stand in the order QStringList::sort() gives, upper case before lower, as
    // lastRelative() sorts what it returns.
    QTest::newRow("names and contents, case ignored")
        << u"needle"_s
        << QStringList{u"Needle-named.txt"_s, u"big/across-reads.txt"_s, u"plain.txt"_s,
                       u"sub/accented.txt"_s};
    QTest::newRow("diacritics ignored in a non-ASCII file")
        << u"resume"_s << QStringList{u"sub/accented.txt"_s};
    // As a wildcard the text meets the name "Needle-named.txt"; as plain text it meets the content
    // of wild.txt. The "needxe" in other.txt and the "NeEdLe" in plain.txt would come up too if
    // contents were matched by wildcard.
    QTest::newRow("wildcards apply to names only")
        << u"need?e"_s << QStringList{u"Needle-named.txt"_s, u"wild.txt"_s};
    // The text stands in binary.dat behind a NUL byte and at the very start of huge.txt, so an
    // empty result shows that both files were passed over.
    QTest::newRow("not in binaries or over the limit") << u"hidden-gem"_s << QStringList{};
}

void MetadataQueryTest::nameOrContent()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"Needle-named.txt"_s), "nothing"));
    QVERIFY(writeFile(dir.filePath(u"plain.txt"_s), "a line with a NeEdLe in it\n"));
    QVERIFY(writeFile(dir.filePath(u"sub/accented.txt"_s),
                      u"Lebenslauf: R\u00e9sum\u00e9 und NEEDLE\n"_s.toUtf8()));
    // The text "need?e" only in the content: the question mark is not a wildcard there.
    QVERIFY(writeFile(dir.filePath(u"wild.txt"_s), "a literal need?e here"));
    QVERIFY(writeFile(dir.filePath(u"other.txt"_s), "needxe"));
    // The text straddles two reads of the matcher.
    QByteArray across(256 * 1024 - 3, 'x');
    // The text starts at byte 262141, so "nee" ends the first 256 KiB and "dle" begins the next.
    across += "needle";
    QVERIFY(writeFile(dir.filePath(u"big/across-reads.txt"_s), across));
    // A NUL byte early on marks a binary; a file over 16 MiB is never read.
    QVERIFY(writeFile(dir.filePath(u"binary.dat"_s), QByteArray("ab\0cd needle hidden-gem", 24)));
    // One byte over the limit is the smallest size that must be left out.
    QByteArray huge(MetadataQuery::contentSizeLimit + 1, 'y');
    // Ten bytes are replaced by ten, so the size stays at the limit plus one, and the text is at
    // the front, where even a partial read would find it.
    huge.replace(0, 10, "hidden-gem");
    QVERIFY(writeFile(dir.filePath(u"huge.txt"_s), huge));

    Reports reports;
    MetadataQuery query(MetadataPredicate::nameOrContent(text), QUrl::fromLocalFile(dir.path()),
                        false, reports.callback());
    query.start();
    QTRY_VERIFY_WITH_TIMEOUT(reports.sawFinished(), 20000);
    // The list may come in several reports, but just one of them may be marked finished.
    QCOMPARE(reports.finished.count(true), 1);
    QCOMPARE(reports.lastRelative(dir.path()), expected);
}

void MetadataQueryTest::fifoInTheTreeDoesNotHang()
{
    QTemporaryDir dir;
    // Opening a pipe for reading blocks until someone opens it for writing, and nobody does here.
    // A content search that opened it like a plain file would wait forever.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(u"pipe"_s)).constData(), 0600) == 0);
    // Its name does not hold the text, so it is found by reading contents, which proves that
    // reading still works with the pipe beside it.
    QVERIFY(writeFile(dir.filePath(u"later.txt"_s), "the needle"));
    Reports reports;
    MetadataQuery query(MetadataPredicate::nameOrContent(u"needle"_s),
                        QUrl::fromLocalFile(dir.path()), false, reports.callback());
    query.start();
    QTRY_VERIFY_WITH_TIMEOUT(reports.sawFinished(), 20000);
    QCOMPARE(reports.lastRelative(dir.path()), QStringList{u"later.txt"_s});
}

void MetadataQueryTest::missingRootStillFinishes()
{
    QTemporaryDir dir;
    // Covers three predicates that might take different ways out: a text, a blank text and a tag.
    // Each has to report that it finished, or whoever waits for the end would wait without limit.
    for (const auto &predicate :
         {MetadataPredicate::nameOrContent(u"x"_s), MetadataPredicate::nameOrContent(u"  "_s),
          MetadataPredicate::tag(u"Red"_s)}) {
        Reports reports;
        MetadataQuery query(predicate, QUrl::fromLocalFile(dir.filePath(u"missing"_s)), false,
                            reports.callback());
        query.start();
        QTRY_VERIFY_WITH_TIMEOUT(reports.sawFinished(), 20000);
        // last() needs at least one report; the wait for sawFinished() above guarantees it.
        QVERIFY(reports.lists.last().isEmpty());
    }
}

void MetadataQueryTest::noReportAfterStop()
{
    QTemporaryDir dir;
    // Two hundred folders with a match in each give the walk plenty to report, so that silence
    // after the stop means something.
    for (int i = 0; i < 200; ++i)
        QVERIFY(writeFile(dir.filePath(u"f%1/needle.txt"_s.arg(i))));
    Reports reports;
    MetadataQuery query(MetadataPredicate::nameOrContent(u"needle"_s),
                        QUrl::fromLocalFile(dir.path()), false, reports.callback());
    query.start();
    // Nothing runs the event loop between start and stop, so a report already on its way to this
    // thread has to be dropped as well.
    query.stop();
    Test::watchNothingHappens(1000);
    QVERIFY(reports.lists.isEmpty());
}

void MetadataQueryTest::recents()
{
    QTemporaryDir dataHome;
    // Has to be set before the query is made and started, since the list of recent files is looked
    // up below this folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QByteArray entries;
    entries +=
        xbelEntry(u"file:///tmp/older.txt"_s, now.addDays(-5), now.addDays(-5), u"text/plain"_s);
    // Visited later than modified: the later of the two counts.
    entries += xbelEntry(u"file:///tmp/visited%20recently.txt"_s, now.addDays(-20),
                         now.addSecs(-60), u"text/plain"_s);
    // Both times lie 31 days back, so neither can bring the entry in, while older.txt at 5 days
    // stays.
    entries += xbelEntry(u"file:///tmp/too-old.txt"_s, now.addDays(-31), now.addDays(-31),
                         u"text/plain"_s);
    // This entry and the next two are dated now, so their age cannot be what keeps them out: a
    // folder, a desktop entry and an address that is no local file.
    entries += xbelEntry(u"file:///tmp/folder"_s, now, now, u"inode/directory"_s);
    entries += xbelEntry(u"file:///tmp/app.desktop"_s, now, now, u"application/x-desktop"_s);
    entries += xbelEntry(u"https://example.org/page"_s, now, now, u"text/html"_s);
    entries +=
        xbelEntry(u"file:///tmp/newest.txt"_s, now.addSecs(-10), now.addSecs(-10), u"text/plain"_s);
    const QString file = dataHome.filePath(u"recently-used.xbel"_s);
    QVERIFY(writeFile(file, xbel(entries)));

    Reports reports;
    MetadataQuery query(MetadataPredicate::recents(), std::nullopt, true, reports.callback());
    query.start();
    QTRY_VERIFY_WITH_TIMEOUT(reports.sawFinished(), 20000);
    // Compared in order, newest first: 10 seconds, 60 seconds and 5 days old. The second would
    // come last if its modified time of 20 days counted. The test creates none of these files, so
    // an entry is listed without its file having to exist.
    const QList<QUrl> expected{QUrl::fromLocalFile(u"/tmp/newest.txt"_s),
                               QUrl::fromLocalFile(u"/tmp/visited recently.txt"_s),
                               QUrl::fromLocalFile(u"/tmp/older.txt"_s)};
    QCOMPARE(reports.lists.last(), expected);

    // Rewritten the way writers do it, by renaming a new file over the list.
    const QString written = dataHome.filePath(u"recently-used.xbel.tmp"_s);
    QVERIFY(
        writeFile(written, xbel(xbelEntry(u"file:///tmp/only.txt"_s, now, now, u"text/plain"_s))));
    // The rename puts another file under the same path, so a watch bound to the old file alone
    // would see no new content. The query has to notice the replacement itself.
    QVERIFY(::rename(QFile::encodeName(written).constData(), QFile::encodeName(file).constData())
            == 0);
    QTRY_COMPARE_WITH_TIMEOUT(reports.lists.last(),
                              QList<QUrl>{QUrl::fromLocalFile(u"/tmp/only.txt"_s)}, 20000);
    // The flag is true for the end of the first gathering; a report about a later change carries
    // false.
    QCOMPARE(reports.finished.last(), false);
    qunsetenv("XDG_DATA_HOME");
}

void MetadataQueryTest::recentsMissingOrMalformed_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("exists");
    QTest::newRow("missing") << QByteArray() << false;
    // The text breaks off inside the opening tag, so a parser meets an error before any entry is
    // complete. The outcome is the same as for a missing file: finished, with an empty list.
    QTest::newRow("malformed") << QByteArray("<xbel><bookmark href=\"file:///a\"") << true;
}

void MetadataQueryTest::recentsMissingOrMalformed()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, exists);
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    if (exists)
        QVERIFY(writeFile(dataHome.filePath(u"recently-used.xbel"_s), contents));
    Reports reports;
    MetadataQuery query(MetadataPredicate::recents(), std::nullopt, true, reports.callback());
    query.start();
    QTRY_VERIFY_WITH_TIMEOUT(reports.sawFinished(), 20000);
    QVERIFY(reports.lists.last().isEmpty());
    qunsetenv("XDG_DATA_HOME");
}

void MetadataQueryTest::tags()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"a.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"sub/b.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"c.txt"_s)));
    // The first call also probes the file system: if it fails the test is skipped, while later
    // failures count as errors. The wanted tag comes second in the list, so every tag of the value
    // has to be looked at.
    if (!setTags(dir.filePath(u"a.txt"_s), "Red,Work"))
        QSKIP("The temporary folder's file system keeps no user attributes");
    QVERIFY(setTags(dir.filePath(u"sub/b.txt"_s), "Work"));
    // Starts with the searched tag but is another one, so tags have to be compared whole.
    QVERIFY(setTags(dir.filePath(u"c.txt"_s), "Workshop"));
    // A folder with a different tag is no result itself, yet the match inside it must still be
    // found.
    QVERIFY(setTags(dir.filePath(u"sub"_s), "Red"));
    Reports reports;
    MetadataQuery query(MetadataPredicate::tag(u"Work"_s), QUrl::fromLocalFile(dir.path()), false,
                        reports.callback());
    query.start();
    QTRY_VERIFY_WITH_TIMEOUT(reports.sawFinished(), 20000);
    QCOMPARE(reports.lastRelative(dir.path()), (QStringList{u"a.txt"_s, u"sub/b.txt"_s}));
}

void MetadataQueryTest::liveResults_data()
{
    QTest::addColumn<QString>("query"); // "name" (report) or "tag" (Work)
    QTest::addColumn<int>("count");     // matching files made before: report-N.txt
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("byWatch"); // no round of gathering comes; the folders' watch must
    // Runs the six changes twice, once with gathering rounds allowed to come quickly and once with
    // them held off for an hour, which makes twelve rows.
    for (const bool byWatch : {false, true}) {
        const QString how = byWatch ? u", seen by the watch"_s : u", next round"_s;
        QTest::newRow(qPrintable(u"new match appears"_s + how))
            << u"name"_s << 1 << u"create"_s << QStringList{u"report-0.txt"_s, u"report-new.txt"_s}
            << byWatch;
        QTest::newRow(qPrintable(u"removed match leaves"_s + how))
            << u"name"_s << 1 << u"remove"_s << QStringList() << byWatch;
        QTest::newRow(qPrintable(u"renamed match follows"_s + how))
            << u"name"_s << 1 << u"rename"_s << QStringList{u"final-report.txt"_s} << byWatch;
        QTest::newRow(qPrintable(u"100 removed leave"_s + how))
            << u"name"_s << 100 << u"remove"_s << QStringList() << byWatch;
        QTest::newRow(qPrintable(u"untagged leaves"_s + how))
            << u"tag"_s << 2 << u"untag"_s << QStringList{u"report-1.txt"_s} << byWatch;
        // The third kind of query, "content": the names notes-0.txt and notes-1.txt do not hold
        // "report", only their text does, so rewriting the first must drop it and keep the second.
        QTest::newRow(qPrintable(u"edited out of a content match"_s + how))
            << u"content"_s << 2 << u"edit"_s << QStringList{u"notes-1.txt"_s} << byWatch;
    }
}

// After the first gathering the query keeps its list true: what another program made,
// removed, renamed, untagged or edited is reported as a whole list, matched again as
// the shown items' folder watch sees it, or within a later gathering.
void MetadataQueryTest::liveResults()
{
    QFETCH(QString, query);
    QFETCH(int, count);
    QFETCH(QString, change);
    QFETCH(QStringList, after);
    QFETCH(bool, byWatch);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(u"other.txt"_s)));
    QStringList before;
    for (int i = 0; i < count; ++i) {
        // A content search finds notes by what they say.
        const QString name = (query == u"content" ? u"notes-%1.txt"_s : u"report-%1.txt"_s).arg(i);
        QVERIFY(writeFile(dir.filePath(name), query == u"content" ? "the report\n" : ""));
        before.append(name);
        if (query == u"tag" && !setTags(dir.filePath(name), "Work"))
            QSKIP("The temporary folder's file system keeps no user attributes");
    }
    // The loop makes names in number order, but the comparison uses text order: with 100 files
    // "report-10.txt" comes before "report-2.txt".
    before.sort();
    Reports reports;
    // The "name" and "content" rows use the same predicate; they differ in whether the name or the
    // text of the files holds "report".
    MetadataQuery live(query == u"tag" ? MetadataPredicate::tag(u"Work"_s)
                                       : MetadataPredicate::nameOrContent(u"report"_s),
                       QUrl::fromLocalFile(dir.path()), false, reports.callback());
    // An hour is far beyond the timeouts below, so no later round can hide a watch that misses the
    // change. With 50 milliseconds a round comes soon enough to see it. The two durations meet in
    // their common type, milliseconds.
    live.setRegatherFloor(byWatch ? std::chrono::hours(1) : std::chrono::milliseconds(50));
    live.start();
    QTRY_VERIFY_WITH_TIMEOUT(reports.sawFinished(), 20000);
    QCOMPARE(reports.lastRelative(dir.path()), before);

    if (change == u"create") {
        QVERIFY(writeFile(dir.filePath(u"report-new.txt"_s)));
    } else if (change == u"remove") {
        for (const QString &name : std::as_const(before))
            QVERIFY(QFile::remove(dir.filePath(name)));
    } else if (change == u"rename") {
        QVERIFY(
            QFile::rename(dir.filePath(u"report-0.txt"_s), dir.filePath(u"final-report.txt"_s)));
    } else if (change == u"edit") {
        QVERIFY(writeFile(dir.filePath(u"notes-0.txt"_s), "the summary\n"));
    } else {
        // Reached for "untag": the tag is replaced by another, not cleared, so the file still has
        // a tag but not the one searched for.
        QVERIFY(setTags(dir.filePath(u"report-0.txt"_s), "Other"));
    }
    // Retries until the list is right, because a change of many files, such as 100 removals, may
    // be reported in several steps.
    QTRY_COMPARE_WITH_TIMEOUT(reports.lastRelative(dir.path()), after, 30000);
    QCOMPARE(reports.finished.last(), false);
    // However many rounds have come since, the query may be marked finished just once in its life.
    QCOMPARE(reports.finished.count(true), 1);
}

void MetadataQueryTest::ownChangesMatchAtOnce_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("made in a folder with no result")
        << u"create"_s << QStringList{u"a/report-0.txt"_s, u"b/report-new.txt"_s};
    QTest::newRow("moved into a folder with no result")
        << u"move"_s << QStringList{u"b/report-0.txt"_s};
    QTest::newRow("renamed to a match")
        << u"rename"_s << QStringList{u"a/report-0.txt"_s, u"b/report-x.txt"_s};
    QTest::newRow("made outside the scope") << u"outside"_s << QStringList{u"a/report-0.txt"_s};
}

// What Vorel itself makes, moves or renames is told to live queries, which match those
// items at once: no watch covers a folder without results, and no gathering comes.
void MetadataQueryTest::ownChangesMatchAtOnce()
{
    QFETCH(QString, change);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    QTemporaryDir outside;
    // Folder "a" holds a result from the start and folder "b" does not; the data rows rely on this
    // difference.
    QVERIFY(writeFile(dir.filePath(u"a/report-0.txt"_s)));
    QVERIFY(writeFile(dir.filePath(u"b/x.txt"_s)));
    Reports reports;
    MetadataQuery live(MetadataPredicate::nameOrContent(u"report"_s),
                       QUrl::fromLocalFile(dir.path()), false, reports.callback());
    live.setRegatherFloor(std::chrono::hours(1));
    live.start();
    QTRY_VERIFY_WITH_TIMEOUT(reports.sawFinished(), 20000);
    QCOMPARE(reports.lastRelative(dir.path()), QStringList{u"a/report-0.txt"_s});
    // Once the watch of "a" reports, it holds, and the one gathering its setting up
    // asks for is over: from here on nothing but the telling can show "b".
    QVERIFY(writeFile(dir.filePath(u"a/report-seen.txt"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(reports.lastRelative(dir.path()),
                              (QStringList{u"a/report-0.txt"_s, u"a/report-seen.txt"_s}), 20000);
    // The extra file matches in every row, so it is added to the expected list, which is sorted
    // again because paths in "b" may already stand there.
    after.append(u"a/report-seen.txt"_s);
    after.sort();

    QList<QUrl> told;
    if (change == u"create") {
        QVERIFY(writeFile(dir.filePath(u"b/report-new.txt"_s)));
        told = {QUrl::fromLocalFile(dir.filePath(u"b/report-new.txt"_s))};
    } else if (change == u"move") {
        QVERIFY(
            QFile::rename(dir.filePath(u"a/report-0.txt"_s), dir.filePath(u"b/report-0.txt"_s)));
        // A move is told with both addresses, the old one so that the item can leave the list and
        // the new one so that it can enter. The rename below does the same.
        told = {QUrl::fromLocalFile(dir.filePath(u"a/report-0.txt"_s)),
                QUrl::fromLocalFile(dir.filePath(u"b/report-0.txt"_s))};
    } else if (change == u"rename") {
        QVERIFY(QFile::rename(dir.filePath(u"b/x.txt"_s), dir.filePath(u"b/report-x.txt"_s)));
        told = {QUrl::fromLocalFile(dir.filePath(u"b/x.txt"_s)),
                QUrl::fromLocalFile(dir.filePath(u"b/report-x.txt"_s))};
    } else {
        QVERIFY(writeFile(outside.filePath(u"report-far.txt"_s)));
        told = {QUrl::fromLocalFile(outside.filePath(u"report-far.txt"_s))};
        // Told with something inside, so that a report comes whether or not the far
        // item is wrongly taken in.
        QVERIFY(writeFile(dir.filePath(u"b/report-near.txt"_s)));
        told.append(QUrl::fromLocalFile(dir.filePath(u"b/report-near.txt"_s)));
        after.append(u"b/report-near.txt"_s);
        after.sort();
    }
    // Counted after the files have changed but before the telling, so that the wait below needs a
    // report that came afterwards.
    const qsizetype reportsBefore = reports.lists.size();
    ItemChanges::shared().tell(told);
    QTRY_VERIFY_WITH_TIMEOUT(reports.lists.size() > reportsBefore, 20000);
    // The first report after the telling need not be complete yet, so the list is retried as well.
    QTRY_COMPARE_WITH_TIMEOUT(reports.lastRelative(dir.path()), after, 20000);
    QCOMPARE(reports.finished.last(), false);
}

// Runs the tests under a QCoreApplication, which supplies the event loop the waits rely on without
// needing a display.
QTEST_GUILESS_MAIN(MetadataQueryTest)
#include "MetadataQueryTest.moc"
