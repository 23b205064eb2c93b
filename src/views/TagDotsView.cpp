/*
 * Turns tag names into colours and the colours into overlapping dots. The size hint and the
 * painting both derive the colours anew from the stored names, so the width asked for matches the
 * dots drawn.
 */
#include "views/TagDotsView.h"

#include "views/TagColors.h"

#include <QPainter>

namespace Vorel {

TagDotsView::TagDotsView(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QList<QColor> TagDotsView::colorsFor(const QStringList &tagNames)
{
    QList<QColor> colors;
    for (const QString &name : tagNames) {
        if (auto color = tagColor(name))
            colors.append(*color);
    }
    return colors;
}

QSize TagDotsView::dotsSize(int colorCount)
{
    // Dots are 8 wide and start 5 apart, so n of them span 5 × n + 3, plus one spare pixel: three
    // colours give 19.
    return QSize(colorCount == 0 ? 0 : 5 * colorCount + 3 + 1, 8);
}

QSize TagDotsView::sizeHint() const { return dotsSize(int(colorsFor(m_tagNames).size())); }

void TagDotsView::paintDots(QPainter &painter,
                            const QRectF &rect,
                            const QList<QColor> &colors,
                            const QColor &ringColor)
{
    if (colors.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal y = rect.top() + (rect.height() - 8) / 2;
    for (qsizetype i = 0; i < colors.size(); ++i) {
        // Half a pixel in on each side keeps the 1-wide ring within the dot's 8 × 8 square.
        const QRectF dot =
            QRectF(rect.left() + 5.0 * qreal(i), y, 8, 8).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(ringColor, 1));
        painter.setBrush(colors[i]);
        painter.drawEllipse(dot);
    }
    painter.restore();
}

void TagDotsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintDots(painter, rect(), colorsFor(m_tagNames), palette().color(QPalette::Window));
}

} // namespace Vorel
