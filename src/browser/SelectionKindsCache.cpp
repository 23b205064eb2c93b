/*
 * Remembers the kinds gathered for a large selection and for a view's rows, so that asking again
 * costs a comparison instead of a walk. Lists of up to onTheSpot items are answered directly. For
 * longer ones the first question starts a request and gets none; the signal follows once the
 * result is stored, and the caller asks again. Selection and rows have separate requests and
 * records, so a new selection doesn't disturb the totals.
 */
#include "browser/SelectionKindsCache.h"

namespace Vorel {

namespace {

// What of the mount table the kinds depend on.
QByteArray mountsKey(const QList<Volume> &table)
{
    QByteArray key;
    for (const Volume &volume : table) {
        key += volume.url.toEncoded();
        // Five flags make one character from '0' to 'O': removable and ejectable alone add 2 + 4
        // and give '6'. An unset isLocal counts the same as true.
        key += char('0' + int(volume.isRoot) + 2 * int(volume.isRemovable)
                    + 4 * int(volume.isEjectable) + 8 * int(volume.isDesktopBridge)
                    + 16 * int(volume.isLocal == std::optional(false)));
        key += '\n';
    }
    return key;
}

} // namespace

SelectionKindsCache::SelectionKindsCache(QObject *parent)
    : QObject(parent)
{
}

SelectionKindsCache::~SelectionKindsCache()
{
    m_request.cancel();
    m_totalsRequest.cancel();
}

void SelectionKindsCache::gatherTotals(const QList<FileItem> &rows,
                                       const void *source,
                                       quint64 rowsChange,
                                       const QList<Volume> &table)
{
    if (rows.size() <= onTheSpot)
        return;
    Totals wanted;
    wanted.source = source;
    wanted.rowsChange = rowsChange;
    wanted.size = rows.size();
    wanted.mounts = mountsKey(table);
    // One record serves both states, with its kinds empty while the request runs. Matching rows
    // with neither kinds nor an active request are gathered anew.
    if (m_totals && m_totals->source == source && m_totals->rowsChange == rowsChange
        && m_totals->size == wanted.size && m_totals->mounts == wanted.mounts
        && (m_totals->kinds || m_totalsRequest.isActive()))
        return;
    // Cancelled before the record is replaced, because the callback writes into whatever m_totals
    // holds by then.
    m_totalsRequest.cancel();
    m_totals = wanted;
    m_totalsRequest = IoExecutor::shared().run(
        IoExecutor::Lane::Compute, this,
        [rows, table](const IoExecutor::Token &token) {
            return gatherSelectionKinds(rows, table, [&token] { return token.isCancelled(); });
        },
        [this](std::optional<SelectionKinds> kinds) {
            if (!kinds || !m_totals)
                return;
            m_totals->kinds = std::move(kinds);
            Q_EMIT gathered();
        });
}

std::optional<SelectionKinds> SelectionKindsCache::totals(const QList<FileItem> &rows,
                                                          const void *source,
                                                          quint64 rowsChange,
                                                          const QList<Volume> &table)
{
    if (rows.size() <= onTheSpot)
        return gatherSelectionKinds(rows, table);
    gatherTotals(rows, source, rowsChange, table);
    // Past the size check above, gatherTotals has either found a matching record or made one, so
    // m_totals is set here.
    return m_totals->kinds;
}

void SelectionKindsCache::forget()
{
    // A request still running carries the old count: its result may yet be stored, but it matches
    // no later question, and the next large one starts over.
    ++m_selectionChanges;
    m_gathered.reset();
}

std::optional<SelectionKinds> SelectionKindsCache::kinds(const QList<FileItem> &selection,
                                                         const QList<Volume> &table)
{
    if (selection.size() <= onTheSpot)
        return gatherSelectionKinds(selection, table);
    Gathered wanted;
    wanted.data = selection.constData();
    wanted.size = selection.size();
    wanted.selectionChange = m_selectionChanges;
    wanted.mounts = mountsKey(table);
    const auto sameSelection = [&wanted](const Gathered &other) {
        return other.data == wanted.data && other.size == wanted.size
               && other.selectionChange == wanted.selectionChange && other.mounts == wanted.mounts;
    };
    if (m_gathered && sameSelection(*m_gathered))
        return m_gathered->kinds;
    if (m_pending && sameSelection(*m_pending) && m_request.isActive())
        return std::nullopt;
    // A million items take a while even in one pass: in the background, with the
    // selection shared rather than copied.
    m_request.cancel();
    m_pending = wanted;
    m_request = IoExecutor::shared().run(
        IoExecutor::Lane::Compute, this,
        [selection, table](const IoExecutor::Token &token) {
            return gatherSelectionKinds(selection, table, [&token] { return token.isCancelled(); });
        },
        [this, wanted](std::optional<SelectionKinds> kinds) {
            // A cancelled walk gives none and must not replace the stored kinds.
            if (!kinds)
                return;
            m_pending.reset();
            Gathered gathered = wanted;
            gathered.kinds = *kinds;
            m_gathered = gathered;
            Q_EMIT this->gathered();
        });
    return std::nullopt;
}

} // namespace Vorel
