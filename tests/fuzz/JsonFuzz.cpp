#include "FuzzSupport.h"
#include "viewer/JsonFormatting.h"

// The formatted JSON view: any text, valid JSON or not.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(Vorel::Fuzz::bytesOf(data, size));
    const QString formatted = Vorel::prettyPrintJSON(text);
    if (formatted.size() > Vorel::formattedJSONLimit(text.size()))
        __builtin_trap(); // the bound the view relies on
    return 0;
}
