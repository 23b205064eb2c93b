#include "views/FileItemListModel.h"

#include "model/SortOrder.h"
#include "platform/LocalPath.h"
#include "platform/PlainToolTip.h"
#include "views/RunSteps.h"

#include <QMimeData>
#include <QTimer>
#include <utility>

namespace Vorel {

namespace {

// Up to this many items the index is built at once: hashing them costs less
// than a round trip to a worker.
constexpr qsizetype BackgroundIndexFrom = 2000;

// How long after a long list is shown its index is begun: past the first
// screen's layout and paint, which follow the new rows within a few events.
constexpr int IndexDelayMs = 100;

// The rows of each name, which the items share: an index of 100,000 URLs would
// cost as much memory as the items themselves.
QMultiHash<QString, int> rowIndex(const QList<FileItem> &items, const IoExecutor::Token *token)
{
    QMultiHash<QString, int> rows;
    rows.reserve(items.size());
    for (int row = int(items.size()) - 1; row >= 0; --row) {
        if (token != nullptr && (row & 4095) == 0 && token->isCancelled())
            return {};
        rows.insert(items[row].name, row);
    }
    return rows;
}

// Freeing a 100,000-entry index takes as long as a frame: it goes on a worker (the
// URLs' shared data is counted atomically, so the last owner may be any thread).
void releaseOffMainThread(QMultiHash<QString, int> &&rows)
{
    if (rows.size() < BackgroundIndexFrom)
        return;
    IoExecutor::shared().post(IoExecutor::Lane::Compute,
                              [old = std::move(rows)]() mutable { old = {}; });
}

} // namespace

FileItemListModel::FileItemListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

FileItemListModel::~FileItemListModel()
{
    m_indexRequest.cancel();
    // A column of a million items goes when the column view shows its folder anew:
    // its index and its share of the list go on a worker, which may hold the last.
    releaseOffMainThread(std::move(m_rowByName));
    if (m_items.size() >= BackgroundIndexFrom)
        IoExecutor::shared().post(IoExecutor::Lane::Compute,
                                  [old = std::move(m_items)]() mutable { old = {}; });
}

void FileItemListModel::setItems(const QList<FileItem> &items)
{
    beginResetModel();
    m_items = items;
    endItemsReset();
}

bool FileItemListModel::takeReordered(const QList<FileItem> &items,
                                      const std::vector<int> &placeOf,
                                      const std::function<void()> &beforeMove)
{
    const qsizetype count = m_items.size();
    if (items.size() != count || qsizetype(placeOf.size()) != count)
        return false;
    if (beforeMove)
        beforeMove();
    m_items = items;
    // A reset would have the view lay out every row again and drop its selection; the
    // rows are as many and as large as before, so they are only told changed, and
    // what points at a row (the current item, the row under the mouse) moves with it.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from) {
        const int row = index.row();
        to.append(row >= 0 && row < count ? this->index(placeOf[size_t(row)], index.column())
                                          : QModelIndex());
    }
    changePersistentIndexList(from, to);
    indexRows();
    if (count > 0)
        Q_EMIT dataChanged(index(0, 0), index(int(count) - 1, 0));
    return true;
}

bool FileItemListModel::takeChanges(const QList<FileItem> &items, const RowChanges &changes)
{
    const qsizetype count = m_items.size();
    if (!changes.placeOf.empty() || m_isChanging
        || !fitsRunBudget(changes, std::max(count, items.size()), m_runStepBudget)
        || items.size() != count - changes.removedCount() + changes.insertedCount())
        return false;
    for (const auto &[row, item] : changes.changed) {
        if (row < 0 || row >= count)
            return false;
    }
    // The rows take the new list at once, shared; while the steps go, a row above the
    // step under way is one of the new list, and a row below it one of the old list,
    // as many rows further up or down as came and went above it.
    m_stepRows = std::exchange(m_items, items);
    m_isChanging = true;
    m_stepFrom = 0;
    m_stepShift = 0;
    // The index of the old rows is dropped; lookups read the list until the new one is made.
    releaseOffMainThread(std::exchange(m_rowByName, {}));
    m_hasRowIndex = false;
    m_indexRequest.cancel();
    ++m_generation;
    takeRunSteps(
        changes,
        [this](qsizetype removedAt, qsizetype count) {
            m_stepFrom = removedAt;
            beginRemoveRows({}, int(removedAt), int(removedAt + count - 1));
            m_stepShift -= count;
            endRemoveRows();
        },
        [this](qsizetype insertedAt, const InsertedRows &run) {
            const qsizetype count = run.items.size();
            m_stepFrom = insertedAt;
            beginInsertRows({}, int(insertedAt), int(insertedAt + count - 1));
            m_stepShift += count;
            m_stepFrom = insertedAt + count;
            endInsertRows();
        });
    m_isChanging = false;
    if (m_stepRows.size() >= BackgroundIndexFrom)
        IoExecutor::shared().post(IoExecutor::Lane::Compute,
                                  [old = std::exchange(m_stepRows, {})]() mutable { old = {}; });
    m_stepRows = {};
    indexRows();
    // Rows changed in place are told so where they stand now: each old row moves up by
    // the rows removed above it and down by those inserted above its new place.
    auto removed = changes.removed.cbegin();
    auto inserted = changes.inserted.cbegin();
    qsizetype removedAbove = 0;
    qsizetype insertedAbove = 0;
    for (const auto &[oldRow, item] : changes.changed) {
        while (removed != changes.removed.cend() && removed->first < oldRow) {
            removedAbove += removed->count;
            ++removed;
        }
        const qsizetype kept = oldRow - removedAbove;
        while (inserted != changes.inserted.cend() && inserted->first <= kept + insertedAbove) {
            insertedAbove += inserted->items.size();
            ++inserted;
        }
        const QModelIndex changed = index(int(kept + insertedAbove), 0);
        Q_EMIT dataChanged(changed, changed);
    }
    return true;
}

