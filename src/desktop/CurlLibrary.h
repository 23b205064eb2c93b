#pragma once

#include "platform/LibraryFunctions.h"

// Calls go through the table below, never through the header's checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <memory>

namespace Vorel {

// The transfer library is opened on its first request rather than linked: it maps its
// TLS, LDAP, SSH and name libraries into every start.
#define VOREL_CURL_FUNCTIONS(X)                                                                    \
    X(curl_easy_cleanup)                                                                           \
    X(curl_easy_getinfo)                                                                           \
    X(curl_easy_init)                                                                              \
    X(curl_easy_perform)                                                                           \
    X(curl_easy_setopt)                                                                            \
    X(curl_easy_strerror)                                                                          \
    X(curl_global_init)                                                                            \
    X(curl_multi_add_handle)                                                                       \
    X(curl_multi_cleanup)                                                                          \
    X(curl_multi_info_read)                                                                        \
    X(curl_multi_init)                                                                             \
    X(curl_multi_perform)                                                                          \
    X(curl_multi_poll)                                                                             \
    X(curl_multi_remove_handle)                                                                    \
    X(curl_multi_strerror)                                                                         \
    X(curl_slist_append)                                                                           \
    X(curl_slist_free_all)

VOREL_FUNCTION_TABLE(CurlLibrary, VOREL_CURL_FUNCTIONS)

// Resolved once and kept for the process, with the library's global set-up done (which
// is not thread-safe, hence once); none when the library is not installed.
// The version of "libcurl.so.<version>" the functions are looked up in.
constexpr int CurlLibraryVersion = 4;

const CurlLibrary *loadCurlLibrary();

// Only where a transfer exists, so after a load that succeeded.
inline const CurlLibrary &curl() { return *loadCurlLibrary(); }

struct CurlDeleter
{
    void operator()(CURL *handle) const { curl().curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct CurlMultiDeleter
{
    void operator()(CURLM *handle) const { curl().curl_multi_cleanup(handle); }
};
using CurlMultiHandle = std::unique_ptr<CURLM, CurlMultiDeleter>;

} // namespace Vorel
