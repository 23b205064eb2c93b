#include "FuzzSupport.h"
#include "viewer/TextFile.h"

// Guessing a text file's encoding and decoding it, then encoding it back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Vorel::DecodedText decoded = Vorel::detectTextEncoding(Vorel::Fuzz::bytesOf(data, size));
    Vorel::encodeText(decoded.text, decoded.encoding);
    return 0;
}
