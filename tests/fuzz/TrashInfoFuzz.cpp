#include "FuzzSupport.h"
#include "platform/Trash.h"

// Trash records (.trashinfo), as a volume's trash brings them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Vorel::trashRecordPath(Vorel::Fuzz::bytesOf(data, size));
    return 0;
}
