#include "views/FileTreeModel.h"

#include "model/ByteCountFormatter.h"
#include "model/HomePath.h"
#include "model/RowDiff.h"
#include "model/SortOrder.h"
#include "model/TextFormatters.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/PlainToolTip.h"
#include "views/DropRules.h"
#include "views/FileContentHost.h"
#include "views/ListColumn.h"
#include "views/RunSteps.h"

#include <QDir>
#include <QLocale>
#include <QMimeData>
#include <QSet>
#include <algorithm>
#include <iterator>

namespace Vorel {

namespace {

// The open folders among one folder's rows (the roots' with none): while a change's
// steps go, only they are asked for their row (by their children's parent()), so only
// they are renumbered as rows above them go and come; the rest are numbered at the end.
class OpenRows
{
public:
    OpenRows(const std::vector<FileNode *> &withChildren, const FileNode *parent)
    {
        for (FileNode *node : withChildren) {
            if (node->parent == parent)
                m_rows.push_back(node);
        }
    }
    // Rows from `from` down moved by `by`.
    void shift(qsizetype from, qsizetype by)
    {
        for (FileNode *node : m_rows) {
            if (node->row >= from)
                node->row += int(by);
        }
    }
    void forget(const FileNode *gone) { std::erase(m_rows, gone); }

private:
    std::vector<FileNode *> m_rows;
};

// The item's folder as bytes, so that two folders whose names decode to one text stay
// two, and shown in the notation every name is shown in.
QByteArray folderPathOf(const QUrl &url)
{
    return cleanLocalPath(parentLocalPath(localPathBytes(url)));
}

} // namespace

FileTreeModel::FileTreeModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

FileTreeModel::~FileTreeModel() = default;

void FileTreeModel::forgetRootNodes()
{
    m_childNodesByURL.clear();
    m_nodesWithChildren.clear();
    // Freeing an index of a million names takes longer than a frame: a worker does it
    // (the names' shared data is counted atomically, so the last owner may be any
    // thread).
    if (m_rootRowsByName.size() >= 5000)
        IoExecutor::shared().post(
            IoExecutor::Lane::Compute,
            [old = std::exchange(m_rootRowsByName, {})]() mutable { old = {}; });
    m_rootRowsByName.clear();
    m_hasRootRowsByURL = false;
    m_roots.clear();
    m_hasRootSlots = false;
}

void FileTreeModel::setRoots(const QList<FileItem> &items)
{
    beginResetModel();
    forgetRootNodes();
    m_rootItems = items; // shared, not copied
    endResetModel();
}

bool FileTreeModel::takeReorderedRoots(const QList<FileItem> &items)
{
    if (items.size() != m_rootItems.size())
        return false;
    beginResetModel();
    forgetRootNodes();
    m_rootItems = items; // shared, not copied
    endResetModel();
    return true;
}

bool FileTreeModel::changeRoots(const QList<FileItem> &items, const RowChanges &changes)
{
    // Many runs over many rows each have the view go over its rows: the rows are then
    // shown whole and found by URL.
    if (!changes.placeOf.empty() || m_isChanging
        || !fitsRunBudget(changes, std::max(qsizetype(rootCount()), items.size()), m_runStepBudget)
        || items.size() != rootCount() - changes.removedCount() + changes.insertedCount())
        return false;
    ensureRootSlots();
    m_rootRowsByName.clear();
    m_hasRootRowsByURL = false;
    // The roots take the new list at once, shared; while the steps go, a row above the
    // step under way is one of the new list, and a row below it one of the old list,
    // as many rows further up or down as came and went above it.
    m_stepRows = std::exchange(m_rootItems, items);
    m_isChanging = true;
    m_stepFrom = 0;
    m_stepShift = 0;
    // Rows changed in place keep their node (an open editor stays), or get one now
    // with the new record; they are told changed once every row stands where it goes.
    std::vector<const FileNode *> changed;
    for (const auto &[row, item] : changes.changed) {
        std::unique_ptr<FileNode> &node = m_roots[size_t(row)];
        if (node)
            node->item = item;
        else
            node = std::make_unique<FileNode>(item, nullptr, int(row));
        changed.push_back(node.get());
    }
    OpenRows openRoots(m_nodesWithChildren, nullptr);
    // An open folder that went takes its rows with it, and is followed no more.
    QList<QUrl> closed;
    takeRunSteps(
        changes,
        [&](qsizetype removedAt, qsizetype count) {
            m_stepFrom = removedAt;
            beginRemoveRows({}, int(removedAt), int(removedAt + count - 1));
            for (qsizetype row = removedAt; row < removedAt + count; ++row) {
                if (FileNode *gone = m_roots[size_t(row)].get()) {
                    forgetSubtree(gone, closed);
                    openRoots.forget(gone);
                }
            }
            m_roots.erase(m_roots.begin() + removedAt, m_roots.begin() + removedAt + count);
            openRoots.shift(removedAt, -count);
            m_stepShift -= count;
            endRemoveRows();
        },
        [&](qsizetype insertedAt, const InsertedRows &run) {
            const qsizetype count = run.items.size();
            m_stepFrom = insertedAt;
            beginInsertRows({}, int(insertedAt), int(insertedAt + count - 1));
            // Made when first asked for, from the new list.
            FileNode::Children slots(static_cast<size_t>(count));
            m_roots.insert(m_roots.begin() + insertedAt, std::make_move_iterator(slots.begin()),
                           std::make_move_iterator(slots.end()));
            openRoots.shift(insertedAt, count);
            m_stepShift += count;
            m_stepFrom = insertedAt + count;
            endInsertRows();
        });
    m_isChanging = false;
    m_stepRows = {};
    for (size_t row = 0; row < m_roots.size(); ++row) {
        if (m_roots[row])
            m_roots[row]->row = int(row);
    }
    for (const FileNode *node : changed)
        Q_EMIT dataChanged(index(node->row, 0), index(node->row, listColumnCount - 1));
    letGo(closed);
    return true;
}

const FileItem &FileTreeModel::rootItem(qsizetype row) const
{
    if (m_isChanging && row >= m_stepFrom)
        return m_stepRows[row - m_stepShift];
    return m_rootItems[row];
}

FileNode *FileTreeModel::rootNode(int row) const
{
    if (row < 0 || row >= rootCount())
        return nullptr;
    ensureRootSlots();
    std::unique_ptr<FileNode> &node = m_roots[size_t(row)];
    if (!node)
        node = std::make_unique<FileNode>(rootItem(row), nullptr, row);
    return node.get();
}

const FileItem *FileTreeModel::shownItem(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    if (const auto *node = static_cast<const FileNode *>(index.internalPointer()))
        return &node->item;
    // A top-level row is answered from the list itself: its node, when one was made,
    // holds the same item, and making one for every row the view lays out would
    // cost a node per item.
    return index.row() < rootCount() ? &rootItem(index.row()) : nullptr;
}

const FileNode *FileTreeModel::existingNode(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    if (const auto *node = static_cast<const FileNode *>(index.internalPointer()))
        return node;
    return size_t(index.row()) < m_roots.size() ? m_roots[size_t(index.row())].get() : nullptr;
}

FileNode *FileTreeModel::nodeForUrl(const QUrl &url) const
{
    if (!m_hasRootRowsByURL) {
        // By name, which the items share: an index of 100,000 URLs would cost
        // as much memory as the items themselves.
        m_rootRowsByName.reserve(m_rootItems.size());
        for (qsizetype row = m_rootItems.size() - 1; row >= 0; --row)
            m_rootRowsByName.insert(m_rootItems[row].name, int(row));
        m_hasRootRowsByURL = true;
    }
    // Children come later than the roots, so a child read under an item's URL wins.
    if (FileNode *child = m_childNodesByURL.value(url))
        return child;
    // Rows of one name from several folders (search results) are told apart by URL;
    // the first row of a URL listed twice wins.
    int found = -1;
    const QString name = displayName(fileNameBytes(url));
    for (auto it = m_rootRowsByName.constFind(name);
         it != m_rootRowsByName.cend() && it.key() == name; ++it) {
        if ((found < 0 || *it < found) && m_rootItems[*it].url() == url)
            found = *it;
    }
    return found < 0 ? nullptr : rootNode(found);
}

FileNode *FileTreeModel::nodeAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    // A top-level row's index carries no node: it is made when first needed.
    if (auto *node = static_cast<FileNode *>(index.internalPointer()))
        return node;
    return rootNode(index.row());
}

