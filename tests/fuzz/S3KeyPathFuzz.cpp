#include "FuzzSupport.h"
#include "remote/S3ListPage.h"

// An object key below a chosen prefix, as a download maps it to folders and a file
// name: nothing may lead out of the chosen local folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString key = QString::fromUtf8(Vorel::Fuzz::bytesOf(data, size));
    if (const auto components = Vorel::keyPathComponents(key)) {
        for (const QString &component : *components) {
            if (!Vorel::isPlainEntryName(component))
                __builtin_trap();
        }
    }
    return 0;
}
