#include "remote/S3Session.h"

#include "support/HttpFixture.h"
#include "support/MotoServer.h"
#include "support/SshServer.h"

#include <QtTest>
#include <atomic>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::HttpFixture;
using Vorel::Test::MotoServer;

namespace {

RemoteServer
bucketOn(const QString &endpoint, const QString &bucket, const QString &keyId = u"AKIDTEST"_s)
{
    RemoteServer server = RemoteServer::makeNew();
    server.kind = RemoteServer::Kind::S3;
    server.host = endpoint;
    server.bucket = bucket;
    server.user = keyId;
    server.region = u"us-east-1"_s;
    return server;
}

QString loopback(const HttpFixture &fixture)
{
    return u"http://127.0.0.1:"_s + QString::number(fixture.port());
}

template <typename T> T resultOf(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

QByteArray headerOf(const QByteArray &request, const QByteArray &name)
{
    for (const QByteArray &line : request.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QByteArray requestLine(const QByteArray &request) { return request.left(request.indexOf("\r\n")); }

QByteArray page(const QByteArray &inner, const QByteArray &token = {})
{
    QByteArray body = "<?xml version=\"1.0\"?><ListBucketResult>";
    if (!token.isEmpty())
        body += "<IsTruncated>true</IsTruncated><NextContinuationToken>" + token
                + "</NextContinuationToken>";
    return body + inner + "</ListBucketResult>";
}

QStringList names(const QList<RemoteEntry> &entries)
{
    QStringList out;
    for (const auto &entry : entries)
        out.append(entry.isFolder ? entry.name + u'/' : entry.name);
    return out;
}

// Makes a bucket and its keys on an unchecked instance, with plain requests (that
// instance asks for no signature) eight at a time: one at a time takes minutes.
const char *const fillBucket = R"(
import os, sys, threading, concurrent.futures, requests
base = os.environ['VOREL_ENDPOINT'] + '/' + sys.argv[1]
requests.put(base).raise_for_status()
local = threading.local()
def put(key):
    if not hasattr(local, 'session'):
        local.session = requests.Session()
    local.session.put(base + '/' + key, data=b'xyz').raise_for_status()
with concurrent.futures.ThreadPoolExecutor(8) as pool:
    list(pool.map(put, sys.argv[2:]))
)";

} // namespace

// Sessions against a real HTTP server: the bytes on the wire, paging, redirects,
// cancelling, and a real S3-compatible server with and without signature checks.
class S3SessionTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wireBytesAreWhatWasSigned_data();
    void wireBytesAreWhatWasSigned();
    void pagesFollowTokensInOrder();
    void repeatingTokenEndsListing();
    void redirectIsNotFollowed();
    void closeAbortsWhatIsUnderWay();
    void transferFailuresReadPlainly_data();
    void transferFailuresReadPlainly();
    void controlCharacterSendsNothing_data();
    void controlCharacterSendsNothing();
    void homeFolderIsTheRoot();
    void uncheckedServer();
    void checkedServer();
    void selfSignedCertificateIsRefused();
};

void S3SessionTest::wireBytesAreWhatWasSigned_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("dot-dot segment") << u"a/../x"_s << QByteArray("/b/a/../x");
    QTest::newRow("dot segment and double slash") << u"./a//b"_s << QByteArray("/b/./a//b");
    QTest::newRow("escapes and non-ASCII")
        << u"100% caf\u00e9?"_s << QByteArray("/b/100%25%20caf%C3%A9%3F");
}

