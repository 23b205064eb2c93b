#include "imagefiles/HeifImages.h"

#include "platform/FileReading.h"
#include "platform/LibraryFunctions.h"

#include <QCoreApplication>

#include <algorithm>
#include <libheif/heif.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace Vorel {

namespace {

// libheif is opened on the first HEIF image read rather than linked: it maps the HEVC
// and AV1 codecs' libraries, which no other step of a start needs.
#define VOREL_HEIF_READER_FUNCTIONS(X)                                                             \
    X(heif_context_alloc)                                                                          \
    X(heif_context_free)                                                                           \
    X(heif_context_read_from_reader)                                                               \
    X(heif_context_get_primary_image_ID)                                                           \
    X(heif_context_get_number_of_top_level_images)                                                 \
    X(heif_context_get_list_of_top_level_image_IDs)                                                \
    X(heif_context_get_image_handle)                                                               \
    X(heif_context_set_maximum_image_size_limit)                                                   \
    X(heif_image_handle_get_width)                                                                 \
    X(heif_image_handle_get_height)                                                                \
    X(heif_image_handle_release)                                                                   \
    X(heif_decode_image)                                                                           \
    X(heif_image_release)                                                                          \
    X(heif_image_get_plane_readonly)                                                               \
    X(heif_image_get_width)                                                                        \
    X(heif_image_get_height)                                                                       \
    X(heif_image_handle_get_list_of_metadata_block_IDs)                                            \
    X(heif_image_handle_get_metadata_size)                                                         \
    X(heif_image_handle_get_metadata)

VOREL_FUNCTION_TABLE(HeifLibrary, VOREL_HEIF_READER_FUNCTIONS)

// Resolved once and kept for the process; none when libheif is not installed.
const HeifLibrary *loadHeifLibrary()
{
    static const HeifLibrary *functions =
        loadLibraryFunctions<HeifLibrary>(QStringLiteral("heif"), 1);
    return functions;
}

// libheif reads through these calls from our descriptor, by offset: it never opens
// the file by name itself (which would block on a FIFO put in its place).
struct Source
{
    int fd = -1;
    qint64 size = 0;
    qint64 position = 0;
};

int64_t sourcePosition(void *userdata) { return static_cast<Source *>(userdata)->position; }

int sourceRead(void *data, size_t size, void *userdata)
{
    auto *source = static_cast<Source *>(userdata);
    if (qint64(size) > source->size - source->position)
        return -1;
    if (readAt(source->fd, source->position, static_cast<char *>(data), qint64(size))
        != qint64(size))
        return -1;
    source->position += qint64(size);
    return 0;
}

int sourceSeek(int64_t position, void *userdata)
{
    auto *source = static_cast<Source *>(userdata);
    if (position < 0 || position > source->size)
        return -1;
    source->position = position;
    return 0;
}

heif_reader_grow_status sourceWait(int64_t target, void *userdata)
{
    return target > static_cast<Source *>(userdata)->size ? heif_reader_grow_status_size_beyond_eof
                                                          : heif_reader_grow_status_size_reached;
}

const heif_reader sourceReader{1, sourcePosition, sourceRead, sourceSeek, sourceWait};

class OpenFile
{
public:
    OpenFile(const HeifLibrary &heif, int fd, QString *error)
        : m_heif(heif)
        , m_context(nullptr, heif.heif_context_free)
    {
        struct stat info
        {
        };
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            fail(error, QStringLiteral("Not a regular file."));
            return;
        }
        m_source = {fd, info.st_size, 0};
        m_context.reset(heif.heif_context_alloc());
        if (!m_context) {
            fail(error, QString());
            return;
        }
        const heif_error read =
            heif.heif_context_read_from_reader(m_context.get(), &sourceReader, &m_source, nullptr);
        if (read.code != heif_error_Ok) {
            fail(error, QString::fromUtf8(read.message));
            m_context.reset();
        }
    }

    heif_context *context() const { return m_context.get(); }

    std::vector<heif_item_id> topLevelIds() const
    {
        const int count = m_heif.heif_context_get_number_of_top_level_images(m_context.get());
        std::vector<heif_item_id> ids(size_t(std::max(count, 0)));
        if (count > 0)
            ids.resize(size_t(m_heif.heif_context_get_list_of_top_level_image_IDs(
                m_context.get(), ids.data(), count)));
        return ids;
    }

    using Handle = std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)>;

    // The image `id`'s handle; null, with libheif's reason in `error`, when it has none.
    Handle handle(heif_item_id id, QString *error = nullptr) const
    {
        heif_image_handle *raw = nullptr;
        if (const heif_error found = m_heif.heif_context_get_image_handle(m_context.get(), id, &raw);
            found.code != heif_error_Ok) {
            fail(error, QString::fromUtf8(found.message));
            return Handle(nullptr, m_heif.heif_image_handle_release);
        }
        return Handle(raw, m_heif.heif_image_handle_release);
    }

    static void fail(QString *error, const QString &why)
    {
        if (error != nullptr)
            *error = why;
    }

private:
    const HeifLibrary &m_heif;
    Source m_source;
    std::unique_ptr<heif_context, decltype(&heif_context_free)> m_context;
};

} // namespace

bool hasHeifLibrary() { return loadHeifLibrary() != nullptr; }

QString missingHeifLibraryMessage()
{
    return QCoreApplication::translate("Vorel::HeifImages",
                                       "HEIF and AVIF images can\u2019t be shown. ")
           + missingLibraryMessage(QStringLiteral("heif"), 1);
}

