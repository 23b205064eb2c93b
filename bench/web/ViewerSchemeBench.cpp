/*
 * Compares two ways for a web page to fetch the same large file: the viewer's URL scheme and a
 * loopback HTTP server run as a child process. Each way gets its own temporary folder, profile and
 * small page, and the page script times its own fetch and reports through the page title. The
 * title is polled while the event loop runs, because scheme handling, page loads and signals all
 * need that loop. Both pages must have loaded before the alternating rounds begin, and the medians
 * of those rounds are printed.
 */
#include "bench/Commands.h"
#include "platform/LocalPath.h"
#include "web/ModelSchemeHandler.h"
#include "web/SchemeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <algorithm>
#include <cstdio>

namespace Vorel::Bench {

namespace {

// The title is all the page needs: the fetch script runs in it and answers by changing that title.
const char pageHtml[] = "<!DOCTYPE html><title>bench</title>";

// Runs the event loop until `done` holds or `ms` have passed.
template <typename Predicate> bool waitFor(Predicate done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the time, so a condition that already holds returns true
    // without running any events, whatever the limit.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        // Events run for up to 5 ms, then the thread sleeps for 1 ms, so waiting does not keep a
        // core busy while the engine's processes work.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// The whole file fetched by the page as an array buffer; the page's own milliseconds from
// the request to the last byte, or -1.
double timeFetch(QWebEnginePage &page, const QString &url, qint64 expectedSize)
{
    // A fresh token for each fetch tells its answer from the title the last one left behind. The
    // colon ends the number, so "run1:" does not match a title that starts with "run10:".
    static int count = 0;
    const QString token = QStringLiteral("run%1:").arg(++count);
    // A body of the wrong length reports -1 in place of a time, so a short or empty answer cannot
    // pass for a fast one.
    page.runJavaScript(
        QStringLiteral("(() => { const t0 = performance.now(); const x = new XMLHttpRequest();"
                       " x.open('GET', '%1'); x.responseType = 'arraybuffer';"
                       " x.onload = () => document.title = '%2' + (x.response.byteLength === %3"
                       "   ? (performance.now() - t0) : -1);"
                       " x.onerror = () => document.title = '%2-1'; x.send(); })()")
            .arg(url, token)
            .arg(expectedSize));
    if (!waitFor([&] { return page.title().startsWith(token); }, 600000))
        return -1;
    // What follows the token is the number: "run3:412.5" gives 412.5, and "run3:-1" gives the
    // failure value.
    return page.title().mid(token.size()).toDouble();
}

bool loadPage(QWebEnginePage &page, const QUrl &url)
{
    bool done = false;
    bool ok = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&](bool success) {
        done = true;
        ok = success;
    });
    page.load(url);
    // The wait comes first in the expression, so ok is read after the signal has set it; a timeout
    // gives false without reading it.
    return waitFor([&] { return done; }, 60000) && ok;
}

// Port 0 lets the system pick an unused port. The listening socket closes on return, which leaves
// the number for the child server to bind.
quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Takes its own copy to sort. Three values give the one at index 1; an even count gives the upper
// of the middle two, and an empty list gives -1.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

// A page fetches a model file through the viewer scheme and, in the same run, the same file
// from Python's HTTP server on loopback.
int viewerScheme(const QStringList &args)
{
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vorel-bench viewer-scheme FILE\n");
        return 2;
    }
    const QFileInfo file(args.first());
    if (!file.isFile()) {
        std::fprintf(stderr, "no such file: %s\n", qPrintable(args.first()));
        return 2;
    }
    const qint64 size = file.size();
    const double megabytes = double(size) / 1e6;
    QTemporaryDir pageDir;
    QTemporaryDir httpDir;
    QFile index(pageDir.filePath(QStringLiteral("index.html")));
    QFile httpIndex(httpDir.filePath(QStringLiteral("index.html")));
    // The conditions run in order, so nothing is opened or written unless both folders exist. The
    // model is linked, not copied, so both ways read the same bytes on disk. A model itself named
    // index.html finds that name taken in the HTTP folder and ends here.
    if (!pageDir.isValid() || !httpDir.isValid() || !index.open(QIODevice::WriteOnly)
        || !httpIndex.open(QIODevice::WriteOnly) || index.write(pageHtml) < 0
        || httpIndex.write(pageHtml) < 0
        || !QFile::link(file.absoluteFilePath(), httpDir.filePath(file.fileName()))) {
        std::fprintf(stderr, "cannot set up the pages\n");
        return 1;
    }
    // Closing writes out the buffered page text, which both servers read from disk.
    index.close();
    httpIndex.close();

