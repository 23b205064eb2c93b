/*
 * Reads a small JSON feed, from a local file or over http(s), compares the version in it with the
 * running one and reports the outcome through one signal. checkForUpdates() picks the reader and
 * runs it on an executor worker; the bytes or the error come back to the updater, where evaluate()
 * or failure() makes the result. Both readers may hand over one byte more than maxFeedSize, and
 * evaluate() relies on that byte to refuse a feed that is too large. The answers that need no
 * reading are queued, so they too arrive after checkForUpdates() has returned.
 */
#include "desktop/Updater.h"

#include "desktop/CurlLibrary.h"
#include "platform/FileReading.h"
#include "platform/IoExecutor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// A feed is a few hundred bytes; anything far larger is not ours.
constexpr qint64 maxFeedSize = 64 * 1024;
// Caps the whole transfer, connecting included, so a server that only trickles bytes cannot hold
// the worker longer.
constexpr long feedTimeoutSeconds = 20;

// The feed's bytes (up to one more than a feed may hold, so that a larger one shows),
// or why they could not be read. Runs off the main thread.
Result<QByteArray> readLocalFeed(const QUrl &feed)
{
    // Reads errno when it is called, so nothing that may change errno belongs between the failing
    // call and this one.
    const auto failed = [&feed] {
        return Unexpected(makeError(Error::Code::ReadUnknown,
                                    QObject::tr("The update feed could not be read."),
                                    QString::fromLocal8Bit(std::strerror(errno)),
                                    feed.toLocalFile()));
    };
    const UniqueFd fd = openForReading(feed);
    if (!fd)
        return failed();
    // With a limit of 65536 the buffer holds 65537 bytes: a feed that just fits leaves the last
    // byte unused, a larger one fills it. The unset tail is cut off below.
    QByteArray data(maxFeedSize + 1, Qt::Uninitialized);
    const qint64 got = readAt(fd.get(), 0, data.data(), data.size());
    if (got < 0)
        return failed();
    data.truncate(got);
    return data;
}

// What the two libcurl callbacks share. Both run inside curl_easy_perform() on the worker's own
// thread, so no lock is needed; the token is borrowed and has to outlive the transfer.
struct FeedDownload
{
    QByteArray body;
    const IoExecutor::Token *token = nullptr;
};

// libcurl's write callback: returning anything but the number of bytes offered ends the transfer
// with CURLE_WRITE_ERROR. With 65000 bytes held and 1000 arriving, room is 537, so 537 are kept
// and 0 is returned.
size_t receiveFeed(char *data, size_t size, size_t count, void *context)
{
    auto *download = static_cast<FeedDownload *>(context);
    const size_t bytes = size * count;
    // One byte past the limit is kept, so that the answer shows it was too large.
    const qint64 room = maxFeedSize + 1 - download->body.size();
    download->body.append(data, qsizetype(std::min<qint64>(room, qint64(bytes))));
    return qint64(bytes) > room ? 0 : bytes;
}

// A result other than 0 makes libcurl abort, so a cancelled check need not wait for the time
// limit.
int feedProgress(void *context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<FeedDownload *>(context)->token->isCancelled() ? 1 : 0;
}

Result<QByteArray> downloadFeed(const QUrl &feed, const IoExecutor::Token &token)
{
    const auto failed = [](const QString &why) {
        return Unexpected(
            makeError(Error::Code::ReadUnknown, QObject::tr("The update feed could not be read."), why));
    };
    if (!loadCurlLibrary())
        return failed(QObject::tr("The transfer library is missing.") + u' '
                      + missingLibraryMessage(QStringLiteral("curl"), CurlLibraryVersion));
    const CurlLibrary &library = curl();
    const CurlHandle owned(library.curl_easy_init());
    if (!owned)
        return failed({});
    CURL *handle = owned.get();
    FeedDownload download;
    download.token = &token;
    // Starts out empty, so that an empty text after a failure means libcurl left no details and
    // the general text for the code is used.
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = feed.toEncoded();
    library.curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    library.curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // A feed may have moved, but an https feed never continues over plain http.
    library.curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    library.curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    library.curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                             feed.scheme() == u"https" ? "https" : "http,https");
    // Keeps libcurl from using signals for its timeouts, which would not do on a worker thread of
    // a larger process.
    library.curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    library.curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    library.curl_easy_setopt(handle, CURLOPT_TIMEOUT, feedTimeoutSeconds);
    library.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    library.curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // An answer with status 400 or above fails the transfer; otherwise the server's error page
    // would be parsed as a feed.
    library.curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    library.curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveFeed);
    library.curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
    // libcurl calls the progress function only with this at 0; without it a cancel would go
    // unnoticed.
    library.curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    library.curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, feedProgress);
    library.curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &download);
    library.curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    // Blocks until the transfer ends. When receiveFeed() stops it at the limit, the result is
    // CURLE_WRITE_ERROR with 65537 bytes held; the size tells that case from other write errors.
    const CURLcode result = library.curl_easy_perform(handle);
    // A feed cut short at the limit is handed on whole so far: it is refused as too large.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && download.body.size() > maxFeedSize))
        return failed(errorText[0] != '\0' ? QString::fromUtf8(errorText)
                                           : QString::fromUtf8(library.curl_easy_strerror(result)));
    // A member of a local is not moved out by itself on return, so the move is spelled out to
    // spare a copy.
    return std::move(download.body);
}

