#include "remote/S3ListPage.h"
#include "remote/S3Requests.h"
#include "remote/S3XMLReader.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

using Objects = QList<S3ListPage::Object>;
Q_DECLARE_METATYPE(Objects)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

QDateTime utc(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2024, 5, 1), QTime(h, m, s, ms), Qt::UTC);
}

QByteArray listing(const QByteArray &inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult "
           "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
           + inner + "</ListBucketResult>";
}

} // namespace

// Reading S3's answers: the XML reader's depth rules, list pages, error answers, and
// the keys and addresses requests are made for.
class S3ListingTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void xmlReader();
    void listPage_data();
    void listPage();
    void nextToken_data();
    void nextToken();
    void errorAnswers_data();
    void errorAnswers();
    void keyPrefixes_data();
    void keyPrefixes();
    void requestAddresses_data();
    void requestAddresses();
};

void S3ListingTest::xmlReader()
{
    const S3XMLReader reader("<R><Leaf>a &amp; b</Leaf><Leaf>later</Leaf>"
                             "<E><K>v1</K><Deep><X>lost</X>tail</Deep><C><![CDATA[hidden]]></C></E>"
                             "<Empty></Empty><E2><K>v2</K></E2><Broken><K>x</Broken></R>");
    QCOMPARE(reader.topLevel().value(u"Leaf"_s), u"later"_s);
    QVERIFY(reader.topLevel().contains(u"Empty"_s));
    QCOMPARE(reader.elements().size(), 2);
    const auto &e = reader.elements()[0];
    QCOMPARE(e.path, u"R/E"_s);
    QCOMPARE(e.values.value(u"K"_s), u"v1"_s);
    // A third-level element with children keeps only the text after its last child.
    QCOMPARE(e.values.value(u"Deep"_s), u"tail"_s);
    QVERIFY(!e.values.contains(u"X"_s));
    // CDATA text is not collected.
    QCOMPARE(e.values.value(u"C"_s), QString());
    // What came before the syntax error stands.
    QCOMPARE(reader.elements()[1].path, u"R/E2"_s);

    QVERIFY(S3XMLReader(QByteArray()).elements().isEmpty());
    QVERIFY(S3XMLReader("not xml at all").topLevel().isEmpty());
}

void S3ListingTest::listPage_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<Objects>("objects");
    QTest::addColumn<QStringList>("folders");

    QTest::newRow("both date forms, sizes")
        << listing("<Contents><Key>a.txt</Key><Size>12</Size>"
                   "<LastModified>2024-05-01T12:34:56.000Z</LastModified></Contents>"
                   "<Contents><Key>b.txt</Key><Size>+7</Size>"
                   "<LastModified>2024-05-01T12:34:56Z</LastModified></Contents>"
                   "<Contents><Key>c.txt</Key><Size>3</Size>"
                   "<LastModified>2024-05-01T14:34:56.250+02:00</LastModified></Contents>")
        << Objects{{u"a.txt"_s, 12, utc(12, 34, 56)},
                   {u"b.txt"_s, 7, utc(12, 34, 56)},
                   {u"c.txt"_s, 3, utc(12, 34, 56, 250)}}
        << QStringList{};
    QTest::newRow("unreadable size and dates")
        << listing("<Contents><Key>x</Key><Size>12x</Size>"
                   "<LastModified>2024-05-01</LastModified></Contents>"
                   "<Contents><Key>y</Key><LastModified>Wed, 01 May 2024</LastModified>"
                   "</Contents>"
                   "<Contents><Key>z</Key><Size>99999999999999999999</Size></Contents>")
        << Objects{{u"x"_s, 0, std::nullopt}, {u"y"_s, 0, std::nullopt}, {u"z"_s, 0, std::nullopt}}
        << QStringList{};
    QTest::newRow("no key, no prefix, other elements")
        << listing("<Name>bucket</Name><Contents><Size>1</Size></Contents>"
                   "<CommonPrefixes><Other>p</Other></CommonPrefixes>"
                   "<CommonPrefixes><Prefix>photos/</Prefix></CommonPrefixes>"
                   "<Owner><ID>x</ID></Owner>")
        << Objects{} << QStringList{u"photos/"_s};
    QTest::newRow("entities resolved") << listing("<Contents><Key>a&amp;b &lt;c&gt;</Key>"
                                                  "</Contents>")
                                       << Objects{{u"a&b <c>"_s, 0, std::nullopt}} << QStringList{};
    QTest::newRow("a success that is no listing")
        << QByteArray("<html>hello</html>") << Objects{} << QStringList{};
}

