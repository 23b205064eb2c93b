#include "FuzzSupport.h"
#include "viewer/RtfCodec.h"

#include <QTextDocument>

// RTF documents: group nesting, lists, tables, pictures, code pages.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Vorel::Fuzz::ensureGuiApplication();
    QTextDocument document;
    const Vorel::RtfReadResult result = Vorel::readRtf(Vorel::Fuzz::bytesOf(data, size), &document);
    if (result.failure.isEmpty())
        Vorel::writeRtf(&document, result.attributes);
    return 0;
}
