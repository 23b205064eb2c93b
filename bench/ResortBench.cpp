#include "bench/BenchPane.h"
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "browser/PaneViewController.h"
#include "model/FolderArrangement.h"
#include "model/FolderModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Vorel::Bench {

namespace {

QString appendedName(int index)
{
    return QStringLiteral("vorel-resort-bench-%1").arg(index, 6, 10, QLatin1Char('0'));
}

// Makes a file in DIR every `period` from its own thread, as a program writing a log
// folder would, until stopped; then removes what it made.
class Appender
{
public:
    Appender(const QDir &dir, std::chrono::milliseconds period)
        : m_dir(dir)
        , m_thread([this, period] { run(period); })
    {
    }
    ~Appender()
    {
        stop();
        for (int i = 0; i < m_made; ++i)
            QFile::remove(m_dir.filePath(appendedName(i)));
    }
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stop.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    int made() const { return m_made; }

private:
    void run(std::chrono::milliseconds period)
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop.wait_for(lock, period, [this] { return m_stopping; })) {
            const QByteArray path = QFile::encodeName(m_dir.filePath(appendedName(m_made)));
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                [[maybe_unused]] const auto written = ::write(fd, "x", 1);
                ::close(fd);
                ++m_made;
            }
        }
    }

    QDir m_dir;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::atomic<int> m_made{0};
    std::thread m_thread;
};

struct Panes
{
    BenchPaneServices bench;
    std::vector<std::unique_ptr<PaneViewController>> panes;
};

bool openPanes(Panes &panes, const QUrl &folder, int count)
{
    QElapsedTimer clock;
    clock.start();
    for (int n = 0; n < count; ++n) {
        auto pane =
            std::make_unique<PaneViewController>(folder, ViewMode::List, panes.bench.services());
        pane->resize(1000, 700);
        pane->show();
        panes.panes.push_back(std::move(pane));
    }
    const auto loaded = [&panes] {
        for (const auto &pane : panes.panes) {
            if (pane->isLoading() || !pane->isWatchingFolder() || !pane->isSorted())
                return false;
        }
        return true;
    };
    while (!loaded() && clock.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    spinFor(500);
    return loaded();
}

struct Sorted
{
    qint64 ms = -1; // none: not shown within the limit
    int sorts = 0;
    qint64 longestBlock = 0;
};

// Asks every pane for `key` (the first, then the others joining it) and times until each
// shows its rows in that order, at most `limitMs`.
Sorted sortPanes(Panes &panes, SortKey key, bool ascending, qint64 limitMs)
{
    // The sorts this asks for, also when the first pane keeps its arrangement.
    const QPointer<FolderArrangement> before = panes.panes.front()->folderArrangement();
    const int startedBefore = before ? before->sortsStarted() : 0;
    MainThreadMeter meter;
    QElapsedTimer clock;
    clock.start();
    for (const auto &pane : panes.panes)
        pane->setSort(key, ascending);
    const auto sorted = [&panes] {
        for (const auto &pane : panes.panes) {
            if (!pane->isSorted())
                return false;
        }
        return true;
    };
    while (!sorted() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    Sorted result;
    if (sorted()) {
        panes.panes.front()->repaint();
        result.ms = clock.elapsed();
    }
    result.longestBlock = meter.longestGap();
    if (FolderArrangement *arrangement = panes.panes.front()->folderArrangement())
        result.sorts = arrangement->sortsStarted() - (arrangement == before ? startedBefore : 0);
    return result;
}

QString shownText(const Sorted &sorted, qint64 limitMs)
{
    return sorted.ms >= 0 ? QStringLiteral("%1 ms").arg(sorted.ms)
                          : QStringLiteral("NOT shown in %1 s").arg(limitMs / 1000);
}

// A pane (then three) on DIR in name order is put in date order, first with the folder
// at rest (the faster of two), then while another thread makes a file in it every 200 ms:
// the time until the new order shows under the changes against the time at rest.
int resortBench(const QStringList &args)
{
    if (args.size() != 1 || !QDir(args[0]).exists()) {
        std::fprintf(stderr, "usage: vorel-bench resort DIR\n");
        return 2;
    }
    const QDir dir{QDir(args[0]).absolutePath()};
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    constexpr qint64 limitMs = 30000;
    QStringList fields;
    bool shown = true;
    for (const int paneCount : {1, 3}) {
        const QString label = paneCount == 1 ? QStringLiteral("1 pane")
                                             : QStringLiteral("%1 panes joining").arg(paneCount);
        // Each round opens its panes afresh, on a listing in name order: a listing a round
        // before left in date order would need no sort.
        const auto round = [&](bool busy, int &made) {
            Panes panes;
            if (!openPanes(panes, folder, paneCount))
                return std::optional<Sorted>();
            if (fields.isEmpty())
                fields.append(
                    QStringLiteral("%1 items").arg(panes.panes.front()->visibleItems().size()));
            std::optional<Appender> appender;
            if (busy) {
                appender.emplace(dir, std::chrono::milliseconds(200));
                // The changes are flowing before the sort is asked for.
                spinFor(700);
            }
            const Sorted sorted = sortPanes(panes, SortKey::Modified, false, limitMs);
            if (appender) {
                made = appender->made();
                appender->stop();
                // The panes let go of the files before they are removed.
                spinFor(300);
            }
            panes.panes.clear();
            appender.reset();
            spinFor(300);
            return std::optional(sorted);
        };
        int made = 0;
        // At rest, twice: the first sort of a folder also pays for what is read once.
        std::optional<Sorted> quiet;
        for (int n = 0; n < 2; ++n) {
            const std::optional<Sorted> sorted = round(false, made);
            if (!sorted) {
                std::fprintf(stderr, "vorel-bench: %s did not load or cannot be watched\n",
                             qPrintable(args[0]));
                return 1;
            }
            if (!quiet || (sorted->ms >= 0 && (quiet->ms < 0 || sorted->ms < quiet->ms)))
                quiet = sorted;
        }
        const std::optional<Sorted> busy = round(true, made);
        if (!busy)
            return 1;
        fields.append(QStringLiteral("%1: at rest %2, under a file every 200 ms %3 (%4 sorts "
                                     "started, %5 files made; longest block %6 ms)")
                          .arg(label, shownText(*quiet, limitMs), shownText(*busy, limitMs))
                          .arg(busy->sorts)
                          .arg(made)
                          .arg(busy->longestBlock));
        if (quiet->ms > 0 && busy->ms >= 0)
            fields.append(QStringLiteral("%1: %2x the time at rest")
                              .arg(label)
                              .arg(double(busy->ms) / double(quiet->ms), 0, 'f', 2));
        shown = shown && busy->ms >= 0 && quiet->ms >= 0;
    }
    printResult(QStringLiteral("resort"), fields);
    return shown ? 0 : 1;
}

const CommandRegistrar resortCommand("resort", "resort DIR", resortBench, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
