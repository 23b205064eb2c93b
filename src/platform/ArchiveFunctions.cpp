#include "platform/ArchiveFunctions.h"

namespace Vorel {

const ArchiveFunctions *archiveFunctions()
{
    static const ArchiveFunctions *functions =
        loadLibraryFunctions<ArchiveFunctions>(QStringLiteral("archive"), 13);
    return functions;
}

QString missingArchiveLibraryMessage()
{
    return QStringLiteral("Archives can\u2019t be opened: the archive library is not installed.");
}

} // namespace Vorel
