#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "imagefiles/HeifImages.h"
#include "platform/FileReading.h"
#include "platform/IoExecutor.h"
#include "support/MediaFixtures.h"
#include "viewerui/ArchiveViewerModel.h"
#include "viewer/SyntaxHighlighter.h"
#include "viewer/SyntaxScanner.h"
#include "viewerui/ArchiveViewerView.h"
#include "viewerui/EditorViewport.h"
#include "viewerui/RichTextEditorView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

// Files made to hurt: each command builds its hostile input, hands it to the part of
// the program that meets such a file first, the way the program does, and reports the
// time, the longest main-thread block and the process's peak memory. Run each
// command in a process of its own: the peak is the process's.

namespace Vorel::Bench {

namespace {

QString ms(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" ms"); }

long peakRssMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

QString peak() { return QStringLiteral("%1 MiB peak RSS").arg(peakRssMiB()); }

// The line of `${` template literals nested in each other's substitutions, closed.
QString nestedTemplates(qsizetype bytes)
{
    const qsizetype levels = bytes / 7;
    return QStringLiteral("let s = ") + QStringLiteral("`a${").repeated(levels) + QStringLiteral("}b`").repeated(levels) + QStringLiteral(";");
}

// vorel-bench template-line [MB]: a .js line of nested template literals (2.4 MB unless
// given), scanned alone at half and full size (the time must double, not quadruple),
// then coloured in a shown editor as the code view does: total time and the longest
// slice the main thread spent in it.
int templateLine(const QStringList &args)
{
    const double megabytes = args.isEmpty() ? 2.4 : args[0].toDouble();
    if (megabytes <= 0) {
        std::fprintf(stderr, "usage: vorel-bench template-line [MB]\n");
        return 2;
    }
    const QString line = nestedTemplates(qsizetype(megabytes * 1e6));
    const QString half = nestedTemplates(qsizetype(megabytes * 1e6 / 2));
    const SyntaxRules *rules = syntaxRules(QStringLiteral("javascript"));
    const auto scanMs = [rules](const QString &text) {
        QList<TokenSpan> spans;
        QElapsedTimer timer;
        timer.start();
        scanLine(*rules, text, {}, spans);
        return double(timer.nsecsElapsed()) / 1e6;
    };
    const double scanHalf = scanMs(half);
    const double scanFull = scanMs(line);

    QPlainTextEdit editor;
    editor.resize(1000, 800);
    editor.setPlainText(QStringLiteral("const a = `x${1}`;\n") + line + QStringLiteral("\nconst b = 2;\n"));
    editor.show();
    QCoreApplication::processEvents();
    SyntaxHighlighter highlighter(editor.document());
    followVisibleBlocks(&editor, &highlighter, [&highlighter](int first, int last) {
        highlighter.setVisibleBlocks(first, last);
    });
    QElapsedTimer total;
    total.start();
    QElapsedTimer slice;
    slice.start();
    highlighter.setLanguage(QStringLiteral("javascript"));
    double longest = double(slice.nsecsElapsed()) / 1e6;
    int slices = 1;
    while (!highlighter.isColouringDone() && total.elapsed() < 600'000) {
        slice.restart();
        QCoreApplication::processEvents();
        longest = std::max(longest, double(slice.nsecsElapsed()) / 1e6);
        ++slices;
    }
    const double all = double(total.nsecsElapsed()) / 1e6;
    printResult(QStringLiteral("template-line"),
                {QStringLiteral("%1 characters").arg(line.size()),
                 QStringLiteral("scan half %1, full %2").arg(ms(scanHalf), ms(scanFull)),
                 QStringLiteral("coloured %1 in %2 slices").arg(ms(all)).arg(slices),
                 QStringLiteral("longest slice %1").arg(ms(longest)), peak()});
    return highlighter.isColouringDone() ? 0 : 1;
}

// vorel-bench heif-grid [WIDTH HEIGHT [GRID-WIDTH GRID-HEIGHT]]: a 64 × 48 HEIC rewrapped
// as a one-tile grid that describes 16384 × 12288 while stating 64 × 48, or, given a
// size, that states and describes it (10000 10000: 482 bytes stating 100 megapixels),
// or states the first size and describes the second (16384 4096 16383 16383), decoded
// on a worker as the viewer and the thumbnails do: the time until refused or decoded,
// the longest main-thread block, peak memory.
int heifGrid(const QStringList &args)
{
    const QSize given =
        args.size() >= 2 ? QSize(args[0].toInt(), args[1].toInt()) : QSize(16384, 12288);
    const QSize described = args.size() == 4 ? QSize(args[2].toInt(), args[3].toInt()) : given;
    if (!args.isEmpty() && ((args.size() != 2 && args.size() != 4) || described.isEmpty())) {
        std::fprintf(stderr,
                     "usage: vorel-bench heif-grid [WIDTH HEIGHT [GRID-WIDTH GRID-HEIGHT]]\n");
        return 2;
    }
    const QSize stated = args.isEmpty() ? QSize(64, 48) : given;
    QImage grey(64, 48, QImage::Format_RGB32);
    grey.fill(QColor(0x80, 0x80, 0x80));
    const QByteArray grid = Test::heicGridBytes(Test::heicBytes({grey}), stated, described);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grid.heic"));
    QFile out(path);
    if (grid.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(grid) != grid.size()) {
        std::fprintf(stderr, "could not make the grid image (no HEVC encoder?)\n");
        return 1;
    }
    out.close();
    MainThreadMeter meter;
    QObject context;
    std::optional<QString> outcome;
    QElapsedTimer timer;
    timer.start();
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, &context,
        [path = QFile::encodeName(path)](const IoExecutor::Token &) {
            const UniqueFd fd = openForReading(path);
            QString why;
            const std::optional<QImage> image =
                fd ? decodeHeifImage(fd.get(), std::nullopt, &why) : std::nullopt;
            return image ? QStringLiteral("decoded %1 × %2").arg(image->width()).arg(image->height())
                         : QStringLiteral("refused: %1").arg(why);
        },
        [&outcome](QString said) { outcome = said; });
    runUntil([&] { return outcome.has_value(); }, 600'000);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    spinFor(100);
    printResult(QStringLiteral("heif-grid"),
                {QStringLiteral("%1 × %2 stated, %3 × %4 described, %5 bytes")
                     .arg(stated.width())
                     .arg(stated.height())
                     .arg(described.width())
                     .arg(described.height())
                     .arg(grid.size()),
                 outcome.value_or(QStringLiteral("no answer")), ms(elapsed),
                 QStringLiteral("longest main-thread block %1 ms").arg(meter.longestGap()),
                 peak()});
    return outcome ? 0 : 1;
}

// A ustar header block for `name` (at most 99 bytes) of type `type` and `size` bytes.
QByteArray tarHeader(const QByteArray &name, char type, qint64 size)
{
    QByteArray header(512, '\0');
    header.replace(0, name.size(), name);
    const auto octal = [&header](int at, int width, qint64 value) {
        const QByteArray digits =
            QByteArray::number(value, 8).rightJustified(width - 1, '0');
        header.replace(at, digits.size(), digits);
    };
    octal(100, 8, 0644);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, 1577836800);
    header[156] = type;
    header.replace(257, 6, QByteArray("ustar\0", 6));
    header.replace(263, 2, "00");
    header.replace(148, 8, QByteArray(8, ' '));
    int sum = 0;
    for (const char c : std::as_const(header))
        sum += uchar(c);
    const QByteArray check = QByteArray::number(sum, 8).rightJustified(6, '0') + '\0' + ' ';
    header.replace(148, 8, check);
    return header;
}

