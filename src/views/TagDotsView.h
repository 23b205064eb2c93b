#pragma once

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

class QPainter;

namespace Vorel {

// An item's tags as a row of small overlapping dots, each later dot over the
// earlier one with a thin ring in the window colour between them. Tags without
// a colour are left out.
class TagDotsView final : public QWidget
{
    Q_OBJECT
public:
    explicit TagDotsView(QWidget *parent = nullptr);

    QStringList tagNames() const { return m_tagNames; }
    // The owner sets the names, then calls updateGeometry() and update().
    void setTagNames(const QStringList &names) { m_tagNames = names; }

    QSize sizeHint() const override;

    // The colours of `tagNames`, in order.
    static QList<QColor> colorsFor(const QStringList &tagNames);
    // Width 0 without colours, else 5 × n + 4; height 8.
    static QSize dotsSize(int colorCount);
    // Draws the dots from the left edge of `rect`, centred vertically.
    static void paintDots(QPainter &painter,
                          const QRectF &rect,
                          const QList<QColor> &colors,
                          const QColor &ringColor);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_tagNames;
};

} // namespace Vorel
