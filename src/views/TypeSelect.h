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

    // The character `event` types when it is one for type-select: a single
    // grapheme whose every scalar is a letter, a digit, a full stop or a space,
    // typed without Ctrl, Alt or Meta (Shift and Caps Lock do not matter).
    static std::optional<QString> typedCharacter(const QKeyEvent *event);

    // Adds the character and answers the whole prefix to look for.
    QString append(const QString &character);
    QString text() const { return m_typed; }
    // A prefix is being typed: the last character came within the pause. A Space then
    // belongs to the name, and is no command.
    bool isTyping() const;

private:
    Clock m_clock;
    QString m_typed;
    std::optional<qint64> m_lastTypedAt;
};

// The row of the first item whose shown name begins with `prefix`, ignoring case
// and diacritics ("RES" finds "résumé.txt"); -1 when none does.
int typeSelectMatch(const QList<FileItem> &items, const QString &prefix);
// Whether `item`'s shown name begins with `foldedPrefix`, which foldedForMatching gave.
bool typeSelectMatches(const FileItem &item, const QString &foldedPrefix);

} // namespace Vorel
