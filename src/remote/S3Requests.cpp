/*
 * Builds, signs and sends the requests of one bucket and gathers listings that span several pages.
 * A request starts in makeSignedRequest, which checks the server's text, takes the address from
 * s3RequestURL and has S3Signer prepare and sign it; send then gives back the body of a success.
 * Both listings run through walkPages, which repeats these steps for each page and hands the
 * parsed page to a callback. Failures travel up as RemoteResult errors, and a listing that fails
 * on a later page gives no partial result.
 */
#include "remote/S3Requests.h"

#include "remote/S3XMLReader.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Endpoints of the cloud's own service end in this; they are addressed virtual-hosted.
constexpr auto cloudDomain = u"amazonaws.com";

QString couldNotBuild() { return u"Couldn\u2019t build the request."_s; }

// The access key ID and the region go into the Authorization header, the bucket into
// the host or the path: a line break typed or pasted into one would end the header
// and start one of its own.
bool hasControlCharacter(const QString &text)
{
    // The two comparisons cover the ASCII controls; the category also catches those from U+0080 to
    // U+009F.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
    });
}

struct Endpoint
{
    QString scheme;
    QString host;
    // Stays -1 when the text names no port; otherwise 1 to 65535.
    int port = -1;
};

// "scheme://host[:port][/…]", "https://" when no scheme is written. Host names keep
// their case as written.
std::optional<Endpoint> parseEndpoint(QString text)
{
    if (!text.contains(u"://"))
        text.prepend(u"https://");
    const qsizetype schemeEnd = text.indexOf(u"://");
    Endpoint endpoint;
    endpoint.scheme = text.left(schemeEnd);
    QString authority = text.mid(schemeEnd + 3);
    // Only host and port are kept: "host:9000/x?y" is cut to "host:9000".
    for (qsizetype i = 0; i < authority.size(); ++i) {
        if (authority[i] == u'/' || authority[i] == u'?' || authority[i] == u'#') {
            authority.truncate(i);
            break;
        }
    }
    // Login text before the host is not supported: in "user:pw@host" the first colon would be
    // taken for the port's.
    if (authority.contains(u'@'))
        return std::nullopt;
    QString portText;
    // Brackets mark an IPv6 address, whose own colons must not be read as the port's: "[::1]:9000"
    // gives host "::1", without brackets, and port text "9000". After the closing bracket there
    // may be nothing or a colon with a port.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        endpoint.host = authority.mid(1, close - 1);
        const QString rest = authority.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return std::nullopt;
            portText = rest.mid(1);
            if (portText.isEmpty())
                return std::nullopt;
        }
    } else {
        // Cuts at the first colon, so an address such as "::1" without brackets leaves ":1" as
        // port text and fails the digit test below.
        const qsizetype colon = authority.indexOf(u':');
        endpoint.host = colon < 0 ? authority : authority.left(colon);
        if (colon >= 0) {
            portText = authority.mid(colon + 1);
            if (portText.isEmpty())
                return std::nullopt;
        }
    }
    if (!portText.isEmpty()) {
        for (const QChar c : std::as_const(portText)) {
            // isDigit accepts the digits of other scripts too, hence the ASCII bound. Testing each
            // character also keeps out the sign and spaces that toInt would take.
            if (!c.isDigit() || c.unicode() > 127)
                return std::nullopt;
        }
        bool ok = false;
        endpoint.port = portText.toInt(&ok);
        if (!ok || endpoint.port < 1 || endpoint.port > 65535)
            return std::nullopt;
    }
    return endpoint;
}

} // namespace

// Only the ends are trimmed: "//a//b/" gives "a//b". For a path of slashes alone `start` meets
// `end` and the result is empty.
QString stripSlashes(const QString &path)
{
    qsizetype start = 0;
    qsizetype end = path.size();
    while (start < end && path[start] == u'/')
        ++start;
    while (end > start && path[end - 1] == u'/')
        --end;
    return path.mid(start, end - start);
}

// The closing "/" keeps neighbours out: "photos/" does not match "photos2/x", as "photos" would.
QString keyPrefix(const QString &path)
{
    const QString stripped = stripSlashes(path);
    return stripped.isEmpty() ? QString() : stripped + u'/';
}

