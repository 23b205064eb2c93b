#include "media/HeifSequence.h"

#include "imagefiles/ImageContainer.h"
#include "media/AvFunctions.h"
#include "platform/FileReading.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <sys/stat.h>

extern "C" {
#include <libswscale/swscale.h>
#include <libswscale/version.h>
}

namespace Vorel {

namespace {

// The scaler turns decoded frames into RGB; opened with the first frame rather than
// linked, like the rest of ffmpeg.
#define VOREL_SWSCALE_FUNCTIONS(X)                                                                 \
    X(sws_freeContext)                                                                             \
    X(sws_getCachedContext)                                                                        \
    X(sws_getCoefficients)                                                                         \
    X(sws_scale)                                                                                   \
    X(sws_setColorspaceDetails)

VOREL_FUNCTION_TABLE(ScalerLibrary, VOREL_SWSCALE_FUNCTIONS)

// Resolved once and kept for the process; none when the library is missing.
const ScalerLibrary *loadScaler()
{
    static const ScalerLibrary *functions =
        loadLibraryFunctions<ScalerLibrary>(QStringLiteral("swscale"), LIBSWSCALE_VERSION_MAJOR);
    return functions;
}

// Only where a format context exists, so after a load that succeeded.
const AvFunctions &av() { return *avFunctions(); }

// The brands under which a file declares an image sequence: the structural brand of
// sequences, and those of HEVC sequences.
bool isSequenceBrand(const char *brand)
{
    for (const char *known : {"msf1", "hevs", "hevc", "avis"}) {
        if (std::equal(brand, brand + 4, known))
            return true;
    }
    return false;
}

qint64 fileSize(int fd)
{
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? qint64(info.st_size) : -1;
}

// What ffmpeg reads through: the descriptor at a position of its own, by pread, so
// that one descriptor serves other readers too.
struct Input
{
    int fd = -1;
    qint64 size = 0;
    qint64 position = 0;
};

int readInput(void *opaque, uint8_t *buffer, int size)
{
    auto *input = static_cast<Input *>(opaque);
    const qint64 count =
        readAt(input->fd, input->position, reinterpret_cast<char *>(buffer), size);
    if (count < 0)
        return AVERROR(EIO);
    if (count == 0)
        return AVERROR_EOF;
    input->position += count;
    return int(count);
}

int64_t seekInput(void *opaque, int64_t offset, int whence)
{
    auto *input = static_cast<Input *>(opaque);
    qint64 target = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return input->size;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = input->position + offset;
        break;
    case SEEK_END:
        target = input->size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    input->position = target;
    return target;
}

// A container reader over one file, with its reading context and the chosen track.
class Container final
{
public:
    ~Container()
    {
        if (!avFunctions())
            return;
        av().avformat_close_input(&m_format);
        if (m_io) {
            av().av_freep(&m_io->buffer);
            av().avio_context_free(&m_io);
        }
    }

    // The sequence track of `fd`; false when there is none that can be decoded here.
    bool open(int fd)
    {
        if (!avFunctions() || !mayHoldHeifSequence(fd))
            return false;
        m_input.fd = fd;
        m_input.size = fileSize(fd);
        if (m_input.size <= 0)
            return false;
        constexpr int BufferSize = 64 * 1024;
        auto *buffer = static_cast<unsigned char *>(av().av_malloc(BufferSize));
        if (!buffer)
            return false;
        m_io = av().avio_alloc_context(buffer, BufferSize, 0, &m_input, readInput, nullptr,
                                       seekInput);
        if (!m_io) {
            av().av_free(buffer);
            return false;
        }
        m_format = av().avformat_alloc_context();
        if (!m_format)
            return false;
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Only the MP4 reader reads it, and it opens nothing the file names.
        m_format->protocol_whitelist = av().av_strdup("none");
        const AVInputFormat *mp4 = av().av_find_input_format("mov");
        if (!mp4 || av().avformat_open_input(&m_format, nullptr, mp4, nullptr) < 0)
            return false; // the context is freed by the failed open
        m_stream = av().av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &m_decoder, 0);
        if (m_stream < 0 || !m_decoder)
            return false;
        // The other tracks (a thumbnail track, an alpha plane's) are not read.
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            if (int(i) != m_stream)
                m_format->streams[i]->discard = AVDISCARD_ALL;
        }
        const AVCodecParameters *parameters = m_format->streams[m_stream]->codecpar;
        return !(m_format->streams[m_stream]->disposition & AV_DISPOSITION_ATTACHED_PIC)
               && isAcceptedFrameSize(parameters->width, parameters->height);
    }

