#include "guimodel/IconTheme.h"

#include "support/PngImages.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// A theme folder under `root`: its index lists `folders` as "name: keys", each key on its
// own line, and `head` goes into the [Icon Theme] group.
void writeTheme(const QString &root,
                const QString &name,
                const QString &head,
                const QList<std::pair<QString, QString>> &folders)
{
    QDir(root).mkpath(name);
    QStringList names;
    for (const auto &folder : folders)
        names.append(folder.first);
    QString index = u"[Icon Theme]\nName="_s + name + u'\n' + head + u"\nDirectories="_s
                    + names.join(u',') + u"\n\n"_s;
    for (const auto &[folder, keys] : folders) {
        index += u'[' + folder + u"]\n"_s + keys + u"\n\n"_s;
        QDir(root + u'/' + name).mkpath(folder);
    }
    QFile file(root + u'/' + name + u"/index.theme"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(index.toUtf8());
}

// A square PNG of `side` pixels in `color` at `path`.
void writeIcon(const QString &path, int side, QColor color = Qt::red)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QVERIFY(image.save(path, "PNG"));
}

// A PNG file's layout, as its header gives it.
struct PngLayout
{
    int colourType = 6; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    int depth = 8;
    bool hasColourKey = false; // a tRNS chunk naming one grey or RGB value transparent
    bool isInterlaced = false; // only at eight bits and more
};

int channelCount(int colourType)
{
    return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

// The value of channel `channel` at (x, y) in `depth` bits: gradients cut by a checker,
// so that averaging shows, and an alpha channel with wholly clear and opaque patches.
int sampleValue(const PngLayout &layout, int x, int y, int channel)
{
    const int top = (1 << layout.depth) - 1;
    const bool isAlpha = (layout.colourType == 4 || layout.colourType == 6)
                         && channel == channelCount(layout.colourType) - 1;
    if (isAlpha && (x / 9 + y / 11) % 4 == 0)
        return 0;
    if (isAlpha && (x / 9 + y / 11) % 4 == 1)
        return top;
    const int base = ((x * (37 + 11 * channel) + y * (23 + 7 * channel)) * 97
                      + ((x / 7 + y / 5) % 2) * 30000 + channel * 9000)
                     & 0xffff;
    return base >> (16 - layout.depth);
}

// A PNG file of `size` in `layout`, its rows unfiltered; `extra` chunks go before the
// image data.
QByteArray pngFile(const PngLayout &layout, QSize size, const QByteArray &extra = {})
{
    const int channels = channelCount(layout.colourType);
    const int top = (1 << layout.depth) - 1;
    QByteArray header = bigEndian32(quint32(size.width())) + bigEndian32(quint32(size.height()));
    header.append(char(layout.depth)).append(char(layout.colourType)).append('\0').append('\0');
    header.append(char(layout.isInterlaced ? 1 : 0));
    QByteArray chunks = pngChunk("IHDR", header);
    if (layout.colourType == 3) {
        QByteArray palette;
        QByteArray alphas;
        for (int i = 0; i <= top; ++i) {
            palette.append(char(i * 53)).append(char(i * 101)).append(char(i * 197));
            alphas.append(char(i == 0 ? 0 : i == 1 ? 255 : i * 71));
        }
        chunks += pngChunk("PLTE", palette) + pngChunk("tRNS", alphas);
    }
    // The key is the colour of every pixel of some patches.
    const auto isKeyed = [&](int x, int y) {
        return layout.hasColourKey && (x / 6 + y / 6) % 3 == 0;
    };
    if (layout.hasColourKey) {
        QByteArray key;
        for (int channel = 0; channel < channels; ++channel) {
            const int value = sampleValue(layout, 0, 0, channel);
            key.append(char(value >> 8)).append(char(value & 0xff));
        }
        chunks += pngChunk("tRNS", key);
    }
    chunks += extra;
    const auto appendRow = [&](QByteArray &rows, int y, int firstX, int stepX) {
        rows.append('\0');
        int bits = 0;
        int bitCount = 0;
        for (int x = firstX; x < size.width(); x += stepX) {
            for (int channel = 0; channel < channels; ++channel) {
                const int value =
                    sampleValue(layout, isKeyed(x, y) ? 0 : x, isKeyed(x, y) ? 0 : y, channel);
                if (layout.depth == 16) {
                    rows.append(char(value >> 8)).append(char(value & 0xff));
                    continue;
                }
                bits = (bits << layout.depth) | value;
                bitCount += layout.depth;
                if (bitCount == 8) {
                    rows.append(char(bits));
                    bits = 0;
                    bitCount = 0;
                }
            }
        }
        if (bitCount > 0)
            rows.append(char(bits << (8 - bitCount)));
    };
    QByteArray rows;
    if (!layout.isInterlaced) {
        for (int y = 0; y < size.height(); ++y)
            appendRow(rows, y, 0, 1);
    } else {
        // The seven passes, each a smaller image of every so many pixels.
        static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto &[firstX, firstY, stepX, stepY] : passes) {
            if (firstX >= size.width())
                continue;
            for (int y = firstY; y < size.height(); y += stepY)
                appendRow(rows, y, firstX, stepX);
        }
    }
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunks + pngChunk("IDAT", zlibPacked(rows))
           + pngChunk("IEND", {});
}

