#pragma once

#include <QWidget>

namespace Vorel {

// A timeline with two handles, the start and the end of the part to keep; the part
// between them is drawn highlighted. Times in milliseconds; the handles never cross
// and always keep at least `minimumSpan` between them.
class TrimRangeSlider final : public QWidget
{
    Q_OBJECT
public:
    explicit TrimRangeSlider(qint64 duration, QWidget *parent = nullptr);

    qint64 duration() const { return m_duration; }
    qint64 start() const { return m_start; }
    qint64 end() const { return m_end; }
    // Clamped to the timeline and to each other.
    void setRange(qint64 start, qint64 end);

    static constexpr qint64 minimumSpan = 100;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void rangeChanged(qint64 start, qint64 end);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Handle
    {
        none,
        start,
        end
    };
    QRect trackRect() const;
    int xForTime(qint64 time) const;
    qint64 timeForX(int x) const;
    void moveHandle(Handle handle, qint64 time);

    qint64 m_duration;
    qint64 m_start = 0;
    qint64 m_end;
    Handle m_dragged = Handle::none;
    Handle m_focused = Handle::start;
};

} // namespace Vorel
