#pragma once

#include <QProxyStyle>

namespace Vorel {

// The desktop's own style, with the few standard images Qt would read from image files
// drawn instead. Reading any image file by name makes Qt load every image-format plugin
// to ask which reads it; the toolbar's overflow button asked for one while the first
// window was being made, on the main thread.
class ApplicationStyle final : public QProxyStyle
{
    Q_OBJECT
public:
    // Over the style the application would have had (the desktop's, or the one asked
    // for on the command line).
    ApplicationStyle() = default;

    QIcon standardIcon(StandardPixmap which,
                       const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    // Menus scroll when they are taller than the room they have, as the desktop's other
    // menus do, rather than spread into columns wider than the window.
    int styleHint(StyleHint hint,
                  const QStyleOption *option = nullptr,
                  const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
};

} // namespace Vorel
