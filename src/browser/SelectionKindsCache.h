#pragma once

#include "browser/SelectionKinds.h"
#include "desktop/Volumes.h"
#include "model/FileItem.h"
#include "platform/IoExecutor.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <optional>

namespace Vorel {

// The kinds of a window's selection, for enabling its commands and building its menus,
// gathered once for each selection. A small selection is looked at at once; a large one in
// the background, and until that is done there are none, then `gathered` asks for them
// again. A selection of all the rows shown takes the rows' totals, gathered in the
// background when the rows are shown: the main thread never goes over a large selection.
class SelectionKindsCache final : public QObject
{
    Q_OBJECT
public:
    // Selections up to this size are looked at on the spot: one pass over them takes
    // well under a millisecond.
    static constexpr qsizetype onTheSpot = 2000;

    explicit SelectionKindsCache(QObject *parent = nullptr);
    ~SelectionKindsCache() override;

    // The selection changed, though its list may be the same: what was gathered is
    // gathered again when next asked.
    void forget();
    // The kinds of `selection` against the mount table `table`; none while a large
    // selection is still being gathered. The same list (by its shared data, which this
    // never holds on to) with the same mount table since the last `forget` is gathered
    // once.
    std::optional<SelectionKinds> kinds(const QList<FileItem> &selection,
                                        const QList<Volume> &table);
    // The kinds of all of `rows`, the `rowsChange`th list of rows the view `source` shows,
    // for a selection of them all: gathered once for the rows, so that selecting all
    // gathers nothing more. A short list is looked at at once; a long one in the
    // background (`gatherTotals`), none until then.
    std::optional<SelectionKinds> totals(const QList<FileItem> &rows,
                                         const void *source,
                                         quint64 rowsChange,
                                         const QList<Volume> &table);
    // Gathers the totals of `rows` in the background, ahead of a selection of them all,
    // unless they are gathered or being gathered already.
    void gatherTotals(const QList<FileItem> &rows,
                      const void *source,
                      quint64 rowsChange,
                      const QList<Volume> &table);

Q_SIGNALS:
    // The kinds of a large selection, or the totals of the rows, are ready.
    void gathered();

private:
    // The kinds gathered and the selection they were gathered for.
    struct Gathered
    {
        const void *data = nullptr;
        qsizetype size = 0;
        quint64 selectionChange = 0;
        QByteArray mounts;
        SelectionKinds kinds;
    };

    // The totals of a view's rows, gathered for the `rowsChange`th list of `source`.
    struct Totals
    {
        const void *source = nullptr;
        quint64 rowsChange = 0;
        qsizetype size = 0;
        QByteArray mounts;
        std::optional<SelectionKinds> kinds; // none while being gathered
    };

    std::optional<Gathered> m_gathered;
    std::optional<Gathered> m_pending; // what the running request gathers for
    IoExecutor::Request m_request;
    quint64 m_selectionChanges = 0;
    std::optional<Totals> m_totals;
    IoExecutor::Request m_totalsRequest;
};

} // namespace Vorel
