/*
 * Tests the update check from its parts to the whole: comparing versions, parsing a feed, then
 * full checks against a feed in a local file, behind a local HTTP server, and in a pipe. The full
 * checks give the updater 0.2.0 as the current version, set a feed address where there is one, and
 * read the outcome from the checkFinished signal. The spy has to exist before the check starts, or
 * the signal could be missed.
 */
#include "desktop/Updater.h"
#include "support/HttpFixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;

class UpdaterTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row.
    void compare_data();
    void compare();
    void parseFeed_data();
    void parseFeed();
    void check_data();
    void check();
    void checkOverTheWeb_data();
    void checkOverTheWeb();
    void feedThatIsNoFileFails();
};

void UpdaterTest::compare_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("equal") << u"1.2.3"_s << u"1.2.3"_s << 0;
    QTest::newRow("missing part is zero") << u"1.2"_s << u"1.2.0"_s << 0;
    // The second parts decide as numbers, 10 against 9; compared as text, "1.10.0" would sort
    // before "1.9.9".
    QTest::newRow("numeric, not text") << u"1.10.0"_s << u"1.9.9"_s << 1;
    // The first parts are equal and 1 is less than 2 in the second, so the differing number of
    // parts does not matter.
    QTest::newRow("older") << u"0.1.0"_s << u"0.2"_s << -1;
}

void UpdaterTest::compare()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int result = compareVersions(a, b);
    // Reduces the result to -1, 0 or 1, so compareVersions is held to the sign and not to a
    // particular number.
    QCOMPARE((result > 0) - (result < 0), sign);
    // Swapping the arguments must flip the sign: "1.10.0" against "1.9.9" gives 1, and the reverse
    // -1.
    QCOMPARE((compareVersions(b, a) > 0) - (compareVersions(b, a) < 0), -sign);
}

void UpdaterTest::parseFeed_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("valid");
    QTest::newRow("good") << QByteArray(R"({"version":"0.2.0","url":"https://vorel.app/get"})")
                          << true;
    QTest::newRow("no version") << QByteArray(R"({"url":"https://vorel.app/get"})") << false;
    // A click on the answer must never run something on this computer.
    QTest::newRow("local file page")
        << QByteArray(R"({"version":"9","url":"file:///bin/sh"})") << false;
    QTest::newRow("not json") << QByteArray("<rss/>") << false;
}

void UpdaterTest::parseFeed()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, valid);
    // Only acceptance is checked here; what a feed's version leads to is covered by the full
    // checks.
    QCOMPARE(parseUpdateFeed(json).has_value(), valid);
}

