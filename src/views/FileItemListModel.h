#pragma once

#include "model/FileItem.h"
#include "model/RowChanges.h"
#include "model/SortOrder.h"
#include "platform/IoExecutor.h"
#include "views/RunSteps.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUrl>
#include <functional>
#include <vector>

namespace Vorel {

// A pane's items as one flat list, in the pane's order: the model of the icon
// view, the gallery strip and each column of the column view. Rows are found by
// name in constant time, so selecting by URL in 100,000 items costs one lookup each;
// the index of a long list is built in the background, and until it is there a
// lookup reads the list.
class FileItemListModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    // Called with the row's item and the typed name when an in-place edit commits.
    using RenameHandler = std::function<void(const FileItem &item, const QString &name)>;

    // The item's URL.
    static constexpr int UrlRole = Qt::UserRole + 1;

    explicit FileItemListModel(QObject *parent = nullptr);
    ~FileItemListModel() override;

    void setItems(const QList<FileItem> &items);
    // Shows `items`, the items in a new order, the row at `i` now at `placeOf[i]`
    // (`FileContentView::changeItems`). The rows keep their count and size, so a view
    // keeps its layout: the rows are told changed, not reset, and persistent indexes
    // follow their items. `beforeMove` runs once the move is sure to happen, before
    // any row changes. False, changing nothing, when `items` does not fit.
    bool takeReordered(const QList<FileItem> &items,
                       const std::vector<int> &placeOf,
                       const std::function<void()> &beforeMove);
    // Shows `items`, the items shown changed as `changes` says (rows changed in place,
    // runs removed and inserted; `FileContentView::changeItems`): only those rows are
    // told changed, gone or come, so what points at a row that stays (the selection,
    // the current item, an open name editor) stays with its item. False, changing
    // nothing, when `items` does not fit, `changes` is a new order, or its runs over the
    // rows cost more than the run budget (`fitsRunBudget`): showing `items` anew costs less.
    bool takeChanges(const QList<FileItem> &items, const RowChanges &changes);
    // The row steps a change may cost (`runStepBudget`); a benchmark lifts it to time
    // changes past it.
    void setRunStepBudget(qint64 budget) { m_runStepBudget = budget; }
    const QList<FileItem> &items() const { return m_items; }
    const FileItem *itemAt(int row) const;
    // -1 when the URL is not shown. A URL listed twice keeps its first row.
    int rowForUrl(const QUrl &url) const;
    // Rows are found through an index of the items' names, not by reading the list:
    // at once for a short list, a moment after a long one is shown.
    bool hasRowIndex() const { return m_hasRowIndex; }

    void setRenameHandler(RenameHandler handler) { m_renameHandler = std::move(handler); }
    void setEditable(bool editable) { m_isEditable = editable; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

private:
    // Ends the reset begun by the caller: the row index of the new items.
    void endItemsReset();
    // Drops the row index and makes one of the items, at once or in the background.
    void indexRows();
    // Builds the index of a long list on a worker, unless the list changed meanwhile.
    void startRowIndex(quint64 generation);

    QList<FileItem> m_items;
    // While takeChanges takes its steps: the rows from m_stepFrom down are the old
    // list's (m_stepRows), m_stepShift rows further down than they were.
    bool m_isChanging = false;
    qint64 m_runStepBudget = runStepBudget;
    QList<FileItem> m_stepRows;
    qsizetype m_stepFrom = 0;
    qsizetype m_stepShift = 0;
    QMultiHash<QString, int> m_rowByName;
    bool m_hasRowIndex = false;
    // Which setItems the index being built belongs to.
    quint64 m_generation = 0;
    IoExecutor::Request m_indexRequest;
    RenameHandler m_renameHandler;
    bool m_isEditable = false;
};

} // namespace Vorel
