/*
 * Makes image and animation files for tests in three ways: by running ffmpeg, by encoding with
 * libheif through functions looked up at run time, and by writing the bytes of GIF and HEIF
 * structures directly. The HEIF grid takes the coded image out of a finished file and wraps it in
 * new boxes. The HEIF sequence has ffmpeg code a movie, swaps the movie's front for a HEIF one and
 * corrects the offsets that this moves. Failure shows as false or an empty array, so callers must
 * check before using a result.
 */
#include "support/MediaFixtures.h"

#include "platform/LibraryFunctions.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cstring>
#include <libheif/heif.h>
#include <memory>

namespace Vorel::Test {

// The output comes last on the command line because ffmpeg applies the options before a file name
// to that file. An existing output is overwritten. A program that cannot be started, runs longer
// than two minutes, crashes or exits with a code other than 0 gives a logged warning and false.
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
    // The extension picks the extra options; any other one, such as ".gif", leaves the choice to
    // ffmpeg. A PNG of a single frame is written as a plain image, and one of several frames as
    // APNG. The zero play and loop counts mean endless repetition.
    if (output.endsWith(QLatin1String(".png")))
        arguments << QStringLiteral("-plays") << QStringLiteral("0") << QStringLiteral("-f")
                  << (frames > 1 ? QStringLiteral("apng") : QStringLiteral("image2"));
    else if (output.endsWith(QLatin1String(".webp")))
        arguments << QStringLiteral("-c:v") << QStringLiteral("libwebp")
                  << QStringLiteral("-lossless") << QStringLiteral("1") << QStringLiteral("-loop")
                  << QStringLiteral("0");
    return makeWithFfmpeg(arguments, output);
}

