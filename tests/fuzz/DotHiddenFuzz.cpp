#include "FuzzSupport.h"
#include "model/FileItem.h"

// A folder's ".hidden" list, which anyone who may write the folder may write.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray contents = Vorel::Fuzz::bytesOf(data, size);
    for (const QByteArray &name : Vorel::parseDotHiddenNames(contents)) {
        if (name.isEmpty() || name.contains('\n'))
            __builtin_trap(); // not one line's name
    }
    return 0;
}
