#pragma once

#include <QIcon>
#include <QStyle>

class QToolButton;
class QWidget;

namespace Vorel {

// The icon theme's `name`, or the style's own icon where the theme has none.
QIcon themedIcon(const QWidget *widget, const char *name, QStyle::StandardPixmap fallback);

// A flat button of a player's control row that never takes the keyboard focus: the
// player's keys (space, "k", the steps) stay with the player.
QToolButton *makePlayerButton(QWidget *parent, const QIcon &icon, const QString &tip);

} // namespace Vorel
