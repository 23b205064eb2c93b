#include "FuzzSupport.h"
#include "remote/S3XMLReader.h"

// An S3 server's XML answers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Vorel::S3XMLReader reader(Vorel::Fuzz::bytesOf(data, size));
    for (const auto &element : reader.elements())
        element.values.value(QStringLiteral("Key"));
    return 0;
}