class FeedUpdater final : public Updater
{
public:
    FeedUpdater(const QString &currentVersion, QObject *parent)
        : Updater(parent)
        , m_currentVersion(currentVersion)
    {
    }
    ~FeedUpdater() override { m_check.cancel(); }

    // Only kept here: nothing in this class starts a check because of it.
    bool automaticallyChecksForUpdates() const override { return m_automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { m_automatic = on; }
    QUrl feedURL() const override { return m_feed; }
    void setFeedURL(const QUrl &url) override { m_feed = url; }

    // Each of the three ways out leads to checkFinished: an empty address and an unsuitable scheme
    // through finishLater(), the others through the executor.
    void checkForUpdates() override
    {
        if (m_feed.isEmpty()) {
            // The outcome stays at its default, NoFeed.
            UpdateCheckResult result;
            result.currentVersion = m_currentVersion;
            finishLater(result);
            return;
        }
        const bool isLocal = m_feed.isLocalFile();
        if (!isLocal && m_feed.scheme() != u"https" && m_feed.scheme() != u"http") {
            finishLater(failure(makeError(Error::Code::InvalidArgument,
                                          tr("The update feed address is not a web address."),
                                          m_feed.toString())));
            return;
        }
        // The address is copied into the task, so a setFeedURL() during the read changes only the
        // next check and the worker touches no member.
        m_check = IoExecutor::shared().run(
            IoExecutor::Lane::Remote, this,
            [feed = m_feed, isLocal](const IoExecutor::Token &token) {
                return isLocal ? readLocalFeed(feed) : downloadFeed(feed, token);
            },
            [this](const Result<QByteArray> &data) {
                Q_EMIT checkFinished(data ? evaluate(*data) : failure(data.error()));
            });
    }

private:
    UpdateCheckResult failure(const Error &error) const
    {
        UpdateCheckResult result;
        result.outcome = UpdateCheckResult::Outcome::Failed;
        result.currentVersion = m_currentVersion;
        result.error = error;
        return result;
    }

    // Turns the bytes into an outcome. 65536 bytes are still accepted; 65537 are refused before
    // any parsing.
    UpdateCheckResult evaluate(const QByteArray &data) const
    {
        if (data.size() > maxFeedSize)
            return failure(makeError(Error::Code::InvalidArgument,
                                     tr("The update feed is not in a form Vorel understands.")));
        const Result<UpdateFeedEntry> entry = parseUpdateFeed(data);
        if (!entry)
            return failure(entry.error());
        UpdateCheckResult result;
        result.currentVersion = m_currentVersion;
        result.latestVersion = entry->version;
        result.downloadPage = entry->downloadPage;
        // A feed naming "1.3" against a running "1.2.9" gives UpdateAvailable; an equal or older
        // version gives UpToDate.
        result.outcome = compareVersions(entry->version, m_currentVersion) > 0
                             ? UpdateCheckResult::Outcome::UpdateAvailable
                             : UpdateCheckResult::Outcome::UpToDate;
        return result;
    }

    // Callers connect after asking, so even an immediate answer arrives queued.
    void finishLater(const UpdateCheckResult &result)
    {
        // The result is captured by value because the caller's is gone by the time this runs; with
        // the updater as context, the call is dropped if the updater is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, result] { Q_EMIT checkFinished(result); }, Qt::QueuedConnection);
    }

    QString m_currentVersion;
    bool m_automatic = true;
    QUrl m_feed;
    IoExecutor::Request m_check;
};

} // namespace

Result<UpdateFeedEntry> parseUpdateFeed(const QByteArray &json)
{
    const auto bad = [] {
        return Unexpected(
            makeError(Error::Code::InvalidArgument,
                      QObject::tr("The update feed is not in a form Vorel understands.")));
    };
    // Malformed JSON gives a null document, which is no object and so is refused like an array.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return bad();
    const QJsonObject object = document.object();
    // A missing member, or one that is not a string, reads as an empty string and fails the test
    // below.
    const QString version = object.value(u"version"_s).toString().trimmed();
    const QUrl page(object.value(u"url"_s).toString(), QUrl::StrictMode);
    // Only a web page may be offered: the user's click must never run a local file.
    if (version.isEmpty() || !page.isValid()
        || (page.scheme() != u"https" && page.scheme() != u"http") || page.host().isEmpty())
        return bad();
    return UpdateFeedEntry{version, page};
}

// Parts compare as numbers, so "1.10" is newer than "1.9" although it sorts before it as text. In
// "1.2.0-beta" the last part is no number and counts as 0, which makes it equal to "1.2.0".
int compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.trimmed().split(u'.');
    const QStringList right = b.trimmed().split(u'.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qulonglong x = i < left.size() ? left.at(i).toULongLong() : 0;
        const qulonglong y = i < right.size() ? right.at(i).toULongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Made without a parent, so the returned pointer is the sole owner.
std::unique_ptr<Updater> makeUpdater(const QString &currentVersion)
{
    return std::make_unique<FeedUpdater>(currentVersion, nullptr);
}

} // namespace Vorel
