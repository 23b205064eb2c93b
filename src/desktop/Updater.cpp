#include "desktop/Updater.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// A feed is a few hundred bytes; anything far larger is not ours.
constexpr qint64 maxFeedSize = 64 * 1024;
constexpr int feedTimeoutMs = 20000;

class FeedUpdater final : public Updater
{
public:
    FeedUpdater(const QString &currentVersion, QObject *parent)
        : Updater(parent)
        , m_currentVersion(currentVersion)
    {
    }

    bool automaticallyChecksForUpdates() const override { return m_automatic; }
    void setAutomaticallyChecksForUpdates(bool on) override { m_automatic = on; }
    QUrl feedURL() const override { return m_feed; }
    void setFeedURL(const QUrl &url) override { m_feed = url; }

    void checkForUpdates() override
    {
        if (m_feed.isEmpty()) {
            UpdateCheckResult result;
            result.currentVersion = m_currentVersion;
            finishLater(result);
            return;
        }
        if (m_feed.isLocalFile()) {
            QFile file(m_feed.toLocalFile());
            if (!file.open(QIODevice::ReadOnly)) {
                finishLater(failure(makeError(Error::Code::ReadUnknown,
                                              tr("The update feed could not be read."),
                                              file.errorString(), file.fileName())));
                return;
            }
            finishLater(evaluate(file.read(maxFeedSize + 1)));
            return;
        }
        if (m_feed.scheme() != u"https" && m_feed.scheme() != u"http") {
            finishLater(failure(makeError(Error::Code::InvalidArgument,
                                          tr("The update feed address is not a web address."),
                                          m_feed.toString())));
            return;
        }
        if (!m_network)
            m_network = new QNetworkAccessManager(this);
        QNetworkRequest request(m_feed);
        request.setTransferTimeout(feedTimeoutMs);
        QNetworkReply *reply = m_network->get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError) {
                Q_EMIT checkFinished(failure(makeError(Error::Code::ReadUnknown,
                                                       tr("The update feed could not be read."),
                                                       reply->errorString())));
                return;
            }
            Q_EMIT checkFinished(evaluate(reply->read(maxFeedSize + 1)));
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
        result.outcome = compareVersions(entry->version, m_currentVersion) > 0
                             ? UpdateCheckResult::Outcome::UpdateAvailable
                             : UpdateCheckResult::Outcome::UpToDate;
        return result;
    }

    // Callers connect after asking, so even an immediate answer arrives queued.
    void finishLater(const UpdateCheckResult &result)
    {
        QMetaObject::invokeMethod(
            this, [this, result] { Q_EMIT checkFinished(result); }, Qt::QueuedConnection);
    }

    QString m_currentVersion;
    bool m_automatic = true;
    QUrl m_feed;
    QNetworkAccessManager *m_network = nullptr;
};

} // namespace

Result<UpdateFeedEntry> parseUpdateFeed(const QByteArray &json)
{
    const auto bad = [] {
        return Unexpected(
            makeError(Error::Code::InvalidArgument,
                      QObject::tr("The update feed is not in a form Vorel understands.")));
    };
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return bad();
    const QJsonObject object = document.object();
    const QString version = object.value(u"version"_s).toString().trimmed();
    const QUrl page(object.value(u"url"_s).toString(), QUrl::StrictMode);
    // Only a web page may be offered: the user's click must never run a local file.
    if (version.isEmpty() || !page.isValid()
        || (page.scheme() != u"https" && page.scheme() != u"http") || page.host().isEmpty())
        return bad();
    return UpdateFeedEntry{version, page};
}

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

std::unique_ptr<Updater> makeUpdater(const QString &currentVersion)
{
    return std::make_unique<FeedUpdater>(currentVersion, nullptr);
}

} // namespace Vorel
