#include "webviewers/WebDocumentView.h"

#include "platform/LocalPath.h"
#include "support/HttpFixture.h"
#include "support/LottieFixtures.h"
#include "support/SaveAndWait.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"
#include "support/WebTestMain.h"
#include "viewerui/CodeTextView.h"
#include "viewerui/SourceEditingView.h"
#include "viewerui/TextEditorView.h"
#include "viewerui/ViewerFactory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>

using namespace Vorel;
using namespace Vorel::Test;
using namespace Qt::StringLiterals;

namespace {

// Milliseconds, so one minute. It is an upper bound for a slow engine start: the waits using it
// end as soon as their condition holds, and a passing test does not spend it.
constexpr int loadTimeout = 60'000;

// What a page's links asked for, in order: "open <url>", "reveal <url>", "browser <url>".
class RecordingOpener final : public DocumentLinkOpener
{
public:
    void openExternally(const QUrl &url) override { calls.append(u"open "_s + url.toString()); }
    void reveal(const QUrl &fileUrl) override { calls.append(u"reveal "_s + fileUrl.toString()); }
    void openInWebBrowser(const QUrl &fileUrl) override
    {
        calls.append(u"browser "_s + fileUrl.toString());
    }
    // Tests compare the whole list, so a link handed out twice fails just as one that is not
    // handed out at all.
    QStringList calls;
};

// The server's reply to one raw request. The path is the second word of the request, so "GET
// /img.png HTTP/1.1" gives "/img.png"; a path matching neither name, query included, gets the
// plain "ok".
QByteArray answer(const QByteArray &request)
{
    const QByteArray path = request.split(' ').value(1);
    QByteArray type = "text/plain";
    QByteArray body = "ok";
    // The picture is valid and 40 pixels in size, so a page that may load it gets a real image and
    // not a decoding error.
    if (path == "/img.png") {
        type = "image/png";
        body = solidPng(40, 0x00ff00);
    } else if (path == "/style.css") {
        type = "text/css";
        body = "body { margin: 0 }";
    }
    // The allow-origin header lets a page of a different origin read the reply, so a failed fetch
    // cannot be blamed on the server. The length is taken from the body after the branches above
    // have chosen it, and closing the connection ends the exchange.
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type
           + "\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Reduces the requests to their paths, sorted because a page's images, styles and scripts may be
// asked for in varying order. Expected lists must therefore be written in sorted order too;
// duplicates are kept, so a second request for one path shows up as a mismatch.
QStringList paths(const QList<QByteArray> &requests)
{
    QStringList out;
    for (const QByteArray &request : requests)
        out.append(QString::fromLatin1(request.split(' ').value(1)));
    out.sort();
    return out;
}

// Runs a script in the application's own world, which answers even where the page's
// scripts are off, and waits for its result.
QVariant evaluate(QWebEngineView *view, const QString &script)
{
    QVariant result;
    // Kept apart from the result, since a script may rightly answer with an invalid or empty
    // value.
    bool done = false;
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                [&](const QVariant &value) {
                                    result = value;
                                    done = true;
                                });
    // Spins the event loop, without which the callback could not run. On a timeout the text
    // returned is one no test expects, so the comparison fails with a readable reason.
    if (!QTest::qWaitFor([&] { return done; }, loadTimeout))
        return QVariant(u"(no answer)"_s);
    return result;
}

// Turns the engine's asynchronous text request into a plain return value, in the way evaluate()
// does for scripts. It needs no script in the page, so it works for the offline view as well.
// Without an answer in time the text stays empty.
QString plainText(QWebEngineView *view)
{
    QString text;
    bool done = false;
    view->page()->toPlainText([&](const QString &value) {
        text = value;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, loadTimeout);
    return text;
}

} // namespace

// Qt Test calls the private slots as tests: initTestCase() once at the start, init() before each
// test and each of its data rows. A slot ending in "_data" fills the table that the slot of the
// same name reads with QFETCH, so the column names and types of the two must agree.
class WebDocumentViewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void offlineUntilLoadedFully();
    void loadFullyDuringFirstLoad();
    void filesStayInTheirFolder_data();
    void filesStayInTheirFolder();
    void markdownRenders();
    void latin1MarkdownShowsItsAccents();
    void savedMarkdownShowsOnTheRenderedSide();
    void markdownFollowsThePalette();
    void zoomActsOnTheShownSide();
    void linksAreHandedOut_data();
    void linksAreHandedOut();
    void fullPageReadsNoFiles();
    void fullPageReadsNoPixelsOrNames();
    void fullLoadRefusedWithoutSandbox();
    void scriptNavigationStaysInTheView_data();
    void scriptNavigationStaysInTheView();
    void clickInTheFullPageIsHandedOut_data();
    void clickInTheFullPageIsHandedOut();
    void clickBesideALinkStaysInTheView();
    void openInBrowserHandsOverTheFile();
    void stopClearsThePage();
    void barFitsANarrowColumn_data();
    void barFitsANarrowColumn();

private:
    // Makes and shows a view that the caller owns, and returns before the page has loaded. Without
    // an opener the view gets a null one, which is enough for tests that follow no link.
    std::unique_ptr<WebDocumentView> show(const QString &path,
                                          WebDocumentView::Content content,
                                          std::shared_ptr<RecordingOpener> opener = {});
    // Starts listening when called, so call it right after show(), before the event loop runs
    // again; a load that ended earlier would be missed and the wait would run to its timeout.
    bool waitLoaded(WebDocumentView &view);
    // Shows `body` loaded fully, drawn and with the window active; the widget that takes
    // the view's pointer events, or none when a step failed.
    QWidget *showFullyLoaded(const QByteArray &body,
                             HttpFixture &server,
                             std::shared_ptr<RecordingOpener> opener,
                             std::unique_ptr<WebDocumentView> &view);

