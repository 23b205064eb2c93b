/*
 * Parses the input as the listing of a fixed folder at a fixed time, so a replay takes the same
 * path.
 */
#include "FuzzSupport.h"
#include "remote/RemoteListingParser.h"

#include <QDateTime>

// An SFTP server's long listing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDateTime now(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
    Vorel::parseRemoteListing(QString::fromUtf8(Vorel::Fuzz::bytesOf(data, size)),
                              QStringLiteral("/home/user"), now);
    return 0;
}
