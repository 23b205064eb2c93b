/*
 * Runs HTTP requests through libcurl, either one at a time with the easy interface or several side
 * by side on the calling thread with the multi interface. Both ways build an `Exchange` with
 * `prepare`, let libcurl drive it while the callbacks here fill it, and turn it into an answer or
 * a readable failure with `outcome`. The callbacks share nothing but that `Exchange`: they record
 * why they stopped a transfer in its flags, as libcurl's result code alone doesn't tell. The
 * library has to be loaded before a handle is made, so `prepare` and the group function load it
 * first.
 */
#include "remote/S3Transport.h"

#include "desktop/CurlLibrary.h"
#include "remote/RemoteNames.h"

#include <QScopeGuard>
#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QString libraryMissing()
{
    return u"Couldn\u2019t start the transfer: the transfer library is missing. "_s
           + missingLibraryMessage(u"curl"_s, CurlLibraryVersion);
}

QString couldNotStart() { return u"Couldn\u2019t start the transfer."_s; }

// Bodies pass through in pieces of this size: fewer calls and system calls per byte than
// the library's default, and still little memory for several transfers at once.
constexpr long bodyBufferBytes = 256 * 1024;

// Lets a `unique_ptr` own a header list. It calls through the loaded library, which holds because
// a list is only built after `prepare` has loaded it.
struct HeaderListDeleter
{
    void operator()(curl_slist *list) const { curl().curl_slist_free_all(list); }
};

// One request and everything the library reads while it runs; it stays at one address
// from set-up to the end, as the callbacks are given its address.
struct Exchange
{
    QByteArray body;
    QByteArray etag;
    // Stays -1 when no "Content-Length" arrives, so a stated length of 0 can be told from none.
    qint64 contentLength = -1;
    // This flag and the two after it are set by the callbacks just before they abort, and
    // `outcome` reads them ahead of libcurl's code.
    bool tooLarge = false;
    bool sinkFailed = false;
    bool sourceFailed = false;
    // Borrowed from the caller, so the flag has to outlive the transfer.
    const std::atomic<bool> *cancelled = nullptr;
    S3BodyStreams streams;
    CurlHandle handle;
    // libcurl doesn't copy the list it is given, so it is kept here for as long as the handle may
    // send it.
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    QString server; // as the "host" header names it
};

