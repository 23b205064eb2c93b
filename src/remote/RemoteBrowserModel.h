#pragma once

#include "model/Settings.h"
#include "platform/WhenFinished.h"
#include "remote/RemoteFileSystem.h"
#include "remote/RemoteTransfers.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace Vorel {

class Settings;

// A listing made ready off the main thread: sorted, with and without hidden names, and
// the set of every name.
struct PreparedListing
{
    QList<RemoteEntry> all;
    QList<RemoteEntry> withoutHidden;
    QSet<QString> names;
};

// Sorts the entries (`sortRemoteEntries`) and prepares the rest. Safe on any thread.
PreparedListing prepareListing(QList<RemoteEntry> entries);

// Drops a list on a worker thread: freeing 100,000 entries would hold up the main
// thread for a noticeable moment. The list may still be shared; whoever lets go last
// frees it.
void releaseOnWorker(QList<RemoteEntry> &&entries);

// What runs when a remote request succeeds: it takes the request's value, if any.
template <typename T> struct RemoteCompletionOf
{
    using type = std::function<void(const T &)>;
};
template <> struct RemoteCompletionOf<void>
{
    using type = std::function<void()>;
};

// The state behind one remote browser window: the folder shown, its entries, the
// selection, the busy text, the last failure and the back history. Every remote request
// goes through `runRemoteOperation`, which shows a busy text, lets the session work off
// the main thread and applies the result back here. Downloads and uploads are its
// `RemoteTransfers`, which it owns and forwards to. Lives on the main thread.
//
// Made only through `create`. A request under way does not hold the model.
class RemoteBrowserModel final : public QObject,
                                 public std::enable_shared_from_this<RemoteBrowserModel>
{
    Q_OBJECT
public:
    using ReplaceAnswer = RemoteTransfers::ReplaceAnswer;
    using ReplaceAnswered = RemoteTransfers::ReplaceAnswered;
    using ReplaceFacts = RemoteTransfers::ReplaceFacts;
    using ReplacePrompt = RemoteTransfers::ReplacePrompt;
    using Reveal = RemoteTransfers::Reveal;

    // Reads the secret a server signs in with from the keyring; none when there is none.
    using SecretReader = std::function<QFuture<std::optional<QString>>(const RemoteServer &)>;
    // Takes a failed request's error: does what the request needs and returns what the
    // failure alert shows, if anything.
    using FailureHandler = std::function<std::optional<RemoteError>(const RemoteError &)>;

    template <typename T> using Completion = typename RemoteCompletionOf<T>::type;
    template <typename T>
    using Operation = std::function<QFuture<RemoteResult<T>>(RemoteFileSystem &)>;

    // `settings` gives "showHiddenFiles" (none: hidden names are left out).
    static std::shared_ptr<RemoteBrowserModel> create(std::shared_ptr<RemoteFileSystem> remote,
                                                      const QString &path,
                                                      const Settings *settings = nullptr);
    ~RemoteBrowserModel() override;

    RemoteFileSystem &remote() const { return *m_remote; }
    std::shared_ptr<RemoteFileSystem> sharedRemote() const { return m_remote; }
    QString path() const { return m_path; }
    const QList<RemoteEntry> &entries() const { return m_entries; }
    // Every name of the folder as last listed, hidden ones included.
    const QSet<QString> &listedNames() const { return m_listedNames; }
    // The folder shown has been listed: `listedNames` are its own, not those of the
    // folder shown before it (while it loads, or after its listing failed).
    bool hasNamesOfShownFolder() const { return m_namesPath == m_path; }
    const QSet<QString> &selection() const { return m_selection; }
    void setSelection(const QSet<QString> &paths);
    // What the latest request still under way is doing; none when all have ended.
    std::optional<QString> busyMessage() const
    {
        return m_busyTexts.isEmpty() ? std::nullopt : std::optional(m_busyTexts.last().second);
    }
    // The path shown is being listed and its items have not come yet: the entries are
    // still those of the folder shown before (none at first).
    bool isLoadingShownFolder() const { return m_entriesPath != m_path; }
    std::optional<RemoteError> failure() const { return m_failure; }
    void clearFailure();
    const QStringList &history() const { return m_history; }
    // The session lost its connection: requests fail until `reconnect` succeeds.
    bool isConnectionLost() const { return m_connectionLost; }
    bool isReconnecting() const { return m_reconnecting; }
    // A note about the folder shown (say, that the one asked for is gone); cleared when
    // the user goes elsewhere.
    std::optional<QString> notice() const { return m_notice; }
    void clearNotice();

    RemoteTransfers &transfers() { return *m_transfers; }
    void setReplacePrompt(ReplacePrompt prompt)
    {
        m_transfers->setReplacePrompt(std::move(prompt));
    }
    void setReveal(Reveal reveal) { m_transfers->setReveal(std::move(reveal)); }
    void setSecretReader(SecretReader reader) { m_secretReader = std::move(reader); }

    // Signs in again (the secret from the keyring when the server takes one) and lists
    // the folder shown, or the nearest folder above it that is still there.
    void reconnect();

    void goTo(const QString &path, bool recordHistory);
    void goBack();
    void goUp();
    // A folder is shown; a file is downloaded into the Downloads folder and revealed.
    void open(const RemoteEntry &entry);
    void makeFolder(const QString &name);
    void rename(const RemoteEntry &entry, const QString &newName);
    // Lists the folder shown: the first listing and Refresh.
    void listCurrentFolder();
    void deleteEntries(const QList<RemoteEntry> &entries);

    // See `RemoteTransfers::download` and `RemoteTransfers::upload`.
    void download(const QList<RemoteEntry> &entries, const QUrl &destinationFolder, bool reveal)
    {
        m_transfers->download(entries, destinationFolder, reveal);
    }
    void upload(const QList<QUrl> &files) { m_transfers->upload(files); }

    // The completion of every listing; `serial` tells the newer of two listings of one
    // folder apart.
    void applyListing(const PreparedListing &listing, const QString &path, quint64 serial);
    void reloadCurrentFolder();

    // Runs a request; returns the number of its busy text.
    template <typename T>
    quint64 runRemoteOperation(const QString &busyText,
                               Operation<T> operation,
                               Completion<T> completion,
                               FailureHandler failed = {})
    {
        const quint64 busy = beginBusy(busyText);
        // Delivered to the model, never after it: the request holds it only while the
        // result is applied. A request may end only when its session does, and the session
        // is the model's, so holding the model meanwhile would keep both for ever. The work
        // itself holds what it needs (a download still moves its items out of staging).
        whenFinished(
            this, operation(*m_remote),
            [this, completion = std::move(completion), failed,
             busy](const RemoteResult<T> &result) {
                // The completion may let the window go; the model stays until it returns.
                const std::shared_ptr<RemoteBrowserModel> self = weak_from_this().lock();
                if (!self)
                    return;
                endBusy(busy);
                // What the session did on its own meanwhile (a partial it left) shows
                // whatever became of the request.
                const auto showNotices = qScopeGuard([this] { takeSessionNotices(); });
                if (!result) {
                    operationFailed(result.error(), failed);
                    return;
                }
                if constexpr (std::is_void_v<T>) {
                    if (completion)
                        completion();
                } else {
                    if (completion)
                        completion(*result);
                }
            },
            [this, failed, busy] {
                const std::shared_ptr<RemoteBrowserModel> self = weak_from_this().lock();
                if (!self)
                    return;
                endBusy(busy);
                operationFailed(RemoteError::failed(cancelledMessage()), failed);
            });
        return busy;
    }

    static QUrl downloadsFolder() { return RemoteTransfers::downloadsFolder(); }
    // Not empty, ".", "..", and without "/", NUL or a line break.
    static bool isAcceptableName(const QString &name);
    // The folder above `path` ("/" for "/" itself).
    static QString parentFolder(const QString &path);
    static RemoteError downloadFailure(const QStringList &names, const RemoteError &cause)
    {
        return RemoteTransfers::downloadFailure(names, cause);
    }
    static RemoteError uploadFailure(const QStringList &names, const RemoteError &cause)
    {
        return RemoteTransfers::uploadFailure(names, cause);
    }

Q_SIGNALS:
    void pathChanged();
    void entriesChanged();
    void selectionChanged();
    void busyMessageChanged();
    void failureChanged();
    void historyChanged();
    void connectionLostChanged();
    void noticeChanged();

private:
    // Transfers show their busy texts and failures here.
    friend class RemoteTransfers;

    RemoteBrowserModel(std::shared_ptr<RemoteFileSystem> remote,
                       const QString &path,
                       const Settings *settings);
    // A request starts showing `text`; `endBusy` with the number returned when it ends.
    // Requests overlap: each one's end takes away its own text only.
    quint64 beginBusy(const QString &text);
    void endBusy(quint64 request);
    void setFailure(const RemoteError &error);
    void operationFailed(const RemoteError &error, const FailureHandler &failed);
    void setConnectionLost(bool lost);
    void setNotice(const std::optional<QString> &text);
    // Shows what the session has to say (`RemoteFileSystem::takeNotices`), if anything.
    void takeSessionNotices();
    void showPath(const QString &path);
    void listFolder(const QString &folder);
    QString childPath(const QString &name) const;
    static QString cancelledMessage();

    std::shared_ptr<RemoteFileSystem> m_remote;
    QPointer<const Settings> m_settings; // the application's; a test's may go first
    QString m_path;
    QList<RemoteEntry> m_entries;
    QSet<QString> m_listedNames;
    QSet<QString> m_selection;
    QList<std::pair<quint64, QString>> m_busyTexts; // in the order the requests began
    quint64 m_busySerial = 0;
    quint64 m_listingBusy = 0; // the busy text of the latest listing
    // The latest listing: the session's request, the preparing of its entries, and
    // whether a newer listing has replaced it.
    QFuture<void> m_listingAsked;
    QFuture<void> m_listingPrepared;
    std::shared_ptr<bool> m_listingSuperseded = std::make_shared<bool>(false);
    std::optional<RemoteError> m_failure;
    QStringList m_history;
    // The folder `m_entries` belong to: the path shown runs ahead of it while a
    // listing comes, and a listing that fails must not leave another folder's items.
    QString m_entriesPath;
    QString m_namesPath; // the folder `m_listedNames` belong to; none before a listing
    bool m_connectionLost = false;
    bool m_reconnecting = false;
    std::optional<QString> m_notice;
    SecretReader m_secretReader;
    quint64 m_listingSerial = 0;
    quint64 m_appliedSerial = 0;
    std::unique_ptr<RemoteTransfers> m_transfers;
};

// Folders first, then by name as people expect (numbers by value), stable; the keys are
// computed once per entry. Safe on any thread.
void sortRemoteEntries(QList<RemoteEntry> &entries);

} // namespace Vorel