const FileItem *FileTreeModel::itemAt(int row, const QModelIndex &parent) const
{
    if (row < 0)
        return nullptr;
    if (!parent.isValid())
        return row < rootCount() ? &rootItem(row) : nullptr;
    const FileNode *node = nodeAt(parent);
    if (node == nullptr || size_t(row) >= childCount(node))
        return nullptr;
    return &childAt(node, size_t(row))->item;
}

QModelIndex FileTreeModel::indexForNode(const FileNode *node, int column) const
{
    if (node == nullptr)
        return {};
    if (node->parent == nullptr)
        return createIndex(node->row, column, nullptr);
    return createIndex(rowOf(node), column, const_cast<FileNode *>(node));
}

size_t FileTreeModel::childCount(const FileNode *folder) const
{
    if (!folder->children)
        return 0;
    const size_t slots = folder->children->size();
    return folder == m_emptySlots.folder ? slots - m_emptySlots.length : slots;
}

FileNode *FileTreeModel::childAt(const FileNode *folder, size_t row) const
{
    if (folder == m_emptySlots.folder && row >= m_emptySlots.at)
        row += m_emptySlots.length;
    return (*folder->children)[row].get();
}

int FileTreeModel::rowOf(const FileNode *node) const
{
    if (m_emptySlots.folder != nullptr && node->parent == m_emptySlots.folder
        && size_t(node->row) >= m_emptySlots.at + m_emptySlots.length)
        return node->row - int(m_emptySlots.length);
    return node->row;
}

