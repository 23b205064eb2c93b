#include "browser/SelectionKindsCache.h"

namespace Vorel {

namespace {

// What of the mount table the kinds depend on.
QByteArray mountsKey(const QList<Volume> &table)
{
    QByteArray key;
    for (const Volume &volume : table) {
        key += volume.url.toEncoded();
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

SelectionKindsCache::~SelectionKindsCache() { m_request.cancel(); }

void SelectionKindsCache::forget()
{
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
