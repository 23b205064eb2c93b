#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

namespace Vorel {

// The start of the application and its first window. That window waits for the paths
// handed over at launch, so that it is theirs: it is the saved window only when none of
// them opened one, and none at all when the start was for another program's request
// (which then has a while to show a window before Vorel quits). What could not be found
// is said once, over the first window, and at once for requests after the launch.
// Lives on the main thread.
class LaunchSequence final : public QObject
{
    Q_OBJECT
public:
    // `restoreInitialWindow` opens the saved window when no browser window is open.
    explicit LaunchSequence(std::function<void()> restoreInitialWindow, QObject *parent = nullptr);
    ~LaunchSequence() override;

    // Started by the session bus for another program's request: no saved window.
    void setStartedByRequest(bool byRequest) { m_isStartedByRequest = byRequest; }
    // The first window has been settled.
    bool hasFinished() const { return m_hasFinished; }
    // A turn later, so that windows for paths handed over at launch come first: the first
    // window, or once the handed-over paths still being looked at are open.
    void finish();
    // Paths handed over have begun to be looked at, and have been opened.
    void handOverBegan() { ++m_pendingOpens; }
    void handOverEnded();
    // A handed-over item that does not exist, named by the next report.
    void addMissingItem(const QString &path) { m_missingItems.append(path); }
    // One alert for the items not found, over the last browser window; during the
    // launch it waits for the first window.
    void reportMissingItems();

private:
    void openInitialWindow();
    void waitForRequestWindows();

    std::function<void()> m_restoreInitialWindow;
    bool m_hasFinished = false;
    bool m_isStartedByRequest = false;
    // Paths handed over at launch still being looked at: the first window waits for
    // them, so that it is theirs.
    int m_pendingOpens = 0;
    bool m_initialWindowWaits = false;
    QStringList m_missingItems;
};

} // namespace Vorel