bool FileTreeModel::loadChildren(FileNode *node)
{
    if (node == nullptr)
        return false;
    if (node->children)
        return true;
    if (node->isLoadingChildren)
        return false;
    if (m_host == nullptr) {
        insertChildren(node, {});
        return true;
    }
    std::optional<QList<FileItem>> children = m_host->folderChildren(node->item);
    if (!children) {
        node->isLoadingChildren = true;
        return false;
    }
    insertChildren(node, *children);
    return true;
}

void FileTreeModel::setFolderChildren(const QUrl &url, const QList<FileItem> &children)
{
    FileNode *node = nodeForUrl(url);
    // A reload since the request built a new tree; that tree asks again.
    if (node == nullptr || !node->item.isFolder)
        return;
    if (node->children)
        updateChildren(node, children);
    else if (node->isLoadingChildren)
        insertChildren(node, children);
}

bool FileTreeModel::changeFolderChildren(const QUrl &url,
                                         const QList<FileItem> &children,
                                         const RowChanges &changes)
{
    FileNode *node = nodeForUrl(url);
    if (node == nullptr || !node->item.isFolder || !node->children || node->isLoadingChildren
        || m_isChanging || m_emptySlots.folder != nullptr || !changes.placeOf.empty())
        return false;
    FileNode::Children &rows = *node->children;
    const auto count = qsizetype(rows.size());
    // The view goes over the rows it shows at each run: the roots and this folder's at
    // least.
    if (children.size() != count - changes.removedCount() + changes.insertedCount()
        || !fitsRunBudget(changes, rootCount() + std::max(count, children.size()),
                          m_runStepBudget))
        return false;
    for (const auto &[row, item] : changes.changed) {
        if (row < 0 || row >= count)
            return false;
    }
    const QModelIndex parent = indexForNode(node);
    // Rows changed in place keep their node (an open editor stays); they are told
    // changed once every row stands where it goes.
    std::vector<const FileNode *> changed;
    for (const auto &[row, item] : changes.changed) {
        FileNode *child = rows[size_t(row)].get();
        child->item = item;
        changed.push_back(child);
    }
    OpenRows openRows(m_nodesWithChildren, node);
    // An open folder that went takes its rows with it, and is followed no more.
    QList<QUrl> closed;
    takeRunSteps(
        changes,
        [&](qsizetype removedAt, qsizetype removed) {
            beginRemoveRows(parent, int(removedAt), int(removedAt + removed - 1));
            for (qsizetype row = removedAt; row < removedAt + removed; ++row) {
                FileNode *gone = rows[size_t(row)].get();
                forgetSubtree(gone, closed);
                openRows.forget(gone);
            }
            rows.erase(rows.begin() + removedAt, rows.begin() + removedAt + removed);
            openRows.shift(removedAt, -removed);
            endRemoveRows();
        },
        [&](qsizetype insertedAt, const InsertedRows &run) {
            const qsizetype inserted = run.items.size();
            beginInsertRows(parent, int(insertedAt), int(insertedAt + inserted - 1));
            FileNode::Children made;
            made.reserve(size_t(inserted));
            for (const FileItem &item : run.items) {
                auto child = std::make_unique<FileNode>(item, node, int(insertedAt + made.size()));
                m_childNodesByURL.insert(item.url(), child.get());
                made.push_back(std::move(child));
            }
            openRows.shift(insertedAt, inserted);
            rows.insert(rows.begin() + insertedAt, std::make_move_iterator(made.begin()),
                        std::make_move_iterator(made.end()));
            endInsertRows();
        });
    for (size_t row = 0; row < rows.size(); ++row)
        rows[row]->row = int(row);
    for (const FileNode *child : changed)
        Q_EMIT dataChanged(index(child->row, 0, parent),
                           index(child->row, listColumnCount - 1, parent));
    letGo(closed);
    return true;
}