// vorel-bench deep-archive [LEVELS [MEMBERS]]: a tar of MEMBERS members (1 unless
// given), each under a folder of its own and LEVELS folders deep (200,000 unless given;
// pax headers: 3.8 KB gzipped for one such member, 49 KB for 2,000 of 2,040 levels),
// opened in the archive view as the preview does.
int deepArchive(const QStringList &args)
{
    const int levels = args.isEmpty() ? 200'000 : args[0].toInt();
    const int members = args.size() < 2 ? 1 : args[1].toInt();
    QByteArray tar;
    for (int member = 0; member < members; ++member) {
        const QByteArray name = members == 1 ? QByteArray("x") : "m" + QByteArray::number(member);
        const QByteArray path =
            (members == 1 ? QByteArray() : name + '/') + QByteArray("a/").repeated(levels) + "x";
        QByteArray record = " path=" + path + "\n";
        // A pax record starts with its own length, digits included.
        qint64 length = record.size();
        while (QByteArray::number(length + QByteArray::number(length).size()).size()
               != QByteArray::number(length).size())
            ++length;
        record.prepend(QByteArray::number(length + QByteArray::number(length).size()));
        tar += tarHeader("PaxHeaders/" + name, 'x', record.size());
        tar += record + QByteArray((512 - record.size() % 512) % 512, '\0');
        tar += tarHeader(name, '0', 1) + QByteArray("x") + QByteArray(511, '\0');
    }
    tar += QByteArray(1024, '\0');
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("deep.tar"));
    QFile out(archive);
    if (!out.open(QIODevice::WriteOnly) || out.write(tar) != tar.size())
        return 1;
    out.close();

    MainThreadMeter meter;
    QElapsedTimer timer;
    timer.start();
    ArchiveViewerView view(QUrl::fromLocalFile(archive), [](const QUrl &) {});
    view.resize(800, 600);
    view.show();
    const bool done = runUntil(
        [&] {
            return !view.model().isWorking()
                   && (view.model().listingCount() > 0 || view.model().problem());
        },
        600'000);
    const double elapsed = double(timer.nsecsElapsed()) / 1e6;
    spinFor(200);
    const auto &problem = view.model().problem();
    printResult(QStringLiteral("deep-archive"),
                {QStringLiteral("%1 × %2 levels, %3 bytes").arg(members).arg(levels).arg(tar.size()),
                 problem ? QStringLiteral("refused: %1").arg(problem->description().left(80))
                         : QStringLiteral("%1 members listed, %2 not listed")
                               .arg(view.model().entries().size() - view.model().notListedCount())
                               .arg(view.model().notListedCount()),
                 ms(elapsed),
                 QStringLiteral("longest main-thread block %1 ms").arg(meter.longestGap()),
                 peak()});
    return done ? 0 : 1;
}

