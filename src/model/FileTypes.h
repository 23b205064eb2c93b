#pragma once

#include "model/FileItem.h"

#include <QByteArrayView>
#include <QString>

namespace Vorel {

// Decides the types of listed files as the MIME database does, without asking it once
// per file: the database serves one thread at a time, and a listing's threads would
// queue on it. A name's answer is kept per what the name's patterns can see of it, and
// a file whose name leaves its type open is judged by the database's content rules on
// the calling thread. Every answer is the database's own.
class FileTypes final
{
public:
    // What a regular file's name says of its type.
    struct ByName
    {
        SharedFileItemType type;     // the type by name alone
        bool leavesTypeOpen = false; // two types claim the name, or none does
        QString key;                 // the same for names the database cannot tell apart
        bool meetsNoPattern = false; // known to meet none of the database's name patterns
    };

    // The answer for `fileName`. The reference holds until the thread's next lookup by
    // name.
    static const ByName &forName(const QString &fileName);
    // The type of a file named `fileName` whose name leaves its type open, from its
    // first bytes (at most `probeSize`, not empty).
    static SharedFileItemType
    forContent(const QString &fileName, const ByName &byName, QByteArrayView head);

    // As many bytes as the database's lookup by content reads.
    static constexpr qsizetype probeSize = 16 * 1024;
};

} // namespace Vorel
