/*
 * Presents a flat list of remote entries to Qt item views as a read-only table. setEntries swaps
 * in a whole new list under a model reset, and rowCount, data and headerData then answer the
 * view's queries from it. For the name column, data goes through iconFor, which fills a per-type
 * icon cache that outlives each list.
 */
#include "remoteui/RemoteEntryTableModel.h"

#include "model/ByteCountFormatter.h"
#include "model/TextFormatters.h"
#include "platform/LocalPath.h"
#include "remote/RemoteBrowserModel.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QPalette>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace Vorel {

RemoteEntryTableModel::RemoteEntryTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void RemoteEntryTableModel::setEntries(const QList<RemoteEntry> &entries)
{
    beginResetModel();
    // The exchange puts the new list in place first and hands the old one to releaseOnWorker. It
    // has to stay between the begin and end calls, so that views drop their old indexes before
    // they ask for rows again.
    releaseOnWorker(std::exchange(m_entries, entries));
    endResetModel();
}

int RemoteEntryTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a table cell, and cells have no children; only the invisible root has
    // rows.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int RemoteEntryTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString RemoteEntryTableModel::sizeText(const RemoteEntry &entry)
{
    return entry.isFolder ? u"--"_s : byteCountFormatter().format(entry.size);
}

QIcon RemoteEntryTableModel::iconFor(const RemoteEntry &entry) const
{
    static const QMimeDatabase database;
    // By name only: the file is on the server, its contents are not here to look at.
    const QMimeType type =
        entry.isFolder ? database.mimeTypeForName(u"inode/directory"_s)
                       : database.mimeTypeForFile(entry.name, QMimeDatabase::MatchExtension);
    const QString key = type.isValid() ? type.name() : u"application/octet-stream"_s;
    // Two files named a.png and b.png both give the key image/png, so the second takes the icon
    // stored by the first.
    auto found = m_icons.constFind(key);
    if (found != m_icons.constEnd())
        return *found;
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    // The same last resort as the local views: the style's file or folder icon, so every
    // row has one where no icon theme is installed.
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(entry.isFolder ? QStyle::SP_DirIcon
                                                                  : QStyle::SP_FileIcon);
    // Style fallbacks are stored as well, so a type without a theme icon is not looked up again.
    m_icons.insert(key, icon);
    return icon;
}

QVariant RemoteEntryTableModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the current list, since at() requires an index in range.
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const RemoteEntry &entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NameColumn:
            return shownTextName(entry.name);
        case DateColumn:
            return dateText(entry.modified);
        case SizeColumn:
            return sizeText(entry);
        }
        break;
    case Qt::DecorationRole:
        if (index.column() == NameColumn)
            return iconFor(entry);
        break;
    case Qt::ForegroundRole:
        // The name column falls through to an empty value, which leaves the view's normal text
        // colour.
        if (index.column() != NameColumn)
            return QApplication::palette().color(QPalette::PlaceholderText);
        break;
    case Qt::TextAlignmentRole:
        if (index.column() == SizeColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    // Answers for any column, so a caller can use whichever cell of the row it has.
    case PathRole:
        return entry.path;
    }
    return {};
}

QVariant RemoteEntryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and other roles keep Qt's defaults, such as row numbers counted from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return tr("Name");
    case DateColumn:
        return tr("Date Modified");
    case SizeColumn:
        return tr("Size");
    }
    return {};
}

} // namespace Vorel