    // Owns the files of the current test. Replacing it in init() removes the folder of the test
    // before, so nothing written by one data row reaches the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_docs;
};

void WebDocumentViewTest::initTestCase()
{
    // The tests may run as root, where the engine has no sandbox.
    WebDocumentView::setLoadsFullyWithoutSandbox(true);
}

void WebDocumentViewTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The documents get a folder of their own below the temporary one. That leaves room for a
    // sibling, "outside", which a page can name through ".." but must not get.
    m_docs = m_dir->filePath(u"docs"_s);
    // Pictures are 40 pixels wide throughout, so a script reading naturalWidth sees 40 for one
    // that loaded and 0 for one that was refused.
    QVERIFY(writeFile(m_docs + u"/sub/in.png"_s, solidPng(40, 0xff0000)));
    QVERIFY(writeFile(m_dir->filePath(u"outside/secret.png"_s), solidPng(40, 0x0000ff)));
    // The link's name lies inside the document folder and its target outside, so a check of the
    // name alone would let it through.
    QVERIFY(QFile::link(m_dir->filePath(u"outside/secret.png"_s), m_docs + u"/link.png"_s));
}

std::unique_ptr<WebDocumentView> WebDocumentViewTest::show(const QString &path,
                                                           WebDocumentView::Content content,
                                                           std::shared_ptr<RecordingOpener> opener)
{
    // The opener is shared: the test keeps its own pointer and reads the recorded calls while the
    // view uses the same object.
    auto view = std::make_unique<WebDocumentView>(QUrl::fromLocalFile(path), content, opener);
    // A fixed size keeps pointer positions predictable; the click tests aim at the centre of what
    // is shown here.
    view->resize(800, 600);
    view->show();
    return view;
}

bool WebDocumentViewTest::waitLoaded(WebDocumentView &view)
{
    QSignalSpy loaded(&view, &WebDocumentView::pageLoaded);
    // The signal's first argument tells whether the load succeeded. It is read only after wait()
    // has returned true, because the spy is empty on a timeout and first() needs an entry.
    return loaded.wait(loadTimeout) && loaded.first().first().toBool();
}

// Goes through the steps in an order that matters: the normal load, the full load, the page's own
// sign that it was drawn, then window activation. The view is handed back through the last
// parameter and must outlive the returned widget, which belongs to it. The page's style gives html
// and body the full height, so percentage heights in the given body have something to refer to.
QWidget *WebDocumentViewTest::showFullyLoaded(const QByteArray &body,
                                              HttpFixture &server,
                                              std::shared_ptr<RecordingOpener> opener,
                                              std::unique_ptr<WebDocumentView> &view)
{
    // Ready once drawn: two frames after the load.
    if (!writeFile(m_docs + u"/page.html"_s,
                   "<!doctype html><style>html,body{margin:0;height:100%}</style>" + body
                       + "<script>addEventListener('load', () => requestAnimationFrame(() => "
                         "requestAnimationFrame(() => new Image().src = 'http://127.0.0.1:"
                       + QByteArray::number(server.port()) + "/ready')))</script>"))
        return nullptr;
    view = show(m_docs + u"/page.html"_s, WebDocumentView::Content::html, std::move(opener));
    if (!waitLoaded(*view))
        return nullptr;
    view->loadFully();
    // The "/ready" request comes from a script, so its arrival also proves that the page runs
    // scripts now. It stays in the server's list, and a test that compares all paths must expect
    // it.
    if (!QTest::qWaitFor([&] { return paths(server.requests()).contains(u"/ready"_s); },
                         loadTimeout))
        return nullptr;
    view->activateWindow();
    if (!QTest::qWaitForWindowActive(view.get()))
        return nullptr;
    // Pointer and key events go to the focus proxy, the inner widget that handles input for the
    // web view; sent to the view itself they would not reach the page.
    return view->webView()->focusProxy();
}

void WebDocumentViewTest::offlineUntilLoadedFully()
{
    HttpFixture server(answer);
    QVERIFY(server.isListening());
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(server.port());
    // Four things give the page away if they work too early: a stylesheet, an image, a title set
    // by script and a fetch. The fetch puts the title into its query, so "/fetch?ran" shows that
    // the script ran before the request was built.
    QVERIFY(writeFile(m_docs + u"/page.html"_s, "<!doctype html><title>before</title>"
                                                "<link rel=stylesheet href=\""
                                                    + origin
                                                    + "/style.css\">"
                                                      "<img src=\""
                                                    + origin
                                                    + "/img.png\">"
                                                      "<script>document.title = 'ran'; fetch('"
                                                    + origin
                                                    + "/fetch?' + document.title);</script>"
                                                      "<p>text</p>"));
    auto view = show(m_docs + u"/page.html"_s, WebDocumentView::Content::html);
    QVERIFY(waitLoaded(*view));
    QVERIFY(view->bar()->isVisible());
    QVERIFY(!view->isFull());
    // The title is still the one from the HTML, so the script has not run, while the text below
    // shows that the page itself was rendered.
    QCOMPARE(view->webView()->title(), u"before"_s);
    QCOMPARE(plainText(view->webView()).trimmed(), u"text"_s);
    // Anything sent would have been asked for before the page finished loading; give
    // a stray request a moment all the same.
    Test::watchNothingHappens(300);
    QCOMPARE(paths(server.requests()), QStringList());

    auto *loadFully = view->findChild<QPushButton *>(u"loadFully"_s);
    QVERIFY(loadFully);
    // Created before the click, so that the signal of the full load cannot slip past. The first
    // load has already been waited for and cannot be mistaken for it.
    QSignalSpy loaded(view.get(), &WebDocumentView::pageLoaded);
    loadFully->click();
    QVERIFY(loaded.wait(loadTimeout));
    // The script ran: its request carries the title it set.
    QTRY_COMPARE_WITH_TIMEOUT(paths(server.requests()),
                              (QStringList{u"/fetch?ran"_s, u"/img.png"_s, u"/style.css"_s}),
                              loadTimeout);
    QVERIFY(view->isFull());
    QVERIFY(!view->bar()->isVisible());
    // A single web view remains, so the full load has not left the offline one alive beside it.
    QCOMPARE(view->findChildren<QWebEngineView *>().size(), 1);
}

