/*
 * Loads the crypto function table once; a failed load isn't retried either.
 */
#include "platform/CryptoFunctions.h"

namespace Vorel {

const CryptoFunctions *cryptoFunctions()
{
    static const CryptoFunctions *functions =
        loadLibraryFunctions<CryptoFunctions>(QStringLiteral("crypto"), 3);
    return functions;
}

} // namespace Vorel
