#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace Vorel {

class TransferQueue;

// The strip under a window's panes that follows the head job of the shared transfer
// queue: its title (and the item being copied), its progress and a Stop button.
// Hidden, with no height, while the queue is empty.
class TransferBarView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int shownHeight = 30;

    explicit TransferBarView(QWidget *parent = nullptr);

    // The queue followed; watched, not owned. None keeps the bar hidden.
    void setQueue(TransferQueue *queue);

    // Refreshes the bar from the queue: run on every change the queue reports.
    void updateTransferBar();
    // Cancels the head job; nothing when the queue is empty.
    void stop();

    QString text() const;
    double fraction() const;
    QToolButton *stopButton() const { return m_stopButton; }

    void setVisible(bool visible) override;

private:
    QPointer<TransferQueue> m_queue;
    QLabel *m_label;
    QProgressBar *m_progress;
    QToolButton *m_stopButton;
    // Whether the head job's one source is a folder, read once per job: the bar
    // refreshes five times a second.
    QUuid m_checkedJob;
    bool m_singleSourceIsFolder = false;
};

} // namespace Vorel
