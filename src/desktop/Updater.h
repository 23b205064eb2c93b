#pragma once

#include "platform/Error.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

namespace Vorel {

// What a check for updates found.
struct UpdateCheckResult
{
    enum class Outcome
    {
        NoFeed,          // no feed address is set: nothing was asked
        UpToDate,        // the feed's newest version is not newer than ours
        UpdateAvailable, // `latestVersion` is newer; `downloadPage` says where to get it
        Failed,          // the feed could not be read or understood: see `error`
    };

    Outcome outcome = Outcome::NoFeed;
    QString currentVersion;
    QString latestVersion;
    QUrl downloadPage;
    Error error;
};

// The update check. Linux has no update framework for programs installed outside the
// package manager, so this only reads a small feed and compares versions: it never
// downloads or runs anything, and it opens no page by itself.
class Updater : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the application checks once at launch, quietly.
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    // Where the feed is read; empty means no checks at all.
    virtual QUrl feedURL() const = 0;
    virtual void setFeedURL(const QUrl &url) = 0;

    // Starts one check; `checkFinished` follows, also for an empty feed address.
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    void checkFinished(const Vorel::UpdateCheckResult &result);
};

// The feed: a JSON object {"version": "1.2.0", "url": "https://…"} where "url" is the
// download page, an http or https address.
struct UpdateFeedEntry
{
    QString version;
    QUrl downloadPage;
};
Result<UpdateFeedEntry> parseUpdateFeed(const QByteArray &json);

// Dotted numeric versions compared part by part, missing parts as 0 ("1.2" == "1.2.0");
// a part that is not a number compares as 0. Negative, zero or positive like strcmp.
int compareVersions(const QString &a, const QString &b);

// The one implementation: reads the feed over http(s) or from a local file.
std::unique_ptr<Updater> makeUpdater(const QString &currentVersion);

} // namespace Vorel

Q_DECLARE_METATYPE(Vorel::UpdateCheckResult)