void FileTreeModel::readChildrenAgain(FileNode *node)
{
    if (node == nullptr || !node->children || m_host == nullptr)
        return;
    if (std::optional<QList<FileItem>> children = m_host->folderChildren(node->item))
        updateChildren(node, *children);
}

void FileTreeModel::stopFollowing(FileNode *top)
{
    if (top == nullptr)
        return;
    QList<QUrl> closed;
    std::vector<FileNode *> pending{top};
    while (!pending.empty()) {
        FileNode *node = pending.back();
        pending.pop_back();
        if (node->children || node->isLoadingChildren)
            closed.append(node->item.url());
        // Rows asked for and not come yet will not come: opening it again asks anew.
        node->isLoadingChildren = false;
        if (node->children) {
            for (const std::unique_ptr<FileNode> &child : *node->children)
                pending.push_back(child.get());
        }
    }
    letGo(closed);
}

void FileTreeModel::forgetSubtree(FileNode *top, QList<QUrl> &closed)
{
    // A loop rather than a call per level: however deep the user opened folders.
    std::vector<FileNode *> pending{top};
    while (!pending.empty()) {
        FileNode *node = pending.back();
        pending.pop_back();
        if (node->parent != nullptr) {
            const auto found = m_childNodesByURL.constFind(node->item.url());
            if (found != m_childNodesByURL.cend() && *found == node)
                m_childNodesByURL.erase(found);
        }
        if (node->children || node->isLoadingChildren)
            closed.append(node->item.url());
        node->isLoadingChildren = false;
        if (!node->children)
            continue;
        std::erase(m_nodesWithChildren, node);
        for (const std::unique_ptr<FileNode> &child : *node->children)
            pending.push_back(child.get());
    }
}

void FileTreeModel::letGo(const QList<QUrl> &closed)
{
    if (m_host == nullptr)
        return;
    for (const QUrl &url : closed)
        m_host->letGoOfFolderChildren(url);
}

