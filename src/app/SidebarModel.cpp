/*
 * Presents the sidebar's sections and rows as a two-level item model and handles dragging and
 * dropping on them. An index holds a null internal pointer for a section and the section's address
 * for a row, and every lookup relies on that difference. Drops among the favourites are written to
 * the settings, while drops on a folder row go to the transfer callback. Neither changes the tree
 * here; new content arrives only as a whole new set of sections.
 */
#include "app/SidebarModel.h"

#include "guimodel/CommandIconEngine.h"
#include "model/Favorites.h"
#include "platform/PlainToolTip.h"
#include "views/DropRules.h"

#include <QMimeData>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Vorel {

SidebarModel::SidebarModel(Settings &settings, TransferSink transfer, QObject *parent)
    : QAbstractItemModel(parent)
    , m_settings(settings)
    , m_transfer(std::move(transfer))
{
}

// Row indexes hold raw addresses of section items, which may be destroyed by the assignment. The
// reset around it makes views drop their old indexes before they can be followed into the old
// tree.
void SidebarModel::setSections(QList<SidebarItemPtr> sections)
{
    beginResetModel();
    m_sections = std::move(sections);
    endResetModel();
}

// The pointer is borrowed and good only until the sections are next replaced. A row out of range
// gives null, because value() then returns an empty shared pointer.
SidebarItem *SidebarModel::itemAt(const QModelIndex &index) const
{
    // An index from another model, such as a proxy, has an internal pointer of a different
    // meaning, so it must be turned away before the cast below.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    if (!index.internalPointer())
        return m_sections.value(index.row()).get();
    auto *section = static_cast<SidebarItem *>(index.internalPointer());
    return section->children.value(index.row()).get();
}

// Compares addresses, not contents, so two rows for the same folder keep separate indexes. An item
// outside the present tree gives an invalid index.
QModelIndex SidebarModel::indexOf(const SidebarItem *item) const
{
    for (int s = 0; s < m_sections.size(); ++s) {
        if (m_sections[s].get() == item)
            return createIndex(s, 0, nullptr);
        const auto &rows = m_sections[s]->children;
        for (int r = 0; r < rows.size(); ++r) {
            if (rows[r].get() == item)
                return createIndex(r, 0, m_sections[s].get());
        }
    }
    return {};
}

// The first match in section order wins: a folder that is both a favourite and a volume is found
// under Favorites. Rows without a URL are skipped.
QModelIndex SidebarModel::indexForFolder(const QUrl &folder) const
{
    for (const SidebarItemPtr &section : m_sections) {
        for (const SidebarItemPtr &row : section->children) {
            if (row->url && sameFolder(*row->url, folder))
                return indexOf(row.get());
        }
    }
    return {};
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row < m_sections.size() ? createIndex(row, 0, nullptr) : QModelIndex();
    if (parent.internalPointer())
        return {}; // rows have no children
    SidebarItem *section = m_sections.value(parent.row()).get();
    if (!section || row >= section->children.size())
        return {};
    // The row carries its section's address, from which parent() and itemAt() find their way back.
    // The third row of Favorites is thus row 2 with the Favorites item as its pointer.
    return createIndex(row, 0, section);
}

QModelIndex SidebarModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || !child.internalPointer())
        return {};
    auto *section = static_cast<SidebarItem *>(child.internalPointer());
    // The index knows the section's address but not its row, which is found by searching the few
    // sections.
    for (int s = 0; s < m_sections.size(); ++s) {
        if (m_sections[s].get() == section)
            return createIndex(s, 0, nullptr);
    }
    return {};
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_sections.size());
    if (parent.internalPointer())
        return 0;
    const SidebarItem *section = m_sections.value(parent.row()).get();
    return section ? int(section->children.size()) : 0;
}

int SidebarModel::columnCount(const QModelIndex &) const { return 1; }

