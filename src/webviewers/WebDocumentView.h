#pragma once

#include "viewerui/ViewerProtocols.h"
#include "web/DocumentLinks.h"
#include "web/DocumentSchemeHandler.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>
#include <functional>
#include <memory>

namespace Vorel {

// An HTML or Markdown document in a web view, safe first: the page is kept offline (no
// http or https request leaves it, whatever it names) and its scripts are off, and its
// files come only from its own folder through the document scheme, never as file URLs.
// An HTML page can be loaded fully (scripts on, online content allowed, still confined
// to its folder for local files) or handed to the web browser; a Markdown page is always
// shown safe. Clicked links never navigate the view: they go to the link opener, but only
// after a person's click or key (loaded fully, only the very link the click landed on); a
// script's navigation stays in the view.
class WebDocumentView final : public QWidget, public StoppableViewer, public ZoomableViewer
{
    Q_OBJECT
public:
    enum class Content
    {
        html,     // the file is the page
        markdown, // the file is rendered into a page first
    };

    // `opener` carries out clicked links and "Open in Browser"; none: the desktop's
    // applications, with programs shown through `reveal` (none: not shown).
    WebDocumentView(const QUrl &url,
                    Content content,
                    std::shared_ptr<DocumentLinkOpener> opener = {},
                    QWidget *parent = nullptr);
    ~WebDocumentView() override;

    // Scripts on and online content allowed, in a new web view; no way back. Refused where
    // the engine runs without its sandbox.
    void loadFully();
    void openInBrowser();
    void stopViewer() override;

    // The page's own zoom, kept when it is loaded fully.
    void zoomIn() override;
    void zoomOut() override;
    void zoomToActualSize() override;
    void zoomToFit() override { zoomToActualSize(); }

    bool isFull() const { return m_isFull; }
    QWidget *bar() const { return m_bar; }
    QWebEngineView *webView() const { return m_webView; }

    // The opener the desktop's applications answer for, with `reveal` showing a program
    // or folder in a browser window.
    static std::shared_ptr<DocumentLinkOpener>
    systemOpener(std::function<void(const QUrl &fileUrl)> reveal);

    // Whether the engine's renderers run in its sandbox: not as root, where the engine
    // refuses it, nor where it was turned off by flag or environment.
    static bool engineIsSandboxed();
    // Lets pages load fully in an engine without its sandbox; for programs that run the
    // engine unsandboxed on purpose and show only pages of their own, such as the tests.
    static void setLoadsFullyWithoutSandbox(bool allowed);

Q_SIGNALS:
    // The current web view finished loading its page.
    void pageLoaded(bool ok);

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadDocument(bool allowScripts);
    void dropWebView();
    void noteInput();
    bool takeLink(const QUrl &url);
    static bool canLoadFully();
    // The page's zoom, kept for the next web view of this document.
    void setZoom(qreal factor);
    void linkActivated(const QUrl &url);

    QUrl m_url;
    Content m_content;
    std::shared_ptr<DocumentLinkOpener> m_opener;
    QWidget *m_bar;
    // Each load has a profile of its own, kept only in memory and gated before its
    // first page exists; the page is deleted before its profile.
    QPointer<QWebEngineProfile> m_profile;
    QPointer<DocumentSchemeHandler> m_handler;
    QPointer<QWebEngineView> m_webView;
    bool m_isFull = false;
    bool m_isStopped = false;
    qreal m_zoomFactor = 1.0;
    // A mouse release or Return that reached the web view and led to no link yet.
    bool m_hasFreshInput = false;
    QElapsedTimer m_inputClock;
    // The link under the pointer as the engine reports it, and the one a person's click
    // landed on: a fully loaded page's scripts navigate too, never to a link clicked.
    QUrl m_hoveredLink;
    QUrl m_clickedLink;
};

} // namespace Vorel
