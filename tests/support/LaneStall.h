#pragma once

#include "platform/IoExecutor.h"

#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace Vorel::Test {

// Stands in for a file system whose calls hang: while armed, requests of one
// lane of the I/O executor stop before their work until released, whatever
// their cancellation says, as a call stuck in the kernel would.
class LaneStall
{
public:
    explicit LaneStall(IoExecutor::Lane lane)
    {
        auto state = m_state;
        IoExecutor::shared().setInterposer(
            [state, lane](IoExecutor::Lane of, const IoExecutor::Token &) {
                if (of != lane || !state->armed)
                    return;
                ++state->stuck;
                while (!state->released)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                --state->stuck;
            });
    }
    ~LaneStall()
    {
        release();
        // Let the stuck requests go before the interposer does.
        if (!QTest::qWaitFor([this] { return m_state->stuck == 0; }, 10000))
            qWarning("stalled requests did not return");
        IoExecutor::shared().setInterposer({});
    }
    void arm() { m_state->armed = true; }
    void disarm() { m_state->armed = false; }
    void release()
    {
        m_state->armed = false;
        m_state->released = true;
    }
    int stuck() const { return m_state->stuck; }

private:
    struct State
    {
        std::atomic<bool> armed{false};
        std::atomic<bool> released{false};
        std::atomic<int> stuck{0};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace Vorel::Test