void WebDocumentViewTest::loadFullyDuringFirstLoad()
{
    HttpFixture server(answer);
    QVERIFY(server.isListening());
    QVERIFY(writeFile(m_docs + u"/page.html"_s,
                      "<!doctype html><title>before</title><script>new Image().src = "
                      "'http://127.0.0.1:"
                          + QByteArray::number(server.port()) + "/ran'</script>"));
    auto view = show(m_docs + u"/page.html"_s, WebDocumentView::Content::html);
    // Called with no wait after show(), so the first load is still under way when the full one is
    // asked for.
    view->loadFully();
    // The list must hold exactly one "/ran". A second entry would mean that the page's script had
    // run in two loads.
    QTRY_COMPARE_WITH_TIMEOUT(paths(server.requests()), QStringList{u"/ran"_s}, loadTimeout);
    Test::watchNothingHappens(500); // an older load, were it still alive, would finish meanwhile
    QCOMPARE(view->findChildren<QWebEngineView *>().size(), 1);
    // Once loaded fully, the top-level address is that of the surrounding frame page and not of
    // the document, which sits in a frame inside it.
    QCOMPARE(view->webView()->url(), DocumentSchemeHandler::frameUrl());
    QVERIFY(!view->bar()->isVisible());
}

void WebDocumentViewTest::filesStayInTheirFolder_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("safe") << false;
    QTest::newRow("loaded fully") << true;
}

void WebDocumentViewTest::filesStayInTheirFolder()
{
    QFETCH(bool, full);
    // Hidden items of the folder are never served: asked for by name, inside a hidden
    // folder, or through a link whose name is not hidden.
    QVERIFY(writeFile(m_docs + u"/.hidden.png"_s, solidPng(40, 0x00ffff)));
    QVERIFY(writeFile(m_docs + u"/.d/in.png"_s, solidPng(40, 0x00ffff)));
    // The name "dotlink.png" is harmless and its target lies in the same folder; what rules it out
    // is the hidden name at the other end of the link.
    QVERIFY(QFile::link(m_docs + u"/.hidden.png"_s, m_docs + u"/dotlink.png"_s));
    HttpFixture server(answer);
    QVERIFY(server.isListening());
    // Gives one "id=width" pair per image in document order, for example "in=40 up=0". The same
    // expression serves both rows: the test evaluates it in the offline view, and the page's own
    // script sends it when loaded fully.
    const QString widths = u"Array.from(document.images)"
                           ".map(i => i.id + '=' + i.naturalWidth).join(' ')"_s;
    const QByteArray secret = QFile::encodeName(m_dir->filePath(u"outside/secret.png"_s));
    // Loaded fully, the page's own script reports what it sees: the document is in a frame
    // the test's scripts cannot reach.
    QVERIFY(writeFile(m_docs + u"/page.html"_s,
                      "<!doctype html><img id=in src=\"sub/in.png\">"
                      "<img id=up src=\"../outside/secret.png\">"
                      "<img id=encoded src=\"%2e%2e/outside/secret.png\">"
                      "<img id=link src=\"link.png\">"
                      "<img id=file src=\"file://"
                          + secret
                          + "\">"
                            "<img id=dot src=\".hidden.png\">"
                            "<img id=dotdir src=\".d/in.png\">"
                            "<img id=dotlink src=\"dotlink.png\">"
                            "<script>addEventListener('load', () => new Image().src = "
                            "'http://127.0.0.1:"
                          + QByteArray::number(server.port()) + "/' + encodeURIComponent("
                          + widths.toUtf8() + "))</script>"));
    auto view = show(m_docs + u"/page.html"_s, WebDocumentView::Content::html);
    QVERIFY(waitLoaded(*view));
    // Just the first picture may load. "up" and "encoded" climb out of the folder, plainly and as
    // "%2e%2e"; "link" leaves it through a symbolic link, "file" names the outside picture by its
    // absolute path, and the last three lead to hidden items.
    const QString expected = u"in=40 up=0 encoded=0 link=0 file=0 dot=0 dotdir=0 dotlink=0"_s;
    if (!full) {
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view->webView(), widths).toString(), expected,
                                  loadTimeout);
        return;
    }
    // The script reports after the load event, when each picture has either arrived or failed. Its
    // encodeURIComponent and Qt's toPercentEncoding agree on the characters used here: "in=40
    // up=0" becomes "in%3D40%20up%3D0" in both.
    view->loadFully();
    QTRY_COMPARE_WITH_TIMEOUT(
        paths(server.requests()),
        QStringList{u"/"_s + QString::fromLatin1(QUrl::toPercentEncoding(expected))}, loadTimeout);
}