std::optional<QList<HeifImageInfo>> heifTopLevelImages(int fd)
{
    const HeifLibrary *library = loadHeifLibrary();
    if (!library)
        return std::nullopt;
    const HeifLibrary &heif = *library;
    const OpenFile file(heif, fd, nullptr);
    if (!file.context())
        return std::nullopt;
    heif_item_id primary = 0;
    heif.heif_context_get_primary_image_ID(file.context(), &primary);
    QList<HeifImageInfo> images;
    for (const heif_item_id id : file.topLevelIds()) {
        const OpenFile::Handle handle = file.handle(id);
        if (!handle)
            continue;
        images.append({QSize(heif.heif_image_handle_get_width(handle.get()),
                             heif.heif_image_handle_get_height(handle.get())),
                       id == primary});
    }
    return images;
}

std::optional<QList<HeifImageInfo>> heifFrames(int fd)
{
    std::optional<QList<HeifImageInfo>> images = heifTopLevelImages(fd);
    if (!images || images->isEmpty())
        return std::nullopt;
    return images;
}

std::optional<QByteArray> heifExifData(int fd, qsizetype maximumSize)
{
    const HeifLibrary *library = loadHeifLibrary();
    if (!library)
        return std::nullopt;
    const HeifLibrary &heif = *library;
    const OpenFile file(heif, fd, nullptr);
    if (!file.context())
        return std::nullopt;
    heif_item_id primary = 0;
    if (heif.heif_context_get_primary_image_ID(file.context(), &primary).code != heif_error_Ok)
        return std::nullopt;
    const OpenFile::Handle handle = file.handle(primary);
    if (!handle)
        return std::nullopt;
    heif_item_id id = 0;
    if (heif.heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1)
        return std::nullopt;
    // The item starts with the offset of the TIFF header after its own four bytes.
    const size_t size = heif.heif_image_handle_get_metadata_size(handle.get(), id);
    if (size < 4 || size > size_t(maximumSize) + 4 + 64)
        return std::nullopt;
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (heif.heif_image_handle_get_metadata(handle.get(), id, data.data()).code != heif_error_Ok)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const quint32 skip = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
    if (skip > quint32(data.size() - 4))
        return std::nullopt;
    QByteArray tiff = data.mid(4 + qsizetype(skip));
    if (tiff.size() > maximumSize)
        return std::nullopt;
    return tiff;
}

std::optional<QImage> decodeHeifImage(int fd, std::optional<int> index, QString *error)
{
    const HeifLibrary *library = loadHeifLibrary();
    if (!library) {
        OpenFile::fail(error, missingHeifLibraryMessage());
        return std::nullopt;
    }
    const HeifLibrary &heif = *library;
    const OpenFile file(heif, fd, error);
    if (!file.context())
        return std::nullopt;
    heif_item_id id = 0;
    if (index) {
        const std::vector<heif_item_id> ids = file.topLevelIds();
        if (*index < 0 || size_t(*index) >= ids.size()) {
            OpenFile::fail(error, QStringLiteral("No such image in the file."));
            return std::nullopt;
        }
        id = ids[size_t(*index)];
    } else if (const heif_error found = heif.heif_context_get_primary_image_ID(file.context(), &id);
               found.code != heif_error_Ok) {
        OpenFile::fail(error, QString::fromUtf8(found.message));
        return std::nullopt;
    }
    const OpenFile::Handle handle = file.handle(id, error);
    if (!handle)
        return std::nullopt;
    // The stated size, checked before the decoder allocates anything of it.
    const qint64 statedWidth = heif.heif_image_handle_get_width(handle.get());
    const qint64 statedHeight = heif.heif_image_handle_get_height(handle.get());
    if (statedWidth <= 0 || statedHeight <= 0 || statedWidth > maximumHeifPixels / statedHeight) {
        OpenFile::fail(error, QStringLiteral("The image is too large."));
        return std::nullopt;
    }
    // A grid image states one size (its 'ispe') and describes another (its grid), and
    // the decoder allocates the one described: 500 bytes stating 64 × 48 made it fill a
    // 16384 × 12288 grid. libheif's own per-side limit, set from the stated size before
    // decoding, makes it refuse any image much larger than it says before allocating
    // it. The limit also applies to each coded picture, which the codec pads to whole
    // blocks of up to 64 pixels, and a small picture may be one larger tile: hence the
    // margin and the floor (a megapixel at most).
    const qint64 sideLimit = std::max<qint64>(std::max(statedWidth, statedHeight) + 64, 1024);
    heif.heif_context_set_maximum_image_size_limit(file.context(), int(sideLimit) + 1);
    heif_image *rawImage = nullptr;
    // The decoder applies the file's rotation and mirroring: the picture as shown.
    const heif_error decoded = heif.heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                                                      heif_chroma_interleaved_RGBA, nullptr);
    std::unique_ptr<heif_image, decltype(heif.heif_image_release)> image(rawImage,
                                                                         heif.heif_image_release);
    if (decoded.code != heif_error_Ok) {
        OpenFile::fail(error, QString::fromUtf8(decoded.message));
        return std::nullopt;
    }
    int stride = 0;
    const uint8_t *plane =
        heif.heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif.heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif.heif_image_get_height(image.get(), heif_channel_interleaved);
    // Turned a quarter, the sides swap; the area stays.
    if (plane == nullptr || width <= 0 || height <= 0
        || qint64(width) * height > statedWidth * statedHeight) {
        OpenFile::fail(error, QStringLiteral("The image is larger than it states."));
        return std::nullopt;
    }
    // The picture stays in libheif's buffer, released with the last copy of the
    // QImage: a copy would hold the largest image twice at its peak.
    const uint8_t *pixels = plane;
    heif_image *owned = image.release();
    return QImage(
        pixels, width, height, stride, QImage::Format_RGBA8888,
        [](void *decoded) { loadHeifLibrary()->heif_image_release(static_cast<heif_image *>(decoded)); },
        owned);
}

} // namespace Vorel
