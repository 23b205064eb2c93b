#pragma once

#include <QObject>
#include <QUrl>
#include <functional>

class QWidget;

namespace Vorel {

// The viewers that need the web engine, made by the "webviewers" plugin: the program
// maps the engine only when the first of them opens. Both views are the plugin's own
// widgets; the viewer window reaches them through the protocols they implement.
class WebViewers
{
public:
    enum class Content
    {
        html,     // the file is the page
        markdown, // the file is rendered into a page first
    };

    virtual ~WebViewers() = default;
    // An HTML or Markdown document kept offline and confined to its folder. Clicked links
    // go to the desktop's applications; a program a page links to goes to `reveal`
    // instead, to be shown in its folder (none: not shown).
    virtual QWidget *makeDocumentView(const QUrl &fileUrl,
                                      Content content,
                                      std::function<void(const QUrl &fileUrl)> reveal,
                                      QWidget *parent) = 0;
    // A 3D model on the installed 3D page.
    virtual QWidget *makeModelView(const QUrl &fileUrl, QWidget *parent) = 0;
};

} // namespace Vorel

#define VorelWebViewers_iid "app.vorel.Vorel.WebViewers/1"
Q_DECLARE_INTERFACE(Vorel::WebViewers, VorelWebViewers_iid)
