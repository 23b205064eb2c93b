#include "browser/TransferBarView.h"

#include "guimodel/Icon.h"
#include "operations/TransferQueue.h"
#include "platform/FileOperations.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

constexpr int progressSteps = 1000;

// A label that gives up width first and drops the middle of its text when short of
// room, so a long title keeps both its verb and its folder name.
class MiddleElidedLabel final : public QLabel
{
public:
    MiddleElidedLabel()
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

} // namespace

TransferBarView::TransferBarView(QWidget *parent)
    : QWidget(parent)
    , m_label(new MiddleElidedLabel)
    , m_progress(new QProgressBar)
    , m_stopButton(new QToolButton)
{
    setObjectName(u"transferBar"_s);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_label->setFont(small);
    m_label->setObjectName(u"transferLabel"_s);

    m_progress->setRange(0, progressSteps);
    m_progress->setTextVisible(false);
    m_progress->setFixedWidth(160);
    m_progress->setMaximumHeight(10);
    m_progress->setAccessibleName(tr("Transfer progress"));

    m_stopButton->setAutoRaise(true);
    m_stopButton->setToolTip(tr("Stop"));
    m_stopButton->setAccessibleName(tr("Stop"));
    m_stopButton->setObjectName(u"transferStop"_s);
    connect(m_stopButton, &QToolButton::clicked, this, &TransferBarView::stop);

    auto *separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    row->addWidget(m_label, 1);
    row->addWidget(m_progress);
    row->addWidget(m_stopButton);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(separator);
    column->addLayout(row, 1);

    setVisible(false);
}

void TransferBarView::setQueue(TransferQueue *queue)
{
    if (m_queue)
        disconnect(m_queue, nullptr, this, nullptr);
    m_queue = queue;
    if (queue)
        connect(queue, &TransferQueue::changed, this, &TransferBarView::updateTransferBar);
    // A window opened while a job waits shows it at once, not at the next change.
    updateTransferBar();
}

void TransferBarView::setVisible(bool visible)
{
    // Qt looks the image up in the icon themes, reading them: when a transfer first shows
    // the bar, not as every window is made.
    if (visible && m_stopButton->icon().isNull())
        m_stopButton->setIcon(QIcon::fromTheme(u"process-stop"_s, iconImage(Icon::Close)));
    QWidget::setVisible(visible);
    // Hidden, the bar gives the panes its height.
    setFixedHeight(visible ? shownHeight : 0);
}

void TransferBarView::updateTransferBar()
{
    const QList<TransferJobStatus> jobs = m_queue ? m_queue->jobs() : QList<TransferJobStatus>();
    if (jobs.isEmpty()) {
        setVisible(false); // the label and the bar keep their last values
        return;
    }
    const TransferJobStatus &head = jobs.first();
    if (isHidden())
        setVisible(true);
    if (head.id != m_checkedJob) {
        m_checkedJob = head.id;
        m_singleSourceIsFolder = false;
        // Whether the one item is a folder takes a stat, which a disk that stops
        // answering stalls: asked in the background, the item's name shown once known.
        if (head.plan.steps.size() == 1) {
            IoExecutor::shared().run(
                IoExecutor::Lane::Metadata, this,
                [source = head.plan.steps.first().source](const IoExecutor::Token &) {
                    return isFolder(localPathBytes(source)).value_or(false);
                },
                [this, job = head.id](bool isFolder) {
                    if (job != m_checkedJob || !isFolder)
                        return;
                    m_singleSourceIsFolder = true;
                    updateTransferBar();
                });
        }
    }
    QString text = head.title;
    // For one file the title already names it.
    if (!head.progress.currentName.isEmpty()
        && (head.plan.steps.size() >= 2 || m_singleSourceIsFolder))
        text += u": "_s + head.progress.currentName;
    if (jobs.size() >= 2)
        text += tr("  (+%1 waiting)").arg(jobs.size() - 1);
    m_label->setText(text);
    m_progress->setAccessibleDescription(text);
    m_progress->setValue(int(std::clamp(head.progress.fraction, 0.0, 1.0) * progressSteps));
}

void TransferBarView::stop()
{
    if (!m_queue || m_queue->isEmpty())
        return;
    m_queue->cancelTransferJob(m_queue->jobs().first().id);
}

QString TransferBarView::text() const { return m_label->text(); }

double TransferBarView::fraction() const { return double(m_progress->value()) / progressSteps; }

} // namespace Vorel
