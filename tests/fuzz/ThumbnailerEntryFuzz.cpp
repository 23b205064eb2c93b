#include "FuzzSupport.h"
#include "guimodel/Thumbnailer.h"

// A "*.thumbnailer" entry, and the arguments it gives for a hostile file name: each
// field code stays inside its own argument.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto entry = Vorel::Thumbnailer::parse(Vorel::Fuzz::bytesOf(data, size));
    if (!entry)
        return 0;
    entry->handles(QStringLiteral("image/png"));
    const QString input = QStringLiteral("/tmp/-x %i $(id) `id`\n;.png");
    const QStringList arguments =
        entry->arguments(input, QByteArrayLiteral("file:///tmp/-x%20%25i"), QStringLiteral("/o.png"), 256);
    if (arguments.size() > 4096)
        __builtin_trap();
    return 0;
}
