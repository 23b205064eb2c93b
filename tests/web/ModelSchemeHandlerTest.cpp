/*
 * Runs a real web engine page against the viewer scheme and checks what the handler answers for
 * page files, model files and paths that lead out of the served folders. The start-up test builds
 * the folders and one shared profile, handler and page; each table row then sends a request from
 * that page through evaluate(). Every answer is checked from two sides, by the handler's
 * requestAnswered signal and by what the script received. The last test uses a profile and handler
 * of its own to abort a request while file access is stalled.
 */
#include "web/ModelSchemeHandler.h"

#include "support/LaneStall.h"
#include "support/TestFiles.h"
#include "support/WebTestMain.h"
#include "web/SchemeOnlyInterceptor.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <memory>

using namespace Vorel;
using namespace Qt::StringLiterals;

// The "viewer" scheme as a page sees it: a real web engine fetching from real folders.
class ModelSchemeHandlerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void fetch_data();
    void fetch();
    void stoppedRequestIsNeverAnswered();

private:
    // Runs `script` (an expression giving a promise) in the page and waits for its value.
    QVariant evaluate(const QString &script);

    // Holds the app folder, the model folder and a secret file beside them. The last test serves
    // the same model folder again through its own handler.
    QTemporaryDir m_dir;
    std::unique_ptr<QWebEngineProfile> m_profile;
    ModelSchemeHandler *m_handler = nullptr;
    QWebEnginePage *m_page = nullptr;
};

void ModelSchemeHandlerTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString app = m_dir.filePath(u"Viewer3D"_s);
    const QString model = m_dir.filePath(u"models"_s);
    QVERIFY(Test::writeFile(app + u"/index.html"_s, "<!DOCTYPE html><title>page</title>"));
    // The length is given because the first byte is zero; read as a C string the content would be
    // empty.
    QVERIFY(Test::writeFile(app + u"/lib/decoder.wasm"_s, QByteArray("\0asm\1\0\0\0", 8)));
    QVERIFY(Test::writeFile(app + u"/lib/module.mjs"_s, "export const a = 1;"));
    // Found only by a search, which page files never get.
    QVERIFY(Test::writeFile(app + u"/lib/Elsewhere.js"_s, "1"));
    QVERIFY(Test::writeFile(model + u"/duck.glb"_s, "glTF-binary"));
    QVERIFY(Test::writeFile(model + u"/my model #2.stl"_s, "solid x"));
    QVERIFY(Test::writeFile(model + u"/Textures/Wood.PNG"_s, "wood"));
    // This lies on the fourth level, counting the model folder as the first, one deeper than the
    // search by name goes.
    QVERIFY(Test::writeFile(model + u"/a/b/c/Deep.png"_s, "too deep"));
    QVERIFY(Test::writeFile(m_dir.filePath(u"secret.txt"_s), "secret"));
    QVERIFY(QDir().mkpath(model + u"/folder"_s));
    // A relative link target is resolved from the folder the link is in, so this one points at
    // secret.txt just outside the model folder.
    QVERIFY(QFile::link(u"../secret.txt"_s, model + u"/escape.png"_s));
    QByteArray big(8 << 20, 'x');
    QVERIFY(Test::writeFile(model + u"/big.bin"_s, big));

    m_profile = std::make_unique<QWebEngineProfile>();
    m_profile->setUrlRequestInterceptor(new SchemeOnlyInterceptor("viewer", m_profile.get()));
    m_handler =
        new ModelSchemeHandler(QFile::encodeName(model), QFile::encodeName(app), m_profile.get());
    m_profile->installUrlSchemeHandler("viewer", m_handler);
    m_page = new QWebEnginePage(m_profile.get(), m_profile.get());
    // The spy is connected before load() so that the signal cannot be missed.
    QSignalSpy loaded(m_page, &QWebEnginePage::loadFinished);
    m_page->load(QUrl(u"viewer://app/index.html"_s));
    QVERIFY(loaded.wait(60000));
    QCOMPARE(loaded.first().first().toBool(), true);
    QCOMPARE(m_page->title(), u"page"_s);
    QCOMPARE(evaluate(u"Promise.resolve(document.contentType)"_s).toString(), u"text/html"_s);
}