void S3SessionTest::wireBytesAreWhatWasSigned()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, target);
    HttpFixture fixture([](const QByteArray &) { return HttpFixture::response(200, "ok"); });
    QVERIFY(fixture.isListening());
    const RemoteServer server = bucketOn(loopback(fixture), u"b"_s);
    const S3Requests requests(server, u"secret"_s);
    const auto request = requests.makeSignedRequest("GET", key, {}, {});
    QVERIFY(request);
    const auto sent = requests.send(*request);
    QVERIFY(sent);
    QCOMPARE(*sent, QByteArray("ok"));

    QCOMPARE(fixture.requests().size(), 1);
    const QByteArray wire = fixture.requests().first();
    QCOMPARE(requestLine(wire), "GET " + target + " HTTP/1.1");
    const QByteArray host = "127.0.0.1:" + QByteArray::number(fixture.port());
    QCOMPARE(headerOf(wire, "host"), host);
    QCOMPARE(headerOf(wire, "x-amz-content-sha256"), QByteArray("UNSIGNED-PAYLOAD"));

    // Signing what arrived, at the time it carries, gives the signature it carries.
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(headerOf(wire, "x-amz-date")),
                                                 u"yyyyMMdd'T'HHmmss'Z'"_s);
    QVERIFY(when.isValid());
    S3PreparedUrl arrived{"http", host, target, {}};
    const S3Signer signer(server.user, u"secret"_s, u"s3"_s, server.region);
    const auto expected = signer.sign(arrived, "GET", {}, "UNSIGNED-PAYLOAD",
                                      QDateTime(when.date(), when.time(), Qt::UTC));
    QCOMPARE(headerOf(wire, "authorization"), expected.last().second);
}

void S3SessionTest::pagesFollowTokensInOrder()
{
    HttpFixture fixture([](const QByteArray &request) {
        if (requestLine(request).contains("continuation-token=t%2B1"))
            return HttpFixture::response(
                200, page("<Contents><Key>p/b.txt</Key><Size>5</Size></Contents>"
                          "<Contents><Key>p/</Key></Contents>"
                          "<Contents><Key>p/.</Key></Contents>"
                          "<CommonPrefixes><Prefix>p/sub2/</Prefix></CommonPrefixes>"
                          "<CommonPrefixes><Prefix>p/../</Prefix></CommonPrefixes>"
                          "<CommonPrefixes><Prefix>p//</Prefix></CommonPrefixes>"));
        return HttpFixture::response(
            200, page("<Contents><Key>p/a.txt</Key><Size>3</Size>"
                      "<LastModified>2024-05-01T12:34:56.000Z</LastModified></Contents>"
                      "<CommonPrefixes><Prefix>p/sub1/</Prefix></CommonPrefixes>",
                      "t+1"));
    });
    S3Session session(bucketOn(loopback(fixture), u"b"_s), u"secret"_s);
    const auto listed = resultOf(session.listFolder(u"/p"_s));
    QVERIFY2(listed, qPrintable(listed ? QString() : listed.error().errorText()));
    // Page by page, each page's folders before its objects; no own marker, no dot names.
    QCOMPARE(names(*listed), (QStringList{u"sub1/"_s, u"a.txt"_s, u"sub2/"_s, u"b.txt"_s}));
    QCOMPARE(listed->at(0).path, u"/p/sub1"_s);
    QCOMPARE(listed->at(1).path, u"/p/a.txt"_s);
    QCOMPARE(listed->at(1).size, 3);
    QVERIFY(listed->at(1).modified);
    QVERIFY(!listed->at(3).modified);

    const auto requests = fixture.requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requestLine(requests[0]),
             QByteArray("GET /b/?delimiter=%2F&list-type=2&prefix=p%2F HTTP/1.1"));
    QCOMPARE(requestLine(requests[1]),
             QByteArray("GET /b/?continuation-token=t%2B1&delimiter=%2F&list-type=2&prefix=p%2F "
                        "HTTP/1.1"));

    // The walk under a prefix takes every object and asks without a delimiter.
    const auto all = resultOf(session.listAllObjects(u"/p/"_s));
    QVERIFY(all);
    QCOMPARE(all->size(), 4);
    QCOMPARE(requestLine(fixture.requests()[2]),
             QByteArray("GET /b/?list-type=2&prefix=p%2F HTTP/1.1"));
}

