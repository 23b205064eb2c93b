/*
 * Exercises S3 uploads, downloads, renames, folder markers and deletes, and compares what lands in
 * the bucket and on disk with what went in. Tests that need a full server share one Moto instance,
 * started in initTestCase, and work in buckets of their own; when it cannot run they skip. putRaw
 * seeds those buckets through a separate Python process, so odd keys arrive unaltered by the code
 * under test. Two tests talk to an HttpFixture instead, which gives canned answers and keeps the
 * requests for inspection. Calls go through S3Session, whose futures resultOf waits on, or
 * straight to S3Requests, for instance where a test sets part sizes.
 */
#include "remote/S3Requests.h"
#include "remote/S3Session.h"
#include "support/HttpFixture.h"
#include "support/MotoServer.h"
#include "support/SshServer.h"

#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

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
    // The reference signer at the end of the file signs for the same region, and its comparison
    // breaks if the two differ.
    server.region = u"us-east-1"_s;
    return server;
}

// Turns a session's future into a plain value by blocking the test's thread, so steps run strictly
// one after another. No event loop turns here while it waits.
template <typename T> T resultOf(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

RemoteEntry entry(const QString &path, bool isFolder)
{
    RemoteEntry e;
    e.path = path;
    // Takes what follows the last slash: "/web/Tree" gives "Tree". Without a slash lastIndexOf
    // returns -1, so mid starts at 0 and the whole path is the name.
    e.name = path.mid(path.lastIndexOf(u'/') + 1);
    e.isFolder = isFolder;
    return e;
}

// Keys come back in the order of the listing, without a leading slash. A listing that fails yields
// an empty list rather than failing the test.
QStringList keysUnder(S3Session &session, const QString &path)
{
    QStringList keys;
    const auto objects = resultOf(session.listAllObjects(path));
    if (objects) {
        for (const auto &object : *objects)
            keys.append(object.key);
    }
    return keys;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Makes the missing parent folders first, so a test can write "css/main.css" or a file in
    // "again" without preparing the folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failure here is recorded against the running test but returns from this helper alone, not
    // from its caller.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives a marker text, so a comparison can tell it from a file that is
    // merely empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Every file and folder under `root`, relative, folders ending in "/", with contents.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> tree;
    // Hidden and system entries are included so that a leftover temporary or a stray dot file
    // shows up in a comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        // isDir() follows links, hence the second check: a link is recorded as a file, with the
        // contents of what it points to.
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
            tree.insert(relative + u'/', QByteArray());
        else
            tree.insert(relative, readFile(path));
    }
    return tree;
}

// Makes the bucket and puts each key (argv pairs: key, body) byte for byte as given:
// the plain HTTP client sends the path as written, "." and ".." components included.
const char *const rawPut = R"(
import os, sys, http.client, urllib.parse
endpoint = urllib.parse.urlparse(os.environ['VOREL_ENDPOINT'])
bucket = sys.argv[1]
def put(path, body=b''):
    c = http.client.HTTPConnection(endpoint.hostname, endpoint.port)
    c.request('PUT', path, body=body)
    r = c.getresponse(); r.read()
    if r.status // 100 != 2:
        raise SystemExit('%s: %d' % (path, r.status))
put('/' + bucket)
args = sys.argv[2:]
for key, body in zip(args[0::2], args[1::2]):
    put('/' + bucket + '/' + urllib.parse.quote(key, safe='/.'), body.encode())
)";

// Prints "key content-type" for every key of the bucket, in listing order.
const char *const contentTypes = R"(
import os, sys, boto3
s3 = boto3.client('s3', endpoint_url=os.environ['VOREL_ENDPOINT'], region_name='us-east-1',
                  aws_access_key_id='a', aws_secret_access_key='b')
for o in s3.list_objects_v2(Bucket=sys.argv[1]).get('Contents', []):
    print(o['Key'], s3.head_object(Bucket=sys.argv[1], Key=o['Key'])['ContentType'])
)";

// Bytes that differ from part to part and within each, so a part out of place shows.
QByteArray patternBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The first term repeats after 251 bytes, and the second shifts the pattern by one every 4093
    // bytes. Byte 0 is 0, while byte 5242880, the first of a second 5 MiB part, is (36700160 +
    // 1280) % 251 = 220, so swapped parts do not compare equal.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 4093) % 251);
    return bytes;
}

QByteArray requestTarget(const QByteArray &request)
{
    // The target is the second word of the request line: "PUT /b/big.bin?x=1 HTTP/1.1" gives
    // "/b/big.bin?x=1". A line with fewer than two words gives an empty target.
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    return words.size() > 1 ? words[1] : QByteArray();
}

} // namespace