void UpdaterTest::check_data()
{
    QTest::addColumn<QByteArray>("feed"); // null: no feed address
    QTest::addColumn<int>("outcome");
    QTest::newRow("no feed") << QByteArray() << int(UpdateCheckResult::Outcome::NoFeed);
    // 0.3 is newer than the current 0.2.0 although it has fewer parts: 3 beats 2 in the second.
    QTest::newRow("newer") << QByteArray(R"({"version":"0.3","url":"https://vorel.app/"})")
                           << int(UpdateCheckResult::Outcome::UpdateAvailable);
    QTest::newRow("same") << QByteArray(R"({"version":"0.2.0","url":"https://vorel.app/"})")
                          << int(UpdateCheckResult::Outcome::UpToDate);
    // The file can be read but not parsed, which must be told apart from having no newer version.
    QTest::newRow("garbage") << QByteArray("nonsense") << int(UpdateCheckResult::Outcome::Failed);
}

void UpdaterTest::check()
{
    QFETCH(QByteArray, feed);
    QFETCH(int, outcome);
    QTemporaryDir dir;
    const auto updater = makeUpdater(u"0.2.0"_s);
    QVERIFY(updater->feedURL().isEmpty()); // nothing is asked unless someone sets a feed
    // Null and empty differ here: a null feed leaves the address unset, while an empty one would
    // still be written out as an empty file.
    if (!feed.isNull()) {
        QFile file(dir.filePath(u"feed.json"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(feed);
        // Closing flushes the text to disk before the updater opens the file by name.
        file.close();
        updater->setFeedURL(QUrl::fromLocalFile(file.fileName()));
    }
    QSignalSpy spy(updater.get(), &Updater::checkFinished);
    updater->checkForUpdates();
    // wait() counts only signals emitted after it is entered. Even the row without a feed must
    // therefore report after checkForUpdates has returned, not from inside it.
    QVERIFY(spy.wait(10000));
    const auto result = spy.at(0).at(0).value<UpdateCheckResult>();
    QCOMPARE(int(result.outcome), outcome);
    // The current version must be filled in for every outcome, failures included.
    QCOMPARE(result.currentVersion, u"0.2.0"_s);
}

void UpdaterTest::checkOverTheWeb_data()
{
    QTest::addColumn<QByteArray>("answer"); // the whole HTTP response
    QTest::addColumn<int>("outcome");
    // A valid, newer feed serves all three rows, so only the status code or the size can make one
    // fail. The padding of 200000 spaces is legal JSON whitespace and leaves the content valid.
    const QByteArray newer = R"({"version":"0.3","url":"https://vorel.app/"})";
    QTest::newRow("newer") << Test::HttpFixture::response(200, newer)
                           << int(UpdateCheckResult::Outcome::UpdateAvailable);
    QTest::newRow("not found") << Test::HttpFixture::response(404, newer)
                               << int(UpdateCheckResult::Outcome::Failed);
    // A feed's size is bounded: a server that sends more is not a feed.
    QTest::newRow("too large") << Test::HttpFixture::response(200, newer + QByteArray(200000, ' '))
                               << int(UpdateCheckResult::Outcome::Failed);
}

void UpdaterTest::checkOverTheWeb()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, outcome);
    // The handler gives the same answer whatever the request. It holds answer by reference, which
    // works because server is declared later and destroyed first.
    Test::HttpFixture server([&answer](const QByteArray &) { return answer; });
    QVERIFY(server.isListening());
    const auto updater = makeUpdater(u"0.2.0"_s);
    updater->setFeedURL(QUrl(u"http://127.0.0.1:%1/feed.json"_s.arg(server.port())));
    QSignalSpy spy(updater.get(), &Updater::checkFinished);
    updater->checkForUpdates();
    QVERIFY(spy.wait(20000));
    const auto result = spy.at(0).at(0).value<UpdateCheckResult>();
    QCOMPARE(int(result.outcome), outcome);
    // One check makes one request, even when it fails: there is no silent retry.
    QCOMPARE(server.requests().size(), 1);
    // The space after the path marks its end in the request line, so an added query string would
    // fail here too.
    QVERIFY(server.requests().constFirst().startsWith("GET /feed.json "));
}

void UpdaterTest::feedThatIsNoFileFails()
{
    // A pipe in place of the feed file would wait for a writer for ever.
    QTemporaryDir dir;
    const QString fifo = dir.filePath(u"feed.json"_s);
    // mkfifo returns 0 on success. The path goes through encodeName because the system call takes
    // the file system's byte encoding.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const auto updater = makeUpdater(u"0.2.0"_s);
    updater->setFeedURL(QUrl::fromLocalFile(fifo));
    QSignalSpy spy(updater.get(), &Updater::checkFinished);
    updater->checkForUpdates();
    // The answer must come although nobody ever writes to the pipe. A blocking open in this thread
    // would hang in checkForUpdates, before this time limit starts to count.
    QVERIFY(spy.wait(10000));
    QCOMPARE(int(spy.at(0).at(0).value<UpdateCheckResult>().outcome),
             int(UpdateCheckResult::Outcome::Failed));
}

QTEST_GUILESS_MAIN(UpdaterTest)
#include "UpdaterTest.moc"
