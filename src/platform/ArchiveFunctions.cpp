/*
 * Loads the archive library's function table on demand and words the message for its absence.
 */
#include "platform/ArchiveFunctions.h"

namespace Vorel {

namespace {
constexpr int ArchiveLibraryVersion = 13;
}

const ArchiveFunctions *archiveFunctions()
{
    // The static keeps a null result too, so a failed load isn't retried.
    static const ArchiveFunctions *functions =
        loadLibraryFunctions<ArchiveFunctions>(QStringLiteral("archive"), ArchiveLibraryVersion);
    return functions;
}

QString missingArchiveLibraryMessage()
{
    return QStringLiteral("Archives can\u2019t be opened. ")
           + missingLibraryMessage(QStringLiteral("archive"), ArchiveLibraryVersion);
}

} // namespace Vorel
