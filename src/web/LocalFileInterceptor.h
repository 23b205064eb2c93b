#pragma once

#include <QWebEngineUrlRequestInterceptor>

namespace Vorel {

// The gate of a fully loaded document: its scripts may reach the network, but no local
// file except through the document's own scheme, which keeps to the document's folder.
class LocalFileInterceptor final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;
};

} // namespace Vorel
