#include "imagefiles/ShrunkPng.h"

#include <QRgb>
#include <QtEndian>
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <png.h>
#include <vector>

namespace Vorel {

namespace {

// Adds the rows of an image, top to bottom, into a smaller image by area averaging: a
// pixel of the result is the mean of the part of the image it covers, in premultiplied
// alpha, and a pixel that its edge cuts weighs by its share inside. Where the image is W
// pixels wide and the result w, a pixel of the image is taken as w units wide and one
// of the result as W: each weight is then a whole number of units and the sums exact.
// Rows likewise. A sum stays below 255 * W * H.
class AreaShrinker
{
public:
    AreaShrinker(QSize from, QImage &into)
        : m_from(from)
        , m_into(into)
        , m_rowSums(std::size_t(into.width()) * 4)
        , m_sums(std::size_t(into.width()) * 4)
    {
    }

    // The next row of the image: its pixels' red, green, blue and alpha bytes. Never
    // allocates: it runs between libpng's calls, which may jump out on an error.
    void addRow(const uchar *pixels)
    {
        sumRow(pixels);
        const qint64 sourceSpan = m_into.height(); // one row of the image, in units
        const qint64 top = qint64(m_sourceRow) * sourceSpan;
        const qint64 bottom = top + sourceSpan;
        ++m_sourceRow;
        if (bottom <= m_bottomEdge) {
            addRowSums(sourceSpan);
            if (bottom == m_bottomEdge)
                finishRow();
            return;
        }
        // Cut by the edge: the part above ends this row of the result, the rest starts
        // the next one.
        const qint64 above = m_bottomEdge - top;
        addRowSums(above);
        finishRow();
        addRowSums(sourceSpan - above);
    }

private:
    // The row's pixels summed into those of the result's row, by weight.
    void sumRow(const uchar *pixels)
    {
        std::fill(m_rowSums.begin(), m_rowSums.end(), 0);
        const int sourceSpan = m_into.width();
        const int targetSpan = m_from.width();
        int column = 0;
        int rightEdge = targetSpan;
        for (int x = 0; x < m_from.width(); ++x, pixels += 4) {
            const QRgb pixel = qPremultiply(qRgba(pixels[0], pixels[1], pixels[2], pixels[3]));
            const int left = x * sourceSpan;
            const int right = left + sourceSpan;
            if (right <= rightEdge) {
                addPixel(column, pixel, sourceSpan);
                if (right == rightEdge) {
                    ++column;
                    rightEdge += targetSpan;
                }
                continue;
            }
            addPixel(column, pixel, rightEdge - left);
            ++column;
            addPixel(column, pixel, right - rightEdge);
            rightEdge += targetSpan;
        }
    }

    void addPixel(int column, QRgb pixel, int weight)
    {
        quint64 *sum = m_rowSums.data() + std::size_t(column) * 4;
        sum[0] += quint64(qRed(pixel)) * weight;
        sum[1] += quint64(qGreen(pixel)) * weight;
        sum[2] += quint64(qBlue(pixel)) * weight;
        sum[3] += quint64(qAlpha(pixel)) * weight;
    }

    void addRowSums(qint64 weight)
    {
        for (std::size_t i = 0; i < m_sums.size(); ++i)
            m_sums[i] += m_rowSums[i] * quint64(weight);
    }

    // The sums of the result's row, complete, divided into its pixels. Rounded down, as
    // QImage's smooth scaling rounds: an icon then comes out the same, bar a level here
    // and there, whether it was made smaller here or decoded whole and scaled.
    void finishRow()
    {
        const quint64 area = quint64(m_from.width()) * quint64(m_from.height());
        auto *line = reinterpret_cast<QRgb *>(m_into.scanLine(m_targetRow));
        for (int x = 0; x < m_into.width(); ++x) {
            const quint64 *sum = m_sums.data() + std::size_t(x) * 4;
            const auto mean = [&](int channel) { return int(sum[channel] / area); };
            line[x] = qRgba(mean(0), mean(1), mean(2), mean(3));
        }
        std::fill(m_sums.begin(), m_sums.end(), 0);
        ++m_targetRow;
        m_bottomEdge += m_from.height();
    }

