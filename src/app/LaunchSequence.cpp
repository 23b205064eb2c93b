#include "app/LaunchSequence.h"

#include "browser/BrowserFrame.h"
#include "platform/Error.h"
#include "widgets/ErrorAlert.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <chrono>

namespace Vorel {

LaunchSequence::LaunchSequence(std::function<void()> restoreInitialWindow, QObject *parent)
    : QObject(parent)
    , m_restoreInitialWindow(std::move(restoreInitialWindow))
{
}

LaunchSequence::~LaunchSequence() = default;

void LaunchSequence::finish()
{
    // A turn later, so windows for files handed over at launch come first; what could
    // not be found is said once, over the first window.
    QTimer::singleShot(0, this, [this] {
        if (m_pendingOpens > 0)
            m_initialWindowWaits = true;
        else
            openInitialWindow();
    });
}

void LaunchSequence::handOverEnded()
{
    --m_pendingOpens;
    if (m_pendingOpens == 0 && std::exchange(m_initialWindowWaits, false))
        openInitialWindow();
}

void LaunchSequence::reportMissingItems()
{
    if (!m_hasFinished || m_missingItems.isEmpty())
        return;
    const QStringList paths = std::exchange(m_missingItems, {});
    Error error = errorFromErrno(ENOENT, paths.first());
    if (paths.size() > 1) {
        error.message = tr("%1 items can\u2019t be found.").arg(paths.size());
        error.detail = paths.join(u'\n');
    } else {
        error.detail = paths.first();
    }
    const QList<BrowserFrame *> frames = BrowserFrame::openFrames();
    showErrorAlert(error, frames.isEmpty() ? nullptr : frames.constLast());
}

void LaunchSequence::openInitialWindow()
{
    // Started for another program's request, the request's windows are all there is.
    if (m_isStartedByRequest)
        waitForRequestWindows();
    else if (m_restoreInitialWindow)
        m_restoreInitialWindow();
    m_hasFinished = true;
    reportMissingItems();
}

void LaunchSequence::waitForRequestWindows()
{
    // Should the request never come, or show nothing, Vorel does not stay without a window.
    QTimer::singleShot(std::chrono::seconds(30), this, [] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                return;
        }
        QCoreApplication::quit();
    });
}

} // namespace Vorel
