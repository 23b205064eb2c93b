#pragma once

#include <QDialog>

class QLabel;

namespace Vorel {

class TrimRangeSlider;

// Chooses the part of a file to keep: two handles on the timeline with the start and
// end times under them, and Trim or Cancel.
class TrimDialog final : public QDialog
{
    Q_OBJECT
public:
    // `duration` in milliseconds, known and above zero.
    TrimDialog(qint64 duration, QWidget *parent = nullptr);

    TrimRangeSlider *rangeSlider() const { return m_slider; }
    // Seconds.
    double start() const;
    double end() const;

private:
    void showTimes();

    TrimRangeSlider *m_slider;
    QLabel *m_startLabel;
    QLabel *m_endLabel;
};

} // namespace Vorel
