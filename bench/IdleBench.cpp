#include "app/AppDelegate.h"
#include "bench/Commands.h"
#include "bench/FirstWindow.h"
#include "bench/MainThreadMeter.h"
#include "browser/BrowserFrame.h"
#include "browser/BrowserWindowController.h"
#include "browser/PaneViewController.h"
#include "browser/QuickLookPanel.h"
#include "media/VlcPlayer.h"
#include "model/FileItem.h"
#include "model/Settings.h"
#include "support/IsolatedHome.h"
#include "support/LottieFixtures.h"
#include "support/MediaFixtures.h"
#include "viewer/ViewerKind.h"
#include "viewerui/AnimationPlayerView.h"
#include "viewerui/AudioPlayerView.h"
#include "viewerui/LottieViewerView.h"
#include "viewerui/VLCPlayerView.h"
#include "viewerui/ViewerWindowController.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace Vorel::Bench {

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writePdf(const QString &path)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    painter.drawText(QPointF(200, 400), QStringLiteral("A page at rest"));
    return painter.end();
}

// The smallest Word document the office suite opens: one paragraph.
QByteArray wordDocument()
{
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const QByteArray relations =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:body><w:p><w:r><w:t>A letter at rest</w:t></w:r></w:p></w:body></w:document>";
    return Test::zipArchive({{"[Content_Types].xml", types},
                             {"_rels/.rels", relations},
                             {"word/document.xml", document}});
}

// The smallest OpenDocument text: its type first, as the format asks, then one paragraph.
QByteArray openDocumentText()
{
    const QByteArray manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.2\">"
        "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" "
        "manifest:media-type=\"text/xml\"/></manifest:manifest>";
    const QByteArray content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
        "<office:body><office:text><text:p>A report at rest</text:p></office:text></office:body>"
        "</office:document-content>";
    return Test::zipArchive({{"mimetype", "application/vnd.oasis.opendocument.text"},
                             {"META-INF/manifest.xml", manifest},
                             {"content.xml", content}});
}

// One file of each kind a viewer, the preview column or Quick Look shows, as a user
// meets them in a Downloads folder.
bool makeFixtures(const QString &folder)
{
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("Folder")))
        return false;
    const auto at = [&dir](const char *name) { return dir.filePath(QString::fromUtf8(name)); };
    QImage still(640, 480, QImage::Format_RGB32);
    still.fill(Qt::darkCyan);
    const QByteArray lottie = Test::lottieJson();
    bool made =
        Test::makeWithFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc2=size=1600x1200"),
                              QStringLiteral("-frames:v"), QStringLiteral("1")},
                             at("photo.jpg"))
        && still.save(at("still.png"))
        && Test::makeAnimation(at("moving.gif"), 10, QStringLiteral("160x120"))
        && Test::makeAnimation(at("moving.webp"), 10, QStringLiteral("160x120"))
        && Test::makeAnimation(at("moving.png"), 10, QStringLiteral("160x120"))
        && Test::makeWithFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"),
                                 QStringLiteral("-i"), QStringLiteral("sine=frequency=440"),
                                 QStringLiteral("-t"), QStringLiteral("5")},
                                at("song.mp3"))
        && Test::makeWithFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"),
                                 QStringLiteral("-i"), QStringLiteral("sine=frequency=330"),
                                 QStringLiteral("-t"), QStringLiteral("5")},
                                at("song.ogg"))
        && Test::makeWithFfmpeg(
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc=size=640x360:rate=25"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440"),
             QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-pix_fmt"),
             QStringLiteral("yuv420p"), QStringLiteral("-shortest")},
            at("clip.mp4"))
        && Test::makeWithFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"),
                                 QStringLiteral("-i"),
                                 QStringLiteral("testsrc=size=640x360:rate=25"),
                                 QStringLiteral("-t"), QStringLiteral("4")},
                                at("clip.mkv"))
        && Test::makeWithFfmpeg(
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc=size=640x360:rate=25"), QStringLiteral("-t"),
             QStringLiteral("4"), QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9"),
             QStringLiteral("-deadline"), QStringLiteral("realtime"), QStringLiteral("-cpu-used"),
             QStringLiteral("8")},
            at("clip.webm"))
        && writePdf(at("doc.pdf"))
        && writeBytes(at("drawing.svg"),
                      "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='200'>"
                      "<circle cx='100' cy='100' r='80' fill='teal'/></svg>")
        && writeBytes(at("notes.txt"), "Some notes\nat rest\n")
        && writeBytes(at("code.cpp"), "int main()\n{\n    return 0;\n}\n")
        && writeBytes(at("page.html"), "<!DOCTYPE html><title>Page</title><p>At rest</p>")
        && writeBytes(at("readme.md"), "# Title\n\nSome *text*.\n")
        && writeBytes(at("table.csv"), "name,size\na,1\nb,2\n")
        && writeBytes(at("data.json"), "{\"a\": [1, 2, 3]}\n")
        && writeBytes(at("letter.rtf"), "{\\rtf1\\ansi Dear reader,\\par at rest.}")
        && writeBytes(at("letter.docx"), wordDocument())
        && writeBytes(at("report.odt"), openDocumentText())
        && writeBytes(at("model.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
        && writeBytes(at("anim.json"), lottie)
        && writeBytes(at("archive.zip"),
                      Test::zipArchive({{"a.txt", "first"}, {"folder/b.txt", "second"}}))
        && writeBytes(at("data.bin"), QByteArray(4096, '\x01'))
        && QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"),
                       at("font.ttf"));
    return made;
}