void S3ListingTest::listPage()
{
    QFETCH(QByteArray, body);
    QFETCH(Objects, objects);
    QFETCH(QStringList, folders);
    const S3ListPage page = parseListPage(body);
    QCOMPARE(page.objects, objects);
    QCOMPARE(page.folders, folders);
}

void S3ListingTest::nextToken_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<QString>>("token");

    QTest::newRow("truncated with a token")
        << listing("<IsTruncated>true</IsTruncated><NextContinuationToken>t1"
                   "</NextContinuationToken>")
        << std::optional<QString>(u"t1"_s);
    QTest::newRow("capital True ends")
        << listing("<IsTruncated>True</IsTruncated><NextContinuationToken>t1"
                   "</NextContinuationToken>")
        << std::optional<QString>();
    QTest::newRow("true without a token ends")
        << listing("<IsTruncated>true</IsTruncated>") << std::optional<QString>();
    QTest::newRow("false") << listing("<IsTruncated>false</IsTruncated>")
                           << std::optional<QString>();
}

void S3ListingTest::nextToken()
{
    QFETCH(QByteArray, body);
    QFETCH(std::optional<QString>, token);
    QCOMPARE(parseListPage(body).nextToken, token);
}

void S3ListingTest::errorAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text"); // empty: success
    QTest::addColumn<bool>("wrongPassword");

    const auto error = [](const QByteArray &code, const QByteArray &message) {
        QByteArray body = "<?xml version=\"1.0\"?><Error>";
        if (!code.isNull())
            body += "<Code>" + code + "</Code>";
        if (!message.isNull())
            body += "<Message>" + message + "</Message>";
        return body + "<RequestId>1</RequestId></Error>";
    };
    const QString region =
        u"This bucket is in a different region. Check the region and try again."_s;
    QTest::newRow("200 with an error body")
        << 200 << error("AccessDenied", "no") << QString() << false;
    QTest::newRow("403 access denied whatever the message")
        << 403 << error("AccessDenied", "The bucket is fine") << QString() << true;
    QTest::newRow("403 bad signature")
        << 403 << error("SignatureDoesNotMatch", "x") << QString() << true;
    QTest::newRow("403 unknown key")
        << 403 << error("InvalidAccessKeyId", "x") << QString() << true;
    QTest::newRow("404 no bucket")
        << 404 << error("NoSuchBucket", "gone")
        << u"There\u2019s no bucket called \u201Cmy-bucket\u201D here."_s << false;
    QTest::newRow("301 permanent redirect")
        << 301 << error("PermanentRedirect", "x") << region << false;
    QTest::newRow("400 malformed authorization")
        << 400 << error("AuthorizationHeaderMalformed", "x") << region << false;
    QTest::newRow("500 empty body")
        << 500 << QByteArray() << u"The server answered with error 500."_s << false;
    QTest::newRow("unknown code with a message")
        << 409 << error("BucketNotEmpty", "The bucket you tried to delete is not empty")
        << u"The bucket you tried to delete is not empty"_s << false;
    QTest::newRow("unknown code without a message")
        << 418 << error("Teapot", QByteArray()) << u"The server answered with error 418."_s
        << false;
    QTest::newRow("code compared exactly")
        << 403 << error("accessdenied", "lower") << u"lower"_s << false;
}