void S3SessionTest::repeatingTokenEndsListing()
{
    HttpFixture fixture([](const QByteArray &) {
        return HttpFixture::response(200, page("<Contents><Key>k</Key></Contents>", "same"));
    });
    S3Session session(bucketOn(loopback(fixture), u"b"_s), u"secret"_s);
    const auto listed = resultOf(session.listFolder(u"/photos"_s));
    QVERIFY(!listed);
    QCOMPARE(listed.error().kind(), RemoteError::Case::Failed);
    QVERIFY2(listed.error().errorText().contains(u"\u201C/photos\u201D"_s),
             qPrintable(listed.error().errorText()));
    QCOMPARE(fixture.requests().size(), 2);

    const auto all = resultOf(session.listAllObjects(u"/"_s));
    QVERIFY(!all);
    QCOMPARE(all.error().kind(), RemoteError::Case::Failed);
    QCOMPARE(fixture.requests().size(), 4);
}

void S3SessionTest::redirectIsNotFollowed()
{
    HttpFixture fixture([](const QByteArray &) {
        QByteArray answer = HttpFixture::response(
            301, "<Error><Code>PermanentRedirect</Code><Message>elsewhere</Message></Error>");
        return answer.replace("\r\n\r\n", "\r\nLocation: http://127.0.0.1:1/else\r\n\r\n");
    });
    S3Session session(bucketOn(loopback(fixture), u"b"_s), u"secret"_s);
    const auto checked = resultOf(session.verifyAccess());
    QVERIFY(!checked);
    QCOMPARE(checked.error(),
             RemoteError::failed(
                 u"This bucket is in a different region. Check the region and try again."_s));
    QCOMPARE(fixture.requests().size(), 1);
    QCOMPARE(requestLine(fixture.requests().first()),
             QByteArray("GET /b/?list-type=2&max-keys=1 HTTP/1.1"));
}

void S3SessionTest::closeAbortsWhatIsUnderWay()
{
    std::atomic<bool> release = false;
    HttpFixture fixture([&release](const QByteArray &) {
        QDeadlineTimer deadline(30000);
        while (!release && !deadline.hasExpired())
            QThread::msleep(20);
        return HttpFixture::response(200, page({}));
    });
    S3Session session(bucketOn(loopback(fixture), u"b"_s), u"secret"_s);
    auto pending = session.listFolder(u"/"_s);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.requests().size(), 1, 30000);
    QElapsedTimer clock;
    clock.start();
    session.close();
    const auto listed = resultOf(pending);
    release = true;
    QVERIFY(!listed);
    QCOMPARE(listed.error(), RemoteError::failed(u"The request was cancelled."_s));
    QVERIFY(clock.elapsed() < 20000);
    // After closing nothing more is sent.
    QVERIFY(!resultOf(session.verifyAccess()));
    QCOMPARE(fixture.requests().size(), 1);
}

void S3SessionTest::transferFailuresReadPlainly_data()
{
    QTest::addColumn<bool>("listening"); // a server that closes without a word; else none
    QTest::addColumn<QString>("expected"); // "%1": the server, host and port
    QTest::newRow("nobody listens")
        << false << u"The server \u201C%1\u201D refused the connection or isn\u2019t answering."_s;
    QTest::newRow("empty reply")
        << true << u"The connection to \u201C%1\u201D was lost before the server answered."_s;
}

void S3SessionTest::transferFailuresReadPlainly()
{
    QFETCH(bool, listening);
    QFETCH(QString, expected);
    std::optional<Test::HttpFixture> silent;
    quint16 port = 0;
    if (listening) {
        silent.emplace([](const QByteArray &) { return QByteArray(); });
        QVERIFY(silent->isListening());
        port = silent->port();
    } else {
        port = Test::freeLoopbackPort();
    }
    const QString server = u"127.0.0.1:"_s + QString::number(port);
    S3Session session(bucketOn(u"http://"_s + server, u"b"_s), u"secret"_s);
    const auto checked = resultOf(session.verifyAccess());
    QVERIFY(!checked);
    QCOMPARE(checked.error().kind(), RemoteError::Case::Failed);
    QCOMPARE(checked.error().errorText(), expected.arg(server));
    const auto listed = resultOf(session.listFolder(u"/"_s));
    QVERIFY(!listed);
    QCOMPARE(listed.error().errorText(), expected.arg(server));

    S3Session broken(bucketOn(u"http://h:port"_s, u"b"_s), u"secret"_s);
    QCOMPARE(resultOf(broken.listFolder(u"/"_s)).error(),
             RemoteError::failed(u"Couldn\u2019t build the request."_s));
}

