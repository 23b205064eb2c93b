/*
 * Makes horizontal sliders that share one proxy style, which changes only the mouse buttons that
 * set the position directly.
 */
#include "viewerui/TimelineSlider.h"

#include <QApplication>
#include <QProxyStyle>

namespace Vorel {

namespace {

class JumpingSliderStyle final : public QProxyStyle
{
public:
    int styleHint(StyleHint hint,
                  const QStyleOption *option,
                  const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Left and middle both jump to the click; other hints keep the base style's answer.
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton | Qt::MiddleButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QSlider *makeTimelineSlider(QWidget *parent)
{
    // One style for every timeline, living as long as the application.
    static JumpingSliderStyle *style = [] {
        auto *made = new JumpingSliderStyle;
        // QWidget::setStyle() takes no ownership, so the style needs this parent and outlives each
        // slider.
        made->setParent(qApp);
        return made;
    }();
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setStyle(style);
    slider->setAccessibleName(QCoreApplication::translate("Vorel::TimelineSlider", "Position"));
    return slider;
}

} // namespace Vorel