QVariant SidebarModel::headerData(int, Qt::Orientation, int) const { return {}; }

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    const SidebarItem *item = itemAt(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return item->title;
    case Qt::ToolTipRole:
        return plainToolTip(item->url ? item->url->toLocalFile() : item->title);
    case Qt::DecorationRole:
        // Tags have no image; their colour is handed out under TagColorRole instead.
        if (item->kind == SidebarItem::Kind::Header || item->tagColor)
            return {};
        // Read on a worker: the view paints again when the images arrive.
        return asyncIconImage(item->icon.value_or(Icon::Folder));
    case KindRole:
        return int(item->kind);
    case UrlRole:
        return item->url ? QVariant(*item->url) : QVariant();
    case EjectableRole:
        return item->isEjectable;
    case TagColorRole:
        return item->tagColor ? QVariant(*item->tagColor) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const
{
    const SidebarItem *item = itemAt(index);
    // No item means the empty area around the sections. It is open to drops as far as the flags
    // go, but validateDrop() finds no target there and refuses them.
    if (!item)
        return Qt::ItemIsDropEnabled;
    if (item->kind == SidebarItem::Kind::Header) {
        // Drops go between the favourites, never onto a header.
        return Qt::ItemIsEnabled
               | (!m_sections.isEmpty() && item == m_sections.first().get() ? Qt::ItemIsDropEnabled
                                                                            : Qt::NoItemFlags);
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Only favourites and locations have a URL. Recents, servers, tags and the Trash can be
    // selected, but neither dragged nor dropped on.
    if (item->url)
        flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return flags;
}

QStringList SidebarModel::mimeTypes() const
{
    return {u"text/uri-list"_s, QString(favoriteIndexType)};
}

QMimeData *SidebarModel::mimeData(const QModelIndexList &indexes) const
{
    // Only the first row with a folder is carried, even if more indexes are passed. The caller
    // owns the returned object; null means there is nothing to drag.
    for (const QModelIndex &index : indexes) {
        const SidebarItem *item = itemAt(index);
        if (!item || !item->url)
            continue;
        auto *data = new QMimeData;
        data->setUrls({*item->url});
        // A favourite also carries its position in the stored list, so that dropping it among the
        // favourites reorders it. With one smart row, row 3 is written as "2".
        if (item->kind == SidebarItem::Kind::Favorite)
            data->setData(QString(favoriteIndexType),
                          QByteArray::number(index.row() - smartRowCount));
        return data;
    }
    return nullptr;
}

Qt::DropActions SidebarModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions SidebarModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

std::optional<qint64> SidebarModel::draggedFavoriteIndex(const QMimeData *data)
{
    if (!data || !data->hasFormat(QString(favoriteIndexType)))
        return std::nullopt;
    // An optional sign and digits, nothing else, within 64 bits.
    static const QRegularExpression decimal(u"\\A[+-]?[0-9]+\\z"_s);
    const QString text = QString::fromLatin1(data->data(QString(favoriteIndexType)));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Twenty nines match the pattern but overflow, which clears ok and gives no index. A negative
    // number does get through, and acceptDrop() ignores it.
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

Qt::DropAction SidebarModel::validateDrop(const QMimeData *data,
                                          int row,
                                          const QModelIndex &parent,
                                          const SidebarDropContext &context) const
{
    const SidebarItem *target = itemAt(parent);
    if (!target || !data)
        return Qt::IgnoreAction;
    const bool carriesFavorite = data->hasFormat(QString(favoriteIndexType));
    // A row of -1 means the drop is on the item itself rather than between its rows. A target was
    // found, so there is at least one section and first() is valid.
    if (target == m_sections.first().get() && row != -1) {
        if (carriesFavorite)
            return Qt::MoveAction;
        const QList<QUrl> dragged = readFileUrls(data);
        // One known folder among the dragged items is enough to offer the link; acceptDrop() then
        // leaves out the rest.
        for (const QUrl &url : dragged) {
            if (context.folders.contains(url))
                return Qt::LinkAction;
        }
        return Qt::IgnoreAction;
    }
    if (target->kind != SidebarItem::Kind::Header && target->url) {
        // A favourite being reordered is refused on a folder row. Its data includes the folder's
        // URL, so it would otherwise be treated as a transfer of the folder itself.
        if (row != -1 || carriesFavorite)
            return Qt::IgnoreAction;
        return dropActionFor(readFileUrls(data), *target->url, context.modifiers,
                             context.sameVolume);
    }
    return Qt::IgnoreAction;
}

bool SidebarModel::acceptDrop(const QMimeData *data,
                              int row,
                              const QModelIndex &parent,
                              const SidebarDropContext &context)
{
    const SidebarItem *target = itemAt(parent);
    if (!target || !data)
        return false;
    if (target != m_sections.first().get()) {
        if (target->kind == SidebarItem::Kind::Header || !target->url)
            return false;
        // The action is worked out again from the same rules as in validateDrop(), so the transfer
        // follows the modifiers passed with the drop itself.
        const QList<QUrl> dragged = readFileUrls(data);
        const Qt::DropAction action =
            dropActionFor(dragged, *target->url, context.modifiers, context.sameVolume);
        if (action == Qt::IgnoreAction)
            return false;
        if (m_transfer)
            m_transfer(dragged, *target->url,
                       action == Qt::CopyAction ? TransferKind::copy : TransferKind::move);
        return true;
    }
    // Turns a row of the section into a position in the stored favourites: row 4 becomes 3. A drop
    // above Recents, row 0, gives -1 and is raised to 0, the front of the list.
    const qsizetype position = std::max(0, row - smartRowCount);
    if (const std::optional<qint64> source = draggedFavoriteIndex(data)) {
        // The upper bound keeps the cast below from cutting the value where qsizetype has fewer
        // than 64 bits. A number outside the range moves nothing, yet the drop counts as handled
        // and is not tried again as a list of URLs.
        if (*source >= 0 && *source <= std::numeric_limits<qsizetype>::max())
            moveFavorite(m_settings, qsizetype(*source), position);
        return true;
    }
    QList<QUrl> folders;
    // Files and unknown URLs are left out, and the remaining folders keep the order in which they
    // were dragged.
    for (const QUrl &url : readFileUrls(data)) {
        if (context.folders.contains(url))
            folders.append(url);
    }
    addFavorites(m_settings, folders, position);
    return true;
}

} // namespace Vorel
