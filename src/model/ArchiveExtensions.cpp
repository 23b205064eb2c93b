/*
 * Builds the extension set on the first call and returns a reference to that same set afterwards.
 */
#include "model/ArchiveExtensions.h"

namespace Vorel {

const QSet<QString> &archiveExtensions()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        // Entries hold no dots or compound endings: "a.tar.gz" matches through "gz".
        for (const char *ext :
             {"zip", "rar",  "7z",  "tar",  "gz",  "tgz", "bz2", "tbz",  "tbz2", "xz",
              "txz", "lzma", "zst", "tzst", "cab", "iso", "xar", "cpio", "lha",  "lzh"})
            s.insert(QString::fromLatin1(ext));
        return s;
    }();
    return set;
}

} // namespace Vorel
