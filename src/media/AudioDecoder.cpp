/*
 * Turns a media file's audio into interleaved stereo floats by pulling from the far end: read()
 * copies from a buffer of filtered samples, and when that is used up it asks the filter graph,
 * which asks the codec, which asks the file for packets. The handles and buffers sit in one State
 * object that open() fills step by step and its destructor releases. The graph is tied to one
 * output rate and one tempo, so seek() and setRate() build a new one instead of adjusting it. The
 * FFmpeg functions are reached through tables loaded at run time, av() and filters(), which may be
 * used only after their load succeeded.
 */
#include "media/AudioDecoder.h"

#include "media/AvFunctions.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavfilter/version.h>
#include <libavutil/opt.h>
}

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The filter library, for playback at other speeds, is opened when the first graph is
// built rather than linked: it maps some sixty libraries of its own into every start.
#define VOREL_AVFILTER_FUNCTIONS(X)                                                                \
    X(av_buffersink_get_frame)                                                                     \
    X(av_buffersrc_add_frame_flags)                                                                \
    X(avfilter_get_by_name)                                                                        \
    X(avfilter_graph_alloc)                                                                        \
    X(avfilter_graph_config)                                                                       \
    X(avfilter_graph_create_filter)                                                                \
    X(avfilter_graph_free)                                                                         \
    X(avfilter_graph_parse_ptr)                                                                    \
    X(avfilter_inout_alloc)                                                                        \
    X(avfilter_inout_free)

VOREL_FUNCTION_TABLE(FilterLibrary, VOREL_AVFILTER_FUNCTIONS)

// Resolved once and kept for the process; none when the library is not installed, and
// then no graph is built.
const FilterLibrary *loadFilterLibrary()
{
    // Qt would close it at exit while its threads may still run.
    static const FilterLibrary *functions =
        loadLibraryFunctions<FilterLibrary>(QStringLiteral("avfilter"), LIBAVFILTER_VERSION_MAJOR);
    // A failed load is remembered too: once this is null it stays null for the life of the
    // process.
    return functions;
}

// Only where a graph exists or is being built, so after a load that succeeded.
const FilterLibrary &filters() { return *loadFilterLibrary(); }

// Only where a decoder's state exists, so after a load that succeeded.
const AvFunctions &av() { return *avFunctions(); }

} // namespace

