#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace Vorel {

// The texts of the audio player that describe the file rather than control it.
struct TrackTags
{
    std::optional<QString> title;
    QStringList details; // artist, then album; each only when present and not empty
    std::optional<QByteArray> artwork;
};

// The file's own stream format, as the container states it.
struct AudioFileFormat
{
    double sampleRate = 0;
    int channels = 0;
    double duration = 0;
};

// Reads title, artist, album and the attached picture. Blocks on the file; call it off
// the main thread. Never fails: an unreadable file gives an empty record.
TrackTags loadTrackTags(const QByteArray &pathBytes);

// The first audio stream's rate, channels and the duration; nullopt when no audio stream.
std::optional<AudioFileFormat> readAudioFileFormat(const QByteArray &pathBytes);

// "%g" for fractional values, the integer text otherwise: 44.1, 48, 22.05.
QString compactNumber(float value);

// "0:59", "59:59", "1:00:00"; negative times read 0:00.
QString formatPlaybackTime(double seconds);

// "MP3 · 320 kbps · 44.1 kHz · Stereo"; the bit rate only with a duration and a size.
QString formatSummary(const QString &fileName,
                      qint64 sizeBytes,
                      double duration,
                      const AudioFileFormat &format);

} // namespace Vorel
