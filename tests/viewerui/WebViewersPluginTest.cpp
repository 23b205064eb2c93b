#include "support/TestFiles.h"
#include "viewerui/SourceEditingView.h"
#include "viewerui/ViewerFactory.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// Whether the web engine's library is mapped into this process.
bool isWebEngineMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// The document view inside the factory's view: the source-editing holder's rendered
// side, or the view itself.
QWidget *shownView(QWidget *made)
{
    if (auto *holder = qobject_cast<SourceEditingView *>(made))
        return holder->preview();
    return made;
}

} // namespace

// The viewers that need the web engine come from a plugin loaded on first use: this
// program, like Vorel, links none of the engine.
class WebViewersPluginTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void missingPluginGivesTheViewersError_data();
    void missingPluginGivesTheViewersError();
    void documentOpensThroughThePlugin();

private:
    FileItem item(const QString &name, const QByteArray &contents);
    static FileItem
    itemIn(const QTemporaryDir &dir, const QString &name, const QByteArray &contents);

    QTemporaryDir m_dir;
    QByteArray m_pluginPath;
};

void WebViewersPluginTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_pluginPath = qgetenv("VOREL_PLUGIN_PATH");
    QVERIFY2(!m_pluginPath.isEmpty(), "the build's plugin folder is set by the test run");
    QVERIFY(!isWebEngineMapped());
    // Nothing made a GL context at start: the driver is loaded with the engine, not before.
    QVERIFY(!QOpenGLContext::globalShareContext());
}

FileItem WebViewersPluginTest::item(const QString &name, const QByteArray &contents)
{
    return itemIn(m_dir, name, contents);
}

FileItem WebViewersPluginTest::itemIn(const QTemporaryDir &dir,
                                      const QString &name,
                                      const QByteArray &contents)
{
    const QString path = dir.filePath(name);
    if (!writeFile(path, contents))
        return {};
    const auto read = readFileItem(QUrl::fromLocalFile(path));
    return read ? *read : FileItem();
}

void WebViewersPluginTest::missingPluginGivesTheViewersError_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("html") << u"page.html"_s << int(ViewerKind::html)
                          << u"This document can’t be shown."_s;
    QTest::newRow("markdown") << u"notes.md"_s << int(ViewerKind::markdown)
                              << u"This document can’t be shown."_s;
    QTest::newRow("3D model") << u"duck.gltf"_s << int(ViewerKind::model)
                              << u"This model can’t be shown."_s;
}

void WebViewersPluginTest::missingPluginGivesTheViewersError()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QTemporaryDir noPlugins;
    QVERIFY(noPlugins.isValid());
    qputenv("VOREL_PLUGIN_PATH", QFile::encodeName(noPlugins.path()));
    const FileItem file = item(name, "<b>not shown</b>\n");
    QVERIFY(file.url().isValid());
    std::unique_ptr<QWidget> made(makeViewer(file, ViewerKind(kind), {}));
    qputenv("VOREL_PLUGIN_PATH", m_pluginPath);
    QVERIFY(made);
    made->resize(600, 400);
    made->show();
    auto *label = qobject_cast<QLabel *>(shownView(made.get()));
    QVERIFY(label);
    QCOMPARE(label->objectName(), u"viewerUnavailable"_s);
    QVERIFY2(label->text().startsWith(message + u'\n'), qPrintable(label->text()));
    QVERIFY(label->text().contains(u"libwebviewers.so"_s));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(!isWebEngineMapped());
}

void WebViewersPluginTest::documentOpensThroughThePlugin()
{
    // A folder of its own: the earlier views' folder watch would report this file's writing
    // to the new view, which then makes its page afresh.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const FileItem file =
        itemIn(dir, u"page.html"_s, "<!doctype html><title>t</title><p>shown</p>");
    QVERIFY(file.url().isValid());
    std::unique_ptr<QWidget> made(makeViewer(file, ViewerKind::html, {}));
    QVERIFY(made);
    QWidget *view = shownView(made.get());
    QVERIFY(view);
    QCOMPARE(view->metaObject()->className(), "Vorel::WebDocumentView");
    QVERIFY(isWebEngineMapped());
    // The engine found the context its GL contexts share with, made as it was loaded.
    QVERIFY(QOpenGLContext::globalShareContext());
    // The view's own signal, reached by name: its class is the plugin's, not this test's.
    QSignalSpy loaded(view, SIGNAL(pageLoaded(bool)));
    QVERIFY(loaded.isValid());
    made->resize(600, 400);
    made->show();
    QVERIFY(loaded.wait(60000));
    QCOMPARE(loaded.first().first().toBool(), true);
}

// The engine's flags go to its browser process: "--no-sandbox", as tests may run as root.
// Like Vorel's main(), this asks for no shared GL contexts before the application: the
// factory makes the shared context when it first loads the engine.
int main(int argc, char *argv[])
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QApplication app(argc, argv);
    WebViewersPluginTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "WebViewersPluginTest.moc"