// Owns every FFmpeg object of one decoder except `source` and `sink`, which belong to `graph` and
// go with it. Create it only after avFunctions() has succeeded, since the destructor calls av()
// whatever else was set up.
struct AudioDecoder::State
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVFilterGraph *graph = nullptr;
    AVFilterContext *source = nullptr;
    AVFilterContext *sink = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    AVFrame *filtered = nullptr;
    int stream = -1;
    int outputRate = 44100;
    double rate = 1.0;
    double duration = 0;
    // Start time in the file, in seconds, of the last decoded frame that carried a timestamp, or
    // the target of a seek until such a frame arrives. It is taken before the tempo filter, so it
    // is file time at any rate.
    double position = 0;
    // The file has no more packets; the codec may still hold frames.
    bool inputEnded = false;
    // The graph's source has been closed, so nothing more may be fed until buildGraph() makes a
    // new graph.
    bool filterFlushed = false;
    // Frames of the last filtered frame not yet handed out.
    std::vector<float> pending;
    // Counted in floats, not frames: it moves by `channels` for each frame handed out.
    size_t pendingOffset = 0;

    // Also runs for a State that open() abandoned halfway; the free functions accept handles that
    // are still null. The graph needs its own check because filters() may be used only if the
    // filter library was loaded, which a graph that exists proves.
    ~State()
    {
        if (graph)
            filters().avfilter_graph_free(&graph);
        av().av_frame_free(&frame);
        av().av_frame_free(&filtered);
        av().av_packet_free(&packet);
        av().avcodec_free_context(&codec);
        av().avformat_close_input(&format);
    }

    // Replaces the graph with a fresh one for the current `rate` and `outputRate`. The codec must
    // be open already, as the source is described from its sample format, rate and layout.
    // Dropping the old graph also drops the audio still inside the tempo filter.
    bool buildGraph()
    {
        if (!loadFilterLibrary())
            return false;
        filters().avfilter_graph_free(&graph);
        graph = filters().avfilter_graph_alloc();
        if (!graph)
            return false;
        char layout[64] = {};
        av().av_channel_layout_describe(&codec->ch_layout, layout, sizeof layout);
        const AVRational timeBase = format->streams[stream]->time_base;
        // For a 48 kHz stereo file this might read
        // "time_base=1/48000:sample_rate=48000:sample_fmt=fltp:channel_layout=stereo".
        const QByteArray sourceArgs =
            QByteArray("time_base=") + QByteArray::number(timeBase.num) + '/'
            + QByteArray::number(timeBase.den)
            + ":sample_rate=" + QByteArray::number(codec->sample_rate) + ":sample_fmt="
            + av().av_get_sample_fmt_name(codec->sample_fmt) + ":channel_layout=" + layout;
        if (filters().avfilter_graph_create_filter(&source,
                                                   filters().avfilter_get_by_name("abuffer"), "in",
                                                   sourceArgs.constData(), nullptr, graph)
                < 0
            || filters().avfilter_graph_create_filter(&sink,
                                                      filters().avfilter_get_by_name("abuffersink"),
                                                      "out", nullptr, nullptr, graph)
                   < 0)
            return false;
        // Resample and mix down before the tempo filter, so the tap and the sink both see
        // float stereo at the output rate whatever the file holds.
        const QByteArray chain = "aresample=" + QByteArray::number(outputRate)
                                 + ",aformat=sample_fmts=flt:channel_layouts=stereo,atempo="
                                 + QByteArray::number(rate, 'g', 6);
        // The names are seen from the graph built so far: its open output is the source, which
        // feeds the chain's input, and its open input is the sink. The labels are allocated with
        // av_strdup because avfilter_inout_free releases them.
        AVFilterInOut *outputs = filters().avfilter_inout_alloc();
        AVFilterInOut *inputs = filters().avfilter_inout_alloc();
        outputs->name = av().av_strdup("in");
        outputs->filter_ctx = source;
        inputs->name = av().av_strdup("out");
        inputs->filter_ctx = sink;
        const int parsed = filters().avfilter_graph_parse_ptr(graph, chain.constData(), &inputs,
                                                              &outputs, nullptr);
        // Parsing leaves in both lists whatever it did not link, so they are freed on success and
        // failure alike, before the result is looked at.
        filters().avfilter_inout_free(&inputs);
        filters().avfilter_inout_free(&outputs);
        // A new graph accepts input again, which is what lets playback go on after a seek back
        // from the end of the file.
        filterFlushed = false;
        pending.clear();
        pendingOffset = 0;
        return parsed >= 0 && filters().avfilter_graph_config(graph, nullptr) >= 0;
    }

    // Feeds decoded frames into the graph until it yields one; false at the very end.
    bool pullFiltered()
    {
        for (;;) {
            const int got = filters().av_buffersink_get_frame(sink, filtered);
            if (got >= 0) {
                const float *data = reinterpret_cast<const float *>(filtered->data[0]);
                // The samples are packed, so plane 0 holds both channels: 1024 samples per channel
                // give 2048 floats.
                pending.assign(data, data + size_t(filtered->nb_samples) * channels);
                pendingOffset = 0;
                av().av_frame_unref(filtered);
                return true;
            }
            // Once the source is closed, a sink with nothing to give counts as the end too, so a
            // closed source is never fed again.
            if (got == AVERROR_EOF || filterFlushed)
                return false;
            if (!feedDecoder())
                return false;
        }
    }

    // Moves one decoded frame into the graph, or closes the graph's source once the codec is
    // empty. It asks the codec for output before sending input, so a packet is read only when the
    // codec wants one. False means an error, which read() reports in the same way as the end of
    // the file.
    bool feedDecoder()
    {
        for (;;) {
            const int got = av().avcodec_receive_frame(codec, frame);
            if (got >= 0) {
                if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
                    position =
                        frame->best_effort_timestamp * av_q2d(format->streams[stream]->time_base);
                const int pushed = filters().av_buffersrc_add_frame_flags(source, frame, 0);
                av().av_frame_unref(frame);
                return pushed >= 0;
            }
            if (got == AVERROR_EOF) {
                // Closing the source lets the tempo filter hand out its last samples.
                filterFlushed = true;
                return filters().av_buffersrc_add_frame_flags(source, nullptr, 0) >= 0;
            }
            if (got != AVERROR(EAGAIN))
                return false;
            if (inputEnded) {
                // A null packet tells the codec to drain: it gives out the frames it still holds
                // and then AVERROR_EOF, which leads to the branch above.
                av().avcodec_send_packet(codec, nullptr);
                continue;
            }
            const int readResult = av().av_read_frame(format, packet);
            // A read error is treated like the end of the file, so the audio decoded up to there
            // is still played.
            if (readResult < 0) {
                inputEnded = true;
                av().avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream)
                av().avcodec_send_packet(codec, packet); // a damaged packet is skipped
            // Each packet read holds a reference that must be dropped before the next read,
            // including packets of other streams, which are passed over.
            av().av_packet_unref(packet);
        }
    }
};