void ModelSchemeHandlerTest::cleanupTestCase()
{
    // The page goes first because a profile must outlive its pages. Left as the profile's child,
    // it would be deleted only while the profile is being destroyed.
    delete m_page;
    m_profile.reset();
}

QVariant ModelSchemeHandlerTest::evaluate(const QString &script)
{
    // runJavaScript does not wait for promises: the value comes back through the title,
    // marked with a number of its own.
    static int count = 0;
    // A fresh number for each call keeps a title left by an earlier script, even one that finishes
    // late, from being taken for this result.
    const QString token = u"done%1:"_s.arg(++count);
    m_page->runJavaScript(
        u"(%1).then(v => document.title = '%2' + JSON.stringify(v),"
        " e => document.title = '%2' + JSON.stringify('failed'))"_s.arg(script, token));
    // An invalid QVariant stands for a timeout; a rejected promise arrives as the string 'failed'
    // instead.
    if (!QTest::qWaitFor([&] { return m_page->title().startsWith(token); }, 30000))
        return QVariant();
    const QByteArray json = m_page->title().mid(token.size()).toUtf8();
    // QJsonDocument parses only an array or object at the top level, so a bare value such as
    // "text/html" is wrapped in brackets and taken out again.
    return QJsonDocument::fromJson("[" + json + "]").array().at(0).toVariant();
}

void ModelSchemeHandlerTest::fetch_data()
{
    // An empty type or body means that it is not checked for that row.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("body");

    QTest::newRow("page") << u"/index.html"_s << 200 << u"text/html"_s << QString();
    QTest::newRow("wasm") << u"/lib/decoder.wasm"_s << 200 << u"application/wasm"_s << QString();
    QTest::newRow("module") << u"/lib/module.mjs"_s << 200 << u"text/javascript"_s
                            << u"export const a = 1;"_s;
    // initTestCase() writes no such file, so the answer must come from somewhere other than the
    // app folder.
    QTest::newRow("channel script")
        << u"/qwebchannel.js"_s << 200 << u"text/javascript"_s << QString();
    QTest::newRow("page file, no search") << u"/elsewhere.js"_s << 404 << QString() << QString();
    QTest::newRow("model") << u"/model/duck.glb"_s << 200 << u"model/gltf-binary"_s
                           << u"glTF-binary"_s;
    QTest::newRow("encoded name") << u"/model/my%20model%20%232.stl"_s << 200 << QString()
                                  << u"solid x"_s;
    // Neither the folder nor the case matches: the search finds Textures/Wood.PNG by its last name
    // alone.
    QTest::newRow("searched by name")
        << u"/model/maps/wood.png"_s << 200 << u"image/png"_s << u"wood"_s;
    QTest::newRow("four levels down") << u"/model/deep.png"_s << 404 << QString() << QString();
    // An encoded slash is no separator to the URL parser, so the dot-dot is not resolved on the
    // way and reaches the handler, which must refuse it.
    QTest::newRow("encoded dot-dot")
        << u"/model/..%2Fsecret.txt"_s << 403 << QString() << QString();
    QTest::newRow("link out") << u"/model/escape.png"_s << 403 << QString() << QString();
    QTest::newRow("link out through search")
        << u"/model/x/ESCAPE.PNG"_s << 403 << QString() << QString();
    QTest::newRow("folder") << u"/model/folder"_s << 500 << QString() << QString();
    QTest::newRow("large file") << u"/model/big.bin"_s << 200 << QString() << QString();
}

