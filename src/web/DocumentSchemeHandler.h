#pragma once

#include "platform/IoExecutor.h"
#include "web/FolderSchemeHandler.h"
#include "web/LoopbackPageServer.h"
#include "web/MarkdownPage.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

namespace Vorel {

// Serves one document and the files of its folder to the document's web view. The
// document's own address answers with the page (an HTML file as it is, a Markdown file
// rendered), so the page's relative links and images resolve against its folder; every
// other address is a file of that folder, confined to it after links are resolved.
class DocumentSchemeHandler final : public FolderSchemeHandler
{
    Q_OBJECT
public:
    enum class Content
    {
        html,
        markdown
    };

    DocumentSchemeHandler(const QUrl &document, Content content, QObject *parent = nullptr);
    // Stops the renders still going: their pages would go nowhere.
    ~DocumentSchemeHandler() override;

    // The scheme's name, registered before the application starts.
    static QByteArray schemeName();
    // Registers the scheme with the web engine; must run before the QApplication is made.
    static void registerScheme();
    // The address a document is shown at: its name, percent-encoded byte for byte.
    static QUrl pageUrl(const QUrl &document);
    // The address of the frame page a fully loaded document is shown in (framed only).
    static QUrl frameUrl();

    // Framed: the frame page is served at frameUrl(), holding the document in a sandboxed
    // frame of an origin of its own, whose scripts can read none of the folder's files. The
    // document and its files then come over the loopback server, so that the engine keeps
    // them opaque to the page's scripts; of the folder, only what the document's markup (and
    // the style sheets it names) names is served, and anything else answers as a missing
    // file does.
    void setFramed(bool framed);
    // The document-scheme address of what `url` names on the loopback server; `url` itself
    // when it is none of its.
    QUrl schemeUrl(const QUrl &url) const;

    // The look of the next Markdown page served.
    void setPageStyle(const MarkdownPageStyle &style) { m_style = style; }
    const MarkdownPageStyle &pageStyle() const { return m_style; }

    void requestStarted(QWebEngineUrlRequestJob *job) override;

protected:
    Route route(const QUrl &url) const override;

private:
    void servePage(QWebEngineUrlRequestJob *job);
    void answerFramed(const QByteArray &relativePath, LoopbackPageServer::Reply reply);
    // The scheme's address of a path below the document's folder.
    static QUrl addressOf(const QByteArray &relativePath);
    void serveFrame(QWebEngineUrlRequestJob *job);

    QUrl m_document;
    QByteArray m_pagePath; // the decoded path of the document's own address
    Content m_content;
    MarkdownPageStyle m_style;
    bool m_isFramed = false;
    // Framed: the root-relative paths the document names, known once it is served.
    QSet<QByteArray> m_namedPaths;
    LoopbackPageServer *m_server = nullptr;
    // The pages being made, stopped with the handler.
    QList<IoExecutor::Request> m_pageRequests;
};

} // namespace Vorel
