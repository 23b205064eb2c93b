/*
 * Loads the transfer library's function table and sets the library up on the first call.
 */
#include "desktop/CurlLibrary.h"

namespace Vorel {

const CurlLibrary *loadCurlLibrary()
{
    // A failure is kept as null too, so it is not retried.
    static const CurlLibrary *functions = []() -> const CurlLibrary * {
        const CurlLibrary *table =
            loadLibraryFunctions<CurlLibrary>(QStringLiteral("curl"), CurlLibraryVersion);
        if (table && table->curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return nullptr;
        return table;
    }();
    return functions;
}

} // namespace Vorel
