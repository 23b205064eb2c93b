/*
 * Gathers typed characters into a prefix and finds the first item whose folded name starts with
 * it. A key event is filtered by typedCharacter, then append or refuse changes the buffer. Both
 * stamp the same time, which decides whether the next key continues the prefix or starts anew.
 */
#include "views/TypeSelect.h"

#include "model/TextFolding.h"

#include <QKeyEvent>
#include <QTextBoundaryFinder>
#include <chrono>

namespace Vorel {

namespace {

// Strictly more than this between two characters starts a new prefix.
constexpr qint64 pauseMilliseconds = 1000;

} // namespace

TypeSelectBuffer::TypeSelectBuffer()
    : m_clock([] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    })
{
}

std::optional<QString> TypeSelectBuffer::typedCharacter(const QKeyEvent *event,
                                                        Characters characters)
{
    if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0)
        return std::nullopt;
    const QString text = event->text();
    if (text.isEmpty())
        return std::nullopt;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // The first boundary is the text's end only for a single grapheme: "ab" gives 1 against a size
    // of 2 and is turned down.
    if (graphemes.toNextBoundary() != text.size())
        return std::nullopt;
    for (const char32_t scalar : text.toUcs4()) {
        const bool takes =
            characters == Characters::Printable
                ? QChar::isPrint(scalar)
                : QChar::isLetterOrNumber(scalar) || scalar == U'.' || scalar == U' ';
        if (!takes)
            return std::nullopt;
    }
    return text;
}

QString TypeSelectBuffer::append(const QString &character)
{
    // Tested before the time is stamped anew, as the pause runs from the last key: keys at 0, 900
    // and 1,800 ms share one prefix, and one at 2,801 starts another.
    if (!isWithinPause()) {
        m_typed.clear();
        m_isSpoilt = false;
    }
    m_typed += character;
    m_lastTypedAt = m_clock();
    return m_isSpoilt ? QString() : m_typed;
}

void TypeSelectBuffer::refuse()
{
    if (!isWithinPause())
        m_typed.clear();
    // Set even after a long pause, so a refused key that comes first also spoils what follows it.
    m_isSpoilt = true;
    m_lastTypedAt = m_clock();
}

bool TypeSelectBuffer::isWithinPause() const
{
    // Before the first key there is no time to compare, which counts as a passed pause.
    return m_lastTypedAt && m_clock() - *m_lastTypedAt <= pauseMilliseconds;
}

bool TypeSelectBuffer::isTyping() const
{
    return (!m_typed.isEmpty() || m_isSpoilt) && isWithinPause();
}

bool typeSelectMatches(const FileItem &item, const QString &foldedPrefix)
{
    // Only the name's start is folded (with room for combining marks that folding
    // drops): a large folder's long names cost no more than short ones.
    const QString &name = item.displayName();
    return !name.isEmpty() && !foldedPrefix.isEmpty()
           && foldedForMatching(name.left(foldedPrefix.size() + 8)).startsWith(foldedPrefix);
}

int typeSelectMatch(const QList<FileItem> &items, const QString &prefix)
{
    const QString folded = foldedForMatching(prefix);
    // An empty prefix selects nothing instead of matching the first row.
    if (folded.isEmpty())
        return -1;
    for (int row = 0; row < int(items.size()); ++row) {
        if (typeSelectMatches(items[row], folded))
            return row;
    }
    return -1;
}

} // namespace Vorel
