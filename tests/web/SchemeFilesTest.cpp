/*
 * Checks how a request path becomes a file on disk, a status and a MIME type, and how a model's
 * local path becomes an address. A temporary folder is served as the root, with files, links, a
 * pipe and folders chosen so that each way of reaching or leaving it has a case. The path tests
 * call resolveSchemeFile() directly, with no web engine, and the address test feeds its result
 * back through the handler's own decoding.
 */
#include "web/SchemeFiles.h"

#include "platform/LocalPath.h"
#include "support/TestFiles.h"
#include "web/FolderSchemeHandler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Vorel;
using namespace Qt::StringLiterals;

class SchemeFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void resolve_data();
    void resolve();
    void mimeType_data();
    void mimeType();
    void modelUrl_data();
    void modelUrl();

private:
    QTemporaryDir m_dir;
    QString m_root;
};

void SchemeFilesTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // base/root is the folder served; base/outside* lie beside it.
    m_root = m_dir.filePath(u"root"_s);
    const QString base = m_dir.path();
    QVERIFY(Test::writeFile(m_root + u"/model.glb"_s, "glb"));
    QVERIFY(Test::writeFile(m_root + u"/Textures/Wood.PNG"_s, "png"));
    // The search counts the root as level 1, so this file lies on level 3, the last one searched,
    // and Deeper.png on level 4.
    QVERIFY(Test::writeFile(m_root + u"/a/b/Deep.png"_s, "png"));
    QVERIFY(Test::writeFile(m_root + u"/a/b/c/Deeper.png"_s, "png"));
    QVERIFY(Test::writeFile(m_root + u"/.hidden/Hidden.png"_s, "png"));
    QVERIFY(Test::writeFile(base + u"/outside.txt"_s, "secret"));
    QVERIFY(Test::writeFile(base + u"/outsideDir/Secret.png"_s, "secret"));
    QVERIFY(QDir().mkpath(m_root + u"/folder"_s));
    // Link targets are relative to the link's own folder, the root: the first two lead out of it
    // and the third stays inside.
    QVERIFY(QFile::link(u"../outside.txt"_s, m_root + u"/escape.bin"_s));
    QVERIFY(QFile::link(u"../outsideDir"_s, m_root + u"/linkdir"_s));
    QVERIFY(QFile::link(u"model.glb"_s, m_root + u"/inside.glb"_s));
    // Opening a pipe that has no writer would block, so the resolver has to reject it by its type.
    QCOMPARE(::mkfifo(QFile::encodeName(m_root + u"/pipe.glb"_s).constData(), 0600), 0);
}

void SchemeFilesTest::resolve_data()
{
    QTest::addColumn<QByteArray>("relativePath");
    QTest::addColumn<bool>("searches");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("served"); // below the root; for 200 only

    QTest::newRow("file") << "model.glb"_ba << false << 200 << u"model.glb"_s;
    QTest::newRow("link inside") << "inside.glb"_ba << false << 200 << u"model.glb"_s;
    QTest::newRow("other case, no search") << "MODEL.GLB"_ba << false << 404 << QString();
    QTest::newRow("other case, level 1") << "MODEL.GLB"_ba << true << 200 << u"model.glb"_s;
    // The search looks for the last name alone and ignores case, so maps/ need not exist.
    QTest::newRow("wrong folder, level 2")
        << "maps/wood.png"_ba << true << 200 << u"Textures/Wood.PNG"_s;
    QTest::newRow("level 3") << "DEEP.PNG"_ba << true << 200 << u"a/b/Deep.png"_s;
    QTest::newRow("level 4") << "deeper.png"_ba << true << 404 << QString();
    QTest::newRow("hidden folder not searched") << "hidden.png"_ba << true << 404 << QString();
    QTest::newRow("missing") << "missing.js"_ba << false << 404 << QString();
    // The leading slash does not make the path absolute: it is looked up below the root, and the
    // search then finds no passwd there.
    QTest::newRow("absolute path stays inside") << "/etc/passwd"_ba << true << 404 << QString();
    QTest::newRow("dot-dot") << "../outside.txt"_ba << false << 403 << QString();
    QTest::newRow("dot-dot inside a path") << "a/../../outside.txt"_ba << true << 403 << QString();
    // The answer is 403 although the file does not exist, so it does not tell what lies outside
    // the root.
    QTest::newRow("dot-dot to nothing") << "../nothing.bin"_ba << true << 403 << QString();
    QTest::newRow("link out") << "escape.bin"_ba << false << 403 << QString();
    // A file found by the search goes through the same check as one named directly, so the link is
    // still refused.
    QTest::newRow("link out through search") << "ESCAPE.BIN"_ba << true << 403 << QString();
    QTest::newRow("through a linked folder")
        << "linkdir/Secret.png"_ba << false << 403 << QString();
    // The file exists behind linkdir, which the search does not enter, so this is not found rather
    // than refused.
    QTest::newRow("linked folder not searched") << "secret.png"_ba << true << 404 << QString();
    QTest::newRow("root itself") << ""_ba << false << 403 << QString();
    QTest::newRow("folder") << "folder"_ba << false << 500 << QString();
    QTest::newRow("pipe") << "pipe.glb"_ba << false << 500 << QString();
}

