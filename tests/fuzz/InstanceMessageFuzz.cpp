#include "FuzzSupport.h"
#include "app/CommandLineRequest.h"
#include "app/SingleInstance.h"

// What a later launch sends the running instance (after its length header).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray message = Vorel::Fuzz::bytesOf(data, size);
    if (const auto arguments = Vorel::decodeInstanceMessage(message)) {
        // Every string takes at least its four-byte length.
        if (qsizetype(arguments->size()) * 4 > message.size())
            __builtin_trap();
        // As the running instance reads them.
        (void)Vorel::CommandLineRequest::fromForwarded(*arguments);
    }
    return 0;
}
