/*
 * Reads the input as a recently-used list through a memory file.
 */
#include "FuzzSupport.h"
#include "model/MetadataQuery.h"

#include <QDateTime>

// The recently-used list (XBEL).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Vorel::Fuzz::InputFile input(data, size);
    // A fixed time keeps replays repeatable.
    const QDateTime now(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
    Vorel::MetadataQuery::readRecentlyUsed(input.path(), now, true, 100);
    return 0;
}