// The stated screen size is independent of the frames, which stay 1 × 1, so a large screen costs
// no more bytes. An empty `delays` gives a header and trailer with no frame between them.
QByteArray gifBytes(const QList<int> &delays, int width, int height)
{
    QByteArray gif("GIF89a");
    uchar screen[7] = {0, 0, 0, 0, 0x80, 0, 0}; // a global table of two colours
    qToLittleEndian<quint16>(quint16(width), screen);
    qToLittleEndian<quint16>(quint16(height), screen + 2);
    gif.append(reinterpret_cast<const char *>(screen), 7);
    // The lengths are given explicitly here and below because the data holds zero bytes, at which
    // a plain string would end.
    gif.append("\x00\x00\x00\xff\xff\xff", 6);
    for (int delay : delays) {
        if (delay >= 0) {
            uchar control[8] = {0x21, 0xF9, 4, 0, 0, 0, 0, 0};
            // The delay is stored in 16 bits, low byte first: 10, a tenth of a second, becomes 0A
            // 00. Values above 65535 wrap around.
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

// The encoder is opened as the program opens the decoder, so that a test may run
// without it installed (or hidden) and still start.
#define VOREL_TEST_HEIF_FUNCTIONS(X)                                                               \
    X(heif_context_add_exif_metadata)                                                              \
    X(heif_context_alloc)                                                                          \
    X(heif_context_encode_image)                                                                   \
    X(heif_context_free)                                                                           \
    X(heif_context_get_encoder_for_format)                                                         \
    X(heif_context_write)                                                                          \
    X(heif_encoder_release)                                                                        \
    X(heif_encoder_set_lossy_quality)                                                              \
    X(heif_image_add_plane)                                                                        \
    X(heif_image_create)                                                                           \
    X(heif_image_get_plane)                                                                        \
    X(heif_image_handle_release)                                                                   \
    X(heif_image_release)

// Each name in the list becomes a member that is called under the same name, so a libheif function
// must be added to the list before the code below can use it.
VOREL_FUNCTION_TABLE(HeifEncoder, VOREL_TEST_HEIF_FUNCTIONS)

const HeifEncoder *heifEncoder()
{
    // Looked up once per process; a null result is kept too, so a library that was not found is
    // not searched for again.
    static const HeifEncoder *functions = loadLibraryFunctions<HeifEncoder>(QStringLiteral("heif"), 1);
    return functions;
}

// Called by libheif with the finished file's data. `userdata` is the array passed to
// heif_context_write, and appending keeps the result whole even if the data comes in several
// pieces.
heif_error appendHeifBytes(heif_context *, const void *data, size_t size, void *userdata)
{
    static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

// All images go through one context and one encoder, and each gets the same Exif data when there
// is some. Any checked step that fails gives up the whole file rather than leaving out an image.
QByteArray heicBytes(const QList<QImage> &images, const QByteArray &exif)
{
    const HeifEncoder *library = heifEncoder();
    if (library == nullptr)
        return {};
    const HeifEncoder &heif = *library;
    // decltype only takes the type of the libheif function and makes no link to the library; the
    // deleter itself comes from the loaded table. The same holds for the other owners below.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif.heif_context_alloc(),
                                                                        heif.heif_context_free);
    heif_encoder *rawEncoder = nullptr;
    if (heif.heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder).code
        != heif_error_Ok)
        return {};
    // Declared after the context, so it is released before it.
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder,
                                                                           heif.heif_encoder_release);
    heif.heif_encoder_set_lossy_quality(encoder.get(), 90);
    for (const QImage &source : images) {
        heif_image *rawImage = nullptr;
        if (heif.heif_image_create(source.width(), source.height(), heif_colorspace_RGB,
                              heif_chroma_interleaved_RGB, &rawImage)
                .code
            != heif_error_Ok)
            return {};
        std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage,
                                                                         heif.heif_image_release);
        // One interleaved plane holds red, green and blue together, 8 bits each, so a pixel takes
        // 3 bytes.
        heif.heif_image_add_plane(image.get(), heif_channel_interleaved, source.width(),
                             source.height(), 8);
        int stride = 0;
        // Rows are copied one at a time because both sides may pad them differently. A QImage row
        // is padded to a multiple of 4 bytes: 5 pixels use 15 bytes but take 16, while libheif
        // reports its own row length in `stride`.
        uint8_t *plane = heif.heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
        const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(plane + y * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
        heif_image_handle *rawHandle = nullptr;
        if (heif.heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr,
                                      &rawHandle)
                .code
            != heif_error_Ok)
            return {};
        // The handle only serves to attach the Exif data; the coded image stays in the context
        // after the handle is released.
        std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
            rawHandle, heif.heif_image_handle_release);
        if (!exif.isEmpty()
            && heif.heif_context_add_exif_metadata(context.get(), handle.get(), exif.constData(),
                                              int(exif.size()))
                       .code
                   != heif_error_Ok)
            return {};
    }
    QByteArray bytes;
    heif_writer writer{1, appendHeifBytes};
    if (heif.heif_context_write(context.get(), &writer, &bytes).code != heif_error_Ok)
        return {};
    return bytes;
}

