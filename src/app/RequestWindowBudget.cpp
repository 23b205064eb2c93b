/*
 * Keeps a log of opening times that slides forward with the clock. Entries as old as the period
 * are dropped before each count, and openings agreed past the limit are logged too, so they delay
 * later grants.
 */
#include "app/RequestWindowBudget.h"

#include <algorithm>

namespace Vorel {

RequestWindowBudget::RequestWindowBudget(int maxWindows, std::chrono::milliseconds period)
    : m_maxWindows(maxWindows)
    , m_period(period)
{
}

int RequestWindowBudget::take(int wanted, Clock::time_point now)
{
    forgetBefore(now);
    // With a limit of 20 and 15 logged, a wish for 8 gets 5; with 23 logged the difference is -3
    // and the clamp gives 0.
    const int allowed =
        std::clamp(m_maxWindows - int(m_opened.size()), 0, std::max(wanted, 0));
    spend(allowed, now);
    return allowed;
}

void RequestWindowBudget::spend(int opened, Clock::time_point now)
{
    forgetBefore(now);
    for (int i = 0; i < opened; ++i)
        m_opened.push_back(now);
}

void RequestWindowBudget::forgetBefore(Clock::time_point now)
{
    while (!m_opened.empty() && now - m_opened.front() >= m_period)
        m_opened.pop_front();
}

} // namespace Vorel
