#include "imagefiles/HeifRotation.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

// The box editor that turns a HEIF file's rotation, both ways, over hostile bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bool clockwise : {true, false}) {
        if (const auto turned = Vorel::heifWithRotationTurned(bytes, clockwise))
            Vorel::heifWithRotationTurned(*turned, !clockwise);
    }
    return 0;
}