void WebDocumentViewTest::markdownRenders()
{
    // Covers a table, struck text, a task list and a relative picture in one document. The space
    // in the file's name also has to survive the way into a URL and back.
    QVERIFY(writeFile(m_docs + u"/read me.md"_s,
                      "# Title\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~ kept\n\n"
                      "- [x] done\n- [ ] open\n\n![in](sub/in.png)\n"));
    auto view = show(m_docs + u"/read me.md"_s, WebDocumentView::Content::markdown);
    QVERIFY(waitLoaded(*view));
    QVERIFY(!view->bar()->isVisible());
    // Reads computed results and not markup, so missing styles fail as well. The expected "2 solid
    // line-through 1 2 40" is: two body cells (header cells are th and not counted), their border,
    // the struck text, one ticked box of two, and the picture's width.
    const QString facts = u"[document.querySelectorAll('td').length,"
                          " getComputedStyle(document.querySelector('td')).borderTopStyle,"
                          " getComputedStyle(document.querySelector('del')).textDecorationLine,"
                          " document.querySelectorAll('input[type=checkbox]:checked').length,"
                          " document.querySelectorAll('input[type=checkbox]').length,"
                          " document.images[0].naturalWidth].join(' ')"_s;
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view->webView(), facts).toString(),
                              u"2 solid line-through 1 2 40"_s, loadTimeout);
}

// Saved while its rendered side is on screen, a Markdown file shows the text saved,
// with no switch to the source and back.
void WebDocumentViewTest::savedMarkdownShowsOnTheRenderedSide()
{
    QVERIFY(writeFile(m_docs + u"/notes.md"_s, "# Title\n"));
    const auto item = readFileItem(QUrl::fromLocalFile(m_docs + u"/notes.md"_s));
    QVERIFY(item);
    // The holder owns the viewer; the cast pointer below only borrows it and also proves that a
    // Markdown file gets the view with two sides.
    std::unique_ptr<QWidget> holder(makeViewer(*item, ViewerKind::markdown, {}));
    auto *view = qobject_cast<SourceEditingView *>(holder.get());
    QVERIFY(view);
    view->resize(600, 400);
    view->show();
    // Asks for the preview anew on each call, because the rendered side may be replaced by another
    // widget while the test runs. No preview gives an empty text, which the retrying checks treat
    // as not ready yet.
    const auto rendered = [view] {
        auto *page = qobject_cast<WebDocumentView *>(view->preview());
        return page ? plainText(page->webView()) : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(rendered().contains(u"Title"_s), loadTimeout);
    view->showSide(true);
    TextEditorView *editor = view->textEditor();
    QVERIFY(editor);
    // The file's text has to be in the editor before the cursor moves; otherwise there would be no
    // end of the text to go to.
    QTRY_VERIFY_WITH_TIMEOUT(editor->isLoaded(), loadTimeout);
    // The file ends in a newline, so the cursor lands on an empty second line and the typed words
    // become a paragraph below the heading.
    editor->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor->textView(), u"Added line"_s);
    view->showSide(false);
    QVERIFY(view->hasUnsavedChanges());
    // Waits for the heading before looking for the typed words. An empty page would also lack them
    // and would let the next check pass for the wrong reason.
    QTRY_VERIFY_WITH_TIMEOUT(rendered().contains(u"Title"_s), loadTimeout);
    QVERIFY(!rendered().contains(u"Added line"_s));
    // The rendered side says it is the saved file, not the edits.
    QVERIFY(view->savedFileNote()->isVisible());
    const auto saved = Test::saveAndWait(*view);
    QVERIFY(saved && saved->has_value());
    // The test does not switch sides after saving, so the new text can appear only if the save
    // itself refreshes the rendered side.
    QTRY_VERIFY_WITH_TIMEOUT(rendered().contains(u"Added line"_s), loadTimeout);
    QVERIFY(!view->savedFileNote()->isVisible());
}

// The window's zoom acts on the side that is shown, and the rendered side keeps its zoom
// when it is made again.
void WebDocumentViewTest::zoomActsOnTheShownSide()
{
    QVERIFY(writeFile(m_docs + u"/zoom.md"_s, "# Title\n"));
    const auto item = readFileItem(QUrl::fromLocalFile(m_docs + u"/zoom.md"_s));
    QVERIFY(item);
    std::unique_ptr<QWidget> holder(makeViewer(*item, ViewerKind::markdown, {}));
    auto *view = qobject_cast<SourceEditingView *>(holder.get());
    QVERIFY(view);
    view->show();
    auto *zoomable = dynamic_cast<ZoomableViewer *>(view);
    QVERIFY(zoomable);
    // Looks the page up again on each call, since switching sides may make a new one. With no page
    // it gives 0.0, which matches none of the zooms expected below.
    const auto pageZoom = [view] {
        auto *page = qobject_cast<WebDocumentView *>(view->preview());
        return page && page->webView() ? page->webView()->page()->zoomFactor() : 0.0;
    };
    zoomable->zoomIn();
    // One step in takes the page from 1.0 to 1.25.
    QCOMPARE(pageZoom(), 1.25);
    view->showSide(true);
    TextEditorView *editor = view->textEditor();
    QVERIFY(editor);
    const int fontSize = editor->textView()->font().pointSize();
    zoomable->zoomIn();
    // On the source side a step is one point of font size. The page's zoom must not move with it,
    // which the check after switching back confirms: 1.25 and not a second step.
    QCOMPARE(editor->textView()->font().pointSize(), fontSize + 1);
    view->showSide(false);
    QCOMPARE(pageZoom(), 1.25);
    zoomable->zoomToActualSize();
    QCOMPARE(pageZoom(), 1.0);
}

