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
    // By code point, not by UTF-16 unit: the marks of scripts beyond the first plane
    // (Adlam, Chakma, Sharada...) come as surrogate pairs, whose halves have no
    // category of their own.
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed[i];
        if (c.isHighSurrogate() && i + 1 < decomposed.size()
            && decomposed[i + 1].isLowSurrogate()) {
            const QChar low = decomposed[++i];
            if (QChar::category(QChar::surrogateToUcs4(c, low)) != QChar::Mark_NonSpacing) {
                stripped.append(c);
                stripped.append(low);
            }
        } else if (c.category() != QChar::Mark_NonSpacing) {
            stripped.append(c);
        }
    }
    return stripped.normalized(QString::NormalizationForm_C).toCaseFolded();
}

bool containsFolded(const QString &text, const QString &needle)
{
    return foldedForMatching(text).contains(foldedForMatching(needle));
}

bool containsFoldedNeedle(const QString &text, const QString &foldedNeedle)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return foldedForMatching(text).contains(foldedNeedle);
    }
    // Folding ASCII only lowers its letters; the needle is folded already.
    return text.contains(foldedNeedle, Qt::CaseInsensitive);
}

QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace Vorel