// Also works in the middle of a transfer: once body bytes arrive the status line has been read,
// which lets `receive` pick where they go. It gives 0 if no answer came.
long responseCode(const Exchange &exchange)
{
    long status = 0;
    curl().curl_easy_getinfo(exchange.handle.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Takes each piece of an answer's body. With `writeBody` set and a status from 200 to 299 the
// piece goes to the sink; otherwise it is gathered in memory, so a 404 during a download leaves
// its error text in `body` and not in the file. Returning a count other than `bytes` makes libcurl
// end the transfer.
size_t receive(char *data, size_t size, size_t count, void *context)
{
    auto *exchange = static_cast<Exchange *>(context);
    const size_t bytes = size * count;
    if (exchange->streams.writeBody) {
        const long status = responseCode(*exchange);
        if (status >= 200 && status <= 299) {
            if (!exchange->streams.writeBody(data, qint64(bytes))) {
                exchange->sinkFailed = true;
                return 0;
            }
            return bytes;
        }
    }
    // Checked before appending, so the limit is never passed: with 268435400 bytes held and a
    // limit of 268435456, a piece of 100 is refused whole.
    if (exchange->body.size() + qint64(bytes) > s3MaxAnswerBytes) {
        exchange->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    exchange->body.append(data, qsizetype(bytes));
    return bytes;
}

// The two header fields the requests need; the rest are not kept.
size_t receiveHeader(char *data, size_t size, size_t count, void *context)
{
    auto *exchange = static_cast<Exchange *>(context);
    const size_t bytes = size * count;
    // libcurl's header data has no terminating zero, so the length is passed along. At most 8192
    // bytes of a line are copied, and trimming drops the line ending.
    const QByteArray line = QByteArray(data, qsizetype(std::min<size_t>(bytes, 8192))).trimmed();
    const qsizetype colon = line.indexOf(':');
    // Status lines such as "HTTP/1.1 200 OK" and the blank line that ends the headers have no
    // colon and are passed over.
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "etag")
            exchange->etag = line.mid(colon + 1).trimmed();
        else if (name == "content-length")
            exchange->contentLength = line.mid(colon + 1).trimmed().toLongLong();
    }
    // The full count, even when less was copied: a smaller number would make libcurl fail the
    // transfer.
    return bytes;
}

// Hands libcurl the next piece of the body to send. 0 means the body has ended, which is also the
// answer for a "PUT" without `readBody`; a negative count from the source aborts the transfer.
size_t sendBody(char *data, size_t size, size_t count, void *context)
{
    auto *exchange = static_cast<Exchange *>(context);
    if (!exchange->streams.readBody)
        return 0;
    const qint64 got = exchange->streams.readBody(data, qint64(size * count));
    if (got < 0) {
        exchange->sourceFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return size_t(got);
}

// libcurl calls this regularly, also while no data moves. A nonzero result ends the transfer with
// `CURLE_ABORTED_BY_CALLBACK`, which `outcome` reports as cancelled.
int progress(void *context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Exchange *>(context)->cancelled->load() ? 1 : 0;
}

// Builds an exchange that is ready to run but sends nothing itself. The handle keeps raw pointers
// into the exchange, which is why it is made on the heap: moving the `unique_ptr` leaves its
// address unchanged.
tl::expected<std::unique_ptr<Exchange>, QString>
prepare(const S3HttpRequest &request, const std::atomic<bool> &cancelled, S3BodyStreams streams)
{
    if (!loadCurlLibrary())
        return tl::unexpected(libraryMissing());
    if (cancelled.load())
        return tl::unexpected(u"The request was cancelled."_s);

    const CurlLibrary &library = curl();
    auto exchange = std::make_unique<Exchange>();
    exchange->handle.reset(library.curl_easy_init());
    if (!exchange->handle)
        return tl::unexpected(couldNotStart());
    CURL *handle = exchange->handle.get();
    exchange->cancelled = &cancelled;
    exchange->server = QString::fromUtf8(request.url.hostHeader);
    exchange->streams = std::move(streams);
    // Refers to the moved-in streams; the `streams` parameter must not be read after the move.
    const S3BodyStreams &bodies = exchange->streams;

    curl_slist *rawList = nullptr;
    for (const auto &[name, value] : request.headers) {
        // The "host" header is given as signed, so what is sent is what was signed.
        rawList = library.curl_slist_append(rawList, QByteArray(name + ": " + value).constData());
    }
    // No "Expect: 100-continue" round trip and no "Accept" the signature does not cover.
    rawList = library.curl_slist_append(rawList, "Expect:");
    // A name with a colon and no value tells libcurl to leave out the header it would otherwise
    // add.
    rawList = library.curl_slist_append(rawList, "Accept:");
    exchange->headers.reset(rawList);

    library.curl_easy_setopt(handle, CURLOPT_URL, request.url.url().constData());
    // Keys such as "a/../x" must reach the server as signed, not as another object.
    library.curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    // Limits the handle to these two, as libcurl can speak other protocols as well.
    library.curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // A 3xx status comes back to the caller as an ordinary answer.
    library.curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which doesn't work with several threads.
    library.curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Each method needs its own libcurl mode, not just its name. "HEAD" must use `CURLOPT_NOBODY`,
    // or libcurl would wait for a body that never comes.
    if (request.method == "GET") {
        library.curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        library.curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method == "PUT" || bodies.readBody) {
        // An upload states its length, so servers that refuse a PUT without one
        // (and without chunked encoding) take it; the body is read as it is sent.
        library.curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        // Without a known size libcurl would fall back to chunked encoding over HTTP/1.1. A "PUT"
        // with no source states 0.
        library.curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE,
                                 curl_off_t(bodies.readBody ? bodies.bodySize : 0));
        library.curl_easy_setopt(handle, CURLOPT_READFUNCTION, sendBody);
        library.curl_easy_setopt(handle, CURLOPT_READDATA, exchange.get());
        library.curl_easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, bodyBufferBytes);
        // Upload mode sends "PUT" by itself. A "POST" with `readBody` keeps that way of sending
        // and only has the method word replaced.
        if (request.method != "PUT")
            library.curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.constData());
    } else
        library.curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.constData());
    if (bodies.writeBody)
        library.curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, bodyBufferBytes);
    library.curl_easy_setopt(handle, CURLOPT_HTTPHEADER, exchange->headers.get());
    // Null means no "Accept-Encoding" header and no unpacking, so body bytes arrive as the server
    // sent them and fit its "Content-Length".
    library.curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, nullptr);
    // The time-out counts time without data, not the whole transfer.
    library.curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 60L);
    // Together with the next option: under 1 byte per second for `quietSeconds` ends the transfer
    // with `CURLE_OPERATION_TIMEDOUT`. With the default 60, a slow but moving transfer may run for
    // hours.
    library.curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    library.curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, request.quietSeconds);
    library.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    library.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    library.curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive);
    library.curl_easy_setopt(handle, CURLOPT_WRITEDATA, exchange.get());
    library.curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, receiveHeader);
    library.curl_easy_setopt(handle, CURLOPT_HEADERDATA, exchange.get());
    // Progress calls are off by default; without this line `progress` would not run and cancelling
    // would have no effect.
    library.curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    library.curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
    library.curl_easy_setopt(handle, CURLOPT_XFERINFODATA, exchange.get());
    return exchange;
}

