#include "remote/S3Transport.h"

#include "desktop/CurlLibrary.h"

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

struct Transfer
{
    QByteArray body;
    QByteArray etag;
    qint64 contentLength = -1;
    bool tooLarge = false;
    bool sinkFailed = false;
    bool sourceFailed = false;
    const std::atomic<bool> *cancelled = nullptr;
    const S3BodyStreams *streams = nullptr;
    CURL *handle = nullptr;
};

size_t receive(char *data, size_t size, size_t count, void *context)
{
    auto *transfer = static_cast<Transfer *>(context);
    const size_t bytes = size * count;
    if (transfer->streams->writeBody) {
        long status = 0;
        curl().curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status <= 299) {
            if (!transfer->streams->writeBody(data, qint64(bytes))) {
                transfer->sinkFailed = true;
                return 0;
            }
            return bytes;
        }
    }
    if (transfer->body.size() + qint64(bytes) > s3MaxAnswerBytes) {
        transfer->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    transfer->body.append(data, qsizetype(bytes));
    return bytes;
}

// The two header fields the requests need; the rest are not kept.
size_t receiveHeader(char *data, size_t size, size_t count, void *context)
{
    auto *transfer = static_cast<Transfer *>(context);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, qsizetype(std::min<size_t>(bytes, 8192))).trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "etag")
            transfer->etag = line.mid(colon + 1).trimmed();
        else if (name == "content-length")
            transfer->contentLength = line.mid(colon + 1).trimmed().toLongLong();
    }
    return bytes;
}

size_t sendBody(char *data, size_t size, size_t count, void *context)
{
    auto *transfer = static_cast<Transfer *>(context);
    if (!transfer->streams->readBody)
        return 0;
    const qint64 got = transfer->streams->readBody(data, qint64(size * count));
    if (got < 0) {
        transfer->sourceFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return size_t(got);
}

int progress(void *context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Transfer *>(context)->cancelled->load() ? 1 : 0;
}

struct HeaderListDeleter
{
    void operator()(curl_slist *list) const { curl().curl_slist_free_all(list); }
};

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
    if (!loadCurlLibrary())
        return tl::unexpected(
            u"Couldn\u2019t start the transfer: the transfer library is missing."_s);
    if (cancelled.load())
        return tl::unexpected(u"The request was cancelled."_s);

    const CurlLibrary &library = curl();
    CurlHandle owned(library.curl_easy_init());
    if (!owned)
        return tl::unexpected(u"Couldn\u2019t start the transfer."_s);
    CURL *handle = owned.get();

    const QByteArray url = request.url.url();
    curl_slist *rawList = nullptr;
    for (const auto &[name, value] : request.headers) {
        // The "host" header is given as signed, so what is sent is what was signed.
        rawList = library.curl_slist_append(rawList, QByteArray(name + ": " + value).constData());
    }
    // No "Expect: 100-continue" round trip and no "Accept" the signature does not cover.
    rawList = library.curl_slist_append(rawList, "Expect:");
    rawList = library.curl_slist_append(rawList, "Accept:");
    std::unique_ptr<curl_slist, HeaderListDeleter> headers(rawList);

    Transfer transfer;
    transfer.cancelled = &cancelled;
    transfer.streams = &streams;
    transfer.handle = handle;
    char errorText[CURL_ERROR_SIZE] = {};

    library.curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    // Keys such as "a/../x" must reach the server as signed, not as another object.
    library.curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
    library.curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    library.curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    library.curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (request.method == "GET") {
        library.curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        library.curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method == "PUT" || streams.readBody) {
        // An upload states its length, so servers that refuse a PUT without one
        // (and without chunked encoding) take it; the body is read as it is sent.
        library.curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        library.curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE,
                                 curl_off_t(streams.readBody ? streams.bodySize : 0));
        library.curl_easy_setopt(handle, CURLOPT_READFUNCTION, sendBody);
        library.curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
        if (request.method != "PUT")
            library.curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.constData());
    } else
        library.curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.constData());
    library.curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    library.curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, nullptr);
    // The time-out counts time without data, not the whole transfer.
    library.curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 60L);
    library.curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    library.curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
    library.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    library.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    library.curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receive);
    library.curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    library.curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, receiveHeader);
    library.curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    library.curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    library.curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
    library.curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    library.curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode result = library.curl_easy_perform(handle);
    if (transfer.sinkFailed)
        return tl::unexpected(u"Couldn\u2019t write the downloaded file."_s);
    if (transfer.sourceFailed)
        return tl::unexpected(u"Couldn\u2019t read the file being sent."_s);
    if (result == CURLE_ABORTED_BY_CALLBACK)
        return tl::unexpected(u"The request was cancelled."_s);
    if (transfer.tooLarge)
        return tl::unexpected(u"The server\u2019s answer was too large."_s);
    if (result != CURLE_OK) {
        const QString text = errorText[0] != '\0'
                                 ? QString::fromUtf8(errorText)
                                 : QString::fromUtf8(library.curl_easy_strerror(result));
        return tl::unexpected(text);
    }
    S3HttpAnswer answer;
    library.curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(transfer.body);
    answer.etag = transfer.etag;
    answer.contentLength = transfer.contentLength;
    return answer;
}

} // namespace Vorel