// Pauses every player in `root` that plays, as a user does before leaving the window:
// the players start by themselves. The platform's player lives in a plugin this module
// does not link, so it is reached through its slots by name.
void pausePlayers(QObject *root)
{
    for (QObject *object : root->findChildren<QObject *>()) {
        if (auto *audio = qobject_cast<AudioPlayerView *>(object)) {
            if (audio->playback() && audio->playback()->isPlaying())
                audio->togglePlayPause();
        } else if (auto *vlc = qobject_cast<VLCPlayerView *>(object)) {
            if (vlc->player() && vlc->player()->isPlaying())
                vlc->togglePlayPause();
        } else if (auto *animation = qobject_cast<AnimationPlayerView *>(object)) {
            if (animation->isPlaying())
                animation->togglePlay();
        } else if (auto *lottie = qobject_cast<LottieViewerView *>(object)) {
            if (lottie->isPlaying())
                lottie->togglePlay();
        } else if (object->inherits("QMediaPlayer")) {
            QMetaObject::invokeMethod(object, "pause");
        }
    }
}

struct Usage
{
    double cpuMs = 0;
    qint64 mainWakes = 0; // the main thread's context switches
    qint64 allWakes = 0;  // every thread's
};

qint64 switchesIn(const QString &statusPath)
{
    QFile status(statusPath);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    qint64 total = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:")
            || line.startsWith("nonvoluntary_ctxt_switches:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
}

Usage usageNow()
{
    Usage usage;
    struct rusage self;
    if (::getrusage(RUSAGE_SELF, &self) == 0)
        usage.cpuMs = double(self.ru_utime.tv_sec + self.ru_stime.tv_sec) * 1000.0
                      + double(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1000.0;
    // /proc/self/status counts the main thread alone; each task's file its own thread.
    usage.mainWakes = switchesIn(QStringLiteral("/proc/self/status"));
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext())
        usage.allWakes += switchesIn(tasks.next() + QStringLiteral("/status"));
    return usage;
}

// The events the main thread handled, by receiver class and event type: who woke it.
class WakerCount final : public QObject
{
public:
    QMap<QString, int> counts;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Timer:
        case QEvent::MetaCall:
        case QEvent::UpdateRequest:
        case QEvent::SockAct:
        case QEvent::DeferredDelete:
        case QEvent::User:
            ++counts[QStringLiteral("%1 %2")
                         .arg(QString::fromLatin1(watched->metaObject()->className()))
                         .arg(int(event->type()))];
            break;
        default:
            break;
        }
        return false;
    }
};