void WebDocumentViewTest::latin1MarkdownShowsItsAccents()
{
    // The bytes E9, E8 and FB are é, è and û in Latin-1 and do not form valid UTF-8 here, so the
    // view has to fall back from it. The literal is split before the last "e" because that letter
    // is a hex digit and would be taken into the escape \xE9.
    QVERIFY(writeFile(m_docs + u"/latin.md"_s, "Caf\xE9 cr\xE8me br\xFBl\xE9"
                                               "e\n"));
    auto view = show(m_docs + u"/latin.md"_s, WebDocumentView::Content::markdown);
    QVERIFY(waitLoaded(*view));
    QCOMPARE(plainText(view->webView()).trimmed(), u"Caf\u00E9 cr\u00E8me br\u00FBl\u00E9e"_s);
}

void WebDocumentViewTest::markdownFollowsThePalette()
{
    QVERIFY(writeFile(m_docs + u"/page.md"_s, "# Heading\n\n[link](https://example.org/)\n"));
    auto view = show(m_docs + u"/page.md"_s, WebDocumentView::Content::markdown);
    QVERIFY(waitLoaded(*view));
    // Background, text and link colour in one string, in the order Base, Text, Link of the palette
    // set below. Computed colours come back in the form "rgb(30, 30, 30)", whatever notation the
    // style used.
    const QString colours = u"[getComputedStyle(document.documentElement).backgroundColor,"
                            " getComputedStyle(document.body).color,"
                            " getComputedStyle(document.querySelector('a')).color].join(' ')"_s;
    QPalette dark = view->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Link, QColor(90, 176, 255));
    // Changing the palette loads the page again, so the spy has to exist before setPalette().
    // Without the wait the script could still be answered by the page in the old colours.
    QSignalSpy loaded(view.get(), &WebDocumentView::pageLoaded);
    view->setPalette(dark);
    QVERIFY(loaded.wait(loadTimeout));
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view->webView(), colours).toString(),
                              u"rgb(30, 30, 30) rgb(230, 230, 230) rgb(90, 176, 255)"_s,
                              loadTimeout);
    // Scrollbars and form controls follow too.
    QCOMPARE(
        evaluate(view->webView(), u"document.querySelector('meta[name=color-scheme]').content"_s),
        QVariant(u"dark"_s));
}

void WebDocumentViewTest::linksAreHandedOut_data()
{
    QTest::addColumn<QByteArray>("href");
    // The word FILE stands for the document folder's URL, which is not known until init() has made
    // the folder; the test puts it in.
    QTest::addColumn<QString>("call"); // empty: nothing at all
    QTest::newRow("web") << QByteArray("https://example.org/a") << u"open https://example.org/a"_s;
    QTest::newRow("mail") << QByteArray("mailto:a@example.org") << u"open mailto:a@example.org"_s;
    QTest::newRow("document") << QByteArray("notes.txt") << u"open FILE/notes.txt"_s;
    // An executable file is shown in its folder and not opened, since opening it could run it.
    QTest::newRow("program") << QByteArray("tool.sh") << u"reveal FILE/tool.sh"_s;
    QTest::newRow("new window") << QByteArray("https://example.org/b\" target=\"_blank")
                                << u"open https://example.org/b"_s;
    QTest::newRow("script") << QByteArray("javascript:document.title='x'") << QString();
    QTest::newRow("inline data") << QByteArray("data:text/html,x") << QString();
}

void WebDocumentViewTest::linksAreHandedOut()
{
    QFETCH(QByteArray, href);
    QFETCH(QString, call);
    QVERIFY(writeFile(m_docs + u"/notes.txt"_s, "notes"));
    QVERIFY(writeFile(m_docs + u"/tool.sh"_s, "#!/bin/sh\n"));
    // The execute bit is set explicitly, so that this file differs from notes.txt in its
    // permissions as well as its name.
    QVERIFY(QFile::setPermissions(m_docs + u"/tool.sh"_s, QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(writeFile(m_docs + u"/page.html"_s,
                      "<!doctype html><title>page</title><a id=x href=\"" + href + "\">link</a>"));
    auto opener = std::make_shared<RecordingOpener>();
    auto view = show(m_docs + u"/page.html"_s, WebDocumentView::Content::html, opener);
    QVERIFY(waitLoaded(*view));
    // Remembered before the link is followed, to show at the end that the view has not gone
    // anywhere.
    const QUrl shown = view->webView()->url();

    // The keyboard reaches the link as a person would: the first Tab focuses it.
    view->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(view.get()));
    QWidget *target = view->webView()->focusProxy();
    QVERIFY(target);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Tab);
    // Keys are handled asynchronously by the engine, so the page is asked whether the link has the
    // focus before Return is sent. Sent too early, Return would act on nothing and the rows that
    // expect no call would pass without testing the link.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view->webView(), u"document.activeElement.id"_s).toString(),
                              u"x"_s, loadTimeout);
    QTest::keyClick(target, Qt::Key_Return);

    const QString folder = QUrl::fromLocalFile(m_docs).toString();
    if (call.isEmpty()) {
        // That nothing happens can only be watched for a while; one second gives a wrongly handed
        // out link time to appear.
        Test::watchNothingHappens(1000);
        QCOMPARE(opener->calls, QStringList());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(
            opener->calls, QStringList{QString(call).replace(u"FILE"_s, folder)}, loadTimeout);
    }
    QCOMPARE(view->webView()->url(), shown);
    // The title shows that the "javascript:" row did not run: it would have become "x".
    QCOMPARE(view->webView()->title(), u"page"_s);
}

