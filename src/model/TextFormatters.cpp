/*
 * Builds the translated texts for dates, sizes, free space and replace questions. Sizes go through
 * the shared `byteCountFormatter()` and dates through `dateText`, which the replace question calls
 * too, so a date reads the same there as elsewhere. Nothing is kept between calls here except the
 * date formatter.
 */
#include "model/TextFormatters.h"

#include "model/ByteCountFormatter.h"
#include "model/RelativeDateFormatter.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStorageInfo>
#include <algorithm>

namespace Vorel {

namespace {

const RelativeDateFormatter &relativeDateFormatter()
{
    // Built on the first call and reused afterwards; the language guarantees a single construction
    // even when two threads arrive together.
    static const RelativeDateFormatter formatter;
    return formatter;
}

} // namespace

QString replaceFactsText(std::optional<qint64> existingSize,
                         const std::optional<QDateTime> &existingModified,
                         std::optional<qint64> newSize,
                         const std::optional<QDateTime> &newModified)
{
    const auto tr = [](const char *text) {
        return QCoreApplication::translate("Vorel::ReplaceQuestion", text);
    };
    // The newer mark needs two valid dates. Both comparisons below are strict, so equal dates mark
    // neither line.
    const bool bothDated = existingModified && existingModified->isValid() && newModified
                           && newModified->isValid();
    const auto line = [&](const QString &label, std::optional<qint64> size,
                          const std::optional<QDateTime> &modified, bool newer) {
        // Only an absent size reads as a folder; a file of 0 bytes still gets a byte count.
        const QString sized = size ? byteCountFormatter().format(*size) : tr("folder");
        return label + sized + tr(", modified ") + dateText(modified)
               + (newer ? tr(" (newer)") : QString());
    };
    return line(tr("Already here: "), existingSize, existingModified,
                bothDated && *existingModified > *newModified)
           + u'\n'
           + line(tr("New: "), newSize, newModified, bothDated && *newModified > *existingModified);
}

QString dateText(const std::optional<QDateTime> &date)
{
    if (!date || !date->isValid())
        return QStringLiteral("--");
    return relativeDateFormatter().format(*date);
}

std::optional<QString> freeSpaceText(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QStorageInfo storage(url.toLocalFile());
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    // What an unprivileged user may still write, not the blocks kept back for root.
    const qint64 available = storage.bytesAvailable();
    // `QStorageInfo` gives -1 when it does not know the size, and that must not be shown as a byte
    // count.
    if (available < 0)
        return std::nullopt;
    return QCoreApplication::translate("Vorel::TextFormatters", "%1 available")
        .arg(byteCountFormatter().format(available));
}

QString
folderSizeText(qint64 size, std::optional<qint64> logicalSize, std::optional<qint64> itemCount)
{
    QString text = QCoreApplication::translate("Vorel::TextFormatters", "%1 on disk")
                       .arg(byteCountFormatter().format(size));
    if (itemCount) {
        text += QCoreApplication::translate("Vorel::TextFormatters", " for ");
        // Zero takes the plural form, "0 items".
        text += *itemCount == 1 ? QCoreApplication::translate("Vorel::TextFormatters", "1 item")
                                : QCoreApplication::translate("Vorel::TextFormatters", "%1 items")
                                      .arg(QLocale().toString(*itemCount));
    }
    if (logicalSize) {
        // The fixed floor rules up to 1,000,000,000 bytes, the tenth above that. A size of
        // 500,000,000 needs a logical size over 600,000,000 for the note; 5,000,000,000 needs one
        // over 5,500,000,000.
        const qint64 slack = std::max<qint64>(100'000'000, size / 10);
        // Near the top of the range the sum would wrap; a logical size can never
        // exceed a sum that does not fit, so no note then.
        qint64 limit = 0;
        if (!qAddOverflow(size, slack, &limit) && limit < *logicalSize) {
            text += QCoreApplication::translate(
                        "Vorel::TextFormatters",
                        " (%1 if every cloud file were downloaded and virtual disks were full)")
                        .arg(byteCountFormatter().format(*logicalSize));
        }
    }
    return text;
}

} // namespace Vorel