// Moving files and folders between a real S3-compatible server and the disk: the keys
// and bodies written, what arrives locally, and the keys a download must refuse.
class S3TransfersTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these slots by name: initTestCase runs once before the rest, and a slot ending
    // in "_data" fills the rows for the test it is named after.
    void initTestCase();
    void copySourceIsPercentEncoded_data();
    void copySourceIsPercentEncoded();
    void uploadAndDownloadRoundTrip();
    void folderOperations();
    void largeFilesGoInParts();
    void partsGoSideBySide();
    void failedPartAbortsTheUpload_data();
    void failedPartAbortsTheUpload();
    void hostileKeysWriteNothing_data();
    void hostileKeysWriteNothing();
    void signedRequestsOnACheckedServer();
    void copySignedAsTheReferenceClientSignsIt();

private:
    // Expects a flat list of key, body, key, body; an empty list makes just the bucket. Returns
    // false when the script fails, so callers wrap it in QVERIFY.
    bool putRaw(const QString &bucket, const QStringList &keysAndBodies);

    // Stays null when Moto cannot run here, so a test must check it before calling putRaw or
    // asking for the endpoint.
    std::unique_ptr<MotoServer> m_moto;
};

void S3TransfersTest::initTestCase()
{
    // Returns instead of skipping, because a QSKIP in initTestCase would skip the whole class,
    // including the tests that need no Moto server. Those that do need it check m_moto and skip
    // themselves.
    if (!MotoServer::unavailableReason().isEmpty())
        return;
    m_moto = std::make_unique<MotoServer>();
    QString error;
    QVERIFY2(m_moto->start(&error), qPrintable(error));
}

bool S3TransfersTest::putRaw(const QString &bucket, const QStringList &keysAndBodies)
{
    const Test::ToolRun run = Test::runTool(
        MotoServer::python(),
        QStringList{u"-c"_s, QString::fromLatin1(rawPut), bucket} << keysAndBodies,
        [&] {
            // The script reads the endpoint from the environment, which leaves its arguments for
            // the bucket and the pairs. The rest of the system environment is passed on with it.
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert(u"VOREL_ENDPOINT"_s, m_moto->endpoint());
            return env;
        }(),
        120000);
    // On a refused PUT the script exits with the path and status on standard error, so printing
    // that shows which key was turned down.
    if (run.exitCode != 0)
        qWarning("%s", run.standardError.constData());
    return run.exitCode == 0;
}

// The expected value is the bucket and key as one path: slashes between components stay as they
// are, and other bytes outside the unreserved set become %XX.
void S3TransfersTest::copySourceIsPercentEncoded_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << u"docs/a.txt"_s << QByteArray("/bk/docs/a.txt");
    QTest::newRow("unreserved kept") << u"a-b_c.d~e/f"_s << QByteArray("/bk/a-b_c.d~e/f");
    // The accented letter is two bytes in UTF-8, C3 A9, and each is encoded by itself. The space
    // must be %20, not the "+" of form encoding.
    QTest::newRow("space and e-acute") << u"caf\u00E9 menu"_s << QByteArray("/bk/caf%C3%A9%20menu");
    // The percent sign is encoded too, as %25; left bare, "%g" would not be a valid escape for the
    // server to decode.
    QTest::newRow("reserved bytes")
        << u"a+b&c=d?e#f%g"_s << QByteArray("/bk/a%2Bb%26c%3Dd%3Fe%23f%25g");
}

void S3TransfersTest::copySourceIsPercentEncoded()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, expected);
    QCOMPARE(s3CopySource(u"bk"_s, key), expected);
}

