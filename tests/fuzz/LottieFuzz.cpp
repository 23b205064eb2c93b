#include "FuzzSupport.h"
#include "media/LottieAnimation.h"

#include <QTemporaryDir>

// Lottie animations: a bare JSON file (first byte even) or a container (odd), loaded
// and one frame drawn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static QTemporaryDir unpack;
    const Vorel::Fuzz::InputFile input(data + 1, size - 1);
    Vorel::LottieLoadOptions options;
    options.unpackParent = unpack.path();
    options.unpackLimit = 8 * 1024 * 1024;
    const auto animation = Vorel::LottieAnimation::load(input.path(), data[0] % 2 == 1, options);
    if (animation)
        (*animation)->render((*animation)->startFrame(), QSize(16, 16));
    return 0;
}
