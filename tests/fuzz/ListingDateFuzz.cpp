#include "FuzzSupport.h"
#include "model/ListingDateParser.h"

#include <QDateTime>

// ls-style dates: month, day and time-or-year columns, split at NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = Vorel::Fuzz::bytesOf(data, size).split('\0');
    const QDateTime now(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
    Vorel::parseListingDate(QString::fromUtf8(parts.value(0)), QString::fromUtf8(parts.value(1)),
                            QString::fromUtf8(parts.value(2)), now);
    return 0;
}