void S3SessionTest::controlCharacterSendsNothing_data()
{
    QTest::addColumn<QString>("keyId");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("bucket");
    QTest::newRow("key ID with a line break")
        << u"AKID\r\nX-Injected: 1"_s << u"us-east-1"_s << u"b"_s;
    QTest::newRow("region with a line feed") << u"AKID"_s << u"us-east-1\nX: 1"_s << u"b"_s;
    QTest::newRow("bucket with a tab") << u"AKID"_s << u"us-east-1"_s << u"b\tc"_s;
    QTest::newRow("key ID with DEL") << u"AKID\x7f"_s << u"us-east-1"_s << u"b"_s;
}

void S3SessionTest::controlCharacterSendsNothing()
{
    QFETCH(QString, keyId);
    QFETCH(QString, region);
    QFETCH(QString, bucket);
    HttpFixture fixture([](const QByteArray &) { return HttpFixture::response(200, page({})); });
    RemoteServer server = bucketOn(loopback(fixture), bucket, keyId);
    server.region = region;
    S3Session session(server, u"secret"_s);
    const RemoteError refused = RemoteError::failed(u"Couldn\u2019t build the request."_s);
    QCOMPARE(resultOf(session.verifyAccess()).error(), refused);
    QCOMPARE(resultOf(session.listFolder(u"/"_s)).error(), refused);
    QCOMPARE(fixture.requests().size(), 0);
}

void S3SessionTest::homeFolderIsTheRoot()
{
    S3Session session(bucketOn(u"http://127.0.0.1:1"_s, u"b"_s), u"secret"_s);
    auto home = session.homeFolder();
    QVERIFY(home.isFinished());
    QCOMPARE(*home.result(), u"/"_s);
    QCOMPARE(session.requestsSent(), 0);
}