    AVFormatContext *format() const { return m_format; }
    AVStream *stream() const { return m_format->streams[m_stream]; }
    int streamIndex() const { return m_stream; }
    const AVCodec *decoder() const { return m_decoder; }

private:
    Input m_input;
    AVIOContext *m_io = nullptr;
    AVFormatContext *m_format = nullptr;
    int m_stream = -1;
    const AVCodec *m_decoder = nullptr;
};

// Whether every track's sample tables inside the movie box at [`begin`, `end`) state at
// most `maximumSequenceFrames` entries: the container reader builds its index of every
// sample a table states, whatever the file holds, so a small file stating millions of
// samples costs gigabytes before any bound after the reading is checked. The boxes are
// walked without recursion, a bounded number of them.
bool statesBoundedTables(int fd, qint64 begin, qint64 end)
{
    // The boxes that hold others on the way to the sample tables.
    const auto isContainer = [](const char *type) {
        for (const char *known : {"moov", "trak", "mdia", "minf", "stbl", "edts"}) {
            if (std::equal(type, type + 4, known))
                return true;
        }
        return false;
    };
    struct Span
    {
        qint64 at;
        qint64 end;
    };
    QList<Span> pending{{begin, end}};
    int boxes = 0;
    while (!pending.isEmpty()) {
        Span span = pending.takeLast();
        while (span.at + 8 <= span.end) {
            if (++boxes > 4096)
                return false;
            std::array<char, 24> box{};
            const qint64 got = readAt(fd, span.at, box.data(), qint64(box.size()));
            if (got < 8)
                return false;
            qint64 length = qFromBigEndian<quint32>(box.data());
            qint64 header = 8;
            if (length == 1) {
                if (got < 16)
                    return false;
                length = qint64(qFromBigEndian<quint64>(box.data() + 8) & 0x7fffffffffffffffULL);
                header = 16;
            } else if (length == 0) {
                length = span.end - span.at;
            }
            if (length < header || length > span.end - span.at)
                return false;
            const char *type = box.data() + 4;
            if (isContainer(type)) {
                pending.append({span.at + header, span.at + length});
            } else {
                // A table's count: stsz and stz2 state their samples after the size
                // field; the others (times, chunks, sync samples, offsets) their entries.
                qint64 countAt = -1;
                if (std::equal(type, type + 4, "stsz") || std::equal(type, type + 4, "stz2"))
                    countAt = header + 8;
                else
                    for (const char *table : {"stts", "ctts", "stsc", "stco", "co64", "stss", "elst"}) {
                        if (std::equal(type, type + 4, table))
                            countAt = header + 4;
                    }
                if (countAt >= 0) {
                    std::array<char, 4> count{};
                    if (countAt + 4 > length
                        || readAt(fd, span.at + countAt, count.data(), 4) != 4
                        || qFromBigEndian<quint32>(count.data()) > maximumSequenceFrames)
                        return false;
                }
                // The times table states runs of samples: their sum is the samples.
                if (std::equal(type, type + 4, "stts")) {
                    std::array<char, 4> entries{};
                    if (readAt(fd, span.at + header + 4, entries.data(), 4) != 4)
                        return false;
                    const quint32 runs = qFromBigEndian<quint32>(entries.data());
                    if (header + 8 + qint64(runs) * 8 > length)
                        return false;
                    QByteArray table(qsizetype(runs) * 8, Qt::Uninitialized);
                    if (runs > 0
                        && readAt(fd, span.at + header + 8, table.data(), table.size())
                               != table.size())
                        return false;
                    quint64 samples = 0;
                    for (quint32 i = 0; i < runs; ++i)
                        samples += qFromBigEndian<quint32>(table.constData() + qsizetype(i) * 8);
                    if (samples > quint64(maximumSequenceFrames))
                        return false;
                }
            }
            span.at += length;
        }
    }
    return true;
}

} // namespace

