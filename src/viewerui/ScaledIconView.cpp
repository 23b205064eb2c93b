/*
 * Paints a given icon or that of a file item, depending on the constructor used, into a square as
 * wide as the shorter side.
 */
#include "viewerui/ScaledIconView.h"

#include "views/FileIcons.h"

#include <QPainter>
#include <algorithm>

namespace Vorel {

ScaledIconView::ScaledIconView(const QIcon &icon, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
{
    setMinimumSize(32, 32);
}

ScaledIconView::ScaledIconView(const FileItem &item, QWidget *parent)
    : QWidget(parent)
    , m_item(item)
{
    setMinimumSize(32, 32);
}

void ScaledIconView::paintEvent(QPaintEvent *)
{
    const int edge = std::min(width(), height());
    if (edge <= 0 || (m_icon.isNull() && !m_item))
        return;
    QPainter painter(this);
    // A view of 100 by 60 gets a square of 60 at x 20, y 0.
    const QRect square((width() - edge) / 2, (height() - edge) / 2, edge, edge);
    if (m_item)
        paintLargeItemIcon(painter, square, *m_item);
    else
        m_icon.paint(&painter, square);
}

} // namespace Vorel