// What went wrong in words the user reads, naming the server; the transfer library's
// own texts are for its developers.
QString plainTransferFailure(CURLcode result, const QString &server)
{
    const QString named = quotedRemoteName(server);
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return u"The server "_s + named + u" couldn\u2019t be found."_s;
    case CURLE_COULDNT_CONNECT:
        return u"The server "_s + named + u" refused the connection or isn\u2019t answering."_s;
    // Covers both the 60-second connection limit and the quiet time set in `prepare`.
    case CURLE_OPERATION_TIMEDOUT:
        return u"The server "_s + named + u" stopped answering."_s;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return u"The connection to "_s + named + u" was lost before the server answered."_s;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return u"The server "_s + named + u" has a certificate that can\u2019t be trusted."_s;
    case CURLE_SSL_CONNECT_ERROR:
        return u"A secure connection to "_s + named + u" couldn\u2019t be made."_s;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return u"The address of "_s + named + u" can\u2019t be used."_s;
    case CURLE_OUT_OF_MEMORY:
        return u"There wasn\u2019t enough memory to talk to "_s + named + u"."_s;
    default:
        return u"Talking to "_s + named + u" failed."_s;
    }
}

// Turns a finished transfer into an answer or a message. Any HTTP status counts as an answer, so a
// 403 or 404 is returned with its body and callers must look at `status`. The exchange's body is
// moved out, so this is called once per exchange.
tl::expected<S3HttpAnswer, QString> outcome(Exchange &exchange, CURLcode result)
{
    // The flags come before `result`, because a failed source also ends as
    // `CURLE_ABORTED_BY_CALLBACK` and would otherwise read as cancelled. A failed sink and a too
    // large answer both end as the same write error.
    if (exchange.sinkFailed)
        return tl::unexpected(u"Couldn\u2019t write the downloaded file."_s);
    if (exchange.sourceFailed)
        return tl::unexpected(u"Couldn\u2019t read the file being sent."_s);
    if (result == CURLE_ABORTED_BY_CALLBACK)
        return tl::unexpected(u"The request was cancelled."_s);
    if (exchange.tooLarge)
        return tl::unexpected(u"The server\u2019s answer was too large."_s);
    if (result != CURLE_OK)
        return tl::unexpected(plainTransferFailure(result, exchange.server));
    S3HttpAnswer answer;
    answer.status = responseCode(exchange);
    answer.body = std::move(exchange.body);
    answer.etag = exchange.etag;
    answer.contentLength = exchange.contentLength;
    return answer;
}

} // namespace

tl::expected<S3HttpAnswer, QString> performS3Request(const S3HttpRequest &request,
                                                     const std::atomic<bool> &cancelled)
{
    return performS3Request(request, cancelled, S3BodyStreams());
}

tl::expected<S3HttpAnswer, QString> performS3Request(const S3HttpRequest &request,
                                                     const std::atomic<bool> &cancelled,
                                                     const S3BodyStreams &streams)
{
    auto exchange = prepare(request, cancelled, streams);
    if (!exchange)
        return tl::unexpected(exchange.error());
    const CURLcode result = curl().curl_easy_perform((*exchange)->handle.get());
    return outcome(**exchange, result);
}

