#include "FuzzSupport.h"
#include "viewer/SyntaxScanner.h"

// The syntax scanner, line by line as the highlighter feeds it, in a language chosen by
// the first byte, the state carried across lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QStringList languages = Vorel::syntaxLanguageNames();
    if (size == 0 || languages.isEmpty())
        return 0;
    const Vorel::SyntaxRules *rules = Vorel::syntaxRules(languages.at(data[0] % languages.size()));
    if (rules == nullptr)
        return 0;
    const QString text = QString::fromUtf8(Vorel::Fuzz::bytesOf(data + 1, size - 1));
    Vorel::LineState state;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        QList<Vorel::TokenSpan> spans;
        state = Vorel::scanLine(*rules, line, state, spans);
        for (const Vorel::TokenSpan &span : spans) {
            if (span.start < 0 || span.length < 0 || span.start + span.length > line.size())
                __builtin_trap(); // a span outside its line
        }
    }
    return 0;
}
