/*
 * Reads a media file's tags and audio format through FFmpeg, and makes the short texts shown for
 * them. loadTrackTags and readAudioFileFormat each open the file anew through openFormat, whose
 * owning pointer closes it on every way out. The formatting functions further down work on plain
 * values and touch neither the file nor the library.
 */
#include "media/TrackTexts.h"

#include "media/AvFunctions.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Only where a format context exists, so after a load that succeeded.
const AvFunctions &av() { return *avFunctions(); }

// avformat_close_input wants the address of a pointer, which it sets to null; the by-value
// parameter serves as that variable.
struct FormatCloser
{
    void operator()(AVFormatContext *context) const { av().avformat_close_input(&context); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;

FormatPtr openFormat(const QByteArray &pathBytes)
{
    // Must come before any av() call, which dereferences this table unchecked.
    if (!avFunctions())
        return {};
    AVFormatContext *context = nullptr;
    if (openMediaInput(&context, pathBytes) < 0)
        return {};
    // Owned from here on, so a failure to read the stream details still closes the file.
    FormatPtr owned(context);
    if (av().avformat_find_stream_info(context, nullptr) < 0)
        return {};
    return owned;
}

// Tags live on the container for most formats and on the audio stream for some (Ogg).
QString tag(const AVFormatContext *context, const char *key)
{
    const AVDictionaryEntry *entry = av().av_dict_get(context->metadata, key, nullptr, 0);
    // Runs only while nothing is found: the container's tag wins, then that of the first audio
    // stream that has the key.
    for (unsigned i = 0; !entry && i < context->nb_streams; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            entry = av().av_dict_get(context->streams[i]->metadata, key, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value) : QString();
}

} // namespace

TrackTags loadTrackTags(const QByteArray &pathBytes)
{
    TrackTags tags;
    FormatPtr context = openFormat(pathBytes);
    if (!context)
        return tags;
    // An empty title counts as none and leaves the field unset.
    if (QString title = tag(context.get(), "title"); !title.isEmpty())
        tags.title = title;
    for (const char *key : {"artist", "album"})
        if (QString value = tag(context.get(), key); !value.isEmpty())
            tags.details.append(value);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        // FFmpeg presents cover art as a stream of its own carrying this flag; the first one with
        // data is taken.
        if ((stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && stream->attached_pic.size > 0) {
            // A deep copy, since the packet's bytes are freed with the context when this function
            // returns.
            tags.artwork = QByteArray(reinterpret_cast<const char *>(stream->attached_pic.data),
                                      stream->attached_pic.size);
            break;
        }
    }
    return tags;
}

std::optional<AudioFileFormat> readAudioFileFormat(const QByteArray &pathBytes)
{
    FormatPtr context = openFormat(pathBytes);
    if (!context)
        return std::nullopt;
    // With -1 for both stream numbers FFmpeg chooses freely among the audio streams; a negative
    // result is an error code, not an index.
    const int index =
        av().av_find_best_stream(context.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return std::nullopt;
    const AVStream *stream = context->streams[index];
    AudioFileFormat format;
    format.sampleRate = stream->codecpar->sample_rate;
    format.channels = stream->codecpar->ch_layout.nb_channels;
    // The stream counts in its own time base: 441,000 ticks of 1/44,100 s are 10 s. The
    // container's duration, in units of 1/AV_TIME_BASE s, is the fallback; with neither, 0
    // remains.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        format.duration = double(stream->duration) * av_q2d(stream->time_base);
    else if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        format.duration = double(context->duration) / AV_TIME_BASE;
    return format;
}

QString compactNumber(float value)
{
    // "%g" keeps six significant digits, which hides the float's rounding error: 22.05f prints as
    // 22.05.
    if (std::round(value) != value)
        return QString::asprintf("%g", double(value));
    return QString::number(qint64(value));
}

QString formatPlaybackTime(double seconds)
{
    // Rounded down, so 59.9 still reads 0:59; 3661.5 becomes 3661 and reads 1:01:01.
    const qint64 t = qint64(std::floor(std::max(seconds, 0.0)));
    if (t < 3600)
        return QString::asprintf("%lld:%02lld", t / 60, t % 60);
    return QString::asprintf("%lld:%02lld:%02lld", t / 3600, (t / 60) % 60, t % 60);
}

QString formatSummary(const QString &fileName,
                      qint64 sizeBytes,
                      double duration,
                      const AudioFileFormat &format)
{
    QStringList parts;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    parts.append(dot > 0 ? fileName.mid(dot + 1).toUpper() : QString());
    // The average over the whole file, tags and artwork included, cut to whole kilobits: 4,800,000
    // bytes in 120 s give 320 kbps. The test also prevents a division by zero.
    if (duration > 0 && sizeBytes >= 1)
        parts.append(QString::number(qint64(double(sizeBytes) * 8.0 / duration / 1000.0))
                     + u" kbps"_s);
    parts.append(compactNumber(float(format.sampleRate / 1000.0)) + u" kHz"_s);
    if (format.channels == 2)
        parts.append(u"Stereo"_s);
    else if (format.channels == 1)
        parts.append(u"Mono"_s);
    else
        parts.append(QString::number(format.channels) + u" channels"_s);
    return parts.join(u" \u00B7 "_s);
}

} // namespace Vorel