// Each round fills the free places, lets libcurl move what it can, reports what ended, and waits
// only if nothing did. Once `cancelled` is true, running requests abort through `progress` and new
// ones fail in `prepare`, but `next` is still asked until it has none or `finished` returns false.
void performS3Requests(
    int maxAtOnce,
    const std::atomic<bool> &cancelled,
    const std::function<std::optional<S3GroupRequest>()> &next,
    const std::function<bool(int index, tl::expected<S3HttpAnswer, QString> outcome)> &finished)
{
    int index = 0;
    const CurlLibrary *library = loadCurlLibrary();
    const CurlMultiHandle multi(library ? library->curl_multi_init() : nullptr);
    if (!multi) {
        const QString failure = library ? couldNotStart() : libraryMissing();
        // Without a group handle each request is still taken and answered with the failure, so the
        // caller gets one outcome per request.
        while (next()) {
            if (!finished(index++, tl::unexpected(failure)))
                return;
        }
        return;
    }

    struct Running
    {
        int index = 0;
        std::unique_ptr<Exchange> exchange;
    };
    std::vector<Running> running;
    // A request leaves the group before its handle goes; what runs when the group stops
    // is dropped that way, unanswered.
    const auto leave = [&](const Running &request) {
        library->curl_multi_remove_handle(multi.get(), request.exchange->handle.get());
    };
    // Declared after `multi` and `running`, so it runs before either is destroyed: handles have to
    // leave the group before they or the group are cleaned up.
    const auto dropRunning = qScopeGuard([&] {
        for (const Running &request : running)
            leave(request);
    });

    for (;;) {
        while (int(running.size()) < maxAtOnce) {
            auto request = next();
            if (!request)
                break;
            // Numbered before `prepare`, so a request that fails to start keeps its place: if the
            // second of three fails, they still report 0, 1 and 2.
            const int at = index++;
            auto exchange = prepare(request->request, cancelled, std::move(request->streams));
            if (!exchange) {
                if (!finished(at, tl::unexpected(exchange.error())))
                    return;
                // A request that didn't start takes up no place, so `next` is asked again at once.
                continue;
            }
            if (library->curl_multi_add_handle(multi.get(), (*exchange)->handle.get())
                != CURLM_OK) {
                if (!finished(at, tl::unexpected(couldNotStart())))
                    return;
                continue;
            }
            // Only requests that joined the group are listed here, as `dropRunning` removes
            // everything in the list from it.
            running.push_back({at, std::move(*exchange)});
        }
        if (running.empty())
            return;

        int active = 0;
        const CURLMcode performed = library->curl_multi_perform(multi.get(), &active);
        std::vector<std::pair<CURL *, CURLcode>> ended;
        if (performed != CURLM_OK) {
            // The group cannot go on: everything in it ends with the library's reason.
            const QString reason = QString::fromUtf8(library->curl_multi_strerror(performed));
            while (!running.empty()) {
                // Taken off the list before `finished` is called, so that a false result doesn't
                // make `dropRunning` remove the same handle twice.
                Running request = std::move(running.front());
                running.erase(running.begin());
                leave(request);
                if (!finished(request.index, tl::unexpected(reason)))
                    return;
            }
            continue;
        }
        int queued = 0;
        // Results are copied out first, since a message's data doesn't survive
        // `curl_multi_remove_handle`, which `leave` calls below.
        while (CURLMsg *message = library->curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE)
                ended.emplace_back(message->easy_handle, message->data.result);
        }
        for (const auto &[handle, result] : ended) {
            // Named apart: clang 14 cannot capture a structured binding.
            CURL *const endedHandle = handle;
            const auto found = std::find_if(running.begin(), running.end(), [&](const Running &r) {
                return r.exchange->handle.get() == endedHandle;
            });
            if (found == running.end())
                continue;
            // The local `request` keeps the exchange, and with it the body streams, alive until
            // `finished` has returned.
            Running request = std::move(*found);
            running.erase(found);
            leave(request);
            if (!finished(request.index, outcome(*request.exchange, result)))
                return;
        }
        // Waits for the sockets only when nothing ended: an end leaves room to fill first.
        if (ended.empty())
            library->curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
}

} // namespace Vorel
