#include "FuzzSupport.h"
#include "imagefiles/ImageContainer.h"
#include "media/AnimatedImage.h"

#include <QUrl>

// GIF, PNG (animated) and WebP containers, and decoding their first frames through the
// frame decoder, which composites animated PNG frames itself.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Vorel::Fuzz::ensureGuiApplication();
    const Vorel::Fuzz::InputFile input(data, size);
    Vorel::readImageContainer(input.descriptor(), Vorel::ContainerScan::UntilSecondFrame);
    const auto image = Vorel::AnimatedImage::open(QUrl::fromLocalFile(input.pathText()));
    if (!image)
        return 0;
    Vorel::FrameDecoder decoder(image);
    for (qint64 i = 0; i < std::min<qint64>(image->frameCount(), 4); ++i)
        decoder.frameImage(i);
    return 0;
}
