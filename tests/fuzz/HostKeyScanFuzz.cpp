#include "FuzzSupport.h"
#include "remote/HostKeys.h"

// What ssh-keyscan prints for a server: the lines kept are the ones a user may be
// asked to trust and that may be appended to the known-hosts file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString output = QString::fromUtf8(Vorel::Fuzz::bytesOf(data, size));
    for (const QString &line : Vorel::HostKeys::parseScannedKeys(output)) {
        if (line.contains(u'\n') || line.contains(u'\r') || line.startsWith(u'@')
            || line.startsWith(u'#') || line.split(u' ', Qt::SkipEmptyParts).size() != 3)
            __builtin_trap();
    }
    return 0;
}
