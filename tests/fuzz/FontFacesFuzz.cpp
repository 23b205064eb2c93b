#include "FuzzSupport.h"
#include "viewerui/FontFaces.h"

// Font files and collections through FreeType.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Vorel::readFontFaces(Vorel::Fuzz::bytesOf(data, size));
    return 0;
}
