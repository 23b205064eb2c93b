/*
 * Moves between folders by passing them across two stacks: at C with A and B behind, goBack
 * returns B, leaves A behind and puts C ahead, while leave empties what is ahead.
 */
#include "browser/NavigationHistory.h"

namespace Vorel {

void NavigationHistory::leave(const QUrl &current)
{
    m_backStack.append(current);
    m_forwardStack.clear();
}

std::optional<QUrl> NavigationHistory::goBack(const QUrl &current)
{
    if (m_backStack.isEmpty())
        return std::nullopt;
    const QUrl previous = m_backStack.takeLast();
    m_forwardStack.append(current);
    return previous;
}

std::optional<QUrl> NavigationHistory::goForward(const QUrl &current)
{
    if (m_forwardStack.isEmpty())
        return std::nullopt;
    const QUrl next = m_forwardStack.takeLast();
    m_backStack.append(current);
    return next;
}

} // namespace Vorel
