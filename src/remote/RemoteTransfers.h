#pragma once

#include "remote/RemoteFileSystem.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace Vorel {

class RemoteBrowserModel;

// The transfers of one remote browser window: downloads into a local folder, through a
// hidden staging folder there, and uploads into the folder shown, with a question for
// every name already on the server. Each shows its busy text and its failure through the
// window's `RemoteBrowserModel`, which owns it and whose folder, listing and session it
// uses. Lives on the main thread.
//
// A download does not hold the model: one that finishes after its window closed still
// moves its items out of staging and reveals them, through the reveal it took when it
// began.
class RemoteTransfers final : public QObject
{
    Q_OBJECT
public:
    enum class ReplaceAnswer
    {
        Replace,
        Skip,
    };
    // Called with the answer to a replace question; `applyToAll` set when the answer
    // holds for every later clash of the same upload. Called once, maybe later.
    using ReplaceAnswered = std::function<void(ReplaceAnswer answer, bool applyToAll)>;
    // What a replace question shows of the two items: the server's and the one sent.
    // Sizes are absent for folders, sizes and dates where they could not be read.
    struct ReplaceFacts
    {
        std::optional<qint64> existingSize;
        std::optional<QDateTime> existingModified;
        std::optional<qint64> newSize;
        std::optional<QDateTime> newModified;
    };
    // Asks whether to replace `name` on the server and answers through `answered`,
    // at once or once the user has chosen (the question never blocks the event loop).
    using ReplacePrompt = std::function<void(
        const QString &name, const ReplaceFacts &facts, ReplaceAnswered answered)>;
    // Opens a browser window on `folder` with `items` selected. Kept by every download
    // that reveals, so it must not refer to the model or its window.
    using Reveal = std::function<void(const QUrl &folder, const QList<QUrl> &items)>;

    explicit RemoteTransfers(RemoteBrowserModel &model);
    ~RemoteTransfers() override;

    void setReplacePrompt(ReplacePrompt prompt) { m_replacePrompt = std::move(prompt); }
    void setReveal(Reveal reveal) { m_reveal = std::move(reveal); }

    // Copies the entries into a local folder through a hidden staging folder there, and
    // moves them out under free names.
    void download(const QList<RemoteEntry> &entries, const QUrl &destinationFolder, bool reveal);
    // Sends local files and folders into the folder shown, after the clash prompt for
    // every name already on the server.
    void upload(const QList<QUrl> &files);

    // The user's Downloads folder.
    static QUrl downloadsFolder();
    // What the user reads when a transfer of these names fails for `cause`: the item
    // (or the count) and the cause in plain words, never a tool's bare message.
    static RemoteError downloadFailure(const QStringList &names, const RemoteError &cause);
    static RemoteError uploadFailure(const QStringList &names, const RemoteError &cause);

private:
    struct PendingUpload;
    // Reads the local files' sizes and dates for the clash questions, then goes on.
    void readLocalFacts(std::shared_ptr<PendingUpload> pending);
    // Goes on through an upload's files from where it stopped, asking about each clash,
    // and sends what is kept once all are settled.
    void continueUpload(std::shared_ptr<PendingUpload> pending);

    RemoteBrowserModel &m_model;
    ReplacePrompt m_replacePrompt;
    Reveal m_reveal;
};

// The background body of a download: a staging folder ".vorel-download-<UUID>" inside
// `destination` (made with missing parents), the session's download into it, then each
// entry moved out under a free name without ever replacing an item. The staging folder
// is removed on every outcome. Blocks: never on the main thread.
RemoteResult<QList<QUrl>> downloadThroughStaging(RemoteFileSystem &remote,
                                                 const QList<RemoteEntry> &entries,
                                                 const QByteArray &destination);

} // namespace Vorel
