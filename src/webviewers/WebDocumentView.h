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
// after a person's click or key; a script's navigation stays in the view.
class WebDocumentView final : public QWidget, public StoppableViewer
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

    // Scripts on and online content allowed, in a new web view; no way back.
    void loadFully();
    void openInBrowser();
    void stopViewer() override;

    bool isFull() const { return m_isFull; }
    QWidget *bar() const { return m_bar; }
    QWebEngineView *webView() const { return m_webView; }

    // The opener the desktop's applications answer for, with `reveal` showing a program
    // or folder in a browser window.
    static std::shared_ptr<DocumentLinkOpener>
    systemOpener(std::function<void(const QUrl &fileUrl)> reveal);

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
    // A mouse release or Return that reached the web view and led to no link yet.
    bool m_hasFreshInput = false;
    QElapsedTimer m_inputClock;
};

} // namespace Vorel