// vorel-bench wide-rtf [CELLS [ROWS]]: a table of ROWS rows (1 unless given) of CELLS
// cells (50,000 unless given), opened in the rich-text view as the viewer does: the time
// until shown and the longest main-thread block.
int wideRtf(const QStringList &args)
{
    const int cells = args.isEmpty() ? 50'000 : args[0].toInt();
    const int rows = args.size() < 2 ? 1 : args[1].toInt();
    QByteArray rtf = "{\\rtf1\\ansi";
    for (int row = 0; row < rows; ++row) {
        rtf += "\\trowd";
        for (int i = 1; i <= cells; ++i)
            rtf += "\\cellx" + QByteArray::number(i * 20);
        for (int i = 0; i < cells; ++i)
            rtf += "\\intbl c" + QByteArray::number(i) + "\\cell";
        rtf += "\\row";
    }
    rtf += "}";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.rtf"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(rtf) != rtf.size())
        return 1;
    out.close();

    // The first view in a process loads the font database and the style's resources
    // whatever it shows (about 100 ms here for a ten-cell table); a small document
    // opened first keeps that out of the wide table's figure.
    const QString small = dir.filePath(QStringLiteral("small.rtf"));
    QFile smallOut(small);
    if (!smallOut.open(QIODevice::WriteOnly) || smallOut.write("{\\rtf1\\ansi small\\par}") < 0)
        return 1;
    smallOut.close();
    {
        RichTextEditorView first(QUrl::fromLocalFile(small));
        first.resize(900, 700);
        first.show();
        bool firstLoaded = false;
        QObject::connect(&first, &RichTextEditorView::loaded, [&firstLoaded] { firstLoaded = true; });
        runUntil([&] { return firstLoaded; }, 60'000);
        spinFor(200);
    }

    MainThreadMeter meter;
    QElapsedTimer timer;
    timer.start();
    RichTextEditorView view(QUrl::fromLocalFile(path));
    view.resize(900, 700);
    view.show();
    bool loaded = false;
    QObject::connect(&view, &RichTextEditorView::loaded, [&loaded] { loaded = true; });
    runUntil([&] { return loaded; }, 600'000);
    const double shown = double(timer.nsecsElapsed()) / 1e6;
    // The layout that follows goes on in steps of the event loop.
    spinFor(500);
    printResult(QStringLiteral("wide-rtf"),
                {QStringLiteral("%1 rows × %2 cells, %3 bytes").arg(rows).arg(cells).arg(rtf.size()),
                 loaded ? QStringLiteral("shown %1").arg(ms(shown)) : QStringLiteral("not shown"),
                 QStringLiteral("longest main-thread block %1 ms").arg(meter.longestGap()),
                 peak()});
    return loaded ? 0 : 1;
}

const CommandRegistrar templateLineCommand("template-line",
                                           "template-line [MB]",
                                           templateLine,
                                           NeedsWidgets::Yes);
const CommandRegistrar
    heifGridCommand("heif-grid", "heif-grid [WIDTH HEIGHT [GRID-WIDTH GRID-HEIGHT]]", heifGrid);
const CommandRegistrar deepArchiveCommand("deep-archive",
                                          "deep-archive [LEVELS [MEMBERS]]",
                                          deepArchive,
                                          NeedsWidgets::Yes);
const CommandRegistrar wideRtfCommand("wide-rtf", "wide-rtf [CELLS [ROWS]]", wideRtf, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
