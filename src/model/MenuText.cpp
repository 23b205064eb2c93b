#include "model/MenuText.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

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

// A title's letters in the order it takes them: the one it marks, then word starts, then
// the rest; each once, upper case.
QString letterChoices(const QString &title)
{
    const QString plain = withoutAccessLetter(title);
    QString choices;
    const auto add = [&choices](QChar c) {
        const QChar upper = c.toUpper();
        if (upper.isLetterOrNumber() && !choices.contains(upper))
            choices.append(upper);
    };
    const qsizetype marked = accessLetterIndex(title);
    if (marked >= 0)
        add(title.at(marked));
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (startsWord(plain, i))
            add(plain.at(i));
    }
    for (const QChar c : plain)
        add(c);
    return choices;
}

// The title with `letter` marked: where the title marks it now, else at its first place,
// a word's start first.
QString withLetter(const QString &title, QChar letter)
{
    const qsizetype marked = accessLetterIndex(title);
    if (marked >= 0 && title.at(marked).toUpper() == letter)
        return title;
    QString plain = withoutAccessLetter(title);
    const qsizetype at = firstPlace(plain, [letter](QChar c) { return c.toUpper() == letter; });
    plain = withLiteralAmpersands(plain);
    if (at < 0)
        return plain;
    // The place in the escaped text: each ampersand before it is doubled.
    const qsizetype before = withoutAccessLetter(title).left(at).count(u'&');
    plain.insert(at + before, u'&');
    return plain;
}

} // namespace

QStringList withUniqueAccessLetters(const QStringList &titles)
{
    const qsizetype count = titles.size();
    QList<QString> choices(count);
    for (qsizetype i = 0; i < count; ++i)
        choices[i] = letterChoices(titles.at(i));
    QHash<QChar, qsizetype> owner; // letter to the title holding it
    QList<QChar> letterOf(count);
    QList<bool> kept(count, false);
    // The letters titles mark, the first title to mark one keeping it.
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype marked = accessLetterIndex(titles.at(i));
        if (marked < 0)
            continue;
        const QChar letter = titles.at(i).at(marked).toUpper();
        if (letter.isLetterOrNumber() && !owner.contains(letter)) {
            owner.insert(letter, i);
            letterOf[i] = letter;
            kept[i] = true;
        }
    }
    // The others in their order, each by an augmenting path that may move a letter given
    // in this pass, never a kept one. The path is searched without recursion.
    for (qsizetype start = 0; start < count; ++start) {
        if (!letterOf.at(start).isNull() || choices.at(start).isEmpty())
            continue;
        QSet<QChar> seen;
        struct Step
        {
            qsizetype title;
            qsizetype next; // the next choice of `title` to try
            QChar via;      // the letter this title is to take, moved from another
        };
        QList<Step> path{{start, 0, QChar()}};
        bool found = false;
        while (!path.isEmpty() && !found) {
            Step &step = path.last();
            if (step.next >= choices.at(step.title).size()) {
                path.removeLast();
                continue;
            }
            const QChar letter = choices.at(step.title).at(step.next++);
            if (seen.contains(letter))
                continue;
            seen.insert(letter);
            const auto held = owner.constFind(letter);
            if (held == owner.cend()) {
                path.last().via = letter;
                found = true;
            } else if (!kept.at(*held)) {
                path.last().via = letter;
                path.append({*held, 0, QChar()});
            }
        }
        if (!found)
            continue;
        for (const Step &step : std::as_const(path)) {
            letterOf[step.title] = step.via;
            owner.insert(step.via, step.title);
        }
    }
    QStringList result;
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        result.append(letterOf.at(i).isNull() ? withLiteralAmpersands(withoutAccessLetter(titles.at(i)))
                                              : withLetter(titles.at(i), letterOf.at(i)));
    }
    return result;
}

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