void FileTreeModel::updateChildren(FileNode *node, const QList<FileItem> &children)
{
    node->isLoadingChildren = false;
    FileNode::Children &rows = *node->children;
    const QModelIndex parent = indexForNode(node);
    const auto renumber = [&rows](size_t from, size_t to) {
        for (size_t k = from; k < std::min(to, rows.size()); ++k)
            rows[k]->row = int(k);
    };

    // Each row read keeps the node it had, wherever it moves.
    const RowDiff diff = rowDiff(
        qsizetype(rows.size()),
        [&rows](qsizetype row) -> const FileItem & { return rows[size_t(row)]->item; }, children);
    std::vector<FileNode *> kept(size_t(children.size()), nullptr);
    for (qsizetype j = 0; j < children.size(); ++j) {
        if (const qsizetype row = diff.shownRowOf[j]; row >= 0)
            kept[size_t(j)] = rows[size_t(row)].get();
    }
    std::vector<bool> stays(rows.size(), true);
    for (const qsizetype row : diff.removed)
        stays[size_t(row)] = false;
    // The rows that stay keep their places where they are in the new order
    // already; the others move, which keeps their nodes, their selection and
    // their open rows.
    QSet<const FileNode *> moving;
    for (const qsizetype row : diff.moved)
        moving.insert(rows[size_t(row)].get());

    // Rows that went, a run at a time from the top down; an open folder among
    // them takes its rows with it. The rows that stay close up behind them one
    // by one, so the pass costs a step per row however many runs go.
    QList<QUrl> closed;
    m_emptySlots = {node, 0, 0};
    for (size_t from = 0; from < rows.size();) {
        size_t &to = m_emptySlots.at;
        if (stays[from]) {
            if (to != from) {
                rows[to] = std::move(rows[from]);
                rows[to]->row = int(to);
            }
            ++to;
            ++from;
            continue;
        }
        size_t end = from + 1;
        while (end < rows.size() && !stays[end])
            ++end;
        beginRemoveRows(parent, int(to), int(to + (end - from) - 1));
        for (size_t k = from; k < end; ++k) {
            forgetSubtree(rows[k].get(), closed);
            rows[k].reset();
        }
        m_emptySlots.length += end - from;
        endRemoveRows();
        from = end;
    }
    rows.resize(m_emptySlots.at);
    m_emptySlots = {};

    const auto move = [&](int from, int to) {
        // `to` is the row the moved one goes before, as Qt counts it.
        beginMoveRows(parent, from, from, parent, to);
        std::unique_ptr<FileNode> taken = std::move(rows[size_t(from)]);
        rows.erase(rows.begin() + from);
        const int at = to > from ? to - 1 : to;
        rows.insert(rows.begin() + at, std::move(taken));
        renumber(size_t(std::min(from, at)), size_t(std::max(from, at)) + 1);
        endMoveRows();
    };
    int row = 0;
    for (FileNode *wanted : kept) {
        if (wanted == nullptr)
            continue;
        while (rows[size_t(row)].get() != wanted) {
            // One that moves stands where a row that stays belongs: it waits at
            // the bottom till its own place comes.
            if (!moving.contains(wanted) && moving.contains(rows[size_t(row)].get())) {
                move(row, int(rows.size()));
                continue;
            }
            move(wanted->row, row);
        }
        ++row;
    }

    // Rows that came, a run at a time from the bottom up, into empty slots at
    // the end: the rows that stay step down into place as their turn comes, so
    // this too is a step per row.
    if (size_t(children.size()) > rows.size()) {
        m_emptySlots = {node, rows.size(), size_t(children.size()) - rows.size()};
        rows.resize(size_t(children.size()));
        const auto lastEmpty = [this] { return m_emptySlots.at + m_emptySlots.length - 1; };
        for (qsizetype j = children.size() - 1; m_emptySlots.length > 0;) {
            if (kept[size_t(j)] != nullptr) {
                const size_t to = lastEmpty();
                rows[to] = std::move(rows[--m_emptySlots.at]);
                rows[to]->row = int(to);
                --j;
                continue;
            }
            qsizetype first = j;
            while (first > 0 && kept[size_t(first - 1)] == nullptr)
                --first;
            const int at = int(m_emptySlots.at);
            beginInsertRows(parent, at, at + int(j - first));
            for (; j >= first; --j) {
                const size_t to = lastEmpty();
                rows[to] = std::make_unique<FileNode>(children[j], node, int(to));
                // A URL listed twice is found at its last row, as when the rows
                // were first read.
                FileNode *&known = m_childNodesByURL[children[j].url()];
                if (known == nullptr || known->parent != node
                    || size_t(known->row) < m_emptySlots.at + m_emptySlots.length)
                    known = rows[to].get();
                --m_emptySlots.length;
            }
            endInsertRows();
        }
        m_emptySlots = {};
    }

    for (const qsizetype j : diff.changed) {
        kept[size_t(j)]->item = children[j]; // the same node: an open editor stays
        Q_EMIT dataChanged(index(int(j), 0, parent), index(int(j), listColumnCount - 1, parent));
    }
    letGo(closed);
}

