/*
 * Creates the web-based viewers, handing the plugin interface's calls on to the two view classes.
 * Constructing the plugin registers the URL schemes, so that step comes before either make
 * function can run.
 */
#include "webviewers/WebViewersPlugin.h"

#include "web/SchemeFiles.h"
#include "webviewers/ModelViewerView.h"
#include "webviewers/WebDocumentView.h"

namespace Vorel {

WebViewersPlugin::WebViewersPlugin() { registerViewerSchemes(); }

QWidget *WebViewersPlugin::makeDocumentView(const QUrl &fileUrl,
                                            Content content,
                                            std::function<void(const QUrl &fileUrl)> reveal,
                                            QWidget *parent)
{
    // The interface has its own Content enum, translated here: html stays html, and every other
    // value opens as markdown.
    return new WebDocumentView(fileUrl,
                               content == Content::html ? WebDocumentView::Content::html
                                                        : WebDocumentView::Content::markdown,
                               WebDocumentView::systemOpener(std::move(reveal)), parent);
}

QWidget *WebViewersPlugin::makeModelView(const QUrl &fileUrl, QWidget *parent)
{
    return new ModelViewerView(fileUrl, parent);
}

} // namespace Vorel
