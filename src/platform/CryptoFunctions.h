#pragma once

#include "platform/LibraryFunctions.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace Vorel {

// The digest functions are opened on the first fingerprint or signed request rather than
// linked: the library's relocations alone cost every start more than a megabyte.
#define VOREL_CRYPTO_FUNCTIONS(X)                                                                  \
    X(EVP_Digest)                                                                                  \
    X(EVP_DigestFinal_ex)                                                                          \
    X(EVP_DigestInit_ex)                                                                           \
    X(EVP_DigestUpdate)                                                                            \
    X(EVP_MD_CTX_free)                                                                             \
    X(EVP_MD_CTX_new)                                                                              \
    X(EVP_sha256)                                                                                  \
    X(HMAC)

VOREL_FUNCTION_TABLE(CryptoFunctions, VOREL_CRYPTO_FUNCTIONS)

// Resolved once and kept for the process; null when the library is not installed.
const CryptoFunctions *cryptoFunctions();

} // namespace Vorel
