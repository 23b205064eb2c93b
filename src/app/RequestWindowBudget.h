#pragma once

#include <chrono>
#include <deque>

namespace Vorel {

// How many windows other programs' requests may open over time. Each window costs
// megabytes, and a program calling again and again would otherwise open as many as it
// likes, ten at a time. Within any `period`, at most `maxWindows` open unasked; past
// that the user is asked, once, about the rest.
class RequestWindowBudget final
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RequestWindowBudget(int maxWindows = 20,
                                 std::chrono::milliseconds period = std::chrono::minutes(1));

    // How many of `wanted` windows may open at `now`; those are counted as opened.
    int take(int wanted, Clock::time_point now = Clock::now());
    // Counts windows the user agreed to open past the budget.
    void spend(int opened, Clock::time_point now = Clock::now());

private:
    void forgetBefore(Clock::time_point now);

    int m_maxWindows;
    std::chrono::milliseconds m_period;
    std::deque<Clock::time_point> m_opened; // one per window, oldest first
};

} // namespace Vorel
