#include "viewerui/ImageDecoding.h"

#include "platform/FileReading.h"
#include "platform/FileBytes.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <libheif/heif.h>
#include <memory>

namespace Vorel {

namespace {

bool isHeifType(const QString &mime)
{
    return mime == u"image/heif" || mime == u"image/heic" || mime == u"image/heif-sequence"
           || mime == u"image/heic-sequence" || mime == u"image/avif";
}

QImage readHeif(const QUrl &url)
{
    // Photos, not archives: anything past this is no still image worth decoding.
    constexpr qint64 maximumHeifBytes = 512LL * 1024 * 1024;
    const std::optional<QByteArray> read = readFileBytes(url, maximumHeifBytes);
    if (!read || read->isEmpty())
        return {};
    const QByteArray &bytes = *read;
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        heif_context_free);
    if (!context
        || heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                      size_t(bytes.size()), nullptr)
                   .code
               != heif_error_Ok)
        return {};
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        rawHandle, heif_image_handle_release);
    heif_image *rawImage = nullptr;
    // libheif applies the stored rotation and mirroring while decoding.
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          heif_chroma_interleaved_RGBA, nullptr)
            .code
        != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const uint8_t *pixels =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (pixels == nullptr || width <= 0 || height <= 0)
        return {};
    return QImage(pixels, width, height, stride, QImage::Format_RGBA8888).copy();
}

} // namespace

QImage readImageFile(const QUrl &url)
{
    UniqueFd fd = openForReading(url);
    if (!fd)
        return {};
    QFile file;
    if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(url.fileName(), &file);
    file.seek(0);
    QImage image;
    if (isHeifType(type.name())) {
        image = readHeif(url);
    } else {
        QImageReader reader(&file);
        // Cameras store photos sideways and record how to turn them.
        reader.setAutoTransform(true);
        image = reader.read();
    }
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(1.0);
    return image;
}

ImagePreview readImagePreview(const QUrl &url, const QSize &bounds)
{
    UniqueFd fd = openForReading(url);
    QFile file;
    if (!fd || bounds.isEmpty()
        || !file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    if (!reader.supportsOption(QImageIOHandler::ScaledSize) || reader.format() != "jpeg")
        return {};
    const QSize stored = reader.size();
    // The stored size is before the EXIF turn; the scaled size applies to it too.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize storedBounds = turned ? bounds.transposed() : bounds;
    if (!stored.isValid()
        || (stored.width() <= storedBounds.width() && stored.height() <= storedBounds.height()))
        return {};
    reader.setScaledSize(stored.scaled(storedBounds, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image.setDevicePixelRatio(1.0);
    return {std::move(image), turned ? stored.transposed() : stored};
}

QImage shrinkImage(const QImage &image, const QSize &bounds)
{
    if (image.isNull() || bounds.isEmpty())
        return {};
    const QSize target = image.size().scaled(bounds, Qt::KeepAspectRatio);
    if (target.width() >= image.width())
        return image;
    // Smooth scaling reads every source pixel; a 24-megapixel photo first drops to
    // twice the target by sampling, which looks the same once smoothed.
    QImage source = image;
    if (source.width() > 4 * target.width() && source.height() > 4 * target.height())
        source = source.scaled(target * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace Vorel