// Picks the most telling text the answer has: a known Code in our own words, else the server's
// Message, else the bare status number.
RemoteResult<void>
s3ErrorFromResponse(const RemoteServer &server, long status, const QByteArray &body)
{
    if (status >= 200 && status <= 299)
        return {};
    const S3XMLReader reader(body);
    const auto code = reader.topLevel().constFind(u"Code"_s);
    const auto message = reader.topLevel().constFind(u"Message"_s);
    if (code != reader.topLevel().cend()) {
        // A refused key, signature, token or permission all become the same wrong-password error,
        // even when the server sent a Message.
        if (*code == u"InvalidAccessKeyId" || *code == u"SignatureDoesNotMatch"
            || *code == u"AccessDenied" || *code == u"InvalidToken")
            return RemoteUnexpected(RemoteError::wrongPassword());
        if (*code == u"NoSuchBucket")
            return RemoteUnexpected(RemoteError::failed(u"There\u2019s no bucket called \u201C"_s
                                                        + server.bucket + u"\u201D here."_s));
        if (*code == u"PermanentRedirect" || *code == u"AuthorizationHeaderMalformed")
            return RemoteUnexpected(RemoteError::failed(
                u"This bucket is in a different region. Check the region and try again."_s));
    }
    if (message != reader.topLevel().cend())
        return RemoteUnexpected(RemoteError::failed(*message));
    return RemoteUnexpected(
        RemoteError::failed(u"The server answered with error "_s + QString::number(status) + u'.'));
}

S3Requests::S3Requests(const RemoteServer &server, const QString &secret)
    : m_server(server)
    , m_signer(server.user, secret, u"s3"_s, server.region)
{
}

// For bucket "b" and key "a/x", the cloud's own domain gives host "b.<endpoint host>" and path
// "/a/x"; any other endpoint keeps its host and gets path "/b/a/x". An empty key leaves "/" or
// "/b/".
std::optional<S3Address> S3Requests::s3RequestURL(const QString &key,
                                                  const QList<S3QueryItem> &query) const
{
    const auto endpoint = parseEndpoint(m_server.host);
    if (!endpoint)
        return std::nullopt;
    S3Address address;
    address.scheme = endpoint->scheme;
    address.port = endpoint->port;
    // A plain, case-sensitive suffix test, as the endpoint is written.
    if (endpoint->host.endsWith(cloudDomain)) {
        address.host = m_server.bucket + u'.' + endpoint->host;
        address.path = u'/' + key;
    } else {
        address.host = endpoint->host;
        address.path = u'/' + m_server.bucket + u'/' + key;
    }
    address.query = query;
    return address;
}

RemoteResult<S3HttpRequest> S3Requests::makeSignedRequest(const QByteArray &method,
                                                          const QString &key,
                                                          const QList<S3QueryItem> &query,
                                                          const QList<S3Header> &extraHeaders) const
{
    // Must come before signing, which puts the user and region into a header.
    if (hasControlCharacter(m_server.user) || hasControlCharacter(m_server.region)
        || hasControlCharacter(m_server.bucket))
        return RemoteUnexpected(RemoteError::failed(couldNotBuild()));
    const auto address = s3RequestURL(key, query);
    // An endpoint that does not parse and an address that cannot be prepared end in the same
    // error.
    const auto prepared = address ? S3Signer::prepare(*address) : std::nullopt;
    if (!prepared)
        return RemoteUnexpected(RemoteError::failed(couldNotBuild()));
    if (!S3Signer::canSign())
        return RemoteUnexpected(RemoteError::failed(
            u"Couldn\u2019t sign the request: the digest library is missing."_s));
    S3HttpRequest request;
    request.method = method;
    request.url = *prepared;
    // Signs the same prepared address that is sent, since the server works out the signature again
    // from what it receives. "UNSIGNED-PAYLOAD" leaves the body out of the signature, so it need
    // not be hashed first. The time is part of the signature, so a request is meant to be sent
    // soon after it is made.
    request.headers = m_signer.sign(*prepared, method, extraHeaders, "UNSIGNED-PAYLOAD",
                                    QDateTime::currentDateTimeUtc());
    return request;
}

// For requests with no local file behind them: empty body streams, and null for the local fault.
RemoteResult<QByteArray> S3Requests::send(const S3HttpRequest &request) const
{
    auto answer = sendChecked(request, S3BodyStreams(), nullptr);
    if (!answer)
        return RemoteUnexpected(answer.error());
    return std::move(answer->body);
}