AudioDecoder::AudioDecoder(std::unique_ptr<State> state)
    : d(std::move(state))
{
}
// Defined here because State is an incomplete type in the header and unique_ptr needs the full
// type to delete it.
AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder>
AudioDecoder::open(const QByteArray &pathBytes, int outputRate, QString *error)
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        return std::unique_ptr<AudioDecoder>();
    };
    // Must come before the State is made, whose destructor needs the loaded functions.
    if (!avFunctions())
        return fail(u"The audio decoder's libraries are not installed. "_s
                    + missingLibraryMessage(u"avformat"_s, LIBAVFORMAT_VERSION_MAJOR));
    auto state = std::make_unique<State>();
    state->outputRate = outputRate > 0 ? outputRate : 44100;
    if (openMediaInput(&state->format, pathBytes) < 0)
        return fail(u"The file cannot be opened."_s);
    if (av().avformat_find_stream_info(state->format, nullptr) < 0)
        return fail(u"The file's streams cannot be read."_s);
    const AVCodec *decoder = nullptr;
    // FFmpeg picks the audio stream it rates best, which need not be the first in the file.
    state->stream =
        av().av_find_best_stream(state->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (state->stream < 0 || !decoder)
        return fail(u"The file has no audio that can be decoded."_s);
    AVStream *stream = state->format->streams[state->stream];
    state->codec = av().avcodec_alloc_context3(decoder);
    if (!state->codec || av().avcodec_parameters_to_context(state->codec, stream->codecpar) < 0
        || av().avcodec_open2(state->codec, decoder, nullptr) < 0)
        return fail(u"The audio codec cannot be opened."_s);
    // The stream's duration counts ticks of its own time base: 441000 ticks of 1/44100 s are 10 s.
    // The container's duration, in units of AV_TIME_BASE, is the fallback, and with neither the
    // duration stays 0.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        state->duration = double(stream->duration) * av_q2d(stream->time_base);
    else if (state->format->duration != AV_NOPTS_VALUE && state->format->duration > 0)
        state->duration = double(state->format->duration) / AV_TIME_BASE;
    state->packet = av().av_packet_alloc();
    state->frame = av().av_frame_alloc();
    state->filtered = av().av_frame_alloc();
    // The graph comes last because it needs the opened codec, the chosen stream and the output
    // rate.
    if (!state->packet || !state->frame || !state->filtered || !state->buildGraph())
        return fail(u"The audio filter cannot be set up."_s);
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(state)));
}

int AudioDecoder::outputRate() const { return d->outputRate; }
double AudioDecoder::duration() const { return d->duration; }
double AudioDecoder::rate() const { return d->rate; }
double AudioDecoder::decodedPosition() const { return d->position; }

// Copies across as many filtered frames as the request needs. With 1024 frames pending and 600
// asked for, 600 are copied and the offset becomes 1200 floats; the next call starts with the 424
// left. A count below `maxFrames` means the audio ended or decoding failed on the way.
int AudioDecoder::read(float *frames, int maxFrames)
{
    int written = 0;
    while (written < maxFrames) {
        if (d->pendingOffset >= d->pending.size() && !d->pullFiltered())
            break;
        const size_t available = (d->pending.size() - d->pendingOffset) / channels;
        const size_t count = std::min<size_t>(available, size_t(maxFrames - written));
        std::memcpy(frames + size_t(written) * channels, d->pending.data() + d->pendingOffset,
                    count * channels * sizeof(float));
        d->pendingOffset += count * channels;
        written += int(count);
    }
    return written;
}

bool AudioDecoder::seek(double seconds)
{
    // With an unknown duration the upper bound is 0, so every target becomes the start of the
    // file.
    const double target = std::clamp(seconds, 0.0, std::max(d->duration, 0.0));
    const AVStream *stream = d->format->streams[d->stream];
    // Seconds to stream ticks: 2.5 s at a time base of 1/1000 is 2500.
    const int64_t timestamp = int64_t(target / av_q2d(stream->time_base));
    const int sought = av().av_seek_frame(d->format, d->stream, timestamp, AVSEEK_FLAG_BACKWARD);
    // Discards frames from before the seek and ends draining, without which the codec would refuse
    // packets after the end had been reached.
    av().avcodec_flush_buffers(d->codec);
    d->inputEnded = false;
    d->position = target;
    // The graph is rebuilt first, so old audio is dropped even when the file could not be
    // repositioned.
    return d->buildGraph() && sought >= 0;
}

// AudioPlayback::setRate clamps to the same range, so the decode loop's comparison with rate()
// finds equal values once a rate is applied. Seeking to the current position is what rebuilds the
// graph with the new tempo.
void AudioDecoder::setRate(double rate)
{
    d->rate = std::clamp(rate, 0.5, 3.0);
    seek(d->position);
}

} // namespace Vorel
