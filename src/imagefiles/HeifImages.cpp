#include "imagefiles/HeifImages.h"

#include "platform/FileReading.h"
#include "platform/LibraryFunctions.h"

#include <QCoreApplication>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <libheif/heif.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <tuple>
#include <utility>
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

namespace {

// A box's payload within `data`: its type and where its content lies.
struct Box
{
    QByteArrayView type;
    QByteArrayView content;
};

// The boxes one after another in `data`, at most `most`; none when one is cut short.
std::optional<QList<Box>> boxesIn(QByteArrayView data, int most = 4096)
{
    QList<Box> boxes;
    while (data.size() >= 8) {
        if (boxes.size() >= most)
            return std::nullopt;
        qint64 length = qFromBigEndian<quint32>(data.data());
        qint64 header = 8;
        if (length == 1) {
            if (data.size() < 16)
                return std::nullopt;
            length = qint64(qFromBigEndian<quint64>(data.data() + 8) & 0x7fffffffffffffffULL);
            header = 16;
        } else if (length == 0) {
            length = data.size();
        }
        if (length < header || length > data.size())
            return std::nullopt;
        boxes.append({data.sliced(4, 4), data.sliced(header, length - header)});
        data = data.sliced(length);
    }
    return boxes;
}

// Reads big-endian numbers of up to 8 bytes from a box's content, failing once past
// its end.
class Fields
{
public:
    explicit Fields(QByteArrayView data)
        : m_data(data)
    {
    }
    bool isOk() const { return m_ok; }
    quint64 read(int bytes)
    {
        if (bytes == 0)
            return 0;
        if (!m_ok || bytes < 0 || bytes > 8 || m_data.size() < bytes) {
            m_ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | uchar(m_data[i]);
        m_data = m_data.sliced(bytes);
        return value;
    }
    QByteArrayView rest() const { return m_data; }

private:
    QByteArrayView m_data;
    bool m_ok = true;
};

// What a grid image describes: its output size and its tiles.
struct GridShape
{
    qint64 width = 0;
    qint64 height = 0;
    qint64 tiles = 0;
    qint64 tileWidth = 0; // as the first tile states it; 0 when it states none
    qint64 tileHeight = 0;
};

// The size the item `id` states (its 'ispe' property) among the properties `iprp`;
// 0 × 0 when it states none.
std::pair<qint64, qint64> statedSizeOf(QByteArrayView iprp, quint64 id)
{
    const std::optional<QList<Box>> boxes = boxesIn(iprp);
    if (!boxes)
        return {0, 0};
    QList<Box> properties;
    for (const Box &box : *boxes) {
        if (box.type == "ipco")
            properties = boxesIn(box.content).value_or(QList<Box>());
    }
    for (const Box &box : *boxes) {
        if (box.type != "ipma")
            continue;
        Fields fields(box.content);
        const int version = int(fields.read(1));
        const quint64 flags = fields.read(3);
        const quint64 count = fields.read(4);
        for (quint64 i = 0; fields.isOk() && i < count; ++i) {
            const quint64 item = fields.read(version < 1 ? 2 : 4);
            const quint64 associations = fields.read(1);
            for (quint64 a = 0; fields.isOk() && a < associations; ++a) {
                const quint64 index = fields.read(flags & 1 ? 2 : 1) & (flags & 1 ? 0x7fff : 0x7f);
                if (item != id || index == 0 || index > quint64(properties.size())
                    || properties[qsizetype(index - 1)].type != "ispe")
                    continue;
                Fields size(properties[qsizetype(index - 1)].content);
                size.read(4);
                const qint64 width = qint64(size.read(4));
                const qint64 height = qint64(size.read(4));
                if (size.isOk())
                    return {width, height};
            }
        }
    }
    return {0, 0};
}

// The largest item information box read to find a grid's shape.
constexpr qint64 maximumMetaBytes = 16 << 20;

// The grid image `id` describes, read from the file's boxes ahead of libheif, which
// allocates the described size whatever size the image states; std::nullopt when `id`
// is no grid. A grid whose shape cannot be read is described as unbounded.
std::optional<GridShape> gridShape(int fd, heif_item_id id)
{
    const GridShape unbounded{std::numeric_limits<qint32>::max(),
                              std::numeric_limits<qint32>::max(), 1, 0, 0};
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return unbounded;
    // The top-level boxes, a bounded number of them, for the item information.
    QByteArray meta;
    qint64 offset = 0;
    for (int boxes = 0; boxes < 1024 && offset + 8 <= info.st_size && meta.isEmpty(); ++boxes) {
        std::array<char, 16> head{};
        if (readAt(fd, offset, head.data(), 16) < 8)
            return unbounded;
        qint64 length = qFromBigEndian<quint32>(head.data());
        qint64 header = 8;
        if (length == 1) {
            length = qint64(qFromBigEndian<quint64>(head.data() + 8) & 0x7fffffffffffffffULL);
            header = 16;
        } else if (length == 0) {
            length = info.st_size - offset;
        }
        if (length < header || length > info.st_size - offset)
            return unbounded;
        if (std::equal(head.data() + 4, head.data() + 8, "meta")) {
            if (length - header > maximumMetaBytes || length - header < 4)
                return unbounded;
            meta = QByteArray(qsizetype(length - header), Qt::Uninitialized);
            if (readAt(fd, offset + header, meta.data(), meta.size()) != meta.size())
                return unbounded;
        }
        offset += length;
    }
    // The meta box is a full box: its children follow its version and flags.
    const std::optional<QList<Box>> children =
        boxesIn(QByteArrayView(meta).sliced(std::min<qsizetype>(4, meta.size())));
    if (meta.isEmpty() || !children)
        return unbounded;
    QByteArrayView iinf, iloc, iref, idat, iprp;
    for (const Box &box : *children) {
        if (box.type == "iinf")
            iinf = box.content;
        else if (box.type == "iprp")
            iprp = box.content;
        else if (box.type == "iloc")
            iloc = box.content;
        else if (box.type == "iref")
            iref = box.content;
        else if (box.type == "idat")
            idat = box.content;
    }
    // Whether the item is a grid.
    Fields items(iinf);
    const int infoVersion = int(items.read(1));
    items.read(3);
    items.read(infoVersion == 0 ? 2 : 4);
    const std::optional<QList<Box>> entries = boxesIn(items.rest(), 1 << 16);
    if (!items.isOk() || !entries)
        return unbounded;
    bool isGrid = false;
    for (const Box &entry : *entries) {
        Fields fields(entry.content);
        const int version = int(fields.read(1));
        fields.read(3);
        if (entry.type != "infe" || version < 2)
            continue;
        const quint64 item = fields.read(version == 2 ? 2 : 4);
        fields.read(2); // protection
        const quint64 type = fields.read(4);
        if (fields.isOk() && item == id) {
            isGrid = type == qFromBigEndian<quint32>("grid");
            break;
        }
    }
    if (!isGrid)
        return std::nullopt;
    // Where its data lies: in the file, or in the item data box.
    Fields location(iloc);
    const int version = int(location.read(1));
    location.read(3);
    const quint64 sizes = location.read(1);
    const int offsetSize = int(sizes >> 4);
    const int lengthSize = int(sizes & 15);
    const quint64 moreSizes = location.read(1);
    const int baseOffsetSize = int(moreSizes >> 4);
    const int indexSize = version >= 1 ? int(moreSizes & 15) : 0;
    const quint64 itemCount = location.read(version < 2 ? 2 : 4);
    QByteArray data;
    for (quint64 i = 0; location.isOk() && i < itemCount && data.isEmpty(); ++i) {
        const quint64 item = location.read(version < 2 ? 2 : 4);
        const int construction = version >= 1 ? int(location.read(2) & 15) : 0;
        location.read(2); // data reference
        const quint64 base = location.read(baseOffsetSize);
        const quint64 extents = location.read(2);
        for (quint64 e = 0; location.isOk() && e < extents; ++e) {
            location.read(indexSize);
            const quint64 extentOffset = location.read(offsetSize);
            const quint64 extentLength = location.read(lengthSize);
            if (item != id || e > 0)
                continue;
            // The grid's fields are a dozen bytes at most.
            const qint64 wanted =
                qint64(std::min<quint64>(extentLength == 0 ? 12 : extentLength, 12));
            if (construction == 1) {
                if (base + extentOffset < quint64(idat.size()))
                    data = idat.sliced(qsizetype(base + extentOffset))
                               .first(std::min<qsizetype>(
                                   wanted, idat.size() - qsizetype(base + extentOffset)))
                               .toByteArray();
            } else if (construction == 0 && base + extentOffset < quint64(info.st_size)) {
                data = QByteArray(wanted, Qt::Uninitialized);
                const qint64 got = readAt(fd, qint64(base + extentOffset), data.data(), wanted);
                data.truncate(qsizetype(std::max<qint64>(got, 0)));
            }
        }
    }
    Fields grid(data);
    grid.read(1); // version
    const quint64 flags = grid.read(1);
    GridShape shape;
    const qint64 rows = qint64(grid.read(1)) + 1;
    const qint64 columns = qint64(grid.read(1)) + 1;
    shape.width = qint64(grid.read(flags & 1 ? 4 : 2));
    shape.height = qint64(grid.read(flags & 1 ? 4 : 2));
    shape.tiles = rows * columns;
    if (!grid.isOk())
        return unbounded;
    // Its first tile, whose stated size every tile has.
    Fields references(iref);
    const int referenceVersion = int(references.read(1));
    references.read(3);
    const int idSize = referenceVersion == 0 ? 2 : 4;
    if (const std::optional<QList<Box>> kinds = boxesIn(references.rest());
        references.isOk() && kinds) {
        for (const Box &kind : *kinds) {
            Fields fields(kind.content);
            const quint64 from = fields.read(idSize);
            const quint64 count = fields.read(2);
            const quint64 first = fields.read(idSize);
            if (kind.type == "dimg" && from == id && count > 0 && fields.isOk()) {
                std::tie(shape.tileWidth, shape.tileHeight) = statedSizeOf(iprp, first);
                break;
            }
        }
    }
    return shape;
}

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
    // A grid describes its size twice more: the size it puts together, and its tiles of
    // their own size. libheif allocates both, whatever the image states, and its limit
    // below is per side: a stated 16384 × 4096 let a 16383 × 16383 grid through.
    if (const std::optional<GridShape> grid = gridShape(fd, id)) {
        // The tiles cover the grid, and may reach past its edge by less than a tile.
        const bool tilesFit =
            grid->tileWidth <= 0 || grid->tileHeight <= 0
            || (grid->tileWidth <= maximumHeifPixels / grid->tileHeight
                && grid->tileWidth * grid->tileHeight <= 2 * maximumHeifPixels / grid->tiles);
        if (grid->width <= 0 || grid->height <= 0 || grid->width > maximumHeifPixels / grid->height
            || !tilesFit) {
            OpenFile::fail(error, QStringLiteral("The image is too large."));
            return std::nullopt;
        }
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
