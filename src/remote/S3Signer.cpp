/*
 * Turns a plain S3 address into the exact bytes to send and signs requests for it with AWS
 * Signature Version 4. prepare() checks and encodes the address once; its result feeds both url()
 * and sign(), so the signed form and the sent form stay the same. sign() adds its own headers, has
 * canonicalRequest() write the request as text, hashes that text and signs the hash with a key
 * derived through a chain of HMACs. canSign() has to be true first, as the digests are empty
 * otherwise.
 */
#include "remote/S3Signer.h"

#include "platform/AsciiText.h"
#include "platform/CryptoFunctions.h"

#include <QTimeZone>
#include <algorithm>

namespace Vorel {

namespace {

// Empty without the digest library, which a request checks for before it is signed.
QByteArray hmacSha256(const QByteArray &key, const QByteArray &data)
{
    const CryptoFunctions *crypto = cryptoFunctions();
    if (!crypto)
        return {};
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    crypto->HMAC(crypto->EVP_sha256(), key.constData(), int(key.size()),
                 reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()),
                 out, &length);
    // Raw bytes, not hex: sign() feeds each result back in as the key of the next step. SHA-256
    // fills 32 bytes of the buffer.
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

bool isUnreserved(unsigned char c)
{
    return isAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// A host name or address we can put into a request line and a "host" header as it
// is: letters, digits, "-", "." and "_", or an IPv6 address.
bool isSendableHost(const QString &host, bool *isIpv6)
{
    *isIpv6 = host.contains(u':');
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        // A slash, a space, a line break or a non-ASCII character ends the check here, as it could
        // split the request line or the header. Since only ASCII passes, the toLatin1() of the
        // host in prepare() loses nothing.
        const bool ok =
            isAsciiLetterOrDigit(u) || u == '-' || u == '.' || (*isIpv6 ? u == ':' : u == '_');
        if (!ok)
            return false;
    }
    return true;
}

// Trimmed, with runs of spaces inside folded to one, as the canonical headers want.
QByteArray canonicalValue(const QByteArray &value) { return value.simplified(); }

} // namespace

QByteArray S3PreparedUrl::url() const
{
    QByteArray out = scheme + "://" + hostHeader + path;
    if (!query.isEmpty())
        out += '?' + query;
    return out;
}

S3Signer::S3Signer(const QString &accessKeyId,
                   const QString &secretAccessKey,
                   const QString &service,
                   const QString &region)
    : m_accessKeyId(accessKeyId.toUtf8())
    , m_secretAccessKey(secretAccessKey.toUtf8())
    , m_service(service.toUtf8())
    , m_region(region.toUtf8())
{
}

QByteArray S3Signer::percentEncode(const QByteArray &bytes, bool keepSlash)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Room for the worst case, where each byte grows to three characters.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Unsigned, because a plain char may be negative for bytes above 0x7F and the shift below
        // would then index before the table. The byte 0xC3 gives the digits at 12 and 3, so "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c) || (keepSlash && c == '/')) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::optional<S3PreparedUrl> S3Signer::prepare(const S3Address &address)
{
    const QString scheme = address.scheme.toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    bool isIpv6 = false;
    if (!isSendableHost(address.host, &isIpv6))
        return std::nullopt;
    // -1 means no port was given, so 0 and other negative values are refused, not taken as a
    // default.
    if (address.port != -1 && (address.port < 1 || address.port > 65535))
        return std::nullopt;
    if (!address.path.startsWith(u'/'))
        return std::nullopt;

    S3PreparedUrl url;
    url.scheme = scheme.toLatin1();
    url.hostHeader = isIpv6 ? '[' + address.host.toLatin1() + ']' : address.host.toLatin1();
    // The transfer library leaves a scheme's default port out of the "host" header, and the header
    // is signed, so it must be left out here too. With https, port 443 adds nothing and port 9000
    // adds ":9000".
    const int defaultPort = scheme == u"https" ? 443 : 80;
    if (address.port != -1 && address.port != defaultPort)
        url.hostHeader += ':' + QByteArray::number(address.port);
    url.path = percentEncode(address.path.toUtf8(), true);

    QList<QPair<QByteArray, QByteArray>> items;
    items.reserve(address.query.size());
    for (const auto &[name, value] : address.query)
        items.append({percentEncode(name.toUtf8(), false), percentEncode(value.toUtf8(), false)});
    // Sorted after encoding, since the signature is defined over the order of the encoded names.
    // "x[" sorts after "xA" as plain text, but as "x%5B" it comes first.
    std::sort(items.begin(), items.end());
    for (const auto &[name, value] : items) {
        if (!url.query.isEmpty())
            url.query += '&';
        // The "=" is written for an empty value as well: the item "uploads" without a value
        // becomes "uploads=".
        url.query += name + '=' + value;
    }
    return url;
}

bool S3Signer::canSign() { return cryptoFunctions() != nullptr; }

QByteArray S3Signer::sha256Hex(const QByteArray &data)
{
    const CryptoFunctions *crypto = cryptoFunctions();
    if (!crypto)
        return {};
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    crypto->EVP_Digest(data.constData(), size_t(data.size()), out, &length, crypto->EVP_sha256(),
                       nullptr);
    return QByteArray(reinterpret_cast<const char *>(out), int(length)).toHex();
}

QByteArray S3Signer::canonicalRequest(const S3PreparedUrl &url,
                                      const QByteArray &method,
                                      const QList<S3Header> &signedHeaders,
                                      const QByteArray &payloadHash)
{
    QList<S3Header> headers;
    headers.reserve(signedHeaders.size());
    for (const auto &[name, value] : signedHeaders)
        headers.append({name.toLower(), canonicalValue(value)});
    // The sort must be stable: values of a repeated name are joined below in the order the caller
    // gave them.
    std::stable_sort(headers.begin(), headers.end(),
                     [](const S3Header &a, const S3Header &b) { return a.first < b.first; });
    QByteArray canonicalHeaders;
    QByteArray names;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        // A name given twice is one canonical header with the values joined by ",".
        if (i > 0 && headers[i].first == headers[i - 1].first) {
            // Takes off the line end of the header just written, so that "a:1" followed by a
            // second "a" with value 2 becomes "a:1,2". The name is already in the list and is not
            // added again.
            canonicalHeaders.chop(1);
            canonicalHeaders += ',' + headers[i].second + '\n';
            continue;
        }
        canonicalHeaders += headers[i].first + ':' + headers[i].second + '\n';
        if (!names.isEmpty())
            names += ';';
        names += headers[i].first;
    }
    // The header block ends with its own newline, so the one added after it makes the blank line
    // that the format wants before the list of names.
    return method + '\n' + url.path + '\n' + url.query + '\n' + canonicalHeaders + '\n' + names
           + '\n' + payloadHash;
}

