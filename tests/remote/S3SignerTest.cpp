#include "remote/S3Signer.h"

#include "support/MotoServer.h"
#include "support/SshServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

using Headers = QList<S3Header>;
using Query = QList<S3QueryItem>;
Q_DECLARE_METATYPE(Headers)
Q_DECLARE_METATYPE(Query)

namespace {

const QString exampleKeyId = u"AKIAIOSFODNN7EXAMPLE"_s;
const QString exampleSecret = u"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"_s;
const QDateTime exampleDate(QDate(2013, 5, 24), QTime(0, 0), Qt::UTC);
const QByteArray emptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

S3Address address(const QString &path, const Query &query = {})
{
    return {u"https"_s, u"examplebucket.s3.amazonaws.com"_s, -1, path, query};
}

QByteArray header(const Headers &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers) {
        if (key == name)
            return value;
    }
    return {};
}

} // namespace

// The request signer: the published examples, the canonical encoding of keys and
// queries, and byte-for-byte agreement with a reference signer over awkward keys.
class S3SignerTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void publishedExamples_data();
    void publishedExamples();
    void preparedForm_data();
    void preparedForm();
    void matchesReferenceSigner();
};

void S3SignerTest::publishedExamples_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Query>("query");
    QTest::addColumn<Headers>("headers");
    QTest::addColumn<QByteArray>("payloadHash");
    QTest::addColumn<QByteArray>("signedHeaders");
    QTest::addColumn<QByteArray>("signature");

    QTest::newRow("GET object with a range")
        << QByteArray("GET") << u"/test.txt"_s << Query{} << Headers{{"Range", "bytes=0-9"}}
        << emptyHash << QByteArray("host;range;x-amz-content-sha256;x-amz-date")
        << QByteArray("f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
    QTest::newRow("PUT object")
        << QByteArray("PUT") << u"/test$file.text"_s << Query{}
        << Headers{{"Date", "Fri, 24 May 2013 00:00:00 GMT"},
                   {"x-amz-storage-class", "REDUCED_REDUNDANCY"}}
        << QByteArray("44ce7dd67c959e0d3524ffac1771dfbba87d2b6b4b4e99e42034a8b803f8b072")
        << QByteArray("date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class")
        << QByteArray("98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd");
    QTest::newRow("GET bucket lifecycle")
        << QByteArray("GET") << u"/"_s << Query{{u"lifecycle"_s, QString()}} << Headers{}
        << emptyHash << QByteArray("host;x-amz-content-sha256;x-amz-date")
        << QByteArray("fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543");
    // Given out of order: the canonical query is sorted.
    QTest::newRow("list objects")
        << QByteArray("GET") << u"/"_s << Query{{u"prefix"_s, u"J"_s}, {u"max-keys"_s, u"2"_s}}
        << Headers{} << emptyHash << QByteArray("host;x-amz-content-sha256;x-amz-date")
        << QByteArray("34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7");
}

void S3SignerTest::publishedExamples()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(Query, query);
    QFETCH(Headers, headers);
    QFETCH(QByteArray, payloadHash);
    QFETCH(QByteArray, signedHeaders);
    QFETCH(QByteArray, signature);

    const auto url = S3Signer::prepare(address(path, query));
    QVERIFY(url);
    const S3Signer signer(exampleKeyId, exampleSecret, u"s3"_s, u"us-east-1"_s);
    const Headers out = signer.sign(*url, method, headers, payloadHash, exampleDate);
    QCOMPARE(header(out, "authorization"),
             "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/"
             "aws4_request, SignedHeaders="
                 + signedHeaders + ", Signature=" + signature);
    QCOMPARE(header(out, "host"), QByteArray("examplebucket.s3.amazonaws.com"));
    QCOMPARE(header(out, "x-amz-date"), QByteArray("20130524T000000Z"));
    QCOMPARE(header(out, "x-amz-content-sha256"), payloadHash);
    // The given headers come first, in their order.
    for (qsizetype i = 0; i < headers.size(); ++i)
        QCOMPARE(out[i], headers[i]);
}

void S3SignerTest::preparedForm_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Query>("query");
    QTest::addColumn<QByteArray>("url"); // empty: cannot be sent

    const Query none;
    QTest::newRow("space plus percent tilde") << u"https"_s << u"h"_s << -1 << u"/b/a b+c%d~e"_s
                                              << none << QByteArray("https://h/b/a%20b%2Bc%25d~e");
    QTest::newRow("non-ASCII as UTF-8 bytes") << u"https"_s << u"h"_s << -1 << u"/b/caf\u00e9"_s
                                              << none << QByteArray("https://h/b/caf%C3%A9");
    QTest::newRow("URL syntax inside a key") << u"https"_s << u"h"_s << -1 << u"/b/q?x#y=z&w"_s
                                             << none << QByteArray("https://h/b/q%3Fx%23y%3Dz%26w");
    QTest::newRow("dot segments and double slashes kept")
        << u"https"_s << u"h"_s << -1 << u"/b/a/../x/./y//z"_s << none
        << QByteArray("https://h/b/a/../x/./y//z");
    QTest::newRow("query encoded and sorted")
        << u"https"_s << u"h"_s << -1 << u"/b/"_s
        << Query{{u"prefix"_s, u"d/e f"_s},
                 {u"list-type"_s, u"2"_s},
                 {u"delimiter"_s, u"/"_s},
                 {u"continuation-token"_s, u"1a+b/c=="_s}}
        << QByteArray("https://h/b/?continuation-token=1a%2Bb%2Fc%3D%3D&delimiter=%2F"
                      "&list-type=2&prefix=d%2Fe%20f");
    QTest::newRow("default port left out")
        << u"https"_s << u"h"_s << 443 << u"/b/"_s << none << QByteArray("https://h/b/");
    QTest::newRow("other port kept") << u"http"_s << u"127.0.0.1"_s << 9000 << u"/b/"_s << none
                                     << QByteArray("http://127.0.0.1:9000/b/");
    QTest::newRow("IPv6 in brackets")
        << u"http"_s << u"::1"_s << 9000 << u"/b/"_s << none << QByteArray("http://[::1]:9000/b/");
    QTest::newRow("other scheme") << u"ftp"_s << u"h"_s << -1 << u"/b/"_s << none << QByteArray();
    QTest::newRow("host with a space")
        << u"https"_s << u"a b"_s << -1 << u"/b/"_s << none << QByteArray();
    QTest::newRow("empty host") << u"https"_s << QString() << -1 << u"/b/"_s << none
                                << QByteArray();
}

