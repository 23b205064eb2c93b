#pragma once

#include <QIcon>

class QToolButton;
class QWidget;

namespace Vorel {

// The symbols of the video players' floating bars.
enum class PlayerGlyph
{
    play,
    pause,
    back10,
    forward10,
    speaker,
    captions,
    ellipsis,
    fullScreen,
    pictureInPicture,
    share
};

// The symbol drawn `size` points square in the bars' light colour: a desktop theme's
// icons are drawn for light backgrounds, and under no theme at all there would be none.
QIcon playerGlyphIcon(PlayerGlyph glyph, int size);

// A flat bar button showing `glyph` that never takes the keyboard focus: space and the
// arrows stay the viewer window's keys.
QToolButton *makeGlyphButton(QWidget *parent, PlayerGlyph glyph, int size, const QString &tip);

} // namespace Vorel
