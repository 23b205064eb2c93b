/*
 * Adds up a selection's bytes and words the status text around them. statusText asks bytes, which
 * answers small selections directly and keeps one finished sum and one pending request for larger
 * ones. When a request finishes, its sum is stored and the signal is emitted; a caller that then
 * asks again with the same list and counts gets the stored sum.
 */
#include "browser/SelectionBytes.h"

#include "model/ByteCountFormatter.h"

#include <QLocale>

namespace Vorel {

namespace {

// Selections up to this size are added up on the spot.
constexpr qsizetype bytesOnTheSpot = 2000;

// The bytes of `items`: files by their size, folders by the size counted for them.
std::optional<qint64> addUpBytes(const QList<FileItem> &items,
                                 const FolderSizes &folderSizes,
                                 const IoExecutor::Token *token)
{
    qint64 total = 0;
    qsizetype done = 0;
    for (const FileItem &item : items) {
        if (token != nullptr && ++done % 4096 == 0 && token->isCancelled())
            return std::nullopt;
        // A folder with no counted size adds nothing: a 300-byte file, a folder counted at 700 and
        // an uncounted one give 1000.
        if (item.size)
            total += *item.size;
        else if (const auto size = folderSizes.constFind(item.url()); size != folderSizes.cend())
            total += *size;
    }
    return total;
}

} // namespace

SelectionBytes::SelectionBytes(QObject *parent)
    : QObject(parent)
{
}

SelectionBytes::~SelectionBytes() { m_request.cancel(); }

std::optional<qint64> SelectionBytes::bytes(const QList<FileItem> &selected,
                                            const FolderSizes &folderSizes,
                                            quint64 selectionChange,
                                            quint64 sizesChange)
{
    if (selected.size() <= bytesOnTheSpot)
        return addUpBytes(selected, folderSizes, nullptr);
    // The address alone can't identify a selection, since a freed list's memory may be used again;
    // the change counts tell the two apart.
    const Sum wanted{selected.constData(), selected.size(), selectionChange, sizesChange, 0};
    if (m_done && m_done->isFor(wanted))
        return m_done->bytes;
    // Asking again while the same sum is under way must not restart it, or frequent status updates
    // would keep it from finishing.
    if (m_pending && m_pending->isFor(wanted) && m_request.isActive())
        return std::nullopt;
    // A million records take tens of milliseconds to walk: the status shows the count
    // at once and the bytes when the background has added them up.
    m_request.cancel();
    m_pending = wanted;
    m_request = IoExecutor::shared().run(
        IoExecutor::Lane::Compute, this,
        [selected, folderSizes](const IoExecutor::Token &token) {
            return addUpBytes(selected, folderSizes, &token);
        },
        [this, wanted](std::optional<qint64> bytes) {
            if (!bytes)
                return;
            // Stored before the signal, so a slot that asks at once finds the sum. The local
            // variable hides the signal's name, hence the explicit this.
            m_pending.reset();
            Sum added = wanted;
            added.bytes = *bytes;
            m_done = added;
            Q_EMIT this->added();
        });
    return std::nullopt;
}

QString SelectionBytes::statusText(const QList<FileItem> &selected,
                                   qsizetype count,
                                   const FolderSizes &folderSizes,
                                   quint64 selectionChange,
                                   quint64 sizesChange)
{
    const QLocale locale;
    const QString countText =
        count == 1 ? tr("1 item") : tr("%1 items").arg(locale.toString(count));
    if (selected.isEmpty())
        return countText;
    QString text = tr("%1 of %2 selected").arg(locale.toString(selected.size()), countText);
    const std::optional<qint64> total = bytes(selected, folderSizes, selectionChange, sizesChange);
    // Bytes still being added up and a total of zero both leave the text at, say, "2 of 12 items
    // selected".
    if (total && *total > 0)
        text += QStringLiteral(", ") + byteCountFormatter().format(*total);
    return text;
}

} // namespace Vorel