void FileTreeModel::insertChildren(FileNode *node, const QList<FileItem> &children)
{
    node->isLoadingChildren = false;
    const QModelIndex parent = indexForNode(node);
    if (!children.isEmpty())
        beginInsertRows(parent, 0, int(children.size()) - 1);
    FileNode::Children nodes;
    nodes.reserve(size_t(children.size()));
    for (const FileItem &item : children) {
        auto child = std::make_unique<FileNode>(item, node, int(nodes.size()));
        m_childNodesByURL.insert(item.url(), child.get());
        nodes.push_back(std::move(child));
    }
    node->children = std::move(nodes);
    m_nodesWithChildren.push_back(node);
    if (!children.isEmpty())
        endInsertRows();
}

QString FileTreeModel::locationText(const FileItem &item) const
{
    const QByteArray folder = folderPathOf(item.url());
    if (!m_locationRoot)
        return pathWithTilde(displayLocalPath(folder));
    const QByteArray root = standardizedLocalPath(*m_locationRoot);
    if (folder == root) {
        const QByteArray name = localFileName(root);
        return name.isEmpty() ? tr("File System") : displayName(name);
    }
    const QByteArray prefix = root.endsWith('/') ? root : root + '/';
    if (folder.startsWith(prefix))
        return displayLocalPath(folder.mid(prefix.size()));
    return pathWithTilde(displayLocalPath(folder));
}

QString FileTreeModel::sizeText(const FileItem &item) const
{
    if (item.size)
        return byteCountFormatter().format(*item.size);
    if (m_host != nullptr) {
        if (const auto size = m_host->cachedFolderSize(item.url()))
            return byteCountFormatter().format(*size);
        if (m_host->isComputingFolderSizes())
            return QStringLiteral("Calculating…");
    }
    return QStringLiteral("--");
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= listColumnCount)
        return {};
    // A view lays out every top-level row by its index: those carry no node, since
    // 100,000 node allocations on the main thread would hold up the first paint and
    // every change of the folder. Qt keeps their rows right as rows come and go.
    if (!parent.isValid())
        return row < rootCount() ? createIndex(row, column, nullptr) : QModelIndex();
    const FileNode *node = nodeAt(parent);
    if (node == nullptr || size_t(row) >= childCount(node))
        return {};
    return createIndex(row, column, childAt(node, size_t(row)));
}

QModelIndex FileTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.model() != this || child.internalPointer() == nullptr)
        return {}; // a top-level row
    const auto *node = static_cast<const FileNode *>(child.internalPointer());
    return indexForNode(node->parent);
}

int FileTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return rootCount();
    if (parent.column() != 0)
        return 0;
    const FileNode *node = nodeAt(parent);
    return node != nullptr ? int(childCount(node)) : 0;
}

int FileTreeModel::columnCount(const QModelIndex &) const { return listColumnCount; }

bool FileTreeModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return rootCount() > 0;
    if (parent.column() != 0)
        return false;
    const FileItem *item = shownItem(parent);
    return item != nullptr && item->isFolder;
}

bool FileTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const FileItem *item = shownItem(parent);
    if (item == nullptr || !item->isFolder)
        return false;
    // A row without a node has never had its children read or asked for.
    const FileNode *node = existingNode(parent);
    return node == nullptr || (!node->children && !node->isLoadingChildren);
}