void S3SignerTest::preparedForm()
{
    QFETCH(QString, scheme);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, path);
    QFETCH(Query, query);
    QFETCH(QByteArray, url);

    const auto prepared = S3Signer::prepare({scheme, host, port, path, query});
    QCOMPARE(prepared.has_value(), !url.isEmpty());
    if (prepared)
        QCOMPARE(prepared->url(), url);
}

void S3SignerTest::matchesReferenceSigner()
{
    const QString python = Test::MotoServer::python();
    if (python.isEmpty()
        || Test::runTool(python, {u"-c"_s, u"import botocore.auth"_s}).exitCode != 0)
        QSKIP("no reference signer here: no python3 with botocore on the PATH");

    struct Case
    {
        QString key;
        Query query;
    };
    const QList<Case> cases{
        {u"a b"_s, {}},
        {u"a+b"_s, {}},
        {u"a/b/c.txt"_s, {}},
        {u"100%"_s, {}},
        {u"~home"_s, {}},
        {u"caf\u00e9"_s, {}},
        {u"what?"_s, {}},
        {u"#tag"_s, {}},
        {u"k=v&w"_s, {}},
        {u"a/../b"_s, {}},
        {u"a//b"_s, {}},
        {QString(), {{u"list-type"_s, u"2"_s}, {u"delimiter"_s, u"/"_s}, {u"prefix"_s, u"d/"_s}}},
        {QString(),
         {{u"list-type"_s, u"2"_s},
          {u"prefix"_s, u"a b+\u00e9/"_s},
          {u"continuation-token"_s, u"1+2/3=="_s}}},
    };

    QJsonArray requests;
    QList<QByteArray> ours;
    const S3Signer signer(u"AKIDEXAMPLE"_s, u"secret/+key"_s, u"s3"_s, u"eu-west-2"_s);
    for (const Case &c : cases) {
        const S3Address where{u"http"_s, u"127.0.0.1"_s, 9000, u"/bucket/"_s + c.key, c.query};
        const auto url = S3Signer::prepare(where);
        QVERIFY(url);
        ours.append(
            header(signer.sign(*url, "GET", {}, "UNSIGNED-PAYLOAD", exampleDate), "authorization"));
        QJsonArray params;
        for (const auto &[name, value] : c.query)
            params.append(QJsonArray{name, value});
        requests.append(QJsonObject{{u"key"_s, where.path}, {u"params"_s, params}});
    }

    // The reference signer's own path encoding and query handling, at the fixed date.
    const QString script = uR"(
import datetime, json, sys
import botocore.auth
from botocore.awsrequest import AWSRequest
from botocore.config import Config
from botocore.credentials import Credentials
from botocore.utils import percent_encode
class Fixed(datetime.datetime):
    @classmethod
    def utcnow(cls): return cls(2013, 5, 24)
    @classmethod
    def now(cls, tz=None): return cls(2013, 5, 24, tzinfo=tz)
botocore.auth.datetime.datetime = Fixed
signer = botocore.auth.S3SigV4Auth(Credentials('AKIDEXAMPLE', 'secret/+key'), 's3', 'eu-west-2')
for case in json.loads(sys.argv[1]):
    url = 'http://127.0.0.1:9000' + percent_encode(case['key'], safe='/~')
    request = AWSRequest(method='GET', url=url, params=dict(case['params']) or None)
    request.context['client_config'] = Config(s3={'payload_signing_enabled': False})
    signer.add_auth(request)
    print(request.headers['Authorization'])
)"_s;
    const Test::ToolRun run = Test::runTool(
        python, {u"-c"_s, script,
                 QString::fromUtf8(QJsonDocument(requests).toJson(QJsonDocument::Compact))});
    QVERIFY2(run.exitCode == 0, run.standardError.constData());
    const QList<QByteArray> theirs = run.standardOutput.trimmed().split('\n');
    QCOMPARE(theirs.size(), ours.size());
    for (qsizetype i = 0; i < ours.size(); ++i) {
        const QByteArray what = cases[i].key.toUtf8() + " " + QByteArray::number(i);
        QVERIFY2(ours[i] == theirs[i],
                 (what + "\n ours:   " + ours[i] + "\n theirs: " + theirs[i]).constData());
    }
}

QTEST_GUILESS_MAIN(S3SignerTest)
#include "S3SignerTest.moc"