void S3SessionTest::uncheckedServer()
{
    if (const QString why = MotoServer::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    MotoServer moto;
    QString error;
    QVERIFY2(moto.start(&error), qPrintable(error));

    QStringList keys{u"notes.txt"_s,      u"photos/"_s,        u"nest/a/"_s,
                     u"nest/a/b/"_s,      u"nest/a/b/c.txt"_s, u"nest/x.txt"_s,
                     u"many/k0500x/in"_s, u"many/k1500x/in"_s};
    for (int i = 0; i < 2500; ++i)
        keys.append(u"many/k%1"_s.arg(i, 4, 10, QChar(u'0')));
    const Test::ToolRun filled = Test::runTool(
        MotoServer::python(),
        QStringList{u"-c"_s, QString::fromLatin1(fillBucket), u"fnbucket"_s} + keys,
        [&] {
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert(u"VOREL_ENDPOINT"_s, moto.endpoint());
            return env;
        }(),
        240000);
    QVERIFY2(filled.exitCode == 0, filled.standardError.constData());

    S3Session session(bucketOn(moto.endpoint(), u"fnbucket"_s), u"secret"_s);
    QVERIFY(resultOf(session.verifyAccess()));

    const auto root = resultOf(session.listFolder(u"/"_s));
    QVERIFY(root);
    QCOMPARE(names(*root), (QStringList{u"many/"_s, u"nest/"_s, u"photos/"_s, u"notes.txt"_s}));
    QCOMPARE(root->at(2).path, u"/photos"_s);
    QCOMPARE(root->at(3).path, u"/notes.txt"_s);
    QCOMPARE(root->at(3).size, 3);
    QVERIFY(root->at(3).modified);

    // A folder made only by its marker lists as empty.
    const auto photos = resultOf(session.listFolder(u"/photos"_s));
    QVERIFY(photos);
    QVERIFY(photos->isEmpty());

    // 2,502 entries over three pages, each page's folders before its objects.
    const int before = session.requestsSent();
    const auto many = resultOf(session.listFolder(u"/many"_s));
    QVERIFY(many);
    QCOMPARE(session.requestsSent() - before, 3);
    QCOMPARE(many->size(), 2502);
    QList<int> folderAt;
    for (int i = 0; i < many->size(); ++i) {
        if (many->at(i).isFolder)
            folderAt.append(i);
    }
    QCOMPARE(folderAt, (QList<int>{0, 1000}));
    QCOMPARE(many->at(0).name, u"k0500x"_s);
    QCOMPARE(many->at(1).name, u"k0000"_s);

    const auto nested = resultOf(session.listAllObjects(u"/nest"_s));
    QVERIFY(nested);
    QStringList nestedKeys;
    for (const auto &object : *nested)
        nestedKeys.append(object.key);
    QCOMPARE(nestedKeys,
             (QStringList{u"nest/a/"_s, u"nest/a/b/"_s, u"nest/a/b/c.txt"_s, u"nest/x.txt"_s}));

    S3Session missing(bucketOn(moto.endpoint(), u"nope"_s), u"secret"_s);
    QCOMPARE(resultOf(missing.verifyAccess()).error(),
             RemoteError::failed(u"There\u2019s no bucket called \u201Cnope\u201D here."_s));
}

void S3SessionTest::checkedServer()
{
    if (const QString why = MotoServer::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    MotoServer moto;
    QString error;
    // Its checking refuses correct signatures over an encoded "/" in the query, so only
    // the connection test runs here; the signer's encoding is compared elsewhere.
    QString keyId;
    QString secret;
    QVERIFY2(moto.startChecked(u"checked"_s, &keyId, &secret, &error), qPrintable(error));

    S3Session right(bucketOn(moto.endpoint(), u"checked"_s, keyId), secret);
    const auto verified = resultOf(right.verifyAccess());
    QVERIFY2(verified, qPrintable(verified ? QString() : verified.error().errorText()));

    S3Session wrongSecret(bucketOn(moto.endpoint(), u"checked"_s, keyId), secret + u'x');
    QCOMPARE(resultOf(wrongSecret.verifyAccess()).error(), RemoteError::wrongPassword());
    S3Session unknownKey(bucketOn(moto.endpoint(), u"checked"_s, u"AKIDUNKNOWN00000"_s), secret);
    QCOMPARE(resultOf(unknownKey.verifyAccess()).error(), RemoteError::wrongPassword());
    S3Session missing(bucketOn(moto.endpoint(), u"absent"_s, keyId), secret);
    QCOMPARE(resultOf(missing.verifyAccess()).error(),
             RemoteError::failed(u"There\u2019s no bucket called \u201Cabsent\u201D here."_s));
}

void S3SessionTest::selfSignedCertificateIsRefused()
{
    if (const QString why = MotoServer::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    MotoServer moto;
    QString error;
    QVERIFY2(moto.start(&error, {}, true), qPrintable(error));
    S3Session session(bucketOn(moto.endpoint(), u"any"_s), u"secret"_s);
    const auto checked = resultOf(session.verifyAccess());
    QVERIFY(!checked);
    QCOMPARE(checked.error().kind(), RemoteError::Case::Failed);
    // The transfer's own words, not a mapped server answer.
    QVERIFY2(checked.error().errorText().contains(u"certificate"_s, Qt::CaseInsensitive),
             qPrintable(checked.error().errorText()));
    // The handshake failed before any request went out.
    QVERIFY2(!moto.log().contains(u"GET /"_s), qPrintable(moto.log()));
}

QTEST_GUILESS_MAIN(S3SessionTest)
#include "S3SessionTest.moc"
