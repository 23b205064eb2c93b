#pragma once

#include "model/FileItem.h"
#include "model/FolderScanner.h"
#include "model/SortOrder.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <map>
#include <memory>
#include <optional>

namespace Vorel {

class FolderSizeCalculator;
class FolderSizeRequest;

// The folder-size jobs of one pane: one top-level job per visit of a folder,
// which scans the parent folders of the listed sub-folders one after another,
// and one scan per expanded folder for the rows below it. Sizes come back as
// signals on the main thread; a report for a folder the pane has left is dropped.
class PaneFolderSizes final : public QObject
{
    Q_OBJECT
public:
    // Without a calculator nothing is ever computed.
    explicit PaneFolderSizes(FolderSizeCalculator *calculator, QObject *parent = nullptr);
    ~PaneFolderSizes() override;

    // Starts, keeps or stops the top-level job for `location`. `allowed`: the
    // setting is on, the view is a list and no search runs. Items that need a size
    // are folders without a size of their own and without an entry in `known`.
    void update(bool allowed,
                const QUrl &location,
                const QList<FileItem> &visibleItems,
                const FolderSizes &known);
    // Scans `parent` for its listed `children` that still need a size, unless a
    // scan of it runs already.
    void startNested(bool allowed,
                     const QUrl &location,
                     const QList<FileItem> &children,
                     const QUrl &parent,
                     const FolderSizes &known);
    // A search or smart view starts: every job stops; the folder's job starts again
    // for the sub-folders still without a size when the folder is shown again.
    void cancelAll();
    // The pane moved to another folder: every job stops, and the sizes counted go.
    void leaveFolder();

    // The sizes counted so far for the pane's folder and the folders expanded in it.
    const FolderSizes &known() const { return m_known; }
    // Counts the changes of known(): what was worked out under another count is stale.
    quint64 changeCount() const { return m_changes; }
    // Keeps the sizes that arrived for the sub-folders of `folder` among `items`;
    // whether any was new.
    bool storeSizes(const QHash<QString, qint64> &sizes,
                    const QUrl &folder,
                    const QList<FileItem> &items);
    // Keeps the sizes that arrived for the rows `items` of an expanded folder.
    bool storeNestedSizes(const QHash<QString, qint64> &sizes, const QList<FileItem> &items);

    bool isComputing() const { return m_top != nullptr || !m_nested.empty(); }

    // Whether sizes may be computed below `url`: only on a volume known to be local.
    static bool isLocalVolume(const QUrl &url);

Q_SIGNALS:
    // Sizes per entry name directly inside `folder`; `isFinal` once its scan ended.
    void
    folderSizesArrived(const QHash<QString, qint64> &children, const QUrl &folder, bool isFinal);
    // Sizes per entry name for the rows listed under an expanded folder.
    void nestedSizesArrived(const QHash<QString, qint64> &children, const QList<FileItem> &items);
    // A job ended: rows still without a size stop saying they are being computed.
    void jobEnded();

private:
    struct TopJob
    {
        QUrl location;
        QList<QUrl> folders;
        qsizetype next = 0;
        std::unique_ptr<FolderSizeRequest> request;
    };
    struct NestedJob
    {
        QUrl location;
        QList<FileItem> pending;
        std::unique_ptr<FolderSizeRequest> request;
    };
    void scanNextFolder();

    FolderSizeCalculator *m_calculator;
    FolderSizes m_known;
    quint64 m_changes = 0;
    std::unique_ptr<TopJob> m_top;
    // The location the top-level job was last started for.
    std::optional<QUrl> m_startedFor;
    std::map<QString, NestedJob> m_nested;
    // Locality of the last location asked about, read once per folder.
    std::optional<std::pair<QUrl, bool>> m_localityOf;
};

} // namespace Vorel
