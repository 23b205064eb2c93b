#pragma once

#include "viewerui/WebViewers.h"

#include <QObject>

namespace Vorel {

// The plugin's root object. Made on the main thread when the first web viewer opens,
// before any page exists: the engine learns our URL schemes here.
class WebViewersPlugin final : public QObject, public WebViewers
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VorelWebViewers_iid)
    Q_INTERFACES(Vorel::WebViewers)
public:
    WebViewersPlugin();

    QWidget *makeDocumentView(const QUrl &fileUrl,
                              Content content,
                              std::function<void(const QUrl &fileUrl)> reveal,
                              QWidget *parent) override;
    QWidget *makeModelView(const QUrl &fileUrl, QWidget *parent) override;
};

} // namespace Vorel
