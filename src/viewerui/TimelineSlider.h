#pragma once

#include <QSlider>

namespace Vorel {

// A player's timeline: a click on the groove puts the position where the click is, as a
// drag does, rather than stepping a page towards it.
QSlider *makeTimelineSlider(QWidget *parent);

} // namespace Vorel
