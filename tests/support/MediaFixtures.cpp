#include "support/MediaFixtures.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <QtEndian>
#include <cstring>
#include <libheif/heif.h>
#include <memory>

namespace Vorel::Test {

bool makeWithFfmpeg(const QStringList &arguments, const QString &output)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("/usr/bin/ffmpeg"),
                 QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                             QStringLiteral("error"), QStringLiteral("-y")}
                     + arguments + QStringList{output});
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitStatus() != QProcess::NormalExit
        || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed for %s: %s %s", qPrintable(output),
                 qPrintable(ffmpeg.errorString()), ffmpeg.readAllStandardError().constData());
        return false;
    }
    return true;
}

bool makeAnimation(const QString &output, int frames, const QString &size)
{
    QStringList arguments{
        QStringLiteral("-f"),        QStringLiteral("lavfi"),
        QStringLiteral("-i"),        QStringLiteral("testsrc=size=%1:rate=10").arg(size),
        QStringLiteral("-frames:v"), QString::number(frames)};
    if (output.endsWith(QLatin1String(".png")))
        arguments << QStringLiteral("-plays") << QStringLiteral("0") << QStringLiteral("-f")
                  << (frames > 1 ? QStringLiteral("apng") : QStringLiteral("image2"));
    else if (output.endsWith(QLatin1String(".webp")))
        arguments << QStringLiteral("-c:v") << QStringLiteral("libwebp")
                  << QStringLiteral("-lossless") << QStringLiteral("1") << QStringLiteral("-loop")
                  << QStringLiteral("0");
    return makeWithFfmpeg(arguments, output);
}

QByteArray gifBytes(const QList<int> &delays, int width, int height)
{
    QByteArray gif("GIF89a");
    uchar screen[7] = {0, 0, 0, 0, 0x80, 0, 0}; // a global table of two colours
    qToLittleEndian<quint16>(quint16(width), screen);
    qToLittleEndian<quint16>(quint16(height), screen + 2);
    gif.append(reinterpret_cast<const char *>(screen), 7);
    gif.append("\x00\x00\x00\xff\xff\xff", 6);
    for (int delay : delays) {
        if (delay >= 0) {
            uchar control[8] = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};
            qToLittleEndian<quint16>(quint16(delay), control + 4);
            gif.append(reinterpret_cast<const char *>(control), 8);
        }
        // A 1 × 1 frame at 0,0 and its LZW data.
        gif.append("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        gif.append("\x02\x02\x44\x01\x00", 5);
    }
    gif.append(';');
    return gif;
}

namespace {

heif_error appendHeifBytes(heif_context *, const void *data, size_t size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

QByteArray heicBytes(const QList<QImage> &images)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        heif_context_free);
    heif_encoder *rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code
        != heif_error_Ok)
        return {};
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder,
                                                                           heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    for (const QImage &source : images) {
        heif_image *rawImage = nullptr;
        if (heif_image_create(source.width(), source.height(), heif_colorspace_RGB,
                              heif_chroma_interleaved_RGB, &rawImage)
                .code
            != heif_error_Ok)
            return {};
        std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage,
                                                                         heif_image_release);
        heif_image_add_plane(image.get(), heif_channel_interleaved, source.width(),
                             source.height(), 8);
        int stride = 0;
        uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
        if (heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr)
                .code
            != heif_error_Ok)
            return {};
    }
    QByteArray bytes;
    heif_writer writer{1, appendHeifBytes};
    if (heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok)
        return {};
    return bytes;
}

bool writeHeic(const QString &path, const QList<QImage> &images)
{
    const QByteArray bytes = heicBytes(images);
    QFile file(path);
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace Vorel::Test