// Runs the event loop for `ms` with one timer, so that the loop itself adds a single
// wake-up to what is measured; the events handled meanwhile go to `wakers`.
void restFor(int ms, WakerCount &wakers)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    qApp->installEventFilter(&wakers);
    loop.exec();
    qApp->removeEventFilter(&wakers);
}

// Runs the event loop proper for `ms`, as the application does between a user's actions.
void settleFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits, up to `limitMs`, for a second in which the process is at rest: work a case started
// once (a page's load, a paused frame's text recognition) takes longer on a loaded machine
// and is no rest. What keeps waking never has such a second and is measured busy after all.
void settleUntilQuiet(int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        const Usage before = usageNow();
        settleFor(1000);
        const Usage after = usageNow();
        if (after.cpuMs - before.cpuMs < 10.0 && after.mainWakes - before.mainWakes <= 2)
            return;
    }
}

struct Outcome
{
    int busy = 0;
    int cases = 0;
};

// Lets the case settle (decoding, thumbnails, first frames, page loads, the work a pause
// starts), then measures `seconds` of rest and prints one line.
void measure(const QString &label, int settleMs, int seconds, Outcome &outcome)
{
    settleFor(settleMs);
    // A preview plays an animation through a few times by itself and then rests: the
    // rest is what is measured.
    const auto animating = [] {
        for (QWidget *widget : QApplication::allWidgets()) {
            if (auto *player = qobject_cast<AnimationPlayerView *>(widget);
                player && player->isVisible() && player->isPlaying())
                return true;
        }
        return false;
    };
    runUntil([&] { return !animating(); }, 60000);
    settleUntilQuiet(20000);
    WakerCount wakers;
    const Usage before = usageNow();
    restFor(seconds * 1000, wakers);
    const Usage after = usageNow();
    const double cpu = after.cpuMs - before.cpuMs;
    const qint64 mainWakes = after.mainWakes - before.mainWakes;
    const qint64 allWakes = after.allWakes - before.allWakes;
    // At rest: no processor to speak of (a tick of the clock is 4 ms) and the main thread
    // awake at most once a second, the measuring timer's own wake-up aside.
    const bool isBusy = cpu > 10.0 * seconds || mainWakes > seconds + 2;
    ++outcome.cases;
    if (isBusy)
        ++outcome.busy;
    printResult(label, {QStringLiteral("cpu %1 ms").arg(cpu, 0, 'f', 0),
                        QStringLiteral("%1 %").arg(cpu / (10.0 * seconds), 0, 'f', 1),
                        QStringLiteral("main-thread wakes %1").arg(mainWakes),
                        QStringLiteral("all threads %1").arg(allWakes),
                        isBusy ? QStringLiteral("BUSY") : QStringLiteral("at rest")});
    if (!isBusy)
        return;
    // The busiest receivers, as "class event-type: count", to start the search from.
    QList<std::pair<int, QString>> busiest;
    for (auto it = wakers.counts.cbegin(); it != wakers.counts.cend(); ++it)
        busiest.append({it.value(), it.key()});
    std::sort(busiest.begin(), busiest.end(), std::greater<>());
    for (qsizetype i = 0; i < std::min<qsizetype>(busiest.size(), 4); ++i)
        std::printf("    woken by %s: %d\n", qPrintable(busiest[i].second), busiest[i].first);
    std::fflush(stdout);
}