// A success status is enough. The body is not parsed, so an empty bucket passes too.
RemoteResult<void> S3Requests::verifyAccess() const
{
    const auto request = makeSignedRequest("GET", QString(),
                                           {{u"list-type"_s, u"2"_s}, {u"max-keys"_s, u"1"_s}}, {});
    if (!request)
        return RemoteUnexpected(request.error());
    const auto body = send(*request);
    if (!body)
        return RemoteUnexpected(body.error());
    return {};
}

// `onPage` runs as each page arrives, before it is known whether the next one succeeds, so a
// caller must drop what it gathered when the walk fails. `query` must not hold a continuation
// token itself.
template <typename OnPage>
RemoteResult<void>
S3Requests::walkPages(const QString &path, const QList<S3QueryItem> &query, OnPage &&onPage) const
{
    // A server that hands out a token it gave before would have us loop for ever.
    QSet<QString> tokensSeen;
    std::optional<QString> token;
    for (;;) {
        // A fresh copy for each page, so that a request carries just the newest token and not the
        // earlier ones as well.
        QList<S3QueryItem> items = query;
        if (token)
            items.append({u"continuation-token"_s, *token});
        const auto request = makeSignedRequest("GET", QString(), items, {});
        if (!request)
            return RemoteUnexpected(request.error());
        const auto body = send(*request);
        if (!body)
            return RemoteUnexpected(body.error());
        S3ListPage page = parseListPage(*body);
        // Moved out before the callback runs, so `onPage` must not rely on the page's nextToken.
        token = std::move(page.nextToken);
        onPage(page);
        if (!token)
            return {};
        // With tokens A, B, A the walk stops after the third page, which `onPage` has already been
        // given.
        if (tokensSeen.contains(*token))
            return RemoteUnexpected(RemoteError::failed(
                u"The listing of \u201C"_s + path
                + u"\u201D didn\u2019t end: the server gave the same page again."_s));
        tokensSeen.insert(*token);
    }
}

RemoteResult<QList<RemoteEntry>> S3Requests::listFolder(const QString &path) const
{
    const QString prefix = keyPrefix(path);
    QList<RemoteEntry> entries;
    const auto isDotName = [](const QString &name) { return name == u"." || name == u".."; };
    // The delimiter has the server roll up everything deeper into one prefix per subfolder, so a
    // page holds just the direct children.
    const auto walked =
        walkPages(path, {{u"list-type"_s, u"2"_s}, {u"delimiter"_s, u"/"_s}, {u"prefix"_s, prefix}},
                  [&](const S3ListPage &page) {
                      entries.reserve(entries.size() + page.folders.size() + page.objects.size());
                      for (const QString &folder : page.folders) {
                          // There must be at least one character between the prefix and the
                          // closing "/": with prefix "a/", "a//" is passed over and "a/b/" is
                          // kept.
                          if (!folder.startsWith(prefix) || folder.size() <= prefix.size() + 1)
                              continue;
                          // Drops the prefix in front and the "/" at the end: "a/b/" under "a/"
                          // gives the name "b", and the path below becomes "/a/b".
                          QString name =
                              folder.mid(prefix.size(), folder.size() - prefix.size() - 1);
                          if (isDotName(name))
                              continue;
                          RemoteEntry entry;
                          entry.path = u'/' + folder.left(folder.size() - 1);
                          entry.name = std::move(name);
                          entry.isFolder = true;
                          entries.append(std::move(entry));
                      }
                      for (const auto &object : page.objects) {
                          // A key equal to the prefix is the marker of the listed folder itself,
                          // not something inside it.
                          if (object.key == prefix || !object.key.startsWith(prefix))
                              continue;
                          QString name = object.key.mid(prefix.size());
                          if (isDotName(name))
                              continue;
                          RemoteEntry entry;
                          entry.name = std::move(name);
                          entry.path = u'/' + object.key;
                          entry.size = object.size;
                          entry.modified = object.modified;
                          entries.append(std::move(entry));
                      }
                  });
    if (!walked)
        return RemoteUnexpected(walked.error());
    return entries;
}

// Without a delimiter the server returns keys of any depth in one flat list. Each key stays whole,
// with the folder's prefix still in front.
RemoteResult<QList<S3ListPage::Object>> S3Requests::listAllObjects(const QString &path) const
{
    QList<S3ListPage::Object> objects;
    const auto walked = walkPages(path, {{u"list-type"_s, u"2"_s}, {u"prefix"_s, keyPrefix(path)}},
                                  [&](const S3ListPage &page) { objects.append(page.objects); });
    if (!walked)
        return RemoteUnexpected(walked.error());
    return objects;
}

} // namespace Vorel