void FileItemListModel::endItemsReset()
{
    // No lookup made while the views hear of the reset may use the old rows' index.
    releaseOffMainThread(std::exchange(m_rowByName, {}));
    m_hasRowIndex = false;
    m_indexRequest.cancel();
    endResetModel();
    indexRows();
}

void FileItemListModel::indexRows()
{
    releaseOffMainThread(std::exchange(m_rowByName, {}));
    m_hasRowIndex = false;
    m_indexRequest.cancel();
    const quint64 generation = ++m_generation;
    if (m_items.size() < BackgroundIndexFrom) {
        m_rowByName = rowIndex(m_items, nullptr);
        m_hasRowIndex = true;
        return;
    }
    // Hashing 100,000 URLs here would hold up the first paint of the list. The
    // worker starts a moment later, once the new rows' first screen is laid out
    // and painted: it maps memory as the index grows, tens of thousands of times
    // for a million rows, and each mapping holds the address-space lock that the
    // main thread takes for every page of the view's layout it first touches.
    QTimer::singleShot(IndexDelayMs, this, [this, generation] {
        if (generation == m_generation)
            startRowIndex(generation);
    });
}

void FileItemListModel::startRowIndex(quint64 generation)
{
    // It runs beside a sort of the list just shown, never queued behind the
    // sort's slices: until it is done it holds the list, which a new order
    // could then only be given on a copy.
    m_indexRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Listing, this,
        [items = m_items](const IoExecutor::Token &token) mutable {
            QMultiHash<QString, int> rows = rowIndex(items, &token);
            // Let go of the list before the index is handed over: a reorder
            // moves the records in place only while the list is not shared.
            items = {};
            return rows;
        },
        [this, generation](QMultiHash<QString, int> rows) {
            if (generation != m_generation) {
                releaseOffMainThread(std::move(rows));
                return;
            }
            m_rowByName = std::move(rows);
            m_hasRowIndex = true;
        });
}

const FileItem *FileItemListModel::itemAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    if (m_isChanging && row >= m_stepFrom)
        return &m_stepRows[row - m_stepShift];
    return &m_items[row];
}

int FileItemListModel::rowForUrl(const QUrl &url) const
{
    // Rows are found by name, then told apart by URL (search results hold one
    // name from several folders); a URL listed twice keeps its first row.
    const QString name = displayName(fileNameBytes(url));
    if (m_hasRowIndex) {
        int found = -1;
        for (auto it = m_rowByName.constFind(name); it != m_rowByName.cend() && it.key() == name;
             ++it) {
            if ((found < 0 || *it < found) && m_items[*it].url() == url)
                found = *it;
        }
        return found;
    }
    // The index is still being built: one pass over the list, first row first.
    for (qsizetype row = 0; row < m_items.size(); ++row) {
        if (m_items[row].name == name && m_items[row].url() == url)
            return int(row);
    }
    return -1;
}

int FileItemListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_isChanging ? m_stepRows.size() + m_stepShift : m_items.size());
}

QVariant FileItemListModel::data(const QModelIndex &index, int role) const
{
    const FileItem *item = itemAt(index.row());
    if (item == nullptr || index.parent().isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->displayName();
    case Qt::ToolTipRole:
        return plainToolTip(item->displayName());
    case Qt::AccessibleDescriptionRole:
        // A reader says the name, then this.
        return item->kind();
    case UrlRole:
        return item->url();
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
            urls.append(item->url());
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
