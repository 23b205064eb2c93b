#include "guimodel/ThumbnailCache.h"

#include "guimodel/PdfPages.h"
#include "imagefiles/HeifImages.h"
#include "platform/FileReading.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/Plugins.h"
#include "platform/SvgConfinement.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QSvgRenderer>
#include <QThread>
#include <cmath>
#include <mutex>
#include <sys/stat.h>

namespace Vorel {

namespace {

struct Outcome
{
    QImage image;        // null when there is no thumbnail
    bool failed = false; // nothing can render this file at this modification time
};

// Past this many remembered failures the set starts over; it only saves work.
constexpr qsizetype MaxRememberedFailures = 10000;

// Thumbnails larger than the largest disk folder are never made.
constexpr int MaxPixels = 1024;

} // namespace

// The system's thumbnailers, read from their folders by the first generation that needs
// them, on its worker: a start makes a cache but may never ask it for a thumbnail.
struct InstalledThumbnailers
{
    const QList<Thumbnailer> &list()
    {
        std::call_once(m_once, [this] { m_list = Thumbnailer::loadInstalled(); });
        return m_list;
    }

private:
    std::once_flag m_once;
    QList<Thumbnailer> m_list;
};

namespace {

struct GenerationJob
{
    QString path;
    std::optional<QString> contentType;
    int pixels = 0; // the longer side wanted in memory
    ThumbnailStore store;
    std::shared_ptr<InstalledThumbnailers> thumbnailers;
    std::chrono::milliseconds deadline{0};
    std::shared_ptr<std::atomic_bool> cancelled;
};

// `size` scaled to fit a `pixels` square, keeping its proportions; never enlarged
// unless `enlarge` (vector sources have no size of their own to keep).
QSize fitted(QSize size, int pixels, bool enlarge = false)
{
    if (size.isEmpty())
        return QSize(pixels, pixels);
    if (!enlarge && size.width() <= pixels && size.height() <= pixels)
        return size;
    QSize out = size.scaled(pixels, pixels, Qt::KeepAspectRatio);
    return out.expandedTo(QSize(1, 1));
}

QImage shrunk(const QImage &image, int pixels)
{
    const QSize target = fitted(image.size(), pixels);
    if (target == image.size())
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool isSvg(const QString &mime)
{
    return mime == QLatin1String("image/svg+xml")
           || mime == QLatin1String("image/svg+xml-compressed");
}

bool isPdf(const QString &mime) { return mime == QLatin1String("application/pdf"); }

bool isHeif(const QString &mime)
{
    static const QStringList types{
        QStringLiteral("image/heif"),          QStringLiteral("image/heic"),
        QStringLiteral("image/heif-sequence"), QStringLiteral("image/heic-sequence"),
        QStringLiteral("image/avif"),
    };
    return types.contains(mime);
}

bool isReadableImage(const QString &mime)
{
    static const QList<QByteArray> types = QImageReader::supportedMimeTypes();
    return types.contains(mime.toLatin1());
}

QImage renderSvg(const QString &path, int pixels);

QImage renderImage(const QString &path, int pixels)
{
    const UniqueFd fd = openForReading(QFile::encodeName(path));
    QFile file;
    if (!fd || !file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    // An SVG under another name would be drawn with the files it names: judged by its
    // content, which is what the reader falls back on when the name's format fails.
    if (isSvgImageFormat(QImageReader::imageFormat(&file)))
        return renderSvg(path, pixels);
    file.seek(0);
    // The name's extension first, as by path: formats without a signature need it.
    QImageReader reader(&file, QFileInfo(path).suffix().toLower().toLatin1());
    // Photos are stored sideways with an EXIF orientation; show them upright.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Decoding straight to the thumbnail's size lets JPEG skip most of the work.
    if (size.isValid() && fitted(size, pixels) != size)
        reader.setScaledSize(fitted(size, pixels));
    QImage image = reader.read();
    return image.isNull() ? image : shrunk(image, pixels);
}

QImage renderSvg(const QString &path, int pixels)
{
    // The SVG library would open what the drawing names itself: every reference is
    // settled first, and the renderer reads only the result.
    const QByteArray file = QFile::encodeName(path);
    const UniqueFd fd = openForReading(file);
    struct stat info
    {
    };
    if (!fd || ::fstat(fd.get(), &info) != 0 || info.st_size > maximumSvgBytes)
        return {};
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    if (readAt(fd.get(), 0, bytes.data(), bytes.size()) != bytes.size())
        return {};
    const std::optional<QByteArray> confined = confinedSvg(bytes, parentLocalPath(file));
    if (!confined)
        return {};
    QSvgRenderer renderer(*confined);
    if (!renderer.isValid())
        return {};
    QSize size = renderer.defaultSize();
    if (size.isEmpty())
        size = renderer.viewBoxF().size().toSize();
    QImage image(fitted(size, pixels, true), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

// Drawn by the PDF plugin, loaded with the PDF library when the first PDF is drawn; none
// without the plugin.
QImage renderPdf(const QString &path, int pixels)
{
    const auto pages = loadPluginAs<PdfPages>(QStringLiteral("pdfviewers"), QString());
    return pages ? (*pages)->renderFirstPage(path, pixels) : QImage();
}

QImage renderHeif(const QString &path, int pixels)
{
    const UniqueFd fd = openForReading(QFile::encodeName(path));
    if (!fd)
        return {};
    const std::optional<QImage> image = decodeHeifImage(fd.get());
    if (!image)
        return {};
    const QSize target = fitted(image->size(), pixels);
    return target == image->size()
               ? *image
               : image->scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Runs on a worker: touches no QObject of the cache, only the values in `job`.
Outcome generate(const GenerationJob &job)
{
    Outcome outcome;
    if (job.cancelled->load())
        return outcome;

    struct stat st;
    // Only regular files: opening a FIFO or a device to read it would hang the worker.
    if (::stat(QFile::encodeName(job.path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        outcome.failed = true;
        return outcome;
    }
    const QByteArray uri = ThumbnailStore::fileUri(job.path.toUtf8());
    const qint64 mtime = st.st_mtim.tv_sec;
    const ThumbnailStore::Folder folder = ThumbnailStore::folderFor(job.pixels);
    const int folderPixels = ThumbnailStore::folderPixels(folder);

    if (auto stored = job.store.read(uri, mtime, folder)) {
        outcome.image = shrunk(*stored, job.pixels);
        return outcome;
    }
    if (job.store.hasFailure(uri, mtime)) {
        outcome.failed = true;
        return outcome;
    }

    const QString mime = job.contentType && !job.contentType->isEmpty()
                             ? *job.contentType
                             : QMimeDatabase().mimeTypeForFile(job.path).name();
    bool attempted = false;
    QImage image;
    auto attempt = [&](auto render) {
        if (image.isNull()) {
            attempted = true;
            image = render(job.path, folderPixels);
        }
    };
    if (isSvg(mime))
        attempt(renderSvg);
    else if (isPdf(mime))
        attempt(renderPdf);
    else if (isHeif(mime))
        attempt(renderHeif);
    if (image.isNull() && isReadableImage(mime))
        attempt(renderImage);

    if (image.isNull() && job.thumbnailers) {
        for (const Thumbnailer &thumbnailer : job.thumbnailers->list()) {
            if (!thumbnailer.handles(mime))
                continue;
            auto made = thumbnailer.run(job.path, uri, folderPixels, job.deadline, job.cancelled);
            if (made) {
                image = shrunk(*made, folderPixels);
                break;
            }
            if (made.error().code == Error::Code::UserCancelled)
                return outcome;
            if (made.error().code != Error::Code::Unsupported)
                attempted = true;
        }
    }
    if (job.cancelled->load())
        return outcome;

    if (image.isNull()) {
        // Record only real failures on disk: a type nothing here handles is not
        // the file's fault, and another program may well render it.
        if (attempted)
            (void)job.store.recordFailure(uri, mtime);
        outcome.failed = true;
        return outcome;
    }
    // A cache we cannot write to (full disk, read-only home) still leaves the
    // thumbnail usable in memory.
    (void)job.store.write(uri, mtime, static_cast<qint64>(st.st_size), folder, image);
    outcome.image = shrunk(image, job.pixels);
    return outcome;
}

// The image in the format a pixmap keeps, so that the views' conversion on the main
// thread is a copy. Converting any other format there splits the work across the
// application-wide thread pool and waits for it, behind every segment the decoding
// workers have queued in the same pool: under load, a blocked window.
QImage inPixmapFormat(QImage image)
{
    if (image.isNull())
        return image;
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != format)
        image.convertTo(format);
    return image;
}

QString timeText(const std::optional<QDateTime> &modified)
{
    return modified && modified->isValid() ? QString::number(modified->toMSecsSinceEpoch())
                                           : QStringLiteral("0");
}

} // namespace

ThumbnailCache::ThumbnailCache(QObject *parent)
    : ThumbnailCache(Limits(), ThumbnailStore(), parent)
{
}

ThumbnailCache::ThumbnailCache(const Limits &limits, const ThumbnailStore &store, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_store(store)
    , m_thumbnailers(std::make_shared<InstalledThumbnailers>())
    , m_cancelled(std::make_shared<std::atomic_bool>(false))
{
}

ThumbnailCache::~ThumbnailCache()
{
    // Queued generations return at once and running ones stop their thumbnailers;
    // none is waited for, and none reports to a cache that has gone.
    m_cancelled->store(true);
}

int ThumbnailCache::thumbnailBucket(double points)
{
    if (points <= 32)
        return 32;
    if (points <= 64)
        return 64;
    if (points <= 128)
        return 128;
    if (points <= 256)
        return 256;
    return 512;
}

void ThumbnailCache::requestThumbnail(
    const FileItem &item, double size, double scale, const QObject *receiver, Completion completion)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (item.isFolder || !item.url().isLocalFile() || !completion)
        return;
    // The renderers and the system's thumbnailers open files by text paths; a name
    // that is not valid UTF-8 would reach another file there, so it keeps its icon.
    const QByteArray pathBytes = localPathBytes(item.url());
    if (!isTextSafePath(pathBytes))
        return;
    const QString path = QString::fromUtf8(pathBytes);
    const int bucket = thumbnailBucket(size);
    const QString time = timeText(item.modified());
    const QString key = path + u'|' + QString::number(bucket) + u'|' + time;

    if (auto found = m_images.find(key); found != m_images.end()) {
        m_recent.splice(m_recent.end(), m_recent, found->position);
        const QImage image = found->image; // the completion may re-enter the cache
        completion(image);
        return;
    }
    Waiter waiter{receiver, receiver != nullptr, std::move(completion)};
    if (auto running = m_inFlight.find(key); running != m_inFlight.end()) {
        running->append(std::move(waiter));
        return;
    }
    const QString failureKey = path + u'|' + time;
    if (m_failed.contains(failureKey))
        return;

    m_inFlight.insert(key, {std::move(waiter)});
    if (!std::isfinite(scale) || scale <= 0)
        scale = 1;
    GenerationJob job;
    job.path = path;
    job.contentType = item.contentType();
    job.pixels = static_cast<int>(std::min<double>(MaxPixels, std::ceil(bucket * scale)));
    job.store = m_store;
    job.thumbnailers = m_thumbnailers;
    job.deadline = m_limits.thumbnailerDeadline;
    job.cancelled = m_cancelled;

    const QUrl url = item.url();
    IoExecutor::shared().run(
        IoExecutor::Lane::Thumbnails, this,
        [job = std::move(job)](const IoExecutor::Token &) {
            if (job.cancelled->load())
                return Outcome();
            Outcome outcome = generate(job);
            outcome.image = inPixmapFormat(std::move(outcome.image));
            return outcome;
        },
        [this, key, failureKey, url, bucket](const Outcome &outcome) {
            deliverThumbnail(key, failureKey, url, bucket, outcome.image, outcome.failed);
        });
    Q_EMIT generationStarted(url, bucket);
}

void ThumbnailCache::deliverThumbnail(const QString &key,
                                      const QString &failureKey,
                                      const QUrl &url,
                                      int bucket,
                                      const QImage &image,
                                      bool failed)
{
    Q_ASSERT(QThread::currentThread() == thread());
    const QList<Waiter> waiters = m_inFlight.take(key);
    if (image.isNull()) {
        if (failed)
            rememberFailure(failureKey);
        return; // the waiters are dropped: there is nothing to show them
    }
    insertImage(key, image);
    for (const Waiter &waiter : waiters) {
        if (waiter.hasReceiver && !waiter.receiver)
            continue;
        waiter.completion(image);
    }
    Q_EMIT thumbnailReady(url, bucket, image);
}

void ThumbnailCache::insertImage(const QString &key, const QImage &image)
{
    const qint64 bytes = image.sizeInBytes();
    if (bytes > m_limits.maxBytes || m_limits.maxImages < 1)
        return; // delivered, but never kept
    if (auto old = m_images.find(key); old != m_images.end()) {
        m_bytes -= old->image.sizeInBytes();
        m_recent.erase(old->position);
        m_images.erase(old);
    }
    m_recent.push_back(key);
    m_images.insert(key, Entry{image, std::prev(m_recent.end())});
    m_bytes += bytes;
    while (m_images.size() > m_limits.maxImages || m_bytes > m_limits.maxBytes) {
        const auto oldest = m_images.find(m_recent.front());
        m_bytes -= oldest->image.sizeInBytes();
        m_images.erase(oldest);
        m_recent.pop_front();
    }
}

void ThumbnailCache::rememberFailure(const QString &failureKey)
{
    if (m_failed.size() >= MaxRememberedFailures)
        m_failed.clear();
    m_failed.insert(failureKey);
}

} // namespace Vorel