// A downloaded page loaded fully must not read the files beside it (a key in ".ssh", the
// user's other documents) and send them anywhere: its requests for them fail, and so
// does reading a page of the folder it frames itself.
void WebDocumentViewTest::fullPageReadsNoFiles()
{
    HttpFixture server(answer);
    QVERIFY(server.isListening());
    QVERIFY(writeFile(m_docs + u"/notes.txt"_s, "private notes"));
    QVERIFY(writeFile(m_docs + u"/.ssh/id_ed25519"_s, "PRIVATE KEY"));
    QVERIFY(writeFile(m_docs + u"/sibling.html"_s, "<p>sibling</p>"));
    // A script function that sends a key and a value to the server as an image request, which a
    // page may make to another origin without permission. The value is percent-encoded so that it
    // stays one word in the request line, as paths() needs.
    const QByteArray report =
        "(k, v) => new Image().src = 'http://127.0.0.1:" + QByteArray::number(server.port())
        + "/' + k + '=' + encodeURIComponent(v)";
    // Each attempt reports in either case, "read ..." with the content or "failed", so a refusal
    // is seen as an answer and not as silence. For the framed page, a contentDocument that is null
    // or throws on access ends in the catch block and counts as failed.
    QVERIFY(
        writeFile(m_docs + u"/page.html"_s,
                  "<!doctype html><body><script>const report = " + report
                      + ";\n"
                        "function read(url, key) {\n"
                        "  const x = new XMLHttpRequest();\n"
                        "  x.onload = () => report(key, 'read ' + x.responseText);\n"
                        "  x.onerror = () => report(key, 'failed');\n"
                        "  x.open('GET', url); x.send();\n"
                        "}\n"
                        "read('notes.txt', 'sibling');\n"
                        "read('.ssh/id_ed25519', 'hidden');\n"
                        "const f = document.createElement('iframe');\n"
                        "f.onload = () => {\n"
                        "  let text; try { text = 'read ' + f.contentDocument.body.textContent }\n"
                        "  catch (e) { text = 'failed' }\n"
                        "  report('frame', text);\n"
                        "};\n"
                        "f.src = 'sibling.html'; document.body.append(f);\n"
                        "</script>"));
    auto view = show(m_docs + u"/page.html"_s, WebDocumentView::Content::html);
    QVERIFY(waitLoaded(*view));
    view->loadFully();
    // The scripts run in the full load, so one report per attempt is expected; leaked text would
    // appear in place of "failed" and show in the test's output.
    QTRY_COMPARE_WITH_TIMEOUT(
        paths(server.requests()),
        (QStringList{u"/frame=failed"_s, u"/hidden=failed"_s, u"/sibling=failed"_s}), loadTimeout);
}

// What the page's own HTML names still renders, but its scripts learn nothing from it:
// no pixels of an image (the canvas stays tainted), no globals of a script it did not
// name, and no telling a file it did not name from a missing one.
void WebDocumentViewTest::fullPageReadsNoPixelsOrNames()
{
    HttpFixture server(answer);
    QVERIFY(server.isListening());
    // This script is named by a tag in the page, while other.js and passport.png exist but are
    // mentioned only inside script code. That difference is what the test is about.
    QVERIFY(writeFile(m_docs + u"/named.js"_s, "var namedGlobal = 'named';"));
    QVERIFY(writeFile(m_docs + u"/other.js"_s, "var otherGlobal = 'secret';"));
    QVERIFY(writeFile(m_docs + u"/sub/passport.png"_s, solidPng(40, 0x123456)));
    const QByteArray report =
        "(k, v) => new Image().src = 'http://127.0.0.1:" + QByteArray::number(server.port())
        + "/' + k + '=' + encodeURIComponent(v)";
    // The canvas is read in two ways, getImageData and toDataURL, since either would give the
    // picture away. The image and script probes are set up after the load event, so the picture
    // named in the HTML is already there to be drawn.
    QVERIFY(writeFile(
        m_docs + u"/page.html"_s,
        "<!doctype html><body><img id=in src=\"sub/in.png\"><script src=\"named.js\"></script>"
        "<script>const report = "
            + report
            + ";\n"
              "function pixels(img, key) {\n"
              "  const c = document.createElement('canvas'); c.width = c.height = 4;\n"
              "  const g = c.getContext('2d'); g.drawImage(img, 0, 0);\n"
              "  let data; try { data = 'read ' + g.getImageData(0, 0, 1, 1).data.join(',') }\n"
              "  catch (e) { data = 'tainted' }\n"
              "  let url; try { url = c.toDataURL().length > 100 ? 'read' : 'empty' }\n"
              "  catch (e) { url = 'tainted' }\n"
              "  report(key, data + ' ' + url);\n"
              "}\n"
              "function probe(src, key) {\n"
              "  const i = new Image();\n"
              "  i.onload = () => pixels(i, key);\n"
              "  i.onerror = () => report(key, 'error');\n"
              "  i.src = src;\n"
              "}\n"
              "addEventListener('load', () => {\n"
              "  report('named', typeof namedGlobal === 'undefined' ? 'none' : namedGlobal);\n"
              "  pixels(document.getElementById('in'), 'shown');\n"
              "  probe('sub/passport.png', 'unnamed');\n"
              "  probe('sub/missing.png', 'missing');\n"
              "  const s = document.createElement('script');\n"
              "  s.onload = () => report('script', typeof otherGlobal === 'undefined' ? 'none' "
              ": otherGlobal);\n"
              "  s.onerror = () => report('script', 'error');\n"
              "  s.src = 'other.js'; document.body.append(s);\n"
              "});\n"
              "</script>"));
    auto view = show(m_docs + u"/page.html"_s, WebDocumentView::Content::html);
    QVERIFY(waitLoaded(*view));
    view->loadFully();
    // "named" proves that the named script did run, and "tainted%20tainted" that both ways of
    // reading the canvas threw. The existing but unnamed picture and the missing one give the same
    // "error", so a script cannot tell them apart.
    QTRY_COMPARE_WITH_TIMEOUT(paths(server.requests()),
                              (QStringList{u"/missing=error"_s, u"/named=named"_s,
                                           u"/script=error"_s, u"/shown=tainted%20tainted"_s,
                                           u"/unnamed=error"_s}),
                              loadTimeout);
}

