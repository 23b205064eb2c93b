#include "viewerui/ImageDecoding.h"

#include "imagefiles/HeifImages.h"
#include "platform/FileReading.h"
#include "platform/LibraryFunctions.h"
#include "platform/SvgConfinement.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <limits>
#include <memory>

namespace Vorel {

namespace {

bool isHeifType(const QString &mime)
{
    return mime == u"image/heif" || mime == u"image/heic" || mime == u"image/heif-sequence"
           || mime == u"image/heic-sequence" || mime == u"image/avif";
}

// The formats the toolkit reads through the plug-ins of one package, which a system may
// lack: by MIME type, the format's name as the user knows it.
QString pluginFormatName(const QString &mime)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("image/tiff"), QStringLiteral("TIFF")},
        {QStringLiteral("image/webp"), QStringLiteral("WebP")},
        {QStringLiteral("image/x-tga"), QStringLiteral("TGA")},
        {QStringLiteral("image/vnd.wap.wbmp"), QStringLiteral("WBMP")},
        {QStringLiteral("video/x-mng"), QStringLiteral("MNG")},
    };
    return names.value(mime);
}

} // namespace

QImage readImageFile(const QUrl &url, QSize *tooLarge, QString *missing)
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
    const auto isTooLarge = [tooLarge](QSize stated, qint64 maximumPixels) {
        if (stated.isEmpty() || qint64(stated.width()) * stated.height() <= maximumPixels)
            return false;
        if (tooLarge != nullptr)
            *tooLarge = stated;
        return true;
    };
    if (isHeifType(type.name())) {
        // The size the primary image states, read before anything of it is decoded.
        QSize stated;
        for (const HeifImageInfo &info :
             heifTopLevelImages(fd.get()).value_or(QList<HeifImageInfo>()))
            if (info.isPrimary)
                stated = info.size;
        if (!hasHeifLibrary()) {
            if (missing != nullptr)
                *missing = missingHeifLibraryMessage();
        } else if (!isTooLarge(stated, maximumHeifPixels)) {
            image = decodeHeifImage(fd.get()).value_or(QImage());
        }
    } else if (const QString format = pluginFormatName(type.name());
               !format.isEmpty()
               && !QImageReader::supportedMimeTypes().contains(type.name().toLatin1())) {
        if (missing != nullptr)
            *missing = QCoreApplication::translate("Vorel::ImageDecoding",
                                                   "%1 images can\u2019t be shown. ")
                           .arg(format)
                       + missingPackageMessage(QStringLiteral("qt6-image-formats-plugins"));
    } else {
        QImageReader reader(&file);
        // Cameras store photos sideways and record how to turn them.
        reader.setAutoTransform(true);
        // The readers refuse an image past their allocation limit, at four bytes a pixel.
        const qint64 maximumPixels = QImageReader::allocationLimit() > 0
                                         ? qint64(QImageReader::allocationLimit()) * 1024 * 1024 / 4
                                         : std::numeric_limits<qint64>::max();
        // A drawing under an image's name would be decoded with the files it names.
        if (!isSvgImageFormat(reader.format()) && !isTooLarge(reader.size(), maximumPixels))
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