void FileTreeModel::fetchMore(const QModelIndex &parent) { loadChildren(nodeAt(parent)); }

QVariant FileTreeModel::data(const QModelIndex &index, int role) const
{
    const FileItem *shown = shownItem(index);
    if (shown == nullptr)
        return {};
    const FileItem &item = *shown;
    const auto column = ListColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case ListColumn::Name:
            return item.displayName();
        case ListColumn::Location:
            return locationText(item);
        case ListColumn::Modified:
            return dateText(item.modified());
        case ListColumn::Created:
            return dateText(item.created());
        case ListColumn::Added:
            return dateText(item.added());
        case ListColumn::Size:
            return sizeText(item);
        case ListColumn::Kind:
            return item.kind();
        }
        return {};
    case Qt::EditRole:
        return column == ListColumn::Name ? QVariant(item.displayName()) : QVariant();
    case Qt::TextAlignmentRole:
        return column == ListColumn::Size ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                          : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        return column == ListColumn::Location
                   ? QVariant(plainToolTip(displayLocalPath(folderPathOf(item.url()))))
                   : QVariant();
    default:
        return {};
    }
}

bool FileTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const FileNode *node = nodeAt(index);
    if (node == nullptr || role != Qt::EditRole || ListColumn(index.column()) != ListColumn::Name)
        return false;
    // The row keeps its old name: the pane renames on disk and the folder
    // watcher's reload shows the new name.
    const FileItem item = node->item;
    if (m_host != nullptr)
        m_host->commitRename(item, value.toString());
    return false;
}

QVariant FileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= listColumnCount)
        return {};
    const ListColumnInfo &info = listColumns()[size_t(section)];
    switch (role) {
    case Qt::DisplayRole:
        return tr(info.title);
    case Qt::TextAlignmentRole:
        return info.isRightAligned ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::InitialSortOrderRole:
        return info.sortsAscendingFirst ? Qt::AscendingOrder : Qt::DescendingOrder;
    default:
        return {};
    }
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex &index) const
{
    const FileItem *item = shownItem(index);
    if (item == nullptr)
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (ListColumn(index.column()) == ListColumn::Name)
        flags |= Qt::ItemIsEditable;
    // The outline asks every row at each layout whether it is expanded and has
    // children; a file answers both at once.
    if (item->isFolder)
        flags |= Qt::ItemIsDropEnabled;
    else
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

QStringList FileTreeModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData *FileTreeModel::mimeData(const QModelIndexList &indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex &index : indexes) {
        const FileNode *node = nodeAt(index);
        if (node != nullptr && index.column() == 0)
            urls.append(node->item.url());
    }
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions FileTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions FileTreeModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

QUrl FileTreeModel::dropTarget(int row, const QModelIndex &parent) const
{
    const FileNode *node = nodeAt(parent);
    if (row == -1 && node != nullptr && node->item.isFolder)
        return node->item.url();
    return m_host != nullptr ? m_host->backgroundDropFolder() : QUrl();
}

bool FileTreeModel::canDropMimeData(
    const QMimeData *data, Qt::DropAction, int row, int, const QModelIndex &parent) const
{
    const QUrl target = dropTarget(row, parent);
    return !target.isEmpty()
           // Called on every drag move: no file-system call here. The view
           // refines copy or move once it knows the volumes.
           && dropActionFor(readFileUrls(data), target, Qt::NoModifier, std::nullopt)
                  != Qt::IgnoreAction;
}

bool FileTreeModel::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int, const QModelIndex &parent)
{
    if (m_host == nullptr)
        return false;
    const QUrl target = dropTarget(row, parent);
    const QList<QUrl> urls = readFileUrls(data);
    if (target.isEmpty() || urls.isEmpty())
        return false;
    // The transfer removes the sources itself; the view must not remove rows.
    return m_host->acceptDroppedURLs(urls, target, action == Qt::CopyAction);
}

} // namespace Vorel
