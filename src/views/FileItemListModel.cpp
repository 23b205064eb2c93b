#include "views/FileItemListModel.h"

#include "views/PlainText.h"

#include <QMimeData>

namespace Vorel {

FileItemListModel::FileItemListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void FileItemListModel::setItems(const QList<FileItem> &items)
{
    beginResetModel();
    m_items = items;
    m_rowByUrl.clear();
    m_rowByUrl.reserve(m_items.size());
    // Backwards, so that a URL listed twice keeps its first row.
    for (int row = int(m_items.size()) - 1; row >= 0; --row)
        m_rowByUrl.insert(m_items[row].url, row);
    endResetModel();
}

const FileItem *FileItemListModel::itemAt(int row) const
{
    if (row < 0 || row >= int(m_items.size()))
        return nullptr;
    return &m_items[row];
}

int FileItemListModel::rowForUrl(const QUrl &url) const { return m_rowByUrl.value(url, -1); }

int FileItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant FileItemListModel::data(const QModelIndex &index, int role) const
{
    const FileItem *item = itemAt(index.row());
    if (item == nullptr || index.parent().isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->displayName;
    case Qt::ToolTipRole:
        return plainToolTip(item->displayName);
    case UrlRole:
        return item->url;
    default:
        return {};
    }
}

bool FileItemListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    const FileItem *item = itemAt(index.row());
    if (item == nullptr || role != Qt::EditRole)
        return false;
    // The row keeps its old name: the pane renames on disk and the folder
    // watcher's reload shows the new name.
    const FileItem copy = *item;
    if (m_renameHandler)
        m_renameHandler(copy, value.toString());
    return false;
}

Qt::ItemFlags FileItemListModel::flags(const QModelIndex &index) const
{
    const FileItem *item = itemAt(index.row());
    if (item == nullptr)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    if (m_isEditable)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QStringList FileItemListModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData *FileItemListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<QUrl> urls;
    urls.reserve(indexes.size());
    for (const QModelIndex &index : indexes) {
        if (const FileItem *item = itemAt(index.row()))
            urls.append(item->url);
    }
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions FileItemListModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions FileItemListModel::supportedDropActions() const
{
    // The views take drops themselves; the model never inserts rows.
    return Qt::IgnoreAction;
}

} // namespace Vorel
