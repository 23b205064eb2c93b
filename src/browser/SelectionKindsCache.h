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

// The kinds of a window's selection, for enabling its commands, gathered once for each
// selection. A small selection is looked at at once; a large one in the background, and
// until that is done there are none, then `gathered` asks for them again.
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

Q_SIGNALS:
    // The kinds of a large selection are ready.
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

    std::optional<Gathered> m_gathered;
    std::optional<Gathered> m_pending; // what the running request gathers for
    IoExecutor::Request m_request;
    quint64 m_selectionChanges = 0;
};

} // namespace Vorel
