#pragma once

#include <QString>
#include <QStringList>

namespace Vorel {

// Text for a button, tab or menu item, where "&" marks a keyboard mnemonic: a name's
// own ampersands are doubled, so "Tom & Jerry" shows as written instead of underlining
// the J.
inline QString withLiteralAmpersands(QString text)
{
    return text.replace(u'&', QStringLiteral("&&"));
}

// Where in `text` the access letter is: the index of the character after its single
// "&" ("Save &As…": 6), or -1 when it has none ("Tom && Jerry").
inline qsizetype accessLetterIndex(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != u'&')
            continue;
        if (text.at(i + 1) != u'&')
            return i + 1;
        ++i; // a literal ampersand
    }
    return -1;
}

// The title as it reads: the access letter's marker left out and each doubled
// ampersand shown once ("Save &As…" reads "Save As…", "Tom && Jerry" "Tom & Jerry").
inline QString withoutAccessLetter(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        plain.append(text.at(i));
    }
    return plain;
}

// `retitled`, the plain new title of a menu item first titled `original`, with the
// access letter `original` had: under the same word where the new title keeps it
// ("Show Si&debar" renamed "Hide Sidebar" is "Hide Si&debar"), else on the same letter,
// at a word's start first ("&Enter Full Screen" renamed "Exit Full Screen" is
// "&Exit Full Screen"). Where the new title lacks that letter, the first letter that
// is none of `taken` (the other items' letters, upper case), at a word's start first.
// A title that marks a letter of its own is kept as it is.
QString withAccessLetterOf(const QString &retitled, const QString &original, const QString &taken);

// The titles of one menu's items, each with an access letter no other item of the menu
// has, so that the letter acts at once instead of moving between items. A title keeps
// the letter it marks unless an earlier one took it; then it takes another of its own
// letters (at a word's start first), moving a letter taken that way elsewhere where that
// lets one more title have one. A title none of whose letters is left has none: it is
// reached with the arrows (the File menu holds more items than there are letters).
QStringList withUniqueAccessLetters(const QStringList &titles);

} // namespace Vorel
