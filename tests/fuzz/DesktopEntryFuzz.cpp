#include "FuzzSupport.h"
#include "platform/DesktopEntry.h"

#include <QUrl>

// Desktop entries, their Exec lines and the field codes expanded for two files.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const Vorel::Fuzz::InputFile input(data, size);
    const auto entry = Vorel::readDesktopEntry(input.pathText(), QStringLiteral("fuzz.desktop"));
    if (!entry)
        return 0;
    Vorel::splitExecLine(entry->exec);
    Vorel::expandExecLine(*entry, {QUrl::fromLocalFile(QStringLiteral("/tmp/a b")),
                                   QUrl(QStringLiteral("https://example.com/x"))});
    return 0;
}
