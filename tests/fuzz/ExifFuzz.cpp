#include "FuzzSupport.h"
#include "imagefiles/PhotoFacts.h"

// A photo's EXIF block, taken as the block itself and as a file of each container that
// carries one (JPEG, PNG, WebP, and HEIF through libheif), read by offset.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Vorel::Fuzz::bytesOf(data, size);
    if (const auto facts = Vorel::parseExifBlock(bytes)) {
        Vorel::cameraText(*facts);
        if (facts->latitude && facts->longitude)
            Vorel::placeText(*facts->latitude, *facts->longitude);
    }
    Vorel::parseExifBlock(Vorel::exifBlockInBytes(bytes).tiff);
    const Vorel::Fuzz::InputFile input(data, size);
    Vorel::parseExifBlock(Vorel::readExifBlock(input.descriptor()).tiff);
    return 0;
}
