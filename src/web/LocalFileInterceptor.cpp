/*
 * Blocks requests by URL scheme alone and leaves all others untouched.
 */
#include "web/LocalFileInterceptor.h"

#include <QWebEngineUrlRequestInfo>

namespace Vorel {

void LocalFileInterceptor::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    const QString scheme = info.requestUrl().scheme();
    // QUrl keeps schemes in lower case, so exact comparison suffices.
    if (scheme == QLatin1String("file") || scheme == QLatin1String("filesystem"))
        info.block(true);
}

} // namespace Vorel