bool mayHoldHeifSequence(int fd)
{
    const qint64 size = fileSize(fd);
    if (size < 16)
        return false;
    // The file type box first: its major brand and its compatible brands.
    std::array<char, 8> header{};
    if (readAt(fd, 0, header.data(), 8) != 8 || !std::equal(header.data() + 4, header.data() + 8, "ftyp"))
        return false;
    const quint32 typeSize = qFromBigEndian<quint32>(header.data());
    if (typeSize < 16 || typeSize > 4096 || typeSize > size)
        return false;
    QByteArray type(typeSize - 8, Qt::Uninitialized);
    if (readAt(fd, 8, type.data(), type.size()) != type.size())
        return false;
    bool declaresSequence = isSequenceBrand(type.constData());
    for (qsizetype at = 8; at + 4 <= type.size(); at += 4)
        declaresSequence = declaresSequence || isSequenceBrand(type.constData() + at);
    if (!declaresSequence)
        return false;
    // Then the top-level boxes, a bounded number of them, for the movie box.
    qint64 offset = typeSize;
    for (int boxes = 0; boxes < 1024 && offset + 8 <= size; ++boxes) {
        std::array<char, 16> box{};
        if (readAt(fd, offset, box.data(), 16) < 8)
            return false;
        qint64 length = qFromBigEndian<quint32>(box.data());
        qint64 header = 8;
        if (length == 1) {
            length = qint64(qFromBigEndian<quint64>(box.data() + 8) & 0x7fffffffffffffffULL);
            header = 16;
        } else if (length == 0) {
            length = size - offset; // the last box, to the end of the file
        }
        if (length < header || length > size - offset)
            return false;
        // A movie whose tables state more samples than a sequence may have is none.
        if (std::equal(box.data() + 4, box.data() + 8, "moov"))
            return statesBoundedTables(fd, offset + header, offset + length);
        offset += length;
    }
    return false;
}

std::optional<HeifSequenceTrack> readHeifSequence(int fd)
{
    Container container;
    if (!container.open(fd))
        return std::nullopt;
    AVStream *stream = container.stream();
    const int entries = av().avformat_index_get_entries_count(stream);
    if (entries <= 0 || entries > maximumSequenceFrames)
        return std::nullopt;
    // The sample tables give each sample its decoding time; samples an edit list leaves
    // out are never shown.
    QList<qint64> times;
    times.reserve(entries);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry *entry = av().avformat_index_get_entry(stream, i);
        if (entry && !(entry->flags & AVINDEX_DISCARD_FRAME))
            times.append(entry->timestamp);
    }
    if (times.isEmpty())
        return std::nullopt;
    std::sort(times.begin(), times.end());
    const double unit = av_q2d(stream->time_base);
    HeifSequenceTrack track;
    track.delays.reserve(times.size());
    for (qsizetype i = 0; i + 1 < times.size(); ++i)
        track.delays.append(double(times[i + 1] - times[i]) * unit);
    // The last frame lasts to the end of the track; a track that states no end repeats
    // the frame time before it.
    const qint64 end =
        stream->duration != AV_NOPTS_VALUE ? times.first() + stream->duration : AV_NOPTS_VALUE;
    if (end != AV_NOPTS_VALUE && end > times.last())
        track.delays.append(double(end - times.last()) * unit);
    else
        track.delays.append(track.delays.isEmpty() ? 0.0 : track.delays.last());
    track.size = QSize(stream->codecpar->width, stream->codecpar->height);
    return track;
}

struct HeifSequenceDecoder::State
{
    UniqueFd fd;
    Container container;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    SwsContext *scaler = nullptr;
    bool inputEnded = false;
    bool failed = false;

