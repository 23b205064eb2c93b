#pragma once

#include "platform/TrashContents.h"

#include <QMessageBox>
#include <QObject>
#include <QProgressDialog>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>

class QTimer;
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

    // Starts the command. A second call while one runs joins it: the question already
    // asked comes to the front, or the progress of the removal shows at once.
    void run();
    bool isRunning() const { return m_running; }
    // The progress of a removal under way, shown once it takes a while; none otherwise.
    QProgressDialog *progress() const { return m_progress; }

Q_SIGNALS:
    // The command is over: answered, refused, nothing to do or done.
    void finished(int removed, int left);
    // A second request met this one running, and was shown it.
    void joined();

private:
    void listed(const TrashListing &listing);
    void remove(const QList<QByteArray> &items, qint64 entries);
    int progressValue(qint64 done) const;
    void showProgress();
    void showAlert(QMessageBox *box);
    void end(int removed, int left);

    Lister m_lister;
    bool m_running = false;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QProgressDialog> m_progress;
    QTimer *m_progressTimer = nullptr; // a child: samples the removal's count
    // Entries removed so far, at any depth, and how many the removal meets in all.
    std::shared_ptr<std::atomic<qint64>> m_done;
    qint64 m_total = 0;
};

// "Are you sure you want to permanently erase the items in the Trash?" with "Empty Trash"
// (the default, destructive) and "Cancel", saying how many items will be erased, those
// inside trashed folders included; owned by `parent`.
QMessageBox *makeEmptyTrashConfirmation(QWidget *parent, qint64 itemCount);

} // namespace Vorel
