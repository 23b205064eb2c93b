#include "model/MenuText.h"

namespace Vorel {

namespace {

bool startsWord(const QString &text, qsizetype i)
{
    return text.at(i).isLetterOrNumber() && (i == 0 || !text.at(i - 1).isLetterOrNumber());
}

// The first place in `text` whose character `fits`, at a word's start first.
template <typename Fits> qsizetype firstPlace(const QString &text, Fits fits)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (startsWord(text, i) && fits(text.at(i)))
            return i;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isLetterOrNumber() && fits(text.at(i)))
            return i;
    }
    return -1;
}

} // namespace

QString withAccessLetterOf(const QString &retitled, const QString &original, const QString &taken)
{
    if (accessLetterIndex(retitled) >= 0)
        return retitled;
    // The letter's place in the original as it reads, and the word it is in.
    const qsizetype marked = accessLetterIndex(original);
    if (marked < 0)
        return retitled;
    const QString plain = withoutAccessLetter(original);
    const qsizetype letter = withoutAccessLetter(original.left(marked - 1)).size();
    qsizetype wordStart = letter;
    while (wordStart > 0 && plain.at(wordStart - 1).isLetterOrNumber())
        --wordStart;
    qsizetype wordEnd = letter;
    while (wordEnd < plain.size() && plain.at(wordEnd).isLetterOrNumber())
        ++wordEnd;
    const QString word = plain.mid(wordStart, wordEnd - wordStart);
    qsizetype at = -1;
    for (qsizetype from = 0; at < 0;) {
        const qsizetype found = retitled.indexOf(word, from);
        if (found < 0)
            break;
        const qsizetype end = found + word.size();
        if (startsWord(retitled, found) && (end == retitled.size() || !retitled.at(end).isLetterOrNumber()))
            at = found + (letter - wordStart);
        from = found + 1;
    }
    const QChar upper = plain.at(letter).toUpper();
    if (at < 0)
        at = firstPlace(retitled, [upper](QChar c) { return c.toUpper() == upper; });
    if (at < 0)
        at = firstPlace(retitled, [&taken](QChar c) { return !taken.contains(c.toUpper()); });
    if (at < 0)
        return retitled;
    QString text = retitled;
    text.insert(at, u'&');
    return text;
}

} // namespace Vorel
