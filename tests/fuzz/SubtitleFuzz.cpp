#include "FuzzSupport.h"
#include "media/SubtitleCue.h"

// Sidecar subtitles (SRT, WebVTT) and looking cues up by time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto cues = Vorel::loadSubtitleCues(QString::fromUtf8(Vorel::Fuzz::bytesOf(data, size)));
    for (double time : {0.0, 1.5, 59.999, 3600.0, 1e12})
        Vorel::cueAtTime(cues, time);
    return 0;
}
