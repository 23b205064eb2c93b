#pragma once

#include <QList>
#include <QUrl>
#include <optional>

namespace Vorel {

// A pane's back and forward lists: the folders left, most recent last.
class NavigationHistory
{
public:
    QList<QUrl> backStack() const { return m_backStack; }
    QList<QUrl> forwardStack() const { return m_forwardStack; }

    // Going from `current` to a folder of the user's choosing: what lay ahead is dropped.
    void leave(const QUrl &current);
    // The folder before `current`, which goes onto the forward list; none at the start.
    std::optional<QUrl> goBack(const QUrl &current);
    // The folder after `current`, which goes onto the back list; none at the end.
    std::optional<QUrl> goForward(const QUrl &current);

private:
    QList<QUrl> m_backStack;
    QList<QUrl> m_forwardStack;
};

} // namespace Vorel
