#pragma once

#include <QWidget>
#include <functional>

namespace Vorel {

// The playback position as a thin rounded bar; a click or a drag seeks.
class ProgressLine final : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressLine(QWidget *parent = nullptr);

    double progress() const { return m_progress; }
    void setProgress(double progress);
    void setOnSeek(std::function<void(double)> onSeek) { m_onSeek = std::move(onSeek); }

    // The fraction a press at `x` stands for: clamped into 0…1; a view of width 1 or
    // less takes x itself.
    static double fractionAt(double x, double width);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void seekTo(double x);

    double m_progress = 0;
    std::function<void(double)> m_onSeek;
};

} // namespace Vorel