void ModelSchemeHandlerTest::fetch()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, type);
    QFETCH(QString, body);
    const QUrl url(u"viewer://app"_s + path);
    QSignalSpy answered(m_handler, &FolderSchemeHandler::requestAnswered);
    // XMLHttpRequest, as the engine's fetch() takes no custom scheme.
    const QVariantMap result =
        evaluate(u"new Promise((ok, no) => { const x = new XMLHttpRequest();"
                 " x.open('GET', '%1'); x.onerror = no;"
                 " x.onload = () => ok({type: x.getResponseHeader('content-type') || '',"
                 " size: x.responseText.length, text: x.responseText.slice(0, 100)});"
                 " x.send(); })"_s.arg(url.toString(QUrl::FullyEncoded)))
            .toMap();
    // The signal and the script's result come by different routes, so the signal may still be on
    // its way here.
    QTRY_VERIFY_WITH_TIMEOUT(!answered.isEmpty(), 30000);
    QCOMPARE(answered.first().at(0).toUrl(), url);
    QCOMPARE(answered.first().at(1).toInt(), status);
    if (status != 200) {
        QVERIFY(result.isEmpty()); // the fetch failed
        return;
    }
    if (!type.isEmpty())
        QCOMPARE(result.value(u"type"_s).toString(), type);
    if (!body.isEmpty())
        QCOMPARE(result.value(u"text"_s).toString(), body);
    if (path == u"/model/big.bin"_s)
        QCOMPARE(result.value(u"size"_s).toInt(), 8 << 20);
}

void ModelSchemeHandlerTest::stoppedRequestIsNeverAnswered()
{
    // A handler that keeps an eye on its jobs, so the test knows when the engine let go.
    class WatchingHandler final : public FolderSchemeHandler
    {
    public:
        using FolderSchemeHandler::FolderSchemeHandler;
        // Each job is noted before the base class can act on it. The QPointer turns null when the
        // engine deletes the job, which is how the test sees the abort take effect.
        void requestStarted(QWebEngineUrlRequestJob *job) override
        {
            jobs.append(job);
            FolderSchemeHandler::requestStarted(job);
        }
        QList<QPointer<QWebEngineUrlRequestJob>> jobs;
    };
    QWebEngineProfile profile;
    auto *handler = new WatchingHandler(QFile::encodeName(m_dir.filePath(u"models"_s)), &profile);
    profile.installUrlSchemeHandler("viewer", handler);
    QWebEnginePage page(&profile);
    QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
    // The base address gives the page the scheme's own origin, so its request for duck.glb is not
    // a cross-origin one. This handler serves the models folder directly, hence no /model/ in the
    // path.
    page.setHtml(u"<title>x</title>"_s, QUrl(u"viewer://app/"_s));
    QVERIFY(loaded.wait(60000));

    QSignalSpy answered(handler, &FolderSchemeHandler::requestAnswered);
    QSignalSpy dropped(handler, &FolderSchemeHandler::requestDropped);
    {
        // The file system stalls, so the request is still unanswered when the page gives up.
        Test::LaneStall stall(IoExecutor::Lane::Metadata);
        // The lane must be stalled before the script runs, or the small file could be answered
        // before the abort.
        stall.arm();
        page.runJavaScript(u"window.x = new XMLHttpRequest();"
                           " x.open('GET', 'viewer://app/duck.glb'); x.send();"_s);
        QTRY_COMPARE_WITH_TIMEOUT(stall.stuck(), 1, 30000);
        QCOMPARE(handler->jobs.size(), 1);
        page.runJavaScript(u"x.abort()"_s);
        QTRY_VERIFY_WITH_TIMEOUT(handler->jobs.first().isNull(), 30000);
    } // the stalled read goes on now
    // Waiting for the drop first gives the check on answered its meaning: by then the handler has
    // finished with the request.
    QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 1, 30000);
    QCOMPARE(dropped.first().first().toUrl(), QUrl(u"viewer://app/duck.glb"_s));
    QVERIFY(answered.isEmpty());
}

VOREL_WEB_TEST_MAIN(ModelSchemeHandlerTest, "--no-sandbox --disable-gpu")
#include "ModelSchemeHandlerTest.moc"