bool writeHeic(const QString &path, const QList<QImage> &images, const QByteArray &exif)
{
    const QByteArray bytes = heicBytes(images, exif);
    QFile file(path);
    // The emptiness check comes before the opening, which would truncate an existing file, so a
    // failed encoding leaves that file as it was.
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

namespace {

// High byte first, as HEIF boxes store numbers; bits above the lowest 16 are dropped.
QByteArray be16(quint32 value)
{
    return QByteArray(1, char((value >> 8) & 0xFF)) + char(value & 0xFF);
}

QByteArray be32(quint32 value) { return be16(value >> 16) + be16(value & 0xFFFF); }

// The size counts its own 4 bytes and the 4 of the type, so a payload of 12 bytes gives a box of
// 20. `type` must have at least four characters.
QByteArray box(const char *type, const QByteArray &payload)
{
    return be32(quint32(payload.size() + 8)) + QByteArray(type, 4) + payload;
}

// The version takes the top byte and the flags the lower 24 bits: version 2 with flags 1 becomes
// 0x02000001.
QByteArray fullBox(const char *type, int version, quint32 flags, const QByteArray &payload)
{
    return box(type, be32((quint32(version) << 24) | flags) + payload);
}

// The payload of the first box of `type` found anywhere in `bytes` by its name.
QByteArray boxNamed(const QByteArray &bytes, const char *type)
{
    // This is a plain byte search and not a walk through the boxes, so it also finds nested ones,
    // but equal letters earlier in the data would match first. A position below 4 means that
    // nothing was found or that no size field fits before the name.
    const qsizetype at = bytes.indexOf(QByteArray(type, 4));
    if (at < 4)
        return {};
    const quint32 size = qFromBigEndian<quint32>(bytes.constData() + at - 4);
    // The special sizes 0 (up to the end of the file) and 1 (a 64-bit size follows) are refused
    // here as well.
    if (size < 8 || at - 4 + qsizetype(size) > bytes.size())
        return {};
    return bytes.mid(at + 4, qsizetype(size) - 8);
}

} // namespace

// Item 1 is the grid and the primary image; item 2 is the hidden tile with the coded data of
// `heic`. The grid refers to the tile once for each cell, so many cells cost only a few more
// bytes.
QByteArray heicGridBytes(const QByteArray &heic, QSize statedSize, QSize gridSize, QSize tiles)
{
    const int count = tiles.width() * tiles.height();
    // Rows and columns are each stored minus one in a single byte, hence at most 256, and the
    // number of references has 16 bits: 256 × 256 is 65536, one too many.
    if (tiles.width() < 1 || tiles.height() < 1 || tiles.width() > 256 || tiles.height() > 256
        || count > 65535)
        return {};
    // The tile: the one image's decoder configuration and coded data (all of "mdat").
    const QByteArray configuration = boxNamed(heic, "hvcC");
    const QByteArray tileSize = boxNamed(heic, "ispe");
    const QByteArray coded = boxNamed(heic, "mdat");
    // The payload of "ispe" still has its 4 bytes of version and flags in front of width and
    // height, which makes 12. For the same reason the copied payloads go into plain boxes below,
    // not full ones.
    if (configuration.isEmpty() || tileSize.size() != 12 || coded.isEmpty())
        return {};
    const QByteArray ftyp = box("ftyp", QByteArray("heic") + be32(0) + "mif1heic");
    // The 13 zeros are 12 reserved bytes and an empty, terminated name.
    const QByteArray hdlr = fullBox("hdlr", 0, 0, be32(0) + "pict" + QByteArray(13, '\0'));
    const QByteArray pitm = fullBox("pitm", 0, 0, be16(1));
    // Flag 1 on the second entry marks the tile as hidden, so that readers do not count it as an
    // image of its own.
    const QByteArray iinf =
        fullBox("iinf", 0, 0,
                be16(2) + fullBox("infe", 2, 0, be16(1) + be16(0) + "grid" + '\0')
                    + fullBox("infe", 2, 1, be16(2) + be16(0) + "hvc1" + '\0'));
    // With 3 × 2 tiles the count is 6 and item 2 is listed six times.
    const QByteArray iref = fullBox(
        "iref", 0, 0, box("dimg", be16(1) + be16(quint32(count)) + be16(2).repeated(count)));
    // Properties: 1 the tile's configuration, 2 the tile's size, 3 the grid's stated size.
    const QByteArray ipco =
        box("ipco", box("hvcC", configuration) + box("ispe", tileSize)
                        + fullBox("ispe", 0, 0,
                                  be32(quint32(statedSize.width()))
                                      + be32(quint32(statedSize.height()))));
    // Properties are numbered from 1 in the order they have in "ipco", and the top bit marks one
    // that a reader must understand. So 0x83 gives the grid property 3, and 0x81 and 0x02 give the
    // tile properties 1 and 2. Changing the order in "ipco" means changing these numbers.
    const QByteArray ipma = fullBox("ipma", 0, 0,
                                    be32(2) + be16(1) + char(1) + char(0x83) + be16(2) + char(2)
                                        + char(0x81) + char(0x02));
    const QByteArray iprp = box("iprp", ipco + ipma);
    // Its rows and columns, 16-bit output sizes.
    const QByteArray grid = QByteArray(2, '\0') + char(tiles.height() - 1) + char(tiles.width() - 1)
                            + be16(quint32(gridSize.width())) + be16(quint32(gridSize.height()));
    const QByteArray idat = box("idat", grid);
    // 0x44 makes offsets and lengths 4 bytes each, and the zero after it leaves out base offsets
    // and indexes. In each entry the number after the item's own tells where its offset counts
    // from: 1 is the "idat" box, 0 the start of the file.
    const auto iloc = [&](quint32 tileOffset) {
        return fullBox("iloc", 1, 0,
                       QByteArray(1, char(0x44)) + char(0) + be16(2)
                           // the grid, in "idat"
                           + be16(1) + be16(1) + be16(0) + be16(1) + be32(0)
                           + be32(quint32(grid.size()))
                           // the tile, in "mdat"
                           + be16(2) + be16(0) + be16(0) + be16(1) + be32(tileOffset)
                           + be32(quint32(coded.size())));
    };
    const auto meta = [&](quint32 tileOffset) {
        return fullBox("meta", 0, 0, hdlr + pitm + iloc(tileOffset) + iinf + iref + iprp + idat);
    };
    // The tile's offset depends on the length of "meta", which itself contains that offset. As the
    // field always takes 4 bytes, a first build with 0 has the final length; the 8 is the header
    // of "mdat". With 24 bytes of "ftyp" and 400 of "meta", the data starts at 432.
    const quint32 tileOffset = quint32(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(tileOffset) + box("mdat", coded);
}

namespace {

// The sample tables' chunk offsets of the movie `movie` (its top-level boxes from
// `begin` to `end`) moved by `shift`, its image tracks' handler made the one of
// pictures, and the first sample description's size set to `statedSize` when valid.
bool rewriteMovie(QByteArray &movie, qsizetype begin, qsizetype end, qint64 shift,
                  QSize statedSize)
{
    // Each change overwrites bytes with equally many, so box sizes and positions stay valid during
    // the walk. A box smaller than its header or reaching past `end` stops it with false.
    for (qsizetype at = begin; at + 8 <= end;) {
        const quint32 size = qFromBigEndian<quint32>(movie.constData() + at);
        if (size < 8 || at + qsizetype(size) > end)
            return false;
        const QByteArray type = movie.mid(at + 4, 4);
        if (type == "moov" || type == "trak" || type == "mdia" || type == "minf"
            || type == "stbl") {
            // These boxes hold nothing but other boxes, so their contents start right after the
            // 8-byte header.
            if (!rewriteMovie(movie, at + 8, at + size, shift, statedSize))
                return false;
        } else if (type == "hdlr" && movie.mid(at + 16, 4) == "vide") {
            // The handler type follows the 8-byte header, 4 bytes of version and flags and 4
            // predefined bytes. Tracks with another handler keep theirs.
            movie.replace(at + 16, 4, "pict");
        } else if (type == "stco") {
            const quint32 count = qFromBigEndian<quint32>(movie.constData() + at + 12);
            // The count comes from the file, so the second condition also keeps the loop inside
            // the box.
            for (quint32 i = 0; i < count && at + 16 + 4 * qsizetype(i) + 4 <= at + size; ++i) {
                char *offset = movie.data() + at + 16 + 4 * i;
                // `shift` may be negative: an offset of 1000 moved by -4 becomes 996.
                qToBigEndian<quint32>(quint32(qFromBigEndian<quint32>(offset) + shift), offset);
            }
        } else if (type == "stsd" && statedSize.isValid()) {
            // The first entry's width and height follow its reserved and predefined fields.
            char *entry = movie.data() + at + 16;
            // Inside the entry, 8 bytes of header and 24 of other fields come first, so the width
            // is at 32 and the height at 34. Only 16 bits of each are kept.
            qToBigEndian<quint16>(quint16(statedSize.width()), entry + 8 + 24);
            qToBigEndian<quint16>(quint16(statedSize.height()), entry + 8 + 26);
        }
        at += size;
    }
    return true;
}

} // namespace

// The result is a new front followed by everything in the movie after its own "ftyp" box. Without
// `cover` the front is just a brand box; with it, the front is a complete still-image file.
QByteArray heifSequenceBytes(int frames, int framesPerSecond, const QList<QImage> &cover,
                             QSize statedSize)
{
    QTemporaryDir dir;
    const QString track = dir.filePath(QStringLiteral("track.mp4"));
    // Without B-frames, with the movie box before the data; no encoder notes.
    if (!dir.isValid()
        || !makeWithFfmpeg(
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc=size=32x24:rate=%1").arg(framesPerSecond),
             QStringLiteral("-frames:v"), QString::number(frames), QStringLiteral("-c:v"),
             QStringLiteral("libx265"), QStringLiteral("-x265-params"),
             QStringLiteral("log-level=none:info=0:bframes=0"), QStringLiteral("-pix_fmt"),
             QStringLiteral("yuv420p"), QStringLiteral("-tag:v"), QStringLiteral("hvc1"),
             QStringLiteral("-movflags"), QStringLiteral("+faststart"), QStringLiteral("-f"),
             QStringLiteral("mp4")},
            track))
        return {};
    QFile file(track);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Read completely here, since the temporary directory and the track go away when the function
    // returns.
    QByteArray movie = file.readAll();
    if (movie.size() < 8 || movie.mid(4, 4) != "ftyp")
        return {};
    const quint32 movieTypeSize = qFromBigEndian<quint32>(movie.constData());

    QByteArray front;
    if (cover.isEmpty()) {
        front = box("ftyp", QByteArray("msf1") + be32(0) + "msf1iso8hevs");
    } else {
        // The still images' file with the sequence brand among its brands, its size kept
        // so that its item locations still hold.
        front = heicBytes(cover);
        if (front.size() < 24 || front.mid(4, 4) != "ftyp")
            return {};
        // 24 bytes are the least that hold the main brand, the minor version and the two
        // compatible brands written below.
        const quint32 typeSize = qFromBigEndian<quint32>(front.constData());
        if (typeSize < 24 || qsizetype(typeSize) > front.size())
            return {};
        front.replace(8, 4, "heic");
        front.replace(16, 4, "mif1");
        front.replace(20, 4, "msf1");
        // The remaining brand slots are filled rather than removed, because a shorter box would
        // move the image data. In a box of 32 bytes the slots at 24 and 28 both become "heic".
        for (quint32 at = 24; at + 4 <= typeSize; at += 4)
            front.replace(at, 4, "heic");
    }
    // Everything after the movie's "ftyp" moves by this amount: a front of 5000 bytes in place of
    // a 32-byte box gives 4968.
    const qint64 shift = qint64(front.size()) - movieTypeSize;
    if (!rewriteMovie(movie, movieTypeSize, movie.size(), shift, statedSize))
        return {};
    return front + movie.mid(movieTypeSize);
}

// ffmpeg's file is returned unchanged. An empty array means that the encoding failed or that the
// output could not be opened.
QByteArray avifSequenceBytes(int frames, int framesPerSecond)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("sequence.avif"));
    if (!dir.isValid()
        || !makeWithFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc=size=64x48:rate=%1").arg(framesPerSecond),
                            QStringLiteral("-frames:v"), QString::number(frames),
                            QStringLiteral("-c:v"), QStringLiteral("libaom-av1"),
                            QStringLiteral("-cpu-used"), QStringLiteral("8"),
                            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                            QStringLiteral("-f"), QStringLiteral("avif")},
                           output))
        return {};
    QFile file(output);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace Vorel::Test
