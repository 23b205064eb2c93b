/*
 * Keeps the fixed table of playback speeds and finds a row in it by approximate rate.
 */
#include "media/PlaybackRates.h"

#include <QCoreApplication>
#include <cmath>

namespace Vorel {

const QList<PlaybackRate> &playbackRates()
{
    // Built on the first call and kept: "Normal" stays in the language in use then, and pointers
    // from playbackRateNear stay valid.
    static const QList<PlaybackRate> rates = {
        {0.5f, QStringLiteral("0.5\u00d7")},
        {0.75f, QStringLiteral("0.75\u00d7")},
        {1.0f, QCoreApplication::translate("PlaybackRates", "Normal")},
        {1.25f, QStringLiteral("1.25\u00d7")},
        {1.5f, QStringLiteral("1.5\u00d7")},
        {2.0f, QStringLiteral("2\u00d7")},
        {3.0f, QStringLiteral("3\u00d7")},
    };
    return rates;
}

const PlaybackRate *playbackRateNear(float rate)
{
    for (const PlaybackRate &row : playbackRates()) {
        if (std::fabs(row.rate - rate) < 0.01f)
            return &row;
    }
    return nullptr;
}

} // namespace Vorel
