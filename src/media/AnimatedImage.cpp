#include "media/AnimatedImage.h"

#include "imagefiles/HeifImages.h"
#include "imagefiles/ImageContainer.h"
#include "media/HeifSequence.h"
#include "platform/FileReading.h"
#include "platform/LocalPath.h"
#include "platform/SvgConfinement.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QtEndian>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Vorel {

namespace {

// A QFile over a descriptor it then owns, for the readers that take a device.
std::unique_ptr<QFile> fileOver(UniqueFd fd)
{
    auto file = std::make_unique<QFile>();
    if (!fd || !file->open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return nullptr;
    fd.release();
    return file;
}

quint32 crc32(const char *data, qsizetype length, quint32 crc = 0)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (qsizetype i = 0; i < length; ++i)
        crc = table[(crc ^ uchar(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void appendChunk(QByteArray &out, const char *type, const QByteArray &data)
{
    uchar length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    out.append(reinterpret_cast<const char *>(length), 4);
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    uchar crc[4];
    qToBigEndian<quint32>(crc32(out.constData() + start, out.size() - start), crc);
    out.append(reinterpret_cast<const char *>(crc), 4);
}

} // namespace

double frameDelay(std::optional<double> stored)
{
    if (!stored)
        return 0.1;
    // A strict comparison: NaN is passed on unchanged, as the rule reads.
    return *stored < 0.02 ? 0.1 : *stored;
}

AnimatedImage::~AnimatedImage() = default;

std::shared_ptr<const AnimatedImage> AnimatedImage::open(const QUrl &url)
{
    UniqueFd fd = openForReading(url);
    if (!fd)
        return nullptr;
    std::shared_ptr<AnimatedImage> image(new AnimatedImage);
    image->m_url = url;
    if (auto container = readImageContainer(fd.get(), ContainerScan::Whole)) {
        image->m_frameCount = container->frameCount;
        image->m_delays.reserve(container->frameCount);
        for (const auto &stored : container->rawDelays)
            image->m_delays.append(frameDelay(stored));
        image->m_pixelSize = QSizeF(container->pixelSize);
        image->m_container = std::make_shared<const ImageContainer>(std::move(*container));
        return image;
    }
    // A damaged GIF, PNG or WebP stays rejected; every other format goes to the image
    // readers, which read its header only.
    if (hasContainerSignature(fd.get()))
        return nullptr;
    // A HEIF sequence plays its track, timed as the track times it, whether or not the
    // file also holds a cover image; a track of one frame gives way to the images.
    std::optional<HeifSequenceTrack> track;
    if (mayHoldHeifSequence(fd.get()))
        track = readHeifSequence(fd.get());
    const auto useTrack = [&] {
        image->m_isHeifSequence = true;
        image->m_frameCount = track->delays.size();
        image->m_delays.reserve(track->delays.size());
        for (const double delay : track->delays)
            image->m_delays.append(frameDelay(delay));
        image->m_pixelSize = QSizeF(track->size);
        return image;
    };
    if (track && track->delays.size() >= 2)
        return useTrack();
    // HEIF has no reader of Qt's here: its top-level images are the frames, each shown
    // for the default delay, the whole sized as the primary image (see heifFrames).
    if (const auto heif = heifFrames(fd.get())) {
        image->m_isHeif = true;
        image->m_frameCount = heif->size();
        image->m_delays = QList<double>(heif->size(), frameDelay(std::nullopt));
        QSize size = heif->first().size;
        for (const HeifImageInfo &info : *heif) {
            if (info.isPrimary)
                size = info.size;
        }
        image->m_pixelSize = QSizeF(size);
        return image;
    }
    if (track)
        return useTrack();
    auto file = fileOver(std::move(fd));
    if (!file)
        return nullptr;
    QImageReader reader(file.get());
    // A drawing under an image's name would be decoded with the files it names.
    if (!reader.canRead() || isSvgImageFormat(reader.format()))
        return nullptr;
    const int count = reader.imageCount();
    image->m_frameCount = count > 0 ? count : 1; // single-image formats often say 0
    const QSize size = reader.size();
    image->m_pixelSize = QSizeF(qMax(0, size.width()), qMax(0, size.height()));
    image->m_delays = QList<double>(image->m_frameCount, frameDelay(std::nullopt));
    return image;
}

double AnimatedImage::timeOffset(qint64 index) const
{
    double sum = 0;
    for (qint64 i = 0; i < index && i < m_delays.size(); ++i)
        sum += m_delays[i];
    return sum;
}

FrameDecoder::FrameDecoder(std::shared_ptr<const AnimatedImage> image)
    : m_image(std::move(image))
{
}

FrameDecoder::~FrameDecoder() = default;

bool FrameDecoder::restart()
{
    m_reader.reset();
    m_sequence.reset();
    if (m_image->m_isHeifSequence) {
        m_file.reset();
        m_next = 0;
        m_last = QImage();
        m_sequence = HeifSequenceDecoder::open(openForReading(m_image->url()));
        return m_sequence != nullptr;
    }
    m_file = fileOver(openForReading(m_image->url()));
    m_next = 0;
    m_last = QImage();
    m_canvas = QImage();
    m_saved = QImage();
    m_lastDispose = 0;
    if (!m_file)
        return false;
    const ImageContainer *container = m_image->m_container.get();
    if (container && !container->pngFrames.isEmpty())
        return true; // animated PNG: our own reader below
    QByteArray format;
    if (container)
        format = container->format == ImageContainer::Format::Gif    ? "gif"
                 : container->format == ImageContainer::Format::WebP ? "webp"
                                                                     : "png";
    m_reader = std::make_unique<QImageReader>(m_file.get(), format);
    return true;
}

QImage FrameDecoder::frameImage(qint64 index)
{
    if (!m_image || index < 0 || index >= m_image->frameCount())
        return QImage();
    if (index == m_next - 1 && !m_last.isNull())
        return m_last;
    if (m_image->m_isHeif) {
        // Each image is whole by itself: decoded on its own, in any order.
        const UniqueFd fd = openForReading(m_image->url());
        const std::optional<QImage> decoded =
            fd ? decodeHeifImage(fd.get(), int(index)) : std::nullopt;
        m_last = decoded.value_or(QImage());
        m_next = m_last.isNull() ? 0 : index + 1;
        return m_last;
    }
    if ((!m_file && !m_sequence) || index < m_next) {
        if (!restart())
            return QImage();
    }
    while (m_next <= index) {
        QImage frame = m_sequence ? m_sequence->nextFrame()
                       : m_reader ? m_reader->read()
                                  : decodeNextPngFrame();
        if (frame.isNull()) {
            // Start afresh on the next request.
            m_file.reset();
            m_sequence.reset();
            return QImage();
        }
        m_last = frame;
        ++m_next;
    }
    return m_last;
}

// An APNG frame is a PNG of its own once its fdAT chunks are renamed IDAT under the
// file's header chunks with the frame's size; the reader decodes that, and the frame
// is composited here by its dispose and blend operations.
QImage FrameDecoder::decodeNextPngFrame()
{
    const ImageContainer &container = *m_image->m_container;
    if (m_next >= container.pngFrames.size() || container.pngHeaderChunks.size() < 25)
        return QImage();
    const ImageContainer::PngFrame &frame = container.pngFrames[m_next];
    const QSize canvasSize(int(m_image->pixelSize().width()), int(m_image->pixelSize().height()));
    const QRect rect(frame.offset, frame.size);
    if (frame.size.isEmpty() || !QRect(QPoint(0, 0), canvasSize).contains(rect))
        return QImage();

    QByteArray stream("\x89PNG\r\n\x1a\n", 8);
    QByteArray header = container.pngHeaderChunks; // IHDR first
    qToBigEndian<quint32>(quint32(frame.size.width()), header.data() + 8);
    qToBigEndian<quint32>(quint32(frame.size.height()), header.data() + 12);
    qToBigEndian<quint32>(crc32(header.constData() + 4, 17), header.data() + 21);
    stream.append(header);
    for (const auto &chunk : frame.data) {
        QByteArray data(chunk.length, Qt::Uninitialized);
        if (readAt(m_file->handle(), chunk.dataOffset, data.data(), chunk.length) != chunk.length)
            return QImage();
        appendChunk(stream, "IDAT", data);
    }
    appendChunk(stream, "IEND", QByteArray());
    QImage part;
    if (!part.loadFromData(stream, "PNG"))
        return QImage();

    if (m_canvas.isNull()) {
        m_canvas = QImage(canvasSize, QImage::Format_ARGB32_Premultiplied);
        m_canvas.fill(Qt::transparent);
    }
    QPainter painter(&m_canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_lastDispose == 1)
        painter.fillRect(m_lastRect, Qt::transparent);
    else if (m_lastDispose == 2 && !m_saved.isNull())
        painter.drawImage(m_lastRect.topLeft(), m_saved);
    // A first frame that asks to restore "the previous" has nothing before it.
    const quint8 dispose = m_next == 0 && frame.disposeOp == 2 ? 1 : frame.disposeOp;
    m_saved = dispose == 2 ? m_canvas.copy(rect) : QImage();
    painter.setCompositionMode(frame.blendOp == 1 ? QPainter::CompositionMode_SourceOver
                                                  : QPainter::CompositionMode_Source);
    painter.drawImage(rect.topLeft(), part);
    painter.end();
    m_lastRect = rect;
    m_lastDispose = dispose;
    return m_canvas;
}

Result<void> writePNG(const QImage &image, const QUrl &url)
{
    const QByteArray target = localPathBytes(url);
    const QString shownName = displayName(fileNameBytes(url));
    const auto failure = [&](const QString &detail) {
        return Unexpected(makeError(Error::Code::WriteUnknown,
                                    QStringLiteral("“%1” couldn’t be saved.").arg(shownName),
                                    detail, displayPath(url)));
    };
    const qsizetype slash = target.lastIndexOf('/');
    if (target.isEmpty() || slash < 0 || slash == target.size() - 1)
        return failure(QStringLiteral("Not a local file."));
    const QByteArray folder = slash == 0 ? QByteArray("/") : target.left(slash);

    // Our own name beside the target, created exclusively with the usual mode so the
    // umask applies; renamed over the target only once it is complete.
    QByteArray temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        temporary = folder + "/.vorel-"
                    + QByteArray::number(QRandomGenerator::global()->generate(), 16)
                    + ".png.partial";
        fd.reset(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd && errno != EEXIST)
            break;
    }
    if (!fd)
        return failure(QString::fromLocal8Bit(std::strerror(errno)));

    QFile file;
    if (!file.open(fd.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::unlink(temporary.constData());
        return failure(file.errorString());
    }
    fd.release();
    QImageWriter writer(&file, "png");
    const bool written = writer.write(image) && file.flush() && ::fsync(file.handle()) == 0;
    const QString writeError = writer.errorString();
    file.close();
    if (!written) {
        ::unlink(temporary.constData());
        return failure(writeError);
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        return failure(QString::fromLocal8Bit(std::strerror(err)));
    }
    return {};
}

bool hasSeveralFrames(const QUrl &url)
{
    const UniqueFd fd = openForReading(url);
    if (!fd)
        return false;
    if (hasContainerSignature(fd.get())) {
        const auto container = readImageContainer(fd.get(), ContainerScan::UntilSecondFrame);
        return container && container->frameCount >= 2;
    }
    // The same count AnimatedImage::open plays, so that the viewer, the preview, Play
    // Animation and Get Info agree on what a HEIF file is.
    if (mayHoldHeifSequence(fd.get())) {
        const auto track = readHeifSequence(fd.get());
        if (track && track->delays.size() >= 2)
            return true;
    }
    const auto heif = heifFrames(fd.get());
    return heif && heif->size() >= 2;
}

} // namespace Vorel
