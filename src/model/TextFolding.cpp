#include "model/TextFolding.h"

namespace Vorel {

QString foldedForMatching(const QString &text)
{
    // Plain ASCII is by far the common case; fold it without normalising.
    bool ascii = true;
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return text.toCaseFolded();

    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            stripped.append(c);
    }
    return stripped.normalized(QString::NormalizationForm_C).toCaseFolded();
}

bool containsFolded(const QString &text, const QString &needle)
{
    return foldedForMatching(text).contains(foldedForMatching(needle));
}

} // namespace Vorel