void SchemeFilesTest::resolve()
{
    QFETCH(QByteArray, relativePath);
    QFETCH(bool, searches);
    QFETCH(int, status);
    QFETCH(QString, served);
    const SchemeFile file = resolveSchemeFile(QFile::encodeName(m_root), relativePath, searches);
    QCOMPARE(int(file.status), status);
    if (status == 200) {
        // The result has links resolved, as inside.glb giving model.glb shows, so the root must be
        // made canonical too or a temporary folder behind a link would not match.
        const QString canonicalRoot = QDir(m_root).canonicalPath();
        QCOMPARE(QFile::decodeName(file.path), canonicalRoot + u'/' + served);
        QVERIFY(!file.mimeType.isEmpty());
    } else {
        // A refused or missing file must carry no path that a caller could open by mistake.
        QVERIFY(file.path.isEmpty());
    }
}

void SchemeFilesTest::mimeType_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("type");
    QTest::newRow("page") << "index.html"_ba << u"text/html"_s;
    QTest::newRow("wasm") << "draco_decoder.wasm"_ba << u"application/wasm"_s;
    QTest::newRow("module") << "main.mjs"_ba << u"text/javascript"_s;
    QTest::newRow("script, upper case") << "THREE.JS"_ba << u"text/javascript"_s;
    // An extension without a known type still gets one, the general type for binary data.
    QTest::newRow("unknown extension") << "mesh.zzq"_ba << u"application/octet-stream"_s;
}

void SchemeFilesTest::mimeType()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, type);
    QCOMPARE(schemeMimeType(name), type);
}

void SchemeFilesTest::modelUrl_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("plain") << "duck.glb"_ba
                           << "viewer://app/model/duck.glb"_ba;
    QTest::newRow("spaces and hash") << "my model #2.glb"_ba
                                     << "viewer://app/model/my%20model%20%232.glb"_ba;
    QTest::newRow("question mark") << "what?.stl"_ba
                                   << "viewer://app/model/what%3F.stl"_ba;
    // File names are bytes. The single byte E9 is not valid UTF-8 and has to travel as %E9; a
    // detour through QString would replace it.
    QTest::newRow("not UTF-8") << "caf\xE9.obj"_ba
                               << "viewer://app/model/caf%E9.obj"_ba;
}

void SchemeFilesTest::modelUrl()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, encoded);
    // Only the last part of the local path goes into the address, so /models/duck.glb becomes
    // /model/duck.glb under the app host.
    const QUrl url = modelViewerUrl(urlFromLocalPath("/models/" + name));
    QVERIFY(url.isValid());
    QCOMPARE(url.toEncoded(), encoded);
    // The handler reads the same bytes back.
    QCOMPARE(FolderSchemeHandler::decodedPath(url), "/model/" + name);
}

QTEST_GUILESS_MAIN(SchemeFilesTest)
#include "SchemeFilesTest.moc"
