/*
 * Serves a tree of archive members to a view in two columns, name and size, straight from the
 * nodes of one shared list. An index carries the folder that holds its row, not the row's own
 * node: the node is found by row among that folder's children, and a null pointer stands for the
 * root list. The way up comes from a table of each folder's parent and row, rebuilt whenever a
 * tree is set. Indexes and table hold addresses inside the list, so the list may change only
 * within a model reset.
 */
#include "viewerui/ArchiveTreeModel.h"

#include "model/ByteCountFormatter.h"
#include "views/FileIcons.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QPalette>
#include <algorithm>
#include <vector>

namespace Vorel {

ArchiveTreeModel::ArchiveTreeModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

void ArchiveTreeModel::setTree(const QList<ArchiveNode> &roots)
{
    // The reset makes views drop their indexes, whose folder addresses belong to the old list; the
    // table is emptied for the same reason.
    beginResetModel();
    m_folderPlaces.clear();
    // Only read from here on, so the shared list never detaches and the node
    // addresses the indexes carry stay put.
    m_roots = roots;
    mapFolders(std::as_const(m_roots), nullptr);
    endResetModel();
}

// Records for each folder its parent and its row there. With roots "a.txt" and "docs", "docs" gets
// a null parent and row 1. The order of visits does not matter, as no entry depends on another.
void ArchiveTreeModel::mapFolders(const QList<ArchiveNode> &nodes, const ArchiveNode *parent)
{
    // A list of folders still to map rather than a call per level: a member path of
    // a hundred thousand components nests as deep.
    std::vector<std::pair<const QList<ArchiveNode> *, const ArchiveNode *>> pending{{&nodes, parent}};
    while (!pending.empty()) {
        // A copy, not a reference: the next line destroys the element.
        const auto [list, folder] = pending.back();
        pending.pop_back();
        for (int row = 0; row < int(list->size()); ++row) {
            const ArchiveNode &node = (*list)[row];
            if (!node.isFolder)
                continue;
            m_folderPlaces.insert(&node, {folder, row});
            pending.emplace_back(&node.children, &node);
        }
    }
}

// Gathers names from the node upward and then reverses them: "a.png", "img", "docs" becomes
// "docs/img/a.png".
QString ArchiveTreeModel::memberPath(const QModelIndex &index) const
{
    const ArchiveNode *node = nodeAt(index);
    if (node == nullptr)
        return {};
    QStringList names{node->name};
    // The index already points at the parent folder, so the climb starts there and ends at a
    // folder whose parent is null.
    for (auto *folder = static_cast<const ArchiveNode *>(index.internalPointer());
         folder != nullptr;) {
        names.append(folder->name);
        const auto place = m_folderPlaces.constFind(folder);
        folder = place != m_folderPlaces.cend() ? place->parent : nullptr;
    }
    std::reverse(names.begin(), names.end());
    return names.join(u'/');
}

const QList<ArchiveNode> &ArchiveTreeModel::childrenOf(const ArchiveNode *folder) const
{
    return folder != nullptr ? folder->children : std::as_const(m_roots);
}

const ArchiveNode *ArchiveTreeModel::nodeAt(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    const auto &siblings = childrenOf(static_cast<const ArchiveNode *>(index.internalPointer()));
    // A row past the end gives null, which callers treat as no node.
    return index.row() < siblings.size() ? &siblings[index.row()] : nullptr;
}

QModelIndex ArchiveTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column > 1 || row < 0)
        return {};
    // A valid parent without a node has to stop here: passed on as null, it would be taken for the
    // root and show the top-level rows beneath it.
    const ArchiveNode *folder = parent.isValid() ? nodeAt(parent) : nullptr;
    if (parent.isValid() && folder == nullptr)
        return {};
    if (row >= childrenOf(folder).size())
        return {};
    // The cast only satisfies the pointer type; nothing in this class writes through it.
    return createIndex(row, column, const_cast<ArchiveNode *>(folder));
}

// The parent of a row is the folder its index carries, so what is looked up is that folder's own
// place. For a member of "docs" at root row 1 the result is row 1 with a null pointer. It is in
// column 0, the one column whose rows have children.
QModelIndex ArchiveTreeModel::parent(const QModelIndex &child) const
{
    const auto *folder = static_cast<const ArchiveNode *>(child.internalPointer());
    if (!child.isValid() || folder == nullptr)
        return {};
    const auto place = m_folderPlaces.constFind(folder);
    if (place == m_folderPlaces.cend())
        return {};
    return createIndex(place->row, 0, const_cast<ArchiveNode *>(place->parent));
}

// An invalid parent has column -1, so it passes the first test and reaches the root count.
int ArchiveTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return int(m_roots.size());
    const ArchiveNode *node = nodeAt(parent);
    return node != nullptr ? int(node->children.size()) : 0;
}

int ArchiveTreeModel::columnCount(const QModelIndex &) const { return 2; }

bool ArchiveTreeModel::hasChildren(const QModelIndex &parent) const { return rowCount(parent) > 0; }

// The type comes from the name's extension alone, since the member is not a file on disk that
// could be read.
QIcon ArchiveTreeModel::iconFor(const ArchiveNode &node) const
{
    FileItem item;
    item.name = node.name;
    item.isFolder = node.isFolder;
    if (!node.isFolder) {
        static const QMimeDatabase types;
        const QMimeType type = types.mimeTypeForFile(node.name, QMimeDatabase::MatchExtension);
        item.setContentType(type.isValid() ? type.name()
                                           : QStringLiteral("application/octet-stream"));
    }
    // No content type is named just "/", so folders cannot share a key with a file type.
    const QString key =
        node.isFolder ? QStringLiteral("/") : item.contentType().value_or(QString());
    // One icon is made per type, however many members have it, and it is kept when another tree is
    // set.
    auto cached = m_icons.constFind(key);
    if (cached == m_icons.cend())
        cached = m_icons.insert(key, iconForItem(item));
    return *cached;
}

QVariant ArchiveTreeModel::data(const QModelIndex &index, int role) const
{
    const ArchiveNode *node = nodeAt(index);
    if (node == nullptr)
        return {};
    const bool isSize = index.column() == 1;
    switch (role) {
    case Qt::DisplayRole:
        return isSize ? byteCountFormatter().format(node->size) : node->name;
    case Qt::DecorationRole:
        return isSize ? QVariant() : QVariant(iconFor(*node));
    case Qt::ForegroundRole:
        return isSize ? QVariant(QApplication::palette().brush(QPalette::PlaceholderText))
                      : QVariant();
    case Qt::TextAlignmentRole:
        return isSize ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case idRole:
        return memberPath(index);
    default:
        return {};
    }
}

QVariant ArchiveTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? tr("Name") : tr("Size");
}

Qt::ItemFlags ArchiveTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace Vorel
