#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace Vorel {

// What quitting asks of the transfer queue. The queue answers it once it exists; until
// then the application has none and quits at once.
class TransferQuitHook
{
public:
    // Whether a transfer is running or waiting.
    virtual bool hasUnfinishedTransfers() const = 0;
    // Cancels every transfer; `stopped` runs on the main thread once the engine has
    // rolled its staging back, so no item is left under a hidden staging name.
    virtual void cancelAllTransfers(std::function<void()> stopped) = 0;

protected:
    ~TransferQuitHook() = default;
};

// The way out of the application: the questions a quit asks, in order (viewer windows
// with unsaved edits, one after the other, then running transfers), and `approved` once
// all are answered. Closing the last window starts it rather than Qt's own quit, which
// would skip the questions; cancelling one keeps the window open. Lives on the main
// thread.
class QuitSequence final : public QObject
{
    Q_OBJECT
public:
    explicit QuitSequence(QObject *parent = nullptr);
    ~QuitSequence() override;

    void setTransferQuitHook(TransferQuitHook *hook) { m_transfers = hook; }
    // From now on the last window's close quits, after the questions.
    void watchLastWindow();
    // Asks what has to be asked, then emits `approved`.
    void confirm();

Q_SIGNALS:
    // Quitting may go ahead: the entry point ends the event loop.
    void approved();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The transfers' question, once the viewer windows have settled their edits.
    void confirmTransfers();
    void approve();

    TransferQuitHook *m_transfers = nullptr;
    bool m_quitAsked = false;
    bool m_isTerminating = false;
    // The last window, whose closing waits for the answers of a quit.
    QPointer<QWidget> m_closingLast;
};

} // namespace Vorel
