#include "viewerui/ScaledIconView.h"

#include <QPainter>
#include <algorithm>

namespace Vorel {

ScaledIconView::ScaledIconView(const QIcon &icon, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
{
    setMinimumSize(32, 32);
}

void ScaledIconView::paintEvent(QPaintEvent *)
{
    const int edge = std::min(width(), height());
    if (edge <= 0 || m_icon.isNull())
        return;
    QPainter painter(this);
    m_icon.paint(&painter, QRect((width() - edge) / 2, (height() - edge) / 2, edge, edge));
}

} // namespace Vorel