void S3TransfersTest::uploadAndDownloadRoundTrip()
{
    if (!m_moto)
        QSKIP(qPrintable(MotoServer::unavailableReason()));
    QVERIFY(putRaw(u"trip"_s, {}));
    // Seeding and session must name the same bucket; the upload does not create it.
    S3Session session(bucketOn(m_moto->endpoint(), u"trip"_s), u"secret"_s);

    QTemporaryDir dir;
    const QString tree = dir.filePath(u"Tree"_s);
    writeFile(tree + u"/index.html"_s, "<p>hi</p>");
    writeFile(tree + u"/css/main.css"_s, "body{}");
    writeFile(tree + u"/README"_s, "no extension");
    writeFile(tree + u"/pic.png"_s, QByteArray("\x89PNG\r\n\x1a\n", 8));
    writeFile(tree + u"/.secret"_s, "dot file");
    // The folder's ".hidden" file names "listed", so that entry counts as hidden although its own
    // name has no dot. Both are expected to stay behind, like ".secret" and ".git".
    writeFile(tree + u"/listed"_s, "hidden by the folder's list");
    writeFile(tree + u"/.hidden"_s, "listed\n");
    writeFile(tree + u"/.git/config"_s, "x");
    // Folders without files can survive the trip only through marker keys, which is why the tree
    // has an empty one and a chain of nested ones.
    QVERIFY(QDir().mkpath(tree + u"/empty"_s));
    QVERIFY(QDir().mkpath(tree + u"/deep/er/est"_s));
    // The link's target is relative, so it resolves inside the tree. Its key is expected to hold
    // README's bytes, since the bucket has no links.
    QVERIFY(QFile::link(u"README"_s, tree + u"/link"_s));
    // Hidden items are skipped when found inside a folder, but this one is named in the upload
    // itself and so has to be sent.
    writeFile(dir.filePath(u".top-hidden"_s), "sent when chosen");

    // Uploading nothing succeeds and writes nothing: the key list below has no "web/" marker. The
    // target is given without a trailing slash here and with one below.
    QVERIFY(resultOf(session.upload({}, u"/web"_s)));
    const auto uploaded = resultOf(session.upload(
        {QUrl::fromLocalFile(tree), QUrl::fromLocalFile(dir.filePath(u".top-hidden"_s))},
        u"/web/"_s));
    QVERIFY2(uploaded, qPrintable(uploaded ? QString() : uploaded.error().payload()));

    // Each marker before what is inside it; hidden items inside the folder skipped.
    const QStringList keys = keysUnder(session, u"/web"_s);
    // S3 lists keys in byte order, so "." comes before "T", and "README" before "css" because
    // capitals sort below small letters.
    QCOMPARE(keys,
             (QStringList{u"web/.top-hidden"_s, u"web/Tree/"_s, u"web/Tree/README"_s,
                          u"web/Tree/css/"_s, u"web/Tree/css/main.css"_s, u"web/Tree/deep/"_s,
                          u"web/Tree/deep/er/"_s, u"web/Tree/deep/er/est/"_s, u"web/Tree/empty/"_s,
                          u"web/Tree/index.html"_s, u"web/Tree/link"_s, u"web/Tree/pic.png"_s}));

    QString error;
    QByteArray output;
    // runScript is given no arguments for the script, so both uses of sys.argv[1] are replaced by
    // the bucket name as a Python literal.
    QVERIFY2(
        m_moto->runScript(QString::fromLatin1(contentTypes).replace(u"sys.argv[1]"_s, u"'trip'"_s),
                          &error, &output),
        qPrintable(error));
    QVERIFY2(output.contains("web/Tree/pic.png image/png\n"), output.constData());
    QVERIFY2(output.contains("web/Tree/README application/octet-stream\n"), output.constData());
    QVERIFY2(output.contains("web/Tree/index.html text/html\n"), output.constData());

    // A folder without keys arrives empty; the tree arrives byte for byte, the link as
    // the file it named.
    const QString into = dir.filePath(u"into"_s);
    QVERIFY(QDir().mkpath(into));
    const auto fetched =
        resultOf(session.download({entry(u"/web/Tree"_s, true), entry(u"/web/none"_s, true),
                                   entry(u"/web/.top-hidden"_s, false)},
                                  QUrl::fromLocalFile(into)));
    QVERIFY2(fetched, qPrintable(fetched ? QString() : fetched.error().payload()));
    // Starts from the source tree as it is on disk, then takes out what the upload had to skip.
    // Folders appear in it with a trailing slash, so ".git/" and ".git/config" are separate
    // entries to remove.
    QMap<QString, QByteArray> expected = treeOf(tree);
    for (const QString &hidden :
         {u".secret"_s, u"listed"_s, u".hidden"_s, u".git/"_s, u".git/config"_s})
        expected.remove(hidden);
    expected.insert(u"link"_s, "no extension");
    QCOMPARE(treeOf(into + u"/Tree"_s), expected);
    QVERIFY(QFileInfo(into + u"/none"_s).isDir());
    // Hidden is added to the filter so that a dot-named temporary left behind would make the
    // folder count as not empty.
    QVERIFY(
        QDir(into + u"/none"_s).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QCOMPARE(readFile(into + u"/.top-hidden"_s), QByteArray("sent when chosen"));

    // Nothing is written over: an existing file keeps its content and no temporary stays.
    writeFile(into + u"/again/index.html"_s, "mine");
    // Downloads into a folder that already holds a file of the same name; the call has to fail and
    // name that file.
    const auto clash = resultOf(session.download({entry(u"/web/Tree/index.html"_s, false)},
                                                 QUrl::fromLocalFile(into + u"/again"_s)));
    QVERIFY(!clash);
    QVERIFY2(clash.error().payload().contains(u"index.html"_s),
             qPrintable(clash.error().payload()));
    QCOMPARE(readFile(into + u"/again/index.html"_s), QByteArray("mine"));
    QCOMPARE(
        QDir(into + u"/again"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{u"index.html"_s});

    // A missing key fails with the server's word and leaves nothing behind.
    const auto missing = resultOf(session.download({entry(u"/web/gone.txt"_s, false)},
                                                   QUrl::fromLocalFile(into + u"/again"_s)));
    QVERIFY(!missing);
    QCOMPARE(
        QDir(into + u"/again"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{u"index.html"_s});
}

void S3TransfersTest::folderOperations()
{
    if (!m_moto)
        QSKIP(qPrintable(MotoServer::unavailableReason()));
    // An empty body makes "notes/" a plain folder marker. "notes2" shares its first five letters
    // but not the slash, so it shows whether a folder is matched by "notes/" or merely by "notes".
    QVERIFY(putRaw(u"ops"_s, {u"notes/"_s, u""_s, u"notes/a.txt"_s, u"A"_s, u"notes/sub/b.txt"_s,
                              u"B"_s, u"notes2"_s, u"keep"_s, u"docs/a.txt"_s, u"doc"_s,
                              u"caf\u00E9 menu.txt"_s, u"menu"_s}));
    S3Session session(bucketOn(m_moto->endpoint(), u"ops"_s), u"secret"_s);

    // A file: copy then delete.
    QVERIFY(resultOf(session.rename(u"/docs/a.txt"_s, u"/docs/b.txt"_s)));
    QCOMPARE(keysUnder(session, u"/docs"_s), QStringList{u"docs/b.txt"_s});

    // A folder: every key under the prefix, the marker with it, "notes2" untouched.
    QVERIFY(resultOf(session.rename(u"/notes"_s, u"/papers"_s)));
    QCOMPARE(keysUnder(session, u"/papers"_s),
             (QStringList{u"papers/"_s, u"papers/a.txt"_s, u"papers/sub/b.txt"_s}));
    QVERIFY(keysUnder(session, u"/notes"_s).isEmpty());
    QVERIFY(keysUnder(session, u"/"_s).contains(u"notes2"_s));

    // A key with a space and a letter outside ASCII goes by its encoded copy source.
    QVERIFY(resultOf(session.rename(u"/caf\u00E9 menu.txt"_s, u"/men\u00FC \u00E9.txt"_s)));
    const QStringList root = keysUnder(session, u"/"_s);
    QVERIFY(root.contains(u"men\u00FC \u00E9.txt"_s));
    QVERIFY(!root.contains(u"caf\u00E9 menu.txt"_s));

    // New folders: a marker, written again when it exists.
    QVERIFY(resultOf(session.makeFolder(u"photos/new/"_s)));
    QVERIFY(resultOf(session.makeFolder(u"/photos/new"_s)));
    QCOMPARE(keysUnder(session, u"/photos"_s), QStringList{u"photos/new/"_s});

    // Delete a file, then a folder; a folder without keys costs only its listing.
    QVERIFY(resultOf(session.deleteEntries({entry(u"/docs/b.txt"_s, false)})));
    QVERIFY(resultOf(session.deleteEntries({entry(u"/papers"_s, true)})));
    QVERIFY(keysUnder(session, u"/papers"_s).isEmpty());
    QVERIFY(keysUnder(session, u"/docs"_s).isEmpty());
    // The counter runs for the life of the session, so the cost of one call is the difference
    // around it. One request here means no delete was sent after the empty listing.
    const int before = session.requestsSent();
    QVERIFY(resultOf(session.deleteEntries({entry(u"/nothing"_s, true)})));
    QCOMPARE(session.requestsSent() - before, 1);

    // Renaming what is not there changes nothing and says so.
    QVERIFY(!resultOf(session.rename(u"/absent"_s, u"/elsewhere"_s)));
    QVERIFY(!keysUnder(session, u"/"_s).contains(u"elsewhere"_s));
}

// Past the part size a file goes up in parts and a rename copies in parts: the service
// refuses one request past 5 GiB. The test lowers the sizes to the service's 5 MiB least.
void S3TransfersTest::largeFilesGoInParts()
{
    if (!m_moto)
        QSKIP(qPrintable(MotoServer::unavailableReason()));
    QVERIFY(putRaw(u"parts"_s, {}));
    S3Requests requests(bucketOn(m_moto->endpoint(), u"parts"_s), u"secret"_s);
    // 5 << 20 is 5242880 bytes, or 5 MiB. Set before the first transfer, it lets a file of a few
    // megabytes go in parts.
    requests.setPartSizes({qint64(5) << 20, qint64(5) << 20});

    QTemporaryDir dir;
    // 12582915 bytes split into two parts of 5242880 and a last one of 2097155. S3 lets the last
    // part alone be below the 5 MiB least.
    const QByteArray bytes = patternBytes((12 << 20) + 3);
    writeFile(dir.filePath(u"big.bin"_s), bytes);
    int sent = requests.requestsSent();
    const auto uploaded = requests.upload({QUrl::fromLocalFile(dir.filePath(u"big.bin"_s))}, u"/"_s);
    QVERIFY2(uploaded, qPrintable(uploaded ? QString() : uploaded.error().payload()));
    // Started, three parts, completed.
    QCOMPARE(requests.requestsSent() - sent, 5);

    sent = requests.requestsSent();
    const auto renamed = requests.rename(u"/big.bin"_s, u"/moved.bin"_s);
    QVERIFY2(renamed, qPrintable(renamed ? QString() : renamed.error().payload()));
    // Listed, sized, started, three parts copied, completed, the old key deleted.
    QCOMPARE(requests.requestsSent() - sent, 8);

    const QString into = dir.filePath(u"into"_s);
    QVERIFY(QDir().mkpath(into));
    // The download reads the copy made by the rename, so equal bytes prove both the uploaded parts
    // and the copied ranges were put together in order.
    const auto fetched =
        requests.download({entry(u"/moved.bin"_s, false)}, QUrl::fromLocalFile(into));
    QVERIFY2(fetched, qPrintable(fetched ? QString() : fetched.error().payload()));
    QCOMPARE(readFile(into + u"/moved.bin"_s), bytes);
    const auto keys = requests.listAllObjects(u"/"_s);
    QVERIFY(keys);
    // A single key left means the old name is gone and the parts have not become objects of their
    // own.
    QCOMPARE(keys->size(), 1);
    QCOMPARE(keys->first().key, u"moved.bin"_s);
    QCOMPARE(keys->first().size, bytes.size());
}

// Parts go up several at a time, more parts than go at once, the last one short; what
// comes back down is the file, byte for byte.
void S3TransfersTest::partsGoSideBySide()
{
    if (!m_moto)
        QSKIP(qPrintable(MotoServer::unavailableReason()));
    QVERIFY(putRaw(u"side"_s, {}));
    S3Requests requests(bucketOn(m_moto->endpoint(), u"side"_s), u"secret"_s);
    // Sets two fields by name and leaves the rest of PartSizes at their defaults.
    S3Requests::PartSizes sizes;
    sizes.minimumPart = qint64(5) << 20;
    sizes.partsAtOnce = 4;
    requests.setPartSizes(sizes);

    QTemporaryDir dir;
    // 26214411 bytes make five parts of 5 MiB and a sixth of 11 bytes. With four at once, the last
    // two have to wait for a free place, so the refill is tested as well as the first batch.
    const QByteArray bytes = patternBytes((qint64(25) << 20) + 11);
    writeFile(dir.filePath(u"big.bin"_s), bytes);
    const int sent = requests.requestsSent();
    const auto uploaded =
        requests.upload({QUrl::fromLocalFile(dir.filePath(u"big.bin"_s))}, u"/"_s);
    QVERIFY2(uploaded, qPrintable(uploaded ? QString() : uploaded.error().payload()));
    // Started, six parts, completed.
    QCOMPARE(requests.requestsSent() - sent, 8);

    const QString into = dir.filePath(u"into"_s);
    QVERIFY(QDir().mkpath(into));
    const auto fetched =
        requests.download({entry(u"/big.bin"_s, false)}, QUrl::fromLocalFile(into));
    QVERIFY2(fetched, qPrintable(fetched ? QString() : fetched.error().payload()));
    QCOMPARE(readFile(into + u"/big.bin"_s), bytes);
    const auto keys = requests.listAllObjects(u"/"_s);
    QVERIFY(keys);
    QCOMPARE(keys->size(), 1);
    // The listed size is the service's own count after completion; a part left out would make it
    // smaller.
    QCOMPARE(keys->first().size, bytes.size());
}

void S3TransfersTest::failedPartAbortsTheUpload_data()
{
    QTest::addColumn<bool>("fileShrinks");
    QTest::newRow("the server refuses a part") << false;
    QTest::newRow("the file shrinks before its parts go") << true;
}

// One part that fails ends the upload: the rest are dropped, the upload is aborted so
// the service keeps none of its parts, it is never completed, and the failure is the
// part's own, naming the file where the file is at fault.
void S3TransfersTest::failedPartAbortsTheUpload()
{
    QFETCH(bool, fileShrinks);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"big.bin"_s);
    writeFile(path, patternBytes((qint64(12) << 20) + 3));
    // Plays the service by method and target. The handler holds path and fileShrinks by reference,
    // so they are declared before the fixture and outlive it.
    HttpFixture fixture([&](const QByteArray &request) -> QByteArray {
        const QByteArray target = requestTarget(request);
        // "?uploads" starts an upload. The completing POST carries "?uploadId=" and does not
        // match, so it falls through to the last answer.
        if (request.startsWith("POST ") && target.contains("?uploads")) {
            // The client has already chosen to send in parts when this request arrives, so its
            // idea of the size is out of date: 1000 bytes are fewer than even the first part
            // needs.
            if (fileShrinks)
                QFile::resize(path, 1000);
            return HttpFixture::response(200, "<InitiateMultipartUploadResult><UploadId>up-1"
                                              "</UploadId></InitiateMultipartUploadResult>");
        }
        // Has to come before the general PUT answer, which would otherwise accept part 2 as well.
        // The "&" ends the number, so "partNumber=20" would not match.
        if (request.startsWith("PUT ") && target.contains("partNumber=2&"))
            return HttpFixture::response(500, "<Error><Code>InternalError</Code><Message>We "
                                              "encountered an internal error.</Message></Error>");
        // Parts are answered with an ETag because completing an upload lists the ETag of each
        // part.
        if (request.startsWith("PUT "))
            return "HTTP/1.1 200 OK\r\nETag: \"e\"\r\nContent-Length: 0\r\n"
                   "Connection: close\r\n\r\n";
        if (request.startsWith("DELETE "))
            return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
        // Completion would be answered with success, so a client that wrongly completes is not
        // stopped here; the request log below catches it.
        return HttpFixture::response(200, "<CompleteMultipartUploadResult/>");
    });
    QVERIFY(fixture.isListening());
    S3Requests requests(bucketOn(u"http://127.0.0.1:"_s + QString::number(fixture.port()), u"b"_s),
                        u"secret"_s);
    requests.setPartSizes({qint64(5) << 20, qint64(5) << 20});

    const auto uploaded = requests.upload({QUrl::fromLocalFile(path)}, u"/"_s);
    QVERIFY(!uploaded);
    // The shrunken file is the user's to look into, so the message must name it. Otherwise the
    // error must be the text of the server's Message element, unchanged.
    if (fileShrinks)
        QVERIFY2(uploaded.error().payload().contains(u"big.bin"_s),
                 qPrintable(uploaded.error().payload()));
    else
        QVERIFY2(uploaded.error() == RemoteError::failed(u"We encountered an internal error."_s),
                 qPrintable(uploaded.error().payload()));

    QList<QByteArray> lines;
    // Keeps the request line alone, since the part requests carry megabytes of body.
    for (const QByteArray &request : fixture.requests())
        lines.append(request.left(request.indexOf("\r\n")));
    QVERIFY2(lines.count("DELETE /b/big.bin?uploadId=up-1 HTTP/1.1") == 1,
             lines.join('\n').constData());
    QCOMPARE(lines.count("POST /b/big.bin?uploadId=up-1 HTTP/1.1"), 0);
    // The abort must also be the last request: a part that reaches the service after it could
    // still be stored.
    QCOMPARE(lines.last(), QByteArray("DELETE /b/big.bin?uploadId=up-1 HTTP/1.1"));
}

void S3TransfersTest::hostileKeysWriteNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("asFolder"); // fetched through the folder "evil", else by itself
    // Rows with false ask for the key directly. Rows with true put it below "evil/", so the
    // download meets it in the folder's listing.
    QTest::newRow("dot-dot file") << u".."_s << false;
    QTest::newRow("dot file") << u"."_s << false;
    QTest::newRow("up one") << u"evil/../x"_s << true;
    // Joined to the target, "evil/a/../../x" steps back out of "a" and "evil" and would land
    // beside the folder, as "x" in the download folder.
    QTest::newRow("down and up twice") << u"evil/a/../../x"_s << true;
    QTest::newRow("dot-dot marker") << u"evil/../"_s << true;
    // This path would stay inside "evil", yet it must be refused too: a "." component is rejected
    // as such, not for where it leads.
    QTest::newRow("current folder") << u"evil/./x"_s << true;
}

void S3TransfersTest::hostileKeysWriteNothing()
{
    if (!m_moto)
        QSKIP(qPrintable(MotoServer::unavailableReason()));
    QFETCH(QString, key);
    QFETCH(bool, asFolder);
    // Gives each row its own bucket. The key is hashed because bucket names cannot hold slashes.
    const QString bucket = u"hostile-"_s + QString::number(qHash(key));
    // A harmless file sits beside the bad key. In the folder rows it must not arrive either, which
    // shows the entry is refused as a whole.
    QVERIFY(putRaw(bucket, {u"evil/ok.txt"_s, u"fine"_s, key, u"bad"_s}));
    S3Session session(bucketOn(m_moto->endpoint(), bucket), u"secret"_s);
    // Makes sure the server stored and lists the key as written. Had it tidied the path, the
    // download would be tested against a different key.
    if (asFolder)
        QVERIFY2(keysUnder(session, u"/evil"_s).contains(key), qPrintable(key));

    QTemporaryDir dir;
    // Two levels below the temporary folder, so a key that climbs out by a step or two still lands
    // where treeOf(dir.path()) sees it.
    const QString into = dir.filePath(u"a/b"_s);
    QVERIFY(QDir().mkpath(into));
    RemoteEntry target = asFolder ? entry(u"/evil"_s, true) : entry(u'/' + key, false);
    const auto result = resultOf(session.download({target}, QUrl::fromLocalFile(into)));
    QVERIFY(!result);
    // The message must quote the key in full, between curly quotes, so the user can find it in the
    // bucket.
    QVERIFY2(result.error().payload().contains(u'\u201C' + key + u'\u201D'),
             qPrintable(result.error().payload()));
    // Nothing of the entry was written, inside or outside the chosen folder.
    QCOMPARE(treeOf(dir.path()), (QMap<QString, QByteArray>{{u"a/"_s, {}}, {u"a/b/"_s, {}}}));
}

// PUT, copy, DELETE and GET as Vorel signs them, on an instance that checks every
// signature. Its listing refuses correct signatures over an encoded "/" in the query,
// so the steps run here one by one, without the listings of rename and folders.
void S3TransfersTest::signedRequestsOnACheckedServer()
{
    // m_moto serves here as the sign that Moto can run; the requests go to a second instance with
    // its own key and secret.
    if (!m_moto)
        QSKIP(qPrintable(MotoServer::unavailableReason()));
    MotoServer checked;
    QString keyId;
    QString secret;
    QString error;
    QVERIFY2(checked.startChecked(u"signed"_s, &keyId, &secret, &error), qPrintable(error));
    const S3Requests requests(bucketOn(checked.endpoint(), u"signed"_s, keyId), secret);

    QTemporaryDir dir;
    QByteArray body;
    // Adds "0 1 2 3 ..." until the text reaches 300000 bytes; the running numbers make a missing
    // or moved stretch show in the comparison.
    for (int i = 0; body.size() < 300'000; ++i)
        body += QByteArray::number(i) + ' ';
    writeFile(dir.filePath(u"report.txt"_s), body);
    const auto put = requests.upload({QUrl::fromLocalFile(dir.filePath(u"report.txt"_s))}, u"/"_s);
    QVERIFY2(put, qPrintable(put ? QString() : put.error().errorText()));
    // The space in the new key puts percent-encoding into the signed path; the download below
    // signs the same key again for a GET.
    const auto copied = requests.copyObject(u"report.txt"_s, u"copies/report 2.txt"_s);
    QVERIFY2(copied, qPrintable(copied ? QString() : copied.error().errorText()));
    const auto deleted = requests.deleteEntries({entry(u"/report.txt"_s, false)});
    QVERIFY2(deleted, qPrintable(deleted ? QString() : deleted.error().errorText()));

    const QString into = dir.filePath(u"into"_s);
    QVERIFY(QDir().mkpath(into));
    const auto got =
        requests.download({entry(u"/copies/report 2.txt"_s, false)}, QUrl::fromLocalFile(into));
    QVERIFY2(got, qPrintable(got ? QString() : got.error().errorText()));
    QCOMPARE(readFile(into + u"/report 2.txt"_s), body);
    // The original is gone: the server's own answer, not a refused signature.
    const auto gone =
        requests.download({entry(u"/report.txt"_s, false)}, QUrl::fromLocalFile(into));
    QVERIFY(!gone);
    QCOMPARE(gone.error().kind(), RemoteError::Case::Failed);

    // The instance does check: a wrong secret is refused and writes nothing.
    const S3Requests wrong(bucketOn(checked.endpoint(), u"signed"_s, keyId), secret + u'x');
    const auto refused =
        wrong.upload({QUrl::fromLocalFile(dir.filePath(u"report.txt"_s))}, u"/again/"_s);
    QVERIFY(!refused);
    QCOMPARE(refused.error(), RemoteError::wrongPassword());
    // Asks with the right secret, so the failure comes from the key not being there and proves the
    // refused upload stored nothing.
    QVERIFY(!requests.download({entry(u"/again/report.txt"_s, false)}, QUrl::fromLocalFile(into)));
}

// The copy request exactly as it goes out, signed again by the reference client at the
// same moment with the same headers: the two signatures are the same.
void S3TransfersTest::copySignedAsTheReferenceClientSignsIt()
{
    const QString python = MotoServer::python();
    // Importing the module is the check itself: python without botocore exits with an error, and
    // the test skips.
    if (python.isEmpty()
        || Test::runTool(python, {u"-c"_s, u"import botocore.auth"_s}).exitCode != 0)
        QSKIP("no reference signer here: no python3 with botocore on the PATH");
    HttpFixture fixture([](const QByteArray &) {
        return HttpFixture::response(200, "<CopyObjectResult></CopyObjectResult>");
    });
    QVERIFY(fixture.isListening());
    const QString endpoint = u"http://127.0.0.1:"_s + QString::number(fixture.port());
    // The key id, secret and region must match those in the script below. The "/" and "+" in the
    // secret check that it is used as plain bytes, without decoding.
    const S3Requests requests(bucketOn(endpoint, u"bk"_s, u"AKIDEXAMPLE"_s), u"secret/+key"_s);
    QVERIFY(requests.copyObject(u"docs/a b+c.txt"_s, u"docs/copy of it.txt"_s));
    // One request means the copy was not repeated, so the one examined is the one the call made.
    QCOMPARE(fixture.requests().size(), 1);
    const QByteArray wire = fixture.requests().first();

    // Splitting on "\n" leaves a "\r" at the end of the lines, which trimmed() removes below.
    const QList<QByteArray> lines = wire.left(wire.indexOf("\r\n\r\n")).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    QCOMPARE(requestLine.value(0), QByteArray("PUT"));
    QMap<QByteArray, QByteArray> headers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splits at the first colon, so the port in a Host value is kept. Names are lowered to
        // match the spelling in SignedHeaders.
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            headers.insert(lines[i].left(colon).trimmed().toLower(),
                           lines[i].mid(colon + 1).trimmed());
    }
    QCOMPARE(headers.value("x-amz-copy-source"), QByteArray("/bk/docs/a%20b%2Bc.txt"));
    const QByteArray authorization = headers.value("authorization");
    const qsizetype signedAt = authorization.indexOf("SignedHeaders=");
    QVERIFY2(signedAt > 0, authorization.constData());
    // "SignedHeaders=" is 14 characters long, and the list runs from there to the next comma.
    // "SignedHeaders=host;x-amz-date, Signature=" gives "host" and "x-amz-date".
    const QList<QByteArray> signedNames =
        authorization.mid(signedAt + 14, authorization.indexOf(',', signedAt) - signedAt - 14)
            .split(';');
    for (const QByteArray &name : {QByteArray("host"), QByteArray("x-amz-content-sha256"),
                                   QByteArray("x-amz-copy-source"), QByteArray("x-amz-date")})
        QVERIFY2(signedNames.contains(name), authorization.constData());
    QJsonObject signedHeaders;
    // Passes on just the headers that were signed, since a further one could change the signature.
    // Host is left out because the signer takes it from the URL.
    for (const QByteArray &name : signedNames) {
        if (name != "host")
            signedHeaders.insert(QString::fromLatin1(name),
                                 QString::fromLatin1(headers.value(name)));
    }

    // The signer stamps its own time, so its datetime class is replaced by one fixed at the
    // request's x-amz-date, for both utcnow and now. The payload setting follows
    // x-amz-content-sha256, so an unsigned payload is signed as such here too.
    const QString script = uR"(
import datetime, json, sys
import botocore.auth
from botocore.awsrequest import AWSRequest
from botocore.config import Config
from botocore.credentials import Credentials
url, headers = sys.argv[1], json.loads(sys.argv[2])
moment = datetime.datetime.strptime(headers['x-amz-date'], '%Y%m%dT%H%M%SZ')
class Fixed(datetime.datetime):
    @classmethod
    def utcnow(cls): return cls(*moment.timetuple()[:6])
    @classmethod
    def now(cls, tz=None): return cls(*moment.timetuple()[:6], tzinfo=tz)
botocore.auth.datetime.datetime = Fixed
request = AWSRequest(method='PUT', url=url, headers=headers)
unsigned = headers['x-amz-content-sha256'] == 'UNSIGNED-PAYLOAD'
request.context['client_config'] = Config(s3={'payload_signing_enabled': not unsigned})
botocore.auth.S3SigV4Auth(Credentials('AKIDEXAMPLE', 'secret/+key'), 's3', 'us-east-1').add_auth(request)
print(request.headers['Authorization'])
)"_s;
    // The path is taken from the wire, already encoded, so the reference signs what was really
    // sent rather than an encoding of its own.
    const Test::ToolRun run = Test::runTool(
        python, {u"-c"_s, script, endpoint + QString::fromLatin1(requestLine.value(1)),
                 QString::fromUtf8(QJsonDocument(signedHeaders).toJson(QJsonDocument::Compact))});
    QVERIFY2(run.exitCode == 0, run.standardError.constData());
    // Compares the whole header, so the credential scope and the list of signed names have to
    // agree along with the signature.
    QCOMPARE(run.standardOutput.trimmed(), authorization);
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included
// because the class with Q_OBJECT is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(S3TransfersTest)
#include "S3TransfersTest.moc"