// The icon at `path` read as it was before large images were made smaller as they are
// decoded: the whole image decoded, made premultiplied, scaled smoothly, centred.
QImage readWhole(const QString &path, int pixels)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        return image;
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return centredOnSquare(image, pixels);
}

// The largest difference of one channel of a pixel between two images of one size.
int largestDifference(const QImage &one, const QImage &other)
{
    int largest = 0;
    for (int y = 0; y < one.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(one.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(other.constScanLine(y));
        for (int x = 0; x < one.width(); ++x) {
            for (int shift = 0; shift < 32; shift += 8)
                largest = std::max(
                    largest, std::abs(int((a[x] >> shift) & 0xff) - int((b[x] >> shift) & 0xff)));
        }
    }
    return largest;
}

} // namespace

Q_DECLARE_METATYPE(PngLayout)

class IconThemeTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each theme once, its own parents before its siblings', however the indexes name
    // each other; hicolor after the theme's own line, the fallback last.
    void inheritsChain()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        const QString one = u"Size=16\nType=Fixed"_s;
        writeTheme(first.path(), u"Child"_s, u"Inherits=Left,Right"_s, {{u"16"_s, one}});
        writeTheme(first.path(), u"Left"_s, u"Inherits=Deep"_s, {{u"16"_s, one}});
        writeTheme(second.path(), u"Right"_s, u"Inherits=Child"_s, {{u"16"_s, one}});
        writeTheme(second.path(), u"Deep"_s, u"Inherits=Deep,Missing"_s, {{u"16"_s, one}});
        writeTheme(second.path(), u"hicolor"_s, {}, {{u"16"_s, one}});
        writeTheme(first.path(), u"Stand-in"_s, u"Inherits=hicolor,../Child"_s, {{u"16"_s, one}});
        IconThemeLookup lookup({{first.path(), second.path()}, u"Child"_s, u"Stand-in"_s});
        QCOMPARE(lookup.themeChain(), (QStringList{u"Child"_s, u"Left"_s, u"Deep"_s, u"Right"_s,
                                                   u"hicolor"_s, u"Stand-in"_s}));

        // The first theme in the chain that has the icon gives it, whatever its size.
        writeIcon(second.path() + u"/hicolor/16/shared.png"_s, 16);
        writeIcon(second.path() + u"/Deep/16/shared.png"_s, 16);
        writeIcon(first.path() + u"/Stand-in/16/last.png"_s, 16);
        QCOMPARE(lookup.findIcon({u"shared"_s}, 16), second.path() + u"/Deep/16/shared.png"_s);
        QCOMPARE(lookup.findIcon({u"last"_s}, 16), first.path() + u"/Stand-in/16/last.png"_s);
    }

    void sizeChoice_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("folder");
        QTest::newRow("fixed, exact") << 48 << 1 << u"48"_s;
        QTest::newRow("scalable range") << 64 << 1 << u"512"_s;
        QTest::newRow("top of the scalable range") << 512 << 1 << u"512"_s;
        QTest::newRow("within the threshold") << 22 << 1 << u"24"_s;
        QTest::newRow("nearest larger: past a threshold folder") << 27 << 1 << u"32"_s;
        QTest::newRow("nearest: small fixed") << 8 << 1 << u"16"_s;
        QTest::newRow("nearest: beyond every size") << 900 << 1 << u"512"_s;
        QTest::newRow("scale 2 folder") << 48 << 2 << u"48@2"_s;
        QTest::newRow("scale 2, nearest in pixels") << 22 << 2 << u"48"_s;
        QTest::newRow("scale 2 asked, no folder of that scale") << 16 << 2 << u"32"_s;
    }
    // The folder made for the size wins; else the nearest of larger images, else the
    // nearest of smaller ones.
    void sizeChoice()
    {
        QFETCH(int, size);
        QFETCH(int, scale);
        QFETCH(QString, folder);
        QTemporaryDir root;
        const QList<std::pair<QString, QString>> folders{
            {u"16"_s, u"Size=16\nType=Fixed"_s},
            {u"24"_s, u"Size=24\nType=Threshold\nThreshold=2"_s},
            {u"32"_s, u"Size=32\nType=Fixed"_s},
            {u"48"_s, u"Size=48\nType=Fixed"_s},
            {u"48@2"_s, u"Size=48\nScale=2\nType=Fixed"_s},
            {u"512"_s, u"Size=512\nMinSize=56\nMaxSize=512\nType=Scalable"_s},
        };
        writeTheme(root.path(), u"Sized"_s, {}, folders);
        for (const auto &each : folders)
            writeIcon(root.path() + u"/Sized/"_s + each.first + u"/page.png"_s, 4);
        IconThemeLookup lookup({{root.path()}, u"Sized"_s, {}});
        QCOMPARE(lookup.findIcon({u"page"_s}, size, scale),
                 root.path() + u"/Sized/"_s + folder + u"/page.png"_s);
    }

    void sharpImageBeforeNearestSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("file");
        QTest::newRow("made for the size") << u"folder"_s << 48 << u"48/folder.png"_s;
        QTest::newRow("larger before a nearer smaller")
            << u"folder"_s << 96 << u"256/folder.png"_s;
        QTest::newRow("nothing larger: the largest") << u"folder"_s << 300 << u"256/folder.png"_s;
        QTest::newRow("nothing smaller: the smallest") << u"folder"_s << 8 << u"16/folder.png"_s;
        QTest::newRow("vector beyond its folder's range")
            << u"symbol"_s << 96 << u"scalable/symbol.svg"_s;
        QTest::newRow("vector within its folder's range")
            << u"symbol"_s << 24 << u"scalable/symbol.svg"_s;
        QTest::newRow("fixed folder made for the size, listed first")
            << u"symbol"_s << 16 << u"16/symbol.png"_s;
    }
    // A 48-pixel image drawn in a 96-pixel cell blurs: where no folder is made for the
    // size, a vector image comes first, then the larger images, then the smaller ones.
    void sharpImageBeforeNearestSize()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QString, file);
        QTemporaryDir root;
        writeTheme(root.path(), u"Shapes"_s, {},
                   {{u"16"_s, u"Size=16\nType=Fixed"_s},
                    {u"48"_s, u"Size=48\nType=Fixed"_s},
                    {u"256"_s, u"Size=256\nType=Fixed"_s},
                    {u"scalable"_s, u"Size=16\nMinSize=8\nMaxSize=32\nType=Scalable"_s}});
        const QString theme = root.path() + u"/Shapes/"_s;
        for (const QString &folder : {u"16"_s, u"48"_s, u"256"_s})
            writeIcon(theme + folder + u"/folder.png"_s, folder.toInt());
        for (const QString &folder : {u"16"_s, u"48"_s})
            writeIcon(theme + folder + u"/symbol.png"_s, folder.toInt());
        QFile svg(theme + u"scalable/symbol.svg"_s);
        QVERIFY(svg.open(QIODevice::WriteOnly));
        svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
                  "<rect width=\"16\" height=\"16\"/></svg>");
        svg.close();
        IconThemeLookup lookup({{root.path()}, u"Shapes"_s, {}});
        QCOMPARE(lookup.findIcon({name}, size), theme + file);
    }

    void indexFields_data()
    {
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<QString>("folder"); // where "page" is found at 48 pixels; none: ""
        const QByteArray head = "[Icon Theme]\nDirectories=small,large\n";
        QTest::newRow("plain") << head + "[small]\nSize=16\nType=Fixed\n[large]\nSize=48\n"
                               << u"large"_s;
        QTest::newRow("CRLF lines, spaces and comments")
            << QByteArray("# made by hand\r\n[Icon Theme]\r\n Directories = small , large \r\n"
                          "[small]\r\nSize=16\r\n# Size=48\r\n[large]\r\n  Size =  48\r\n")
            << u"large"_s;
        QTest::newRow("a key written twice: the last wins")
            << head + "[small]\nSize=48\nSize=16\nType=Fixed\n[large]\nSize=16\nSize=48\n"
            << u"large"_s;
        QTest::newRow("a group written twice: one group")
            << head + "[small]\nSize=16\n[large]\nSize=16\n[small]\nType=Fixed\n[large]\nSize=48\n"
            << u"large"_s;
        QTest::newRow("a size that is no number: no folder")
            << head + "[small]\nSize=16\nType=Fixed\n[large]\nSize=48px\n" << u"small"_s;
        QTest::newRow("the last of a size written twice is no number")
            << head + "[small]\nSize=16\nType=Fixed\n[large]\nSize=48\nSize=\n" << u"small"_s;
        QTest::newRow("keys before any group, and another group's Directories")
            << QByteArray("Directories=large\n[Icon Theme]\nDirectories=small\n[large]\n"
                          "Directories=large\nSize=48\n[small]\nSize=16\n")
            << u"small"_s;
        QTest::newRow("head's lists: the last written wins")
            << QByteArray("[Icon Theme]\nDirectories=large\nDirectories=small\n"
                          "[small]\nSize=16\n[large]\nSize=48\n")
            << u"small"_s;
        QTest::newRow("a type no theme uses is a threshold folder")
            << head + "[small]\nSize=16\nType=Fixed\n[large]\nSize=50\nType=Odd\nThreshold=2\n"
            << u"large"_s;
        QTest::newRow("no head") << QByteArray("[small]\nSize=16\n[large]\nSize=48\n")
                                 << QString();
    }
    // The folders and their sizes as the index gives them, however it is written.
    void indexFields()
    {
        QFETCH(QByteArray, index);
        QFETCH(QString, folder);
        QTemporaryDir root;
        QDir(root.path()).mkpath(u"Written/small"_s);
        QDir(root.path()).mkpath(u"Written/large"_s);
        writeIcon(root.path() + u"/Written/small/page.png"_s, 4);
        writeIcon(root.path() + u"/Written/large/page.png"_s, 4);
        QFile file(root.path() + u"/Written/index.theme"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(index);
        file.close();
        IconThemeLookup lookup({{root.path()}, u"Written"_s, {}});
        QCOMPARE(lookup.findIcon({u"page"_s}, 48),
                 folder.isEmpty() ? QString()
                                  : root.path() + u"/Written/"_s + folder + u"/page.png"_s);
    }

    // A name no theme has hands on to the next; none at all is no file. Names are file
    // names only.
    void missingIcons()
    {
        QTemporaryDir root;
        writeTheme(root.path(), u"Few"_s, {}, {{u"48"_s, u"Size=48\nType=Fixed"_s}});
        writeIcon(root.path() + u"/Few/48/generic.png"_s, 48);
        writeIcon(root.path() + u"/outside.png"_s, 48);
        IconThemeLookup lookup({{root.path()}, u"Few"_s, u"Not-installed"_s});
        QCOMPARE(lookup.findIcon({u"specific"_s, u"generic"_s}, 48),
                 root.path() + u"/Few/48/generic.png"_s);
        QCOMPARE(lookup.findIcon({u"specific"_s}, 48), QString());
        QCOMPARE(lookup.findIcon({u"../../outside"_s}, 48), QString());
        QCOMPARE(lookup.themeChain(), QStringList{u"Few"_s});
        IconThemeLookup none({{root.path()}, u"../Few"_s, {}});
        QCOMPARE(none.findIcon({u"generic"_s}, 48), QString());
    }

    // Files swapped in where icons should be: neither found nor read, and nothing blocks.
    void hostileThemeFiles()
    {
        QTemporaryDir root;
        const QString fixed = u"Size=48\nType=Fixed"_s;
        writeTheme(root.path(), u"Hostile"_s, u"Inherits=Sane"_s, {{u"48"_s, fixed}});
        writeTheme(root.path(), u"Sane"_s, {}, {{u"48"_s, fixed}});
        const QString folder = root.path() + u"/Hostile/48/"_s;
        QCOMPARE(::mkfifo(QFile::encodeName(folder + u"fifo.png"_s).constData(), 0600), 0);
        QVERIFY(QFile::link(folder + u"loop.png"_s, folder + u"loop.png"_s));
        QVERIFY(QFile::link(root.path() + u"/Hostile/48"_s, folder + u"folder-loop"_s));
        for (const QString &name : {u"fifo"_s, u"loop"_s})
            writeIcon(root.path() + u"/Sane/48/"_s + name + u".png"_s, 48, Qt::blue);

        QElapsedTimer clock;
        clock.start();
        IconThemeLookup lookup({{root.path()}, u"Hostile"_s, {}});
        // Passed over for the next theme's.
        QCOMPARE(lookup.findIcon({u"fifo"_s}, 48), root.path() + u"/Sane/48/fifo.png"_s);
        QCOMPARE(lookup.findIcon({u"loop"_s}, 48), root.path() + u"/Sane/48/loop.png"_s);
        // Read directly, they give no image.
        QVERIFY(readIconImage(folder + u"fifo.png"_s, 48).isNull());
        QVERIFY(readIconImage(folder + u"loop.png"_s, 48).isNull());
        QVERIFY(readIconImage(folder + u"folder-loop"_s, 48).isNull());
        QVERIFY(clock.elapsed() < 5000);
    }

    // An index larger than any theme's is not read: the theme counts as not installed.
    // So is one that is no regular file.
    void hostileIndexes()
    {
        QTemporaryDir root;
        writeTheme(root.path(), u"Huge"_s, u"Inherits=Sane"_s, {{u"48"_s, u"Size=48"_s}});
        writeTheme(root.path(), u"Sane"_s, {}, {{u"48"_s, u"Size=48"_s}});
        QFile index(root.path() + u"/Huge/index.theme"_s);
        QVERIFY(index.open(QIODevice::Append));
        QVERIFY(index.resize(IconThemeLookup::maximumIndexBytes + 1));
        index.close();
        writeIcon(root.path() + u"/Huge/48/page.png"_s, 48);
        QCOMPARE(IconThemeLookup({{root.path()}, u"Huge"_s, {}}).findIcon({u"page"_s}, 48),
                 QString());

        QDir(root.path()).mkpath(u"Piped"_s);
        QCOMPARE(
            ::mkfifo(QFile::encodeName(root.path() + u"/Piped/index.theme"_s).constData(), 0600),
            0);
        IconThemeLookup piped({{root.path()}, u"Piped"_s, u"Sane"_s});
        QCOMPARE(piped.themeChain(), QStringList{u"Sane"_s});

        // Many folders named: only so many are looked at.
        QString many = u"[Icon Theme]\nDirectories="_s;
        for (int i = 0; i < IconThemeLookup::maximumDirectories + 10; ++i)
            many += u"d"_s + QString::number(i) + u',';
        many += u"\n"_s;
        for (int i = 0; i < IconThemeLookup::maximumDirectories + 10; ++i)
            many += u"[d"_s + QString::number(i) + u"]\nSize=48\n"_s;
        QDir(root.path()).mkpath(u"Many"_s);
        QFile manyIndex(root.path() + u"/Many/index.theme"_s);
        QVERIFY(manyIndex.open(QIODevice::WriteOnly));
        manyIndex.write(many.toUtf8());
        manyIndex.close();
        QDir(root.path()).mkpath(u"Many/d5000"_s);
        writeIcon(root.path() + u"/Many/d5000/page.png"_s, 48);
        QDir(root.path()).mkpath(u"Many/d5"_s);
        writeIcon(root.path() + u"/Many/d5/page.png"_s, 48);
        IconThemeLookup manyLookup({{root.path()}, u"Many"_s, {}});
        QCOMPARE(manyLookup.findIcon({u"page"_s}, 48), root.path() + u"/Many/d5/page.png"_s);
        QCOMPARE(manyLookup.findIcon({u"page"_s}, 64), root.path() + u"/Many/d5/page.png"_s);
    }

    // Drawn at the size asked, whatever the file's; SVG drawn at that size too. Images
    // too large to decode, and files no icon format reads, give none.
    void readsIconImages()
    {
        QTemporaryDir root;
        const QString png = root.path() + u"/large.png"_s;
        writeIcon(png, 512, Qt::green);
        const QImage read = readIconImage(png, 64);
        QCOMPARE(read.size(), QSize(64, 64));
        QCOMPARE(read.pixelColor(32, 32), QColor(Qt::green));
        // Read at its own size, a translucent image comes premultiplied, as drawn.
        const QString translucent = root.path() + u"/translucent.png"_s;
        writeIcon(translucent, 512, QColor(0, 0, 255, 128));
        const QImage whole = readIconImage(translucent, 512);
        QCOMPARE(whole.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(qAlpha(whole.pixel(300, 300)), 128);
        QCOMPARE(qBlue(whole.pixel(300, 300)), 128);

        const QString svg = root.path() + u"/drawing.svg"_s;
        QFile svgFile(svg);
        QVERIFY(svgFile.open(QIODevice::WriteOnly));
        svgFile.write("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
                      "<rect width='16' height='16' fill='#0000ff'/></svg>");
        svgFile.close();
        const QImage drawn = readIconImage(svg, 40);
        QCOMPARE(drawn.size(), QSize(40, 40));
        QCOMPARE(drawn.pixelColor(20, 20), QColor(Qt::blue));

        const QString wide = root.path() + u"/wide.png"_s;
        QImage wideImage(maximumIconImageSide + 1, 2, QImage::Format_ARGB32);
        wideImage.fill(Qt::red);
        QVERIFY(wideImage.save(wide, "PNG"));
        QVERIFY(readIconImage(wide, 48).isNull());

        const QString truncated = root.path() + u"/truncated.png"_s;
        QFile original(png);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QFile cut(truncated);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(original.read(40));
        cut.close();
        QVERIFY(readIconImage(truncated, 48).isNull());

        const QString text = root.path() + u"/text.png"_s;
        QFile textFile(text);
        QVERIFY(textFile.open(QIODevice::WriteOnly));
        textFile.write("not an image");
        textFile.close();
        QVERIFY(readIconImage(text, 48).isNull());
        QVERIFY(readIconImage(root.path() + u"/absent.png"_s, 48).isNull());
    }

    // A large PNG icon read at a smaller size is the image the whole file scaled smoothly
    // gives, give or take a level, in every layout a PNG file may have; one no larger,
    // and an interlaced one, are read whole as before.
    void shrinksLargePngIcons_data()
    {
        QTest::addColumn<PngLayout>("layout");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("pixels");
        const std::pair<const char *, PngLayout> layouts[] = {
            {"grey 1", {0, 1}},
            {"grey 2", {0, 2}},
            {"grey 4", {0, 4}},
            {"grey 8", {0, 8}},
            {"grey 16", {0, 16}},
            {"grey 8 keyed", {0, 8, true}},
            {"grey 16 keyed", {0, 16, true}},
            {"grey alpha 8", {4, 8}},
            {"grey alpha 16", {4, 16}},
            {"rgb 8", {2, 8}},
            {"rgb 16", {2, 16}},
            {"rgb 8 keyed", {2, 8, true}},
            {"rgba 8", {6, 8}},
            {"rgba 16", {6, 16}},
            {"palette 1", {3, 1}},
            {"palette 2", {3, 2}},
            {"palette 4", {3, 4}},
            {"palette 8", {3, 8}},
            {"rgba 8 interlaced", {6, 8, false, true}},
            {"palette 8 interlaced", {3, 8, false, true}},
        };
        const std::tuple<const char *, QSize, int> sizes[] = {
            {"512 to 255", {512, 512}, 255},        {"512 to 16", {512, 512}, 16},
            {"100 to 33", {100, 100}, 33},          {"48 unchanged", {48, 48}, 48},
            {"wide 300x120 to 64", {300, 120}, 64},
        };
        for (const auto &[layoutName, layout] : layouts) {
            for (const auto &[sizeName, size, pixels] : sizes)
                QTest::addRow("%s, %s", layoutName, sizeName) << layout << size << pixels;
        }
    }

    void shrinksLargePngIcons()
    {
        QFETCH(PngLayout, layout);
        QFETCH(QSize, size);
        QFETCH(int, pixels);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"icon.png"_s);
        QVERIFY(writeFile(path, pngFile(layout, size)));
        const QImage expected = readWhole(path, pixels);
        QVERIFY(!expected.isNull());
        const QImage read = readIconImage(path, pixels);
        QCOMPARE(read.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(read.size(), QSize(pixels, pixels));
        QCOMPARE_LE(largestDifference(read, expected), 1);
    }

    // Broken and hostile PNG files at a size they would be made smaller to: no image
    // where the file is broken, and chunks that inflate to much more than they hold are
    // passed over.
    void hostileLargePngIcons_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("isReadable");
        const PngLayout rgba;
        const QByteArray whole = pngFile(rgba, {512, 512});
        // The image data's chunk: its length, type, data and checksum.
        const qsizetype data = whole.indexOf("IDAT") + 4;
        const qsizetype dataSize =
            qsizetype(quint8(whole[data - 8])) << 24 | qsizetype(quint8(whole[data - 7])) << 16
            | qsizetype(quint8(whole[data - 6])) << 8 | qsizetype(quint8(whole[data - 5]));
        QTest::newRow("whole") << whole << true;
        QTest::newRow("cut in the image data") << whole.left(data + dataSize / 2) << false;
        QByteArray badChecksum = whole;
        badChecksum[data + dataSize] = char(badChecksum[data + dataSize] ^ 0x5a);
        QTest::newRow("image data's checksum wrong") << badChecksum << false;
        QByteArray interlaced = pngFile({6, 8, false, true}, {512, 512});
        QTest::newRow("interlaced, cut") << interlaced.left(interlaced.size() / 2) << false;

        // Declared far larger than its data: 100000 pixels wide, or 2048 square, the
        // largest read, with a 512-pixel image's rows.
        for (const int side : {100000, 2048}) {
            QByteArray header = whole.mid(16, 13);
            header.replace(
                0, 8, bigEndian32(quint32(side)) + bigEndian32(quint32(side == 2048 ? 2048 : 512)));
            QByteArray larger = whole;
            larger.replace(8, 25, pngChunk("IHDR", header));
            QTest::addRow("%d wide declared", side) << larger << false;
        }

        // 16 MiB of text packed into some 16 KiB, read by none.
        QByteArray text("Comment");
        text.append('\0').append('\0').append(zlibPacked(QByteArray(16 << 20, 'a')));
        QTest::newRow("text chunk inflating to 16 MiB")
            << pngFile(rgba, {512, 512}, pngChunk("zTXt", text)) << true;
    }

    void hostileLargePngIcons()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, isReadable);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"icon.png"_s);
        QVERIFY(writeFile(path, bytes));
        const QImage read = readIconImage(path, 48);
        QCOMPARE(!read.isNull(), isReadable);
        if (isReadable)
            QCOMPARE_LE(largestDifference(read, readWhole(path, 48)), 1);
    }
};

QTEST_MAIN(IconThemeTest)
#include "IconThemeTest.moc"
