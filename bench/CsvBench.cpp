/*
 * Measures the CSV table viewer on one file and prints the figures beside those of Miller. Reading
 * and parsing are first timed on their own, then a real view is built from the URL, waited for in
 * a local event loop, painted and given a new row. The view receives nothing from the separate
 * parts. Miller runs last, as an outside process, after the peak memory has been read.
 */
#include "bench/Commands.h"
#include "viewer/CsvFormat.h"
#include "viewer/TextFile.h"
#include "viewerui/CsvTableModel.h"
#include "viewerui/TableViewerView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace Vorel::Bench {

namespace {

QString ms(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" ms"); }

// 100,001 lines of 20 fields, about 9.9 MB, with some quoted fields among them.
bool writeSample(const QString &path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray line;
    for (int c = 0; c < 20; ++c)
        line += (c ? "," : "") + QByteArray("column") + QByteArray::number(c);
    out.write(line + "\n");
    for (int row = 0; row < 100'000; ++row) {
        line.clear();
        for (int c = 0; c < 20; ++c) {
            if (c)
                line += ',';
            // Column 7 holds a comma inside quotes, such as "q,5" in row 5, so splitting at every
            // comma would give 21 fields instead of 20. The other columns have a fixed width: 1000
            // to 9999 before column 15, 100 to 999 from there on.
            if (c == 7)
                line += "\"q," + QByteArray::number(row % 1000) + "\"";
            else
                line += QByteArray::number(c < 15 ? (row * 31 + c * 7) % 9000 + 1000
                                                  : (row * 13 + c) % 900 + 100);
        }
        out.write(line + "\n");
    }
    return true;
}

// vorel-bench csv FILE: the table viewer reading a large CSV file (read, parse, model,
// column widths, first paint), its peak memory and inserting a row at the top, beside
// miller reading the same file. FILE is written first when it does not exist.
int csv(const QStringList &args)
{
    const std::optional<QString> sample =
        sampleFileArgument(args, "vorel-bench csv FILE", writeSample);
    // The reason has already been printed by sampleFileArgument.
    if (!sample)
        return 2;
    const QString path = *sample;

    // The parts on their own: reading and decoding, then splitting.
    QElapsedTimer partTimer;
    partTimer.start();
    const Result<TextFile> file = loadTextFile(QUrl::fromLocalFile(path));
    const double readMs = double(partTimer.nsecsElapsed()) / 1e6;
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 1;
    }
    partTimer.restart();
    // Parsing stops at the model's own record limit, and only the number of records is kept.
    const qsizetype parsed =
        parseCSV(file->text, QLatin1Char(','), CsvTableModel::maximumRecords).size();
    const double parseMs = double(partTimer.nsecsElapsed()) / 1e6;

    QElapsedTimer timer;
    timer.start();
    TableViewerView view(QUrl::fromLocalFile(path));
    bool loaded = false;
    QEventLoop wait;
    // The flag tells a finished load from the timeout, since both end the same loop.
    QObject::connect(&view, &TableViewerView::loaded, &wait, [&] {
        loaded = true;
        wait.quit();
    });
    // Ends the wait after ten minutes; without it a load that never signals would hang the
    // command.
    QTimer::singleShot(600'000, &wait, &QEventLoop::quit);
    wait.exec();
    if (!loaded) {
        std::fprintf(stderr, "the table did not load\n");
        return 1;
    }
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;
    view.resize(1200, 800);
    view.show();
    (void)view.grab(); // the first screenful painted
    // The timer has run on since before the view was built, so this figure includes the load time.
    const double shownMs = double(timer.nsecsElapsed()) / 1e6;

    QElapsedTimer insertTimer;
    insertTimer.start();
    // The grab that follows renders the view at once, so the time covers the repaint as well as
    // the insertion.
    view.insertRowAbove(-1);
    (void)view.grab();
    const double insertMs = double(insertTimer.nsecsElapsed()) / 1e6;

    // The peak is that of the whole process so far, including the separate read and parse above.
    // RUSAGE_SELF leaves out child processes.
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);

    // The best of three runs; 1e300 comes back when none succeeds, which the 1e299 test below
    // turns into "failed".
    const double miller = bestToolRunMs(
        3, QStringLiteral("/usr/bin/mlr"),
        {QStringLiteral("--icsv"), QStringLiteral("--ojson"), QStringLiteral("cat"), path});

    printResult(
        QStringLiteral("csv"),
        {QStringLiteral("%1 bytes").arg(QFileInfo(path).size()),
         QStringLiteral("%1 rows x %2 columns")
             .arg(view.model()->records().size())
             .arg(view.model()->dataColumnCount()),
         QStringLiteral("read %1, parse %2 (%3 records)").arg(ms(readMs), ms(parseMs)).arg(parsed),
         QStringLiteral("view loaded %1").arg(ms(loadMs)),
         QStringLiteral("shown %1").arg(ms(shownMs)),
         QStringLiteral("insert at 0 %1").arg(ms(insertMs)),
         QStringLiteral("%1 MiB peak RSS").arg(usage.ru_maxrss / 1024),
         QStringLiteral("mlr %1").arg(miller > 1e299 ? QStringLiteral("failed") : ms(miller))});
    return 0;
}

// The view is a widget, so the command has to run under the widgets application and not a plain
// QCoreApplication.
const CommandRegistrar csvCommand("csv", "csv FILE", csv, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
