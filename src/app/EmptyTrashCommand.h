#pragma once

#include "platform/TrashContents.h"

#include <QObject>
#include <functional>

class QMessageBox;
class QWidget;

namespace Vorel {

// Empty Trash: lists every trash of the user off the main thread, asks before erasing
// anything, removes the items off the main thread and says how many are left when some
// could not be removed. An empty Trash asks nothing. The alerts are application-modal
// but never block the event loop.
class EmptyTrashCommand final : public QObject
{
    Q_OBJECT
public:
    using Lister = std::function<TrashListing()>;

    // `lister` gives what would be erased; by default every trash of the user.
    explicit EmptyTrashCommand(Lister lister = listTrashContents, QObject *parent = nullptr);

    // Starts the command; a second call while one runs does nothing.
    void run();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // The command is over: answered, refused, nothing to do or done.
    void finished(int removed, int left);

private:
    void listed(const TrashListing &listing);
    void showAlert(QMessageBox *box);
    void end(int removed, int left);

    Lister m_lister;
    bool m_running = false;
};

// "Are you sure you want to permanently erase the items in the Trash?" with "Empty Trash"
// (the default, destructive) and "Cancel"; owned by `parent`.
QMessageBox *makeEmptyTrashConfirmation(QWidget *parent);

} // namespace Vorel
