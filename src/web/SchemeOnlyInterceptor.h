#pragma once

#include <QByteArray>
#include <QWebEngineUrlRequestInterceptor>

namespace Vorel {

// Lets a page's requests reach its own URL scheme and nothing else: no http or https, no
// file, no other scheme. blob: and data: stay allowed; they only name bytes the page already
// holds (a model's embedded textures and buffers arrive that way).
class SchemeOnlyInterceptor final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
public:
    explicit SchemeOnlyInterceptor(const QByteArray &scheme, QObject *parent = nullptr);

    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    QString m_scheme;
};

} // namespace Vorel
