#include "FuzzSupport.h"
#include "imagefiles/HeifImages.h"

// HEIF, HEIC and AVIF files through the one reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Vorel::Fuzz::InputFile input(data, size);
    Vorel::heifTopLevelImages(input.descriptor());
    Vorel::decodeHeifImage(input.descriptor());
    return 0;
}