void S3ListingTest::errorAnswers()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(bool, wrongPassword);
    RemoteServer server = RemoteServer::makeNew();
    server.kind = RemoteServer::Kind::S3;
    server.bucket = u"my-bucket"_s;
    const auto result = s3ErrorFromResponse(server, status, body);
    if (text.isEmpty() && !wrongPassword) {
        QVERIFY(result);
        return;
    }
    QVERIFY(!result);
    if (wrongPassword)
        QCOMPARE(result.error(), RemoteError::wrongPassword());
    else
        QCOMPARE(result.error(), RemoteError::failed(text));
}

void S3ListingTest::keyPrefixes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("root") << u"/"_s << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("folder") << u"/photos"_s << u"photos/"_s;
    QTest::newRow("trailing slash") << u"/photos/"_s << u"photos/"_s;
    QTest::newRow("nested") << u"/a/b"_s << u"a/b/"_s;
    QTest::newRow("many slashes") << u"//a/b//"_s << u"a/b/"_s;
}

void S3ListingTest::keyPrefixes()
{
    QFETCH(QString, path);
    QFETCH(QString, prefix);
    QCOMPARE(keyPrefix(path), prefix);
}

void S3ListingTest::requestAddresses_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("url"); // empty: "Couldn’t build the request."

    QTest::newRow("no scheme: https") << u"objects.example.net"_s << u"a/b.txt"_s
                                      << QByteArray("https://objects.example.net/bkt/a/b.txt");
    QTest::newRow("http with a port kept")
        << u"http://127.0.0.1:9000"_s << u"x"_s << QByteArray("http://127.0.0.1:9000/bkt/x");
    QTest::newRow("path in the endpoint replaced")
        << u"https://h.example/base/?q=1"_s << u"x"_s << QByteArray("https://h.example/bkt/x");
    QTest::newRow("cloud domain: virtual-hosted")
        << u"s3.eu-west-1.amazonaws.com"_s << u"a b.txt"_s
        << QByteArray("https://bkt.s3.eu-west-1.amazonaws.com/a%20b.txt");
    QTest::newRow("cloud domain in upper case: path style")
        << u"S3.AMAZONAWS.COM"_s << u"k"_s << QByteArray("https://S3.AMAZONAWS.COM/bkt/k");
    QTest::newRow("the bucket itself, path style")
        << u"h.example"_s << QString() << QByteArray("https://h.example/bkt/");
    QTest::newRow("the bucket itself, virtual-hosted")
        << u"s3.amazonaws.com"_s << QString() << QByteArray("https://bkt.s3.amazonaws.com/");
    QTest::newRow("IPv6 endpoint")
        << u"http://[::1]:9000"_s << u"k"_s << QByteArray("http://[::1]:9000/bkt/k");
    QTest::newRow("endpoint that does not parse") << u"http://h:port"_s << u"k"_s << QByteArray();
    QTest::newRow("credentials in the endpoint") << u"https://u:p@h"_s << u"k"_s << QByteArray();
    QTest::newRow("no host") << u"https://"_s << u"k"_s << QByteArray();
}

void S3ListingTest::requestAddresses()
{
    QFETCH(QString, host);
    QFETCH(QString, key);
    QFETCH(QByteArray, url);
    RemoteServer server = RemoteServer::makeNew();
    server.kind = RemoteServer::Kind::S3;
    server.host = host;
    server.bucket = u"bkt"_s;
    server.user = u"AKID"_s;
    const S3Requests requests(server, u"secret"_s);
    const auto request = requests.makeSignedRequest("GET", key, {}, {});
    if (url.isEmpty()) {
        QVERIFY(!request);
        QCOMPARE(request.error(), RemoteError::failed(u"Couldn\u2019t build the request."_s));
        return;
    }
    QVERIFY(request);
    QCOMPARE(request->url.url(), url);

    // The connection test's query, in the canonical order.
    const auto test = requests.makeSignedRequest(
        "GET", QString(), {{u"list-type"_s, u"2"_s}, {u"max-keys"_s, u"1"_s}}, {});
    QVERIFY(test);
    QVERIFY(test->url.url().endsWith("/?list-type=2&max-keys=1"));
}

QTEST_GUILESS_MAIN(S3ListingTest)
#include "S3ListingTest.moc"