    // The viewer's way: its own profile and handler, the model under "/model/".
    QWebEngineProfile schemeProfile;
    // The profile is the handler's parent and frees it; installing a handler does not pass
    // ownership. The page is declared after its profile so that it is destroyed first, as the
    // engine requires.
    auto *handler = new ModelSchemeHandler(QFile::encodeName(file.absolutePath()),
                                           QFile::encodeName(pageDir.path()), &schemeProfile);
    schemeProfile.installUrlSchemeHandler("viewer", handler);
    QWebEnginePage schemePage(&schemeProfile);
    QElapsedTimer clock;
    clock.start();
    if (!loadPage(schemePage, viewerIndexUrl())) {
        std::fprintf(stderr, "the scheme page did not load\n");
        return 1;
    }
    const qint64 pageLoaded = clock.elapsed();
    const QString schemeUrl =
        modelViewerUrl(urlFromLocalPath(QFile::encodeName(file.absoluteFilePath())))
            .toString(QUrl::FullyEncoded);

    // The same page and file from Python's server on loopback.
    const quint16 port = freePort();
    // The early returns below leave the process to this object's destructor, which kills it if it
    // still runs.
    QProcess server;
    server.setProgram(QStringLiteral("/usr/bin/python3"));
    server.setArguments({QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                         QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--directory"), httpDir.path()});
    server.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start();
    // Each try uses a new socket and waits up to 200 ms, repeated for about 20 seconds, since the
    // process may run for a while before it listens.
    const bool listening = waitFor(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(200);
        },
        20000);
    if (!server.waitForStarted() || !listening) {
        std::fprintf(stderr, "python3 -m http.server did not start\n");
        return 1;
    }
    // A second profile keeps the two ways apart: nothing one page has cached can serve the other.
    QWebEngineProfile httpProfile;
    QWebEnginePage httpPage(&httpProfile);
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(port);
    if (!loadPage(httpPage, QUrl(origin + QStringLiteral("/index.html")))) {
        std::fprintf(stderr, "the HTTP page did not load\n");
        return 1;
    }
    // The name is encoded as a single path segment: "my model.stl" becomes "my%20model.stl".
    const QString httpUrl =
        origin + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(file.fileName()));

    // Alternating, so that the page cache and the disk cache favour neither.
    QList<double> schemeTimes;
    QList<double> httpTimes;
    // Four rounds leave three times for each way, so the median is the middle one and a single
    // slow round does not decide the result.
    for (int round = 0; round < 4; ++round) {
        const double viaScheme = timeFetch(schemePage, schemeUrl, size);
        const double viaHttp = timeFetch(httpPage, httpUrl, size);
        // One failed fetch ends the whole run, since the two lists are compared as equals and need
        // the same rounds.
        if (viaScheme < 0 || viaHttp < 0) {
            std::fprintf(stderr, "a fetch failed (scheme %.0f ms, HTTP %.0f ms)\n", viaScheme,
                         viaHttp);
            server.kill();
            server.waitForFinished();
            return 1;
        }
        if (round > 0) { // the first round warms the disk cache
            schemeTimes.append(viaScheme);
            httpTimes.append(viaHttp);
        }
    }
    server.kill();
    server.waitForFinished();

    const double schemeMs = median(schemeTimes);
    const double httpMs = median(httpTimes);
    // Megabytes here are millions of bytes, and times are divided by 1000 to get seconds: 300 MB
    // in 1500 ms prints 200 MB/s. A last figure below 1 means the scheme was faster.
    printResult(QStringLiteral("viewer-scheme"),
                {QStringLiteral("%1 MB").arg(megabytes, 0, 'f', 1),
                 QStringLiteral("page loaded in %1 ms").arg(pageLoaded),
                 QStringLiteral("scheme %1 ms (%2 MB/s) to loaded")
                     .arg(schemeMs, 0, 'f', 0)
                     .arg(megabytes / (schemeMs / 1000), 0, 'f', 0),
                 QStringLiteral("python http.server %1 ms (%2 MB/s)")
                     .arg(httpMs, 0, 'f', 0)
                     .arg(megabytes / (httpMs / 1000), 0, 'f', 0),
                 QStringLiteral("scheme/http %1").arg(schemeMs / httpMs, 0, 'f', 2)});
    return 0;
}

const CommandRegistrar
    viewerSchemeCommand("viewer-scheme", "viewer-scheme FILE", viewerScheme, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
