#pragma once

#include <QList>
#include <QString>

namespace Vorel {

// One speed of the video players' menus; a menu item carries the rate × 100 as its tag.
struct PlaybackRate
{
    float rate = 1.0f;
    QString title;
};

// 0.5× to 3× in menu order, "Normal" for 1.
const QList<PlaybackRate> &playbackRates();

// The row whose rate is within 0.01 of `rate`; nullptr when none is.
const PlaybackRate *playbackRateNear(float rate);

} // namespace Vorel
