#pragma once

#include "model/RowChanges.h"
#include "model/SortOrder.h"
#include "views/FileNode.h"
#include "views/RunSteps.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

namespace Vorel {

class FileContentHost;

// The list view's rows: a tree of FileNodes whose sub-folders are read only
// when opened (hasChildren / canFetchMore / fetchMore). Every reload builds a
// new tree; nodes are found again by URL.
class FileTreeModel final : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit FileTreeModel(QObject *parent = nullptr);
    ~FileTreeModel() override;

    void setHost(FileContentHost *host) { m_host = host; }
    FileContentHost *host() const { return m_host; }
    void setLocationRoot(const std::optional<QUrl> &root) { m_locationRoot = root; }

    // Replaces the whole tree by one node per item.
    void setRoots(const QList<FileItem> &items);
    // Makes `items` the roots, the roots shown changed as `changes` says: rows changed
    // in place keep their node, runs of rows go and come, every other row keeps its
    // node and the view its layout and scroll. False, changing nothing, when `items`
    // does not fit, `changes` is a new order, or its runs over the rows cost more than
    // the run budget (`fitsRunBudget`): the rows are then shown whole.
    bool changeRoots(const QList<FileItem> &items, const RowChanges &changes);
    // The row steps a change may cost (`runStepBudget`); a benchmark lifts it to time
    // changes past it.
    void setRunStepBudget(qint64 budget) { m_runStepBudget = budget; }
    // Takes `items`, the roots in a new order. Like setRoots, a new tree. False,
    // changing nothing, when `items` does not fit.
    bool takeReorderedRoots(const QList<FileItem> &items);

    FileNode *nodeAt(const QModelIndex &index) const;
    // The item shown at `index`, without making a node for a top-level row: painting
    // a row needs no node, and a slot for each of a million rows is 8 MB.
    const FileItem *itemFor(const QModelIndex &index) const { return shownItem(index); }
    // The top-level items as given to setRoots.
    const QList<FileItem> &rootItems() const { return m_rootItems; }
    // The item shown in `row` under `parent`, without making a node for it.
    const FileItem *itemAt(int row, const QModelIndex &parent) const;
    QModelIndex indexForNode(const FileNode *node, int column = 0) const;
    // The node of a top-level item or of a child read since the last setRoots.
    FileNode *nodeForUrl(const QUrl &url) const;
    // The nodes whose children have been read since the last setRoots.
    const std::vector<FileNode *> &nodesWithChildren() const { return m_nodesWithChildren; }

    // Reads the node's children through the host when not read yet. True when
    // they are present afterwards; false while they load in the background.
    bool loadChildren(FileNode *node);
    // Children the host read in the background for the folder at `url`: its first
    // rows, or, when it shows rows already, its rows as they are now, taken row by
    // row (gone, come, moved, changed in place) so that every row still there keeps
    // its node, its selection and, for a folder, its open rows.
    void setFolderChildren(const QUrl &url, const QList<FileItem> &children);
    // The children of the folder at `url` changed as `changes` says into `children`:
    // rows changed in place keep their node, runs of rows go and come (an open folder
    // that went takes its rows with it), and every other row keeps its node, its
    // selection and its open rows. False, changing nothing, when the folder shows no
    // rows, `children` does not fit them, or `changes` is a new order.
    bool changeFolderChildren(const QUrl &url,
                              const QList<FileItem> &children,
                              const RowChanges &changes);
    // Asks the host again for the children of a folder that shows rows already
    // (opened again after it was closed, when they may have changed meanwhile).
    void readChildrenAgain(FileNode *node);
    // The folder's rows are no longer followed (closed, or closed with a folder
    // above): the host lets go of them and of those of every folder opened inside.
    // The rows stay, to be shown and read again when it opens again.
    void stopFollowing(FileNode *node);

    QString locationText(const FileItem &item) const;
    QString sizeText(const FileItem &item) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    bool canDropMimeData(const QMimeData *data,
                         Qt::DropAction action,
                         int row,
                         int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data,
                      Qt::DropAction action,
                      int row,
                      int column,
                      const QModelIndex &parent) override;
    // The folder a drop at (row, parent) goes into: a folder row dropped onto,
    // else the pane's background drop folder. Empty when there is none.
    QUrl dropTarget(int row, const QModelIndex &parent) const;

private:
    // Drops every node, child list and row index made for the shown rows.
    void forgetRootNodes();
    void insertChildren(FileNode *node, const QList<FileItem> &children);
    void updateChildren(FileNode *node, const QList<FileItem> &children);
    // Forgets the children of `node` and everything below them, which have
    // just gone from the rows or are about to, and adds to `closed` the
    // folders the host followed for them.
    void forgetSubtree(FileNode *node, QList<QUrl> &closed);
    // Tells the host it may let go of these folders.
    void letGo(const QList<QUrl> &closed);
    FileNode *rootNode(int row) const;
    // A slot per top-level row, made with the first node or the first row
    // changed one by one: 100,000 empty slots are 800 KB that a list whose rows
    // are answered without nodes never uses.
    void ensureRootSlots() const
    {
        if (!m_hasRootSlots)
            m_roots.resize(size_t(m_rootItems.size()));
        m_hasRootSlots = true;
    }
    // The top-level rows: once there are slots, theirs, which follow the rows
    // as they come and go one by one.
    int rootCount() const { return int(m_hasRootSlots ? m_roots.size() : m_rootItems.size()); }
    // The item shown at `index`, without making a node for a top-level row.
    const FileItem *shownItem(const QModelIndex &index) const;
    // The node at `index` if one has been made; never makes one.
    const FileNode *existingNode(const QModelIndex &index) const;
    // A folder's rows as the views see them, also while updateChildren has a
    // stretch of its slots empty.
    size_t childCount(const FileNode *folder) const;
    FileNode *childAt(const FileNode *folder, size_t row) const;
    int rowOf(const FileNode *node) const;

    FileContentHost *m_host = nullptr;
    std::optional<QUrl> m_locationRoot;
    // A folder of 100,000 items must not cost 100,000 node allocations and URL
    // hashes before its first row is drawn: top-level nodes are made when a view
    // first asks for their row, and the URL index when a URL is first looked up.
    QList<FileItem> m_rootItems;
    // While changeRoots takes its steps: the rows from m_stepFrom down are the old
    // list's (m_stepRows), m_stepShift rows further down than they were.
    const FileItem &rootItem(qsizetype row) const;
    bool m_isChanging = false;
    qint64 m_runStepBudget = runStepBudget;
    QList<FileItem> m_stepRows;
    qsizetype m_stepFrom = 0;
    qsizetype m_stepShift = 0;
    mutable FileNode::Children m_roots;
    mutable bool m_hasRootSlots = false;
    mutable QMultiHash<QString, int> m_rootRowsByName;
    mutable bool m_hasRootRowsByURL = false;
    QHash<QUrl, FileNode *> m_childNodesByURL;
    std::vector<FileNode *> m_nodesWithChildren;
    // Rows that go or come all over a folder of 100,000 rows must not shift and
    // number every row below each of them: updateChildren takes them in one pass,
    // and meanwhile the folder's slots from `at` on hold `length` empty ones. A
    // node after them keeps its slot as its number and shows `length` rows higher.
    struct EmptySlots
    {
        const FileNode *folder = nullptr;
        size_t at = 0;
        size_t length = 0;
    };
    EmptySlots m_emptySlots;
};

} // namespace Vorel
