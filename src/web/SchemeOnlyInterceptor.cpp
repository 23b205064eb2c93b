/*
 * Blocks a request by comparing its URL scheme with the one fixed at construction; a permitted
 * request is left untouched.
 */
#include "web/SchemeOnlyInterceptor.h"

#include <QWebEngineUrlRequestInfo>

namespace Vorel {

SchemeOnlyInterceptor::SchemeOnlyInterceptor(const QByteArray &scheme, QObject *parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_scheme(QString::fromLatin1(scheme))
{
}

void SchemeOnlyInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QString scheme = info.requestUrl().scheme();
    // QUrl reports schemes in lower case and this comparison is case-sensitive, so an m_scheme of
    // "Viewer" would block "viewer:" requests.
    if (scheme != m_scheme && scheme != QLatin1String("blob") && scheme != QLatin1String("data"))
        info.block(true);
}

} // namespace Vorel