// Run as root, the engine has no sandbox of its own: a page is then never loaded fully.
void WebDocumentViewTest::fullLoadRefusedWithoutSandbox()
{
    QVERIFY(writeFile(m_docs + u"/page.html"_s, "<p>x</p>"));
    // The setting belongs to the class and not to one view, so it is changed before this view is
    // made, and turned back on below because the other tests rely on it.
    WebDocumentView::setLoadsFullyWithoutSandbox(false);
    auto view = show(m_docs + u"/page.html"_s, WebDocumentView::Content::html);
    QVERIFY(waitLoaded(*view));
    // The expected outcome depends on the machine: with a sandbox the button is enabled and the
    // full load goes through, without one both are refused. Either way, asking through code must
    // give the same answer as the button.
    const bool sandboxed = WebDocumentView::engineIsSandboxed();
    auto *loadFully = view->findChild<QPushButton *>(u"loadFully"_s);
    QVERIFY(loadFully);
    QCOMPARE(loadFully->isEnabled(), sandboxed);
    view->loadFully();
    WebDocumentView::setLoadsFullyWithoutSandbox(true);
    QCOMPARE(view->isFull(), sandboxed);
    if (!sandboxed) {
        const auto labels = view->bar()->findChildren<QLabel *>();
        // The bar has to give the reason, which mentions root, and the label must be plain text so
        // that its content is not interpreted as markup.
        QVERIFY(std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
            return label->text().contains(u"root"_s) && label->textFormat() == Qt::PlainText;
        }));
    }
}

void WebDocumentViewTest::scriptNavigationStaysInTheView_data()
{
    QTest::addColumn<QByteArray>("script"); // ORIGIN: the test server
    QTest::newRow("location") << QByteArray("location = 'ORIGIN/moved'");
    // The click is made by script on a link the script has just added, so no input from a person
    // stands behind it.
    QTest::newRow("click in script")
        << QByteArray("const a = document.createElement('a'); a.href = 'ORIGIN/moved';"
                      " document.body.append(a); a.click()");
}

// The engine reports a script's navigation as a clicked link; without a person's click
// it is no link to hand to another application, and the frame goes there itself.
void WebDocumentViewTest::scriptNavigationStaysInTheView()
{
    QFETCH(QByteArray, script);
    HttpFixture server(answer);
    QVERIFY(server.isListening());
    // The server's port is known only at run time, so the placeholder in the data row is filled in
    // here, on the test's own copy of the row.
    script.replace("ORIGIN", "http://127.0.0.1:" + QByteArray::number(server.port()));
    // The timer runs the navigation on its own, after the script that set it has finished.
    QVERIFY(writeFile(m_docs + u"/page.html"_s, "<!doctype html><body><script>setTimeout(() => { "
                                                    + script + " }, 0)</script>"));
    auto opener = std::make_shared<RecordingOpener>();
    auto view = show(m_docs + u"/page.html"_s, WebDocumentView::Content::html, opener);
    QVERIFY(waitLoaded(*view));
    view->loadFully();
    // Waits for the request first. Once "/moved" has arrived the navigation has been decided, so
    // an empty call list afterwards means it was not handed out.
    QTRY_COMPARE_WITH_TIMEOUT(paths(server.requests()), QStringList{u"/moved"_s}, loadTimeout);
    QCOMPARE(opener->calls, QStringList());
    // The outer page keeps its address; only the frame inside it has moved on.
    QCOMPARE(view->webView()->url(), DocumentSchemeHandler::frameUrl());
}

// A person's click on a link of the fully loaded page, inside its frame, is handed out
// once; the page stays.
void WebDocumentViewTest::clickInTheFullPageIsHandedOut_data()
{
    QTest::addColumn<QByteArray>("href");
    QTest::addColumn<QString>("call"); // DOCS: the document's folder as a file URL
    QTest::newRow("web") << QByteArray("https://example.org/c") << u"open https://example.org/c"_s;
    // The page's own files come from the loopback server; a link to one is still the file.
    QTest::newRow("file of the folder") << QByteArray("notes.txt") << u"open DOCS/notes.txt"_s;
}

