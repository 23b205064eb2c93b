#pragma once

#include "remote/S3Signer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>
#include <tl/expected.hpp>

namespace Vorel {

struct S3HttpRequest
{
    QByteArray method;
    S3PreparedUrl url;
    QList<S3Header> headers; // sent in this order, "host" among them
    // How long the transfer may receive nothing before it ends.
    long quietSeconds = 60;
};

struct S3HttpAnswer
{
    long status = 0;
    QByteArray body;
    QByteArray etag;         // the "ETag" header, quotes and all; empty without one
    qint64 contentLength = -1; // the "Content-Length" header, -1 without one
};

// Blocking HTTP for worker threads. The request line carries the prepared path byte for
// byte (no "." or ".." folding), redirects are not followed, nothing is cached or kept
// between requests, the certificate is checked against the system's, and a transfer
// that receives nothing for the request's `quietSeconds` ends. The failure is the
// transfer's own text. `cancelled` going true aborts the transfer.
tl::expected<S3HttpAnswer, QString> performS3Request(const S3HttpRequest &request,
                                                     const std::atomic<bool> &cancelled);

// Bodies that never sit whole in memory. With `readBody` set, the request sends
// `bodySize` bytes asked of it in pieces (fewer than asked only at the end, -1 for a
// failure). With `writeBody` set, the body of a 2xx answer goes to it piece by piece
// (false aborts) and the answer's `body` stays empty; an error answer's body is kept
// in memory as usual. A "PUT" always states its length, zero without `readBody`; another
// method with `readBody` sends the body the same way. A "HEAD" asks for no body.
struct S3BodyStreams
{
    std::function<qint64(char *data, qint64 maxBytes)> readBody;
    qint64 bodySize = 0;
    std::function<bool(const char *data, qint64 bytes)> writeBody;
};
tl::expected<S3HttpAnswer, QString> performS3Request(const S3HttpRequest &request,
                                                     const std::atomic<bool> &cancelled,
                                                     const S3BodyStreams &streams);

// One request of a group sent side by side, with its own bodies.
struct S3GroupRequest
{
    S3HttpRequest request;
    S3BodyStreams streams;
};

// Sends requests side by side on the calling thread, at most `maxAtOnce` at a time, as
// `performS3Request` sends one. Whenever there is room `next()` is asked for another
// (none: nothing more for now; it is asked again as requests end, and the group ends
// once nothing runs and it has none). `finished(index, outcome)` takes each as it ends,
// `index` counting requests in the order `next` gave them; false stops the group: what
// still runs is dropped unanswered. Both are called on the calling thread only.
// Connections are kept for the group's later requests and closed with it.
void performS3Requests(
    int maxAtOnce,
    const std::atomic<bool> &cancelled,
    const std::function<std::optional<S3GroupRequest>()> &next,
    const std::function<bool(int index, tl::expected<S3HttpAnswer, QString> outcome)> &finished);

// Answers held in memory are bounded, so a server cannot exhaust memory with one.
inline constexpr qint64 s3MaxAnswerBytes = qint64(256) << 20;

} // namespace Vorel
