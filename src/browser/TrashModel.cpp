/*
 * Presents one listing of trashed items as a flat table for a view and a sorting proxy. setEntries
 * replaces the whole listing in a model reset and prepares the shown texts and their case-folded
 * sort keys beside it. data then reads the entries and the texts by the same row number, so the
 * two lists must keep equal length and order.
 */
#include "browser/TrashModel.h"

#include "guimodel/Icon.h"
#include "platform/LocalPath.h"

#include <QIcon>
#include <QLocale>
#include <QMimeDatabase>
#include <limits>

namespace Vorel {

TrashModel::TrashModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void TrashModel::setEntries(QList<TrashEntry> entries)
{
    // Both lists change inside the reset, so no view reads a row while they disagree. Attached
    // views lose their selection and current row here, and the caller has to bring them back.
    beginResetModel();
    m_entries = std::move(entries);
    m_texts.clear();
    m_texts.reserve(m_entries.size());
    for (const TrashEntry &entry : std::as_const(m_entries)) {
        Texts texts;
        texts.name = displayName(entry.originalName());
        texts.location = trashEntryLocationText(entry);
        texts.nameKey = texts.name.toCaseFolded();
        texts.locationKey = texts.location.toCaseFolded();
        m_texts.append(std::move(texts));
    }
    endResetModel();
}

const TrashEntry *TrashModel::entryAt(int row) const
{
    // The pointer leads into m_entries and holds only until the next setEntries. An invalid index
    // has row -1 and so yields null.
    return row >= 0 && row < m_entries.size() ? &m_entries[row] : nullptr;
}

int TrashModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children: a valid parent gets 0, or a tree view would offer the whole table
    // again beneath each row.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int TrashModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString trashEntryLocationText(const TrashEntry &entry)
{
    if (entry.originalPath.isEmpty())
        return TrashModel::tr("Unknown: it can’t be put back");
    // Only the parent folder is shown here; the tooltip of the same column gives the full original
    // path.
    return displayPath(urlFromLocalPath(parentLocalPath(entry.originalPath)));
}

QVariant TrashModel::data(const QModelIndex &index, int role) const
{
    const TrashEntry *entry = entryAt(index.row());
    if (!entry)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return m_texts[index.row()].name;
        case LocationColumn:
            return m_texts[index.row()].location;
        case DateColumn:
            return entry->deletedAt ? QLocale().toString(*entry->deletedAt, QLocale::ShortFormat)
                                    : QStringLiteral("--");
        default:
            return {};
        }
    case Qt::ToolTipRole:
        if (index.column() == LocationColumn && !entry->originalPath.isEmpty())
            return displayPath(urlFromLocalPath(entry->originalPath));
        return {};
    case Qt::DecorationRole:
        if (index.column() == NameColumn)
        {
            if (entry->isFolder)
                return iconImage(Icon::Folder);
            // By name only: the item's contents are never read for a row.
            const QMimeType type = QMimeDatabase().mimeTypeForFile(
                m_texts[index.row()].name, QMimeDatabase::MatchExtension);
            // The generic icon is the fallback for a theme that lacks one for the exact type.
            return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        }
        return {};
    case SortRole:
        switch (index.column()) {
        case NameColumn:
            return m_texts[index.row()].nameKey;
        case LocationColumn:
            return m_texts[index.row()].locationKey;
        // Dates sort as milliseconds since the epoch, so the order does not depend on how the
        // locale writes them.
        case DateColumn:
            // Unknown dates sort before every known one.
            return entry->deletedAt ? entry->deletedAt->toMSecsSinceEpoch()
                                    : std::numeric_limits<qint64>::min();
        default:
            return {};
        }
    case TrashedPathRole:
        return entry->trashedPath;
    default:
        return {};
    }
}

QVariant TrashModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return tr("Name");
    case LocationColumn:
        return tr("Original Location");
    case DateColumn:
        return tr("Date Deleted");
    default:
        return {};
    }
}

} // namespace Vorel