// vorel-bench idle [SECONDS] [FILTER]: the real application on a folder of every kind;
// each view, each kind in the preview column, in Quick Look and in a viewer window (players
// paused), left alone, with the processor time and context switches of SECONDS at rest.
// FILTER keeps the cases whose label contains it.
int idleBench(const QStringList &args)
{
    const int seconds = args.isEmpty() ? 3 : std::max(1, args.first().toInt());
    const QString filter = args.size() > 1 ? args.at(1) : QString();
    const auto wanted = [&filter](const QString &label) {
        return filter.isEmpty() || label.contains(filter);
    };
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        std::fprintf(stderr, "note: PULSE_SERVER is not set: the players run without a sound "
                             "server (tests/support/sound-server.sh starts one)\n");
    Test::IsolatedHome home;
    const QString folder = QDir(home.home()).filePath(QStringLiteral("Kinds"));
    std::fprintf(stderr, "making the fixtures in %s\n", qPrintable(folder));
    if (!makeFixtures(folder)) {
        std::fprintf(stderr, "vorel-bench: cannot make the fixtures\n");
        return 1;
    }
    Settings settings;
    AppDelegate delegate(settings);
    QPointer<BrowserWindowController> window = openFirstWindow(delegate);
    if (!window)
        return 1;
    PaneViewController *pane = window->activePane();
    pane->navigateTo(QUrl::fromLocalFile(folder));
    const auto loaded = [&] {
        return !pane->isLoading() && pane->visibleItems().size() > 20
               && pane->currentFolder() == QUrl::fromLocalFile(folder);
    };
    if (!runUntil(loaded, 30000)) {
        std::fprintf(stderr, "vorel-bench: the folder did not load\n");
        return 1;
    }
    QList<FileItem> files;
    for (const FileItem &item : pane->visibleItems())
        files.append(item);
    std::sort(files.begin(), files.end(),
              [](const FileItem &a, const FileItem &b) { return a.name < b.name; });

    Outcome outcome;
    const int settleMs = 2500;
    measure(QStringLiteral("window, nothing selected"), settleMs, seconds, outcome);

    window->setShowsPreview(false);
    const QList<std::pair<ViewMode, QString>> modes{{ViewMode::Icons, QStringLiteral("icons")},
                                                    {ViewMode::List, QStringLiteral("list")},
                                                    {ViewMode::Columns, QStringLiteral("columns")},
                                                    {ViewMode::Gallery, QStringLiteral("gallery")}};
    for (const auto &[mode, name] : modes) {
        const QString label = QStringLiteral("view %1").arg(name);
        if (!wanted(label))
            continue;
        pane->setViewMode(mode);
        runUntil([&] { return !pane->isLoading(); }, 30000);
        // A movie selected: the gallery and the columns show it large.
        pane->selectURLs({QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("clip.mp4")))});
        measure(label, settleMs, seconds, outcome);
    }
    pane->setViewMode(ViewMode::List);
    runUntil([&] { return !pane->isLoading(); }, 30000);

    window->setShowsPreview(true);
    for (const FileItem &item : std::as_const(files)) {
        const QString label = QStringLiteral("preview column %1").arg(item.name);
        if (!wanted(label))
            continue;
        pane->selectURLs({item.url()});
        measure(label, settleMs, seconds, outcome);
    }
    pane->selectURLs({});
    window->setShowsPreview(false);

    for (const FileItem &item : std::as_const(files)) {
        const QString label = QStringLiteral("quick look %1").arg(item.name);
        if (!wanted(label))
            continue;
        pane->selectURLs({item.url()});
        window->toggleQuickLook();
        measure(label, settleMs, seconds, outcome);
        window->hideQuickLook();
    }

    for (const FileItem &item : std::as_const(files)) {
        const QString label = QStringLiteral("viewer %1").arg(item.name);
        if (!wanted(label) || item.isFolder)
            continue;
        const std::optional<ViewerKind> kind = viewerKind(item);
        if (!kind)
            continue;
        QPointer<ViewerWindowController> viewer = new ViewerWindowController({item}, {*kind}, 0);
        viewer->setAttribute(Qt::WA_DeleteOnClose);
        viewer->resize(1000, 700);
        viewer->show();
        spinFor(settleMs);
        pausePlayers(viewer);
        measure(label, settleMs, seconds, outcome);
        if (viewer)
            viewer->close();
        spinFor(200);
    }

    std::printf("idle: %d cases, %d busy\n", outcome.cases, outcome.busy);
    std::fflush(stdout);
    for (BrowserFrame *frame : BrowserFrame::openFrames())
        delete frame;
    return outcome.busy == 0 ? 0 : 1;
}

const CommandRegistrar registrar("idle", "[SECONDS] [FILTER]", idleBench, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
