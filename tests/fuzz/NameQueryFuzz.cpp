#include "FuzzSupport.h"
#include "model/NameSearch.h"
#include "model/TextFolding.h"

// A search text and names, "text\0name\0name…": the quick matching (bytes for ASCII
// names, folds of a name's beginning reused) must agree with folding the whole name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = Vorel::Fuzz::bytesOf(data, size).split('\0');
    const QString text = QString::fromUtf8(parts.first());
    const Vorel::NameSearch::NameQuery query(text);
    if (query.isEmpty())
        return 0;
    const QString needle = Vorel::foldedForMatching(Vorel::trimmedSpacesAndTabs(text));
    for (qsizetype i = 1; i < parts.size() && i < 64; ++i) {
        const std::string_view name(parts.at(i).constData(), size_t(parts.at(i).size()));
        const bool expected =
            Vorel::foldedForMatching(Vorel::NameSearch::NameQuery::decodedName(name)).contains(needle);
        if (query.matches(name) != expected)
            __builtin_trap();
    }
    return 0;
}
