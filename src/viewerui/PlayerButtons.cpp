#include "viewerui/PlayerButtons.h"

#include "guimodel/SymbolIconEngine.h"

#include <QToolButton>

namespace Vorel {

QIcon themedIcon(const QWidget *widget, const char *name, QStyle::StandardPixmap fallback)
{
    // The theme's symbolic form first: drawn in the palette's text colour, it reads on a
    // dark window and stays sharp at any scale, where the full-colour images of current
    // themes are small dark bitmaps.
    const QString plain = QString::fromLatin1(name);
    const QString symbolic = plain + QStringLiteral("-symbolic");
    if (QIcon::hasThemeIcon(symbolic))
        return QIcon(new SymbolIconEngine(QIcon::fromTheme(symbolic)));
    const QIcon icon = QIcon::fromTheme(plain);
    return icon.isNull() ? widget->style()->standardIcon(fallback) : icon;
}

QToolButton *makePlayerButton(QWidget *parent, const QIcon &icon, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace Vorel