void WebDocumentViewTest::clickInTheFullPageIsHandedOut()
{
    QFETCH(QByteArray, href);
    QFETCH(QString, call);
    call.replace(u"DOCS"_s, QUrl::fromLocalFile(m_docs).toString());
    QVERIFY(writeFile(m_docs + u"/notes.txt"_s, "notes"));
    HttpFixture server(answer);
    QVERIFY(server.isListening());
    auto opener = std::make_shared<RecordingOpener>();
    std::unique_ptr<WebDocumentView> view;
    // The link is a block of full height, so the centre of the widget is sure to lie on it
    // whatever the font or window size.
    QWidget *target = showFullyLoaded(
        "<a href=\"" + href + "\" style=\"display:block;height:100%\">go</a>", server, opener,
        view);
    QVERIFY(target);
    // The pointer enters the view, so the engine reports the link under it.
    QSignalSpy hovered(view->webView()->page(), &QWebEnginePage::linkHovered);
    QTest::mouseMove(target, QPoint(3, 3));
    QTest::mouseMove(target, target->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(!hovered.isEmpty(), loadTimeout);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    // Exactly one entry is expected: the same click must not be handed out a second time by
    // another route.
    QTRY_COMPARE_WITH_TIMEOUT(opener->calls, QStringList{call}, loadTimeout);
    QCOMPARE(view->webView()->url(), DocumentSchemeHandler::frameUrl());
}

// A fully loaded page's script that navigates on any click is not the link the person
// clicked: nothing is handed to another application, and the frame goes there itself.
void WebDocumentViewTest::clickBesideALinkStaysInTheView()
{
    HttpFixture server(answer);
    QVERIFY(server.isListening());
    const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(server.port());
    auto opener = std::make_shared<RecordingOpener>();
    std::unique_ptr<WebDocumentView> view;
    // The link takes the first line and the block below it 90% of the height. In a view 600 pixels
    // high the centre is at 300, well inside the block and away from the link.
    QWidget *target = showFullyLoaded("<a href=\"https://example.org/c\">go</a>"
                                      "<div style=\"height:90%\"></div>"
                                      "<script>addEventListener('click', () => location = '"
                                          + origin + "/moved')</script>",
                                      server, opener, view);
    QVERIFY(target);
    // Over the link first, so the engine has one to report, then off it for the click.
    QSignalSpy hovered(view->webView()->page(), &QWebEnginePage::linkHovered);
    QTest::mouseMove(target, QPoint(5, 5));
    // The first signal names the link, the second reports that the pointer has left it. Waiting
    // for both makes sure that the engine no longer has a link under the pointer when the click
    // comes.
    QVERIFY(hovered.wait(loadTimeout));
    QTest::mouseMove(target, target->rect().center());
    QVERIFY(hovered.wait(loadTimeout));
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    // "/ready" comes from showFullyLoaded() and "/moved" from the click handler, which shows that
    // the click did reach the page.
    QTRY_COMPARE_WITH_TIMEOUT(paths(server.requests()),
                              (QStringList{u"/moved"_s, u"/ready"_s}), loadTimeout);
    QCOMPARE(opener->calls, QStringList());
}

void WebDocumentViewTest::openInBrowserHandsOverTheFile()
{
    QVERIFY(writeFile(m_docs + u"/page.html"_s, "<p>x</p>"));
    auto opener = std::make_shared<RecordingOpener>();
    auto view = show(m_docs + u"/page.html"_s, WebDocumentView::Content::html, opener);
    auto *button = view->findChild<QPushButton *>(u"openInBrowser"_s);
    QVERIFY(button);
    // Pressed without waiting for the page: handing over the file must not depend on the load, and
    // the call is expected by the time click() returns.
    button->click();
    QCOMPARE(opener->calls,
             QStringList{u"browser "_s + QUrl::fromLocalFile(m_docs + u"/page.html"_s).toString()});
}

void WebDocumentViewTest::stopClearsThePage()
{
    QVERIFY(writeFile(m_docs + u"/page.md"_s, "# Heading\n"));
    auto view = show(m_docs + u"/page.md"_s, WebDocumentView::Content::markdown);
    QVERIFY(waitLoaded(*view));
    // Stopping replaces the page by an empty one, which is a load of its own and reports
    // pageLoaded; the spy must be there before it starts.
    QSignalSpy loaded(view.get(), &WebDocumentView::pageLoaded);
    view->stopViewer();
    QVERIFY(loaded.wait(loadTimeout));
    // A "data" address means that the view has left the document, and the empty text that nothing
    // of it is still on display.
    QCOMPARE(view->webView()->url().scheme(), u"data"_s);
    QCOMPARE(plainText(view->webView()), QString());
}

void WebDocumentViewTest::barFitsANarrowColumn_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("viewer window") << 800;
    QTest::newRow("preview column") << 260;
}

void WebDocumentViewTest::barFitsANarrowColumn()
{
    // Its note and both buttons are shown whole, side by side or wrapped, never cut.
    QFETCH(int, width);
    QVERIFY(writeFile(m_docs + u"/page.html"_s, "<p>x</p>"));
    auto view = show(m_docs + u"/page.html"_s, WebDocumentView::Content::html);
    // Replaces the 800 by 600 set by show(), so that the bar is laid out in the width of the data
    // row.
    view->resize(width, 500);
    QWidget *bar = view->bar();
    auto *note = bar->findChild<QLabel *>();
    QVERIFY(note);
    QList<QWidget *> parts{bar->findChild<QPushButton *>(u"loadFully"_s),
                           bar->findChild<QPushButton *>(u"openInBrowser"_s)};
    // The layout follows a resize only when events are handled, so the bar's width is waited for
    // and the remaining events are run before anything is measured.
    QTRY_COMPARE(bar->width(), width);
    QCoreApplication::processEvents();
    // Checked for null and for full width before the note joins the list. The note is left out of
    // this check because it may wrap and so be narrower than its size hint.
    for (QWidget *button : std::as_const(parts)) {
        QVERIFY(button);
        QVERIFY2(button->width() >= button->sizeHint().width(),
                 qPrintable(button->objectName() + u" cut"_s));
    }
    parts.append(note);
    // Compares each pair once; the three parts give 0-1, 0-2 and 1-2. Geometry is relative to the
    // parent widget, so these checks hold only while the parts are direct children of the bar.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QVERIFY(bar->rect().contains(parts[i]->geometry()));
        for (qsizetype j = i + 1; j < parts.size(); ++j)
            QVERIFY(!parts[i]->geometry().intersects(parts[j]->geometry()));
    }
    // The note's text fits the room it has, on one line or wrapped.
    QVERIFY(note->width() >= note->sizeHint().width()
            || (note->wordWrap() && note->height() >= note->heightForWidth(note->width())));
}

// The quoted switches are for the web engine: it refuses to start as root with its sandbox on, and
// no graphics hardware is needed. The moc file is included below because a Q_OBJECT class declared
// in a source file needs its generated code in the same unit.
VOREL_WEB_TEST_MAIN(WebDocumentViewTest, "--no-sandbox --disable-gpu")

#include "WebDocumentViewTest.moc"
