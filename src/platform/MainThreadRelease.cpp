#include "platform/MainThreadRelease.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace Vorel {

namespace {

// Carries a release to the application object, which ignores it; the event loop
// deletes the event on the main thread, after delivery or when the application goes,
// and the release runs then. The worker that posts it never touches it again, so the
// release cannot run there, as a queued call's captures can.
class ReleaseEvent final : public QEvent
{
public:
    explicit ReleaseEvent(std::function<void()> release)
        : QEvent(eventType())
        , m_release(std::move(release))
    {
    }
    ~ReleaseEvent() override
    {
        if (m_release)
            m_release();
    }

    static QEvent::Type eventType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

private:
    std::function<void()> m_release;
};

} // namespace

void releaseOnMainThread(std::function<void()> release)
{
    QCoreApplication *const application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
        release();
        return;
    }
    QCoreApplication::postEvent(application, new ReleaseEvent(std::move(release)));
}

} // namespace Vorel
