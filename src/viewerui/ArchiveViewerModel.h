#pragma once

#include "viewer/ArchiveListing.h"

#include <QObject>
#include <QSet>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace Vorel {

// The state behind one archive viewer: the listing, the problem shown instead of the
// tree, the selection, the password prompt, and extraction into a new folder beside
// the archive that then opens in a browser window. Lives on the main thread; the
// archiver runs on workers. Each run holds the model, so closing the viewer neither
// stops a run nor loses the window a finished extraction opens.
class ArchiveViewerModel final : public QObject,
                                 public std::enable_shared_from_this<ArchiveViewerModel>
{
    Q_OBJECT

public:
    // Opens a browser window on a folder; the application provides it.
    using FolderOpener = std::function<void(const QUrl &folder)>;

    // Starts listing at once.
    static std::shared_ptr<ArchiveViewerModel> create(const QUrl &archive, FolderOpener opener);

    const QUrl &url() const { return m_url; }
    const QList<ArchiveEntry> &entries() const { return m_entries; }
    // Built once per listing.
    const QList<ArchiveNode> &tree() const { return m_tree; }
    // Counts the listings, so a view rebuilds its rows only for a new one.
    int listingCount() const { return m_listingCount; }
    const std::optional<ArchiveProblem> &problem() const { return m_problem; }
    bool isWorking() const { return m_isWorking; }
    const QSet<QString> &selection() const { return m_selection; }
    void setSelection(const QSet<QString> &selection);
    bool isAskingPassword() const { return m_askingPassword; }
    void setAskingPassword(bool asking);
    const QString &password() const { return m_password; }
    void setPassword(const QString &password);

    // The selection in plain string order ("B" before "a").
    QStringList selectedPaths() const;
    qint64 totalSize() const { return m_totalSize; }
    // The entries that are not folders.
    qsizetype fileCount() const { return m_fileCount; }
    // Members left out of the tree, past the most nodes it holds.
    qsizetype notListedCount() const { return m_notListedCount; }

    void load(const std::optional<QString> &password);
    // The prompt's Open: retries the extraction that stopped for a password, or lists again.
    void submitPassword();
    // Extracts the members (none: all) into a new folder and opens it.
    void extract(const QStringList &paths);

Q_SIGNALS:
    void changed();

private:
    ArchiveViewerModel(const QUrl &archive, FolderOpener opener);

    QUrl m_url;
    FolderOpener m_opener;
    QList<ArchiveEntry> m_entries;
    QList<ArchiveNode> m_tree;
    qsizetype m_fileCount = 0;
    qint64 m_totalSize = 0;
    qsizetype m_notListedCount = 0;
    int m_listingCount = 0;
    std::optional<ArchiveProblem> m_problem;
    bool m_isWorking = false;
    QSet<QString> m_selection;
    bool m_askingPassword = false;
    QString m_password;
    std::optional<QString> m_acceptedPassword;
    std::optional<QStringList> m_pendingPaths;
};

} // namespace Vorel
