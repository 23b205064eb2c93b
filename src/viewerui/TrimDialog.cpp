/*
 * Asks for the part of a clip to keep, with a range slider and two labels that follow it. The
 * slider holds the range in milliseconds; start() and end() read it from there in seconds, so no
 * second copy can fall out of step.
 */
#include "viewerui/TrimDialog.h"

#include "media/TrackTexts.h"
#include "viewerui/TrimRangeSlider.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Vorel {

namespace {

// Tenths show: a clip is often trimmed to less than a second's precision.
QString timeText(qint64 milliseconds)
{
    const double seconds = double(milliseconds) / 1000.0;
    // The tenth is cut, not rounded: 1,250 ms gives 12, whose last digit is 2.
    return formatPlaybackTime(seconds) + QStringLiteral(".%1").arg((milliseconds / 100) % 10);
}

} // namespace

TrimDialog::TrimDialog(qint64 duration, QWidget *parent)
    : QDialog(parent)
    , m_slider(new TrimRangeSlider(duration, this))
    , m_startLabel(new QLabel(this))
    , m_endLabel(new QLabel(this))
{
    setWindowTitle(tr("Trim"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Drag the handles to the part to keep."), this));
    layout->addWidget(m_slider);
    auto *times = new QHBoxLayout;
    times->addWidget(m_startLabel);
    times->addStretch();
    times->addWidget(m_endLabel);
    layout->addLayout(times);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Trim"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_slider, &TrimRangeSlider::rangeChanged, this, &TrimDialog::showTimes);
    // The labels are still empty, and the signal only reports later changes.
    showTimes();
    // Comes last, so that the height hint counts the filled layout.
    resize(560, sizeHint().height());
}

// Dividing as double keeps the fraction: 2,500 ms is 2.5 seconds.
double TrimDialog::start() const { return double(m_slider->start()) / 1000.0; }

double TrimDialog::end() const { return double(m_slider->end()) / 1000.0; }

void TrimDialog::showTimes()
{
    m_startLabel->setText(tr("Start: %1").arg(timeText(m_slider->start())));
    m_endLabel->setText(tr("End: %1").arg(timeText(m_slider->end())));
}

} // namespace Vorel
