/*
 * Formats a byte count or an optional date in the default locale, with a missing date shown as two
 * dashes.
 */
#include "views/CellText.h"

#include <QLocale>

namespace Vorel {

QString byteCountText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString dateCellText(const std::optional<QDateTime> &date)
{
    if (!date)
        return QStringLiteral("--");
    return QLocale().toString(date->toLocalTime(), QLocale::ShortFormat);
}

} // namespace Vorel