    const QSize m_from;
    QImage &m_into;
    std::vector<quint64> m_rowSums; // red, green, blue, alpha per pixel of the result
    std::vector<quint64> m_sums;
    int m_sourceRow = 0;
    int m_targetRow = 0;
    qint64 m_bottomEdge = m_from.height(); // of the result's row being summed, in units
};

// The state of one decoding, plain values only: libpng reports an error by a long jump
// back into decodeRows(), past the frames between, which therefore hold no object with
// a destructor. The buffers are owned by the caller.
struct Decoding
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    const png_byte *bytes = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_uint_32 maximumSide = 0;
    png_byte *row = nullptr;
    AreaShrinker *shrinker = nullptr;
};

// Larger chunks are not read: the largest an icon needs is its palette, under a
// kilobyte. The image data is not one of them; it is decoded as it streams by.
constexpr png_alloc_size_t maximumChunkBytes = 256 * 1024;
constexpr png_uint_32 maximumCachedChunks = 64;

// Chunks passed over unread: text, colour profiles and the like, which can hold
// megabytes of compressed data and are not drawn. The profile is not applied to the
// image either way: the icons are drawn as their values are, as the whole-file reader
// draws them.
constexpr png_byte skippedChunks[] = "iCCP\0iTXt\0tEXt\0zTXt\0sPLT\0eXIf\0";
constexpr int skippedChunkCount = 6;

void readBytes(png_structp png, png_bytep out, std::size_t count)
{
    auto *decoding = static_cast<Decoding *>(png_get_io_ptr(png));
    if (count > decoding->size - decoding->at)
        png_error(png, "truncated");
    std::memcpy(out, decoding->bytes + decoding->at, count);
    decoding->at += count;
}

[[noreturn]] void failDecoding(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void ignoreWarning(png_structp, png_const_charp) {}

// Reads the header and the rows, each into the shrinker. False where the file's layout
// is not the one expected; a libpng error jumps out of here.
bool readRows(Decoding &decoding)
{
    png_structp png = decoding.png;
    png_set_user_limits(png, decoding.maximumSide, decoding.maximumSide);
    png_set_chunk_cache_max(png, maximumCachedChunks);
    png_set_chunk_malloc_max(png, maximumChunkBytes);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skippedChunks, skippedChunkCount);
    png_set_read_fn(png, &decoding, readBytes);
    png_read_info(png, decoding.info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colourType = 0;
    int interlace = 0;
    if (!png_get_IHDR(png, decoding.info, &width, &height, &depth, &colourType, &interlace, nullptr,
                      nullptr)
        || width != decoding.width || height != decoding.height || interlace != PNG_INTERLACE_NONE)
        return false;
    // Every layout made one: eight-bit red, green, blue and alpha. Palettes, low bit
    // depths and a transparent colour are expanded, sixteen bits rounded to eight, grey
    // made colour, and opaque pixels given their alpha. No gamma is applied, as the
    // whole-file reader applies none.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, decoding.info);
    if (png_get_rowbytes(png, decoding.info) != std::size_t(width) * 4)
        return false;
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, decoding.row, nullptr);
        decoding.shrinker->addRow(decoding.row);
    }
    return true;
}

bool decodeRows(Decoding &decoding)
{
    decoding.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failDecoding, ignoreWarning);
    if (!decoding.png)
        return false;
    decoding.info = png_create_info_struct(decoding.png);
    if (!decoding.info) {
        png_destroy_read_struct(&decoding.png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(decoding.png))) {
        png_destroy_read_struct(&decoding.png, &decoding.info, nullptr);
        return false;
    }
    const bool isRead = readRows(decoding);
    png_destroy_read_struct(&decoding.png, &decoding.info, nullptr);
    return isRead;
}

} // namespace

std::optional<PngHeader> readPngHeader(QByteArrayView bytes)
{
    // The signature, then the header chunk: its length (13), type, width, height, bit
    // depth, colour type, compression, filter and interlace method.
    static constexpr char start[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
    constexpr qsizetype startSize = sizeof start - 1;
    if (bytes.size() < startSize + 13 || std::memcmp(bytes.data(), start, startSize) != 0)
        return {};
    const auto *header = reinterpret_cast<const uchar *>(bytes.data()) + startSize;
    const quint32 width = qFromBigEndian<quint32>(header);
    const quint32 height = qFromBigEndian<quint32>(header + 4);
    // At most 2^31 - 1 each.
    if (width == 0 || height == 0 || width > 0x7fffffffU || height > 0x7fffffffU)
        return {};
    return PngHeader{QSize(int(width), int(height)), header[12] != 0};
}

QImage decodeShrunkPng(QByteArrayView bytes, QSize size, int maximumSide)
{
    const std::optional<PngHeader> header = readPngHeader(bytes);
    if (!header || header->isInterlaced || maximumSide <= 0 || header->size.width() > maximumSide
        || header->size.height() > maximumSide || size.width() < 1 || size.height() < 1
        || size.width() > header->size.width() || size.height() > header->size.height())
        return {};
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return {};
    std::vector<png_byte> row(std::size_t(header->size.width()) * 4);
    AreaShrinker shrinker(header->size, result);
    Decoding decoding;
    decoding.bytes = reinterpret_cast<const png_byte *>(bytes.data());
    decoding.size = std::size_t(bytes.size());
    decoding.width = png_uint_32(header->size.width());
    decoding.height = png_uint_32(header->size.height());
    decoding.maximumSide = png_uint_32(maximumSide);
    decoding.row = row.data();
    decoding.shrinker = &shrinker;
    if (!decodeRows(decoding))
        return {};
    return result;
}

} // namespace Vorel