QList<S3Header> S3Signer::sign(const S3PreparedUrl &url,
                               const QByteArray &method,
                               const QList<S3Header> &headers,
                               const QByteArray &payloadHash,
                               const QDateTime &when) const
{
    // The timestamp and the day in the scope are cut from one UTC value. Taken separately, they
    // could fall on different days around midnight and the signature would not match.
    const QDateTime utc = when.toUTC();
    const QByteArray amzDate = utc.toString(u"yyyyMMdd'T'HHmmss'Z'").toLatin1();
    const QByteArray day = amzDate.left(8);

    // These headers have to be in the list before the canonical request is built, otherwise they
    // would be sent unsigned.
    QList<S3Header> out = headers;
    out.append({"host", url.hostHeader});
    out.append({"x-amz-date", amzDate});
    out.append({"x-amz-content-sha256", payloadHash});

    const QByteArray request = canonicalRequest(url, method, out, payloadHash);
    QList<QByteArray> names;
    for (const auto &header : std::as_const(out))
        names.append(header.first.toLower());
    std::sort(names.begin(), names.end());
    // This list must equal the one canonicalRequest() wrote: lower case, sorted, each name once.
    // The server rebuilds the request from it.
    names.erase(std::unique(names.begin(), names.end()), names.end());

    const QByteArray scope = day + '/' + m_region + '/' + m_service + "/aws4_request";
    const QByteArray toSign =
        "AWS4-HMAC-SHA256\n" + amzDate + '\n' + scope + '\n' + sha256Hex(request);
    // Each HMAC result is the key for the next, from day to region to service to a fixed ending.
    // The secret enters only in the first step, and the final key is good for that one scope.
    QByteArray key = hmacSha256("AWS4" + m_secretAccessKey, day);
    key = hmacSha256(key, m_region);
    key = hmacSha256(key, m_service);
    key = hmacSha256(key, "aws4_request");
    const QByteArray signature = hmacSha256(key, toSign).toHex();

    // Added last, after the signature is computed, because it carries the signature and cannot be
    // part of what is signed.
    out.append({"authorization", "AWS4-HMAC-SHA256 Credential=" + m_accessKeyId + '/' + scope
                                     + ", SignedHeaders=" + names.join(';')
                                     + ", Signature=" + signature});
    return out;
}

} // namespace Vorel
