#include "FuzzSupport.h"
#include "remote/S3ListPage.h"
#include "remote/S3XMLReader.h"

// An S3 server's XML answers, read as the browser reads a listing page, and each
// key listed mapped to local names as a download would.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = Vorel::Fuzz::bytesOf(data, size);
    const Vorel::S3XMLReader reader(body);
    for (const auto &element : reader.elements())
        element.values.value(QStringLiteral("Key"));
    const Vorel::S3ListPage page = Vorel::parseListPage(body);
    for (const auto &object : page.objects) {
        if (const auto components = Vorel::keyPathComponents(object.key)) {
            for (const QString &component : *components) {
                if (!Vorel::isPlainEntryName(component))
                    __builtin_trap();
            }
        }
    }
    return 0;
}
