#include "viewer/MediaDetails.h"

#include "imagefiles/PhotoFacts.h"
#include "media/AnimatedImage.h"
#include "media/AvFunctions.h"
#include "model/TextFormatters.h"
#include "platform/FileReading.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "viewer/ContentTypes.h"

#include <cmath>
#include <memory>

namespace Vorel {

namespace {

QString dimensionsText(double width, double height)
{
    // Whole pixels, the fraction dropped.
    return QStringLiteral("%1 × %2").arg(qint64(width)).arg(qint64(height));
}

// Only where a format context exists, so after a load that succeeded.
const AvFunctions &av() { return *avFunctions(); }

struct FormatContextCloser
{
    void operator()(AVFormatContext *context) const { av().avformat_close_input(&context); }
};

bool isCancelled(const IoExecutor::Token *token) { return token && token->isCancelled(); }

// ffmpeg's reader asks this between packets and between reads of the file: a request
// cancelled meanwhile makes it give up.
int interruptWhenCancelled(void *token)
{
    return static_cast<const IoExecutor::Token *>(token)->isCancelled() ? 1 : 0;
}

void appendAudiovisualRows(const QByteArray &path,
                           const IoExecutor::Token *token,
                           QList<MediaDetailRow> &rows)
{
    if (!avFunctions())
        return;
    AVFormatContext *raw = av().avformat_alloc_context();
    if (!raw)
        return;
    if (token)
        raw->interrupt_callback = {interruptWhenCancelled, const_cast<IoExecutor::Token *>(token)};
    // Frees the context itself when it fails.
    if (openMediaInput(&raw, path) < 0)
        return;
    const std::unique_ptr<AVFormatContext, FormatContextCloser> context(raw);
    // Some containers state neither duration nor size in their header, and then the
    // packets are read, up to seconds of them.
    if (av().avformat_find_stream_info(context.get(), nullptr) < 0 || isCancelled(token))
        return;

    if (context->duration != AV_NOPTS_VALUE && context->duration >= 0) {
        const double seconds = double(context->duration) / AV_TIME_BASE;
        if (std::isfinite(seconds))
            rows.append({QStringLiteral("Duration"), mediaDurationText(seconds)});
    }
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream *stream = context->streams[i];
        // Cover art travels as a one-picture video stream; it is no video.
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO
            || (stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        // The stored size: a portrait recording keeps its unrotated dimensions.
        if (stream->codecpar->width > 0 && stream->codecpar->height > 0)
            rows.append({QStringLiteral("Dimensions"),
                         dimensionsText(stream->codecpar->width, stream->codecpar->height)});
        break;
    }
}

// The photo's EXIF facts, read through a descriptor of the file's own (a regular file,
// opened without waiting on a FIFO put in its place).
ExifBlock readPhotoBlock(const QUrl &url)
{
    const UniqueFd fd = openForReading(url);
    if (!fd)
        return {};
    return readExifBlock(fd.get());
}

void appendPhotoRows(const PhotoFacts &facts, QList<MediaDetailRow> &rows)
{
    if (const QString camera = cameraText(facts); !camera.isEmpty())
        rows.append({QStringLiteral("Camera"), camera});
    if (facts.dateTaken)
        rows.append({QStringLiteral("Date Taken"), dateText(facts.dateTaken)});
    if (facts.latitude && facts.longitude)
        rows.append({QStringLiteral("Place"), placeText(*facts.latitude, *facts.longitude)});
}

} // namespace

QString mediaDurationText(double seconds)
{
    const qint64 whole = qMax<qint64>(0, qRound64(seconds));
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QList<MediaDetailRow> readMediaDetailRows(const FileItem &item, const IoExecutor::Token *token)
{
    QList<MediaDetailRow> rows;
    if (!item.contentType() || isCancelled(token))
        return {};
    const QString &type = *item.contentType();
    if (conformsTo(type, ContentFamily::Image)) {
        const ExifBlock block = readPhotoBlock(item.url());
        const std::optional<PhotoFacts> facts = parseExifBlock(block.tiff);
        // Reading the frames of a long animation is the longer step.
        if (isCancelled(token))
            return {};
        if (const auto image = AnimatedImage::open(item.url())) {
            QSizeF size = image->pixelSize();
            // The picture as shown: EXIF orientations 5 to 8 turn it a quarter. A HEIF
            // image's own rotation is already in its size, and its EXIF copy of the
            // orientation must not turn it twice.
            if (facts && facts->swapsSides() && block.container != PhotoContainer::Heif)
                size.transpose();
            rows.append(
                {QStringLiteral("Dimensions"), dimensionsText(size.width(), size.height())});
            if (image->frameCount() >= 2) {
                double total = 0;
                for (double delay : image->delays())
                    total += delay;
                rows.append({QStringLiteral("Frames"), QString::number(image->frameCount())});
                rows.append({QStringLiteral("Duration"), QString::asprintf("%.2f s", total)});
            }
        }
        if (facts)
            appendPhotoRows(*facts, rows);
    }
    if (conformsTo(type, ContentFamily::Audiovisual)) {
        const QByteArray path = localPathBytes(item.url());
        if (!path.isEmpty() && !isCancelled(token))
            appendAudiovisualRows(path, token, rows);
    }
    // Rows read before the request was cancelled are no more wanted than the rest.
    if (isCancelled(token))
        return {};
    return rows;
}

QFuture<QList<MediaDetailRow>> mediaDetailRows(const FileItem &item)
{
    return IoExecutor::shared().future(
        IoExecutor::Lane::Decoding,
        [item](const IoExecutor::Token &token) { return readMediaDetailRows(item, &token); });
}

} // namespace Vorel
