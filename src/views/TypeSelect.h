#pragma once

#include "model/FileItem.h"

#include <QList>
#include <QString>
#include <functional>

class QKeyEvent;

namespace Vorel {

// Type-to-select by name: characters typed with pauses of at most one second
// build up one prefix; a longer pause starts a new one. The buffer is changed
// only by typed characters (not by clicks, selection changes or a new folder).
class TypeSelectBuffer
{
public:
    // Milliseconds on a steady clock; tests put in a clock of their own.
    using Clock = std::function<qint64()>;

    TypeSelectBuffer();

    void setClock(Clock clock) { m_clock = std::move(clock); }

    // Which characters build a prefix.
    enum class Characters
    {
        // Letters, digits, full stops and spaces: the icon, gallery and column views,
        // where other punctuation is left to the view.
        NameCharacters,
        // Every printable character: the list, which takes what is typed.
        Printable,
    };

    // The character `event` types when it is one for type-select: a single grapheme
    // typed without Ctrl, Alt or Meta (Shift and Caps Lock do not matter) whose every
    // scalar is one that `characters` takes.
    static std::optional<QString>
    typedCharacter(const QKeyEvent *event, Characters characters = Characters::NameCharacters);

    // Adds the character and answers the whole prefix to look for; empty while the
    // prefix is spoilt (see refuse).
    QString append(const QString &character);
    // A printable key that type-select does not take came in: what was typed before it
    // and what comes after no longer spell the name meant ("a-3" is not "a3"), so
    // nothing is selected by name until the pause has passed.
    void refuse();
    QString text() const { return m_typed; }
    // A prefix is being typed: the last character came within the pause. A Space then
    // belongs to the name, and is no command.
    bool isTyping() const;

private:
    bool isWithinPause() const;

    Clock m_clock;
    QString m_typed;
    std::optional<qint64> m_lastTypedAt;
    bool m_isSpoilt = false;
};

// The row of the first item whose shown name begins with `prefix`, ignoring case
// and diacritics ("RES" finds "résumé.txt"); -1 when none does.
int typeSelectMatch(const QList<FileItem> &items, const QString &prefix);
// Whether `item`'s shown name begins with `foldedPrefix`, which foldedForMatching gave.
bool typeSelectMatches(const FileItem &item, const QString &foldedPrefix);

} // namespace Vorel