    ~State()
    {
        if (scaler)
            loadScaler()->sws_freeContext(scaler);
        if (!avFunctions())
            return;
        av().av_frame_free(&frame);
        av().av_packet_free(&packet);
        av().avcodec_free_context(&codec);
    }

    // The next decoded frame into `frame`; false at the end or on a failure.
    bool decodeNext()
    {
        for (;;) {
            const int received = av().avcodec_receive_frame(codec, frame);
            if (received >= 0)
                return true;
            if (received != AVERROR(EAGAIN) || inputEnded)
                return false;
            if (!feedPacket())
                return false;
        }
    }

    // Hands the decoder the track's next sample, or the end of the track; false when
    // the decoder refuses what it is given.
    bool feedPacket()
    {
        for (;;) {
            if (av().av_read_frame(container.format(), packet) < 0) {
                inputEnded = true;
                return av().avcodec_send_packet(codec, nullptr) >= 0;
            }
            if (packet->stream_index != container.streamIndex()) {
                av().av_packet_unref(packet);
                continue;
            }
            const int sent = av().avcodec_send_packet(codec, packet);
            av().av_packet_unref(packet);
            // A damaged sample is skipped, as a player skips it.
            return sent >= 0 || sent == AVERROR_INVALIDDATA;
        }
    }

    QImage toImage()
    {
        if (!isAcceptedFrameSize(frame->width, frame->height))
            return QImage();
        const ScalerLibrary *scale = loadScaler();
        if (!scale)
            return QImage();
        QImage image(frame->width, frame->height, QImage::Format_RGB32);
        if (image.isNull())
            return QImage();
        const auto format = AVPixelFormat(frame->format);
        scaler = scale->sws_getCachedContext(scaler, frame->width, frame->height, format,
                                             frame->width, frame->height, AV_PIX_FMT_RGB32,
                                             SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!scaler)
            return QImage();
        // The frame's own matrix and range, where it states them.
        const int space = frame->colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT
                                                                      : int(frame->colorspace);
        const int *coefficients = scale->sws_getCoefficients(space);
        scale->sws_setColorspaceDetails(scaler, coefficients,
                                        frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0,
                                        scale->sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                        1 << 16, 1 << 16);
        uint8_t *planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        if (scale->sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes,
                             strides)
            != frame->height)
            return QImage();
        return image;
    }
};

HeifSequenceDecoder::HeifSequenceDecoder(std::unique_ptr<State> state)
    : d(std::move(state))
{
}

HeifSequenceDecoder::~HeifSequenceDecoder() = default;

std::unique_ptr<HeifSequenceDecoder> HeifSequenceDecoder::open(UniqueFd fd)
{
    if (!fd || !avFunctions())
        return nullptr;
    auto state = std::make_unique<State>();
    state->fd = std::move(fd);
    if (!state->container.open(state->fd.get()))
        return nullptr;
    state->codec = av().avcodec_alloc_context3(state->container.decoder());
    if (!state->codec
        || av().avcodec_parameters_to_context(state->codec, state->container.stream()->codecpar)
               < 0)
        return nullptr;
    // The decoder refuses a picture its parameter sets make larger than our limit, before
    // it allocates it; one thread keeps one picture in hand at a time.
    state->codec->max_pixels = maximumFramePixels;
    state->codec->thread_count = 1;
    if (av().avcodec_open2(state->codec, state->container.decoder(), nullptr) < 0)
        return nullptr;
    state->packet = av().av_packet_alloc();
    state->frame = av().av_frame_alloc();
    if (!state->packet || !state->frame)
        return nullptr;
    return std::unique_ptr<HeifSequenceDecoder>(new HeifSequenceDecoder(std::move(state)));
}

QImage HeifSequenceDecoder::nextFrame()
{
    if (d->failed || !d->decodeNext()) {
        d->failed = true;
        return QImage();
    }
    QImage image = d->toImage();
    av().av_frame_unref(d->frame);
    if (image.isNull())
        d->failed = true;
    return image;
}

} // namespace Vorel
