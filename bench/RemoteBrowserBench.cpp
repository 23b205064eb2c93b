/*
 * Times how a remote folder's listing gets into the browser model and its table, once for the
 * first listing and once for a refresh of the same folder. A session object hands out one prepared
 * list of entries in futures that are already finished, so no network is involved. The model is
 * given that session, and showing the view on the model starts the first listing. The event loop
 * is then run in short turns until the model no longer reports itself busy.
 */
#include "bench/Commands.h"
#include "bench/MainThreadMeter.h"
#include "remote/RemoteBrowserModel.h"
#include "remoteui/RemoteBrowserView.h"

#include <QDateTime>
#include <QTableView>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace Vorel::Bench {

namespace {

// A session that answers every listing at once with the same prepared entries, so the
// timing is the model's and the table's alone.
class PreparedSession final : public RemoteFileSystem
{
public:
    explicit PreparedSession(QList<RemoteEntry> entries)
        : m_entries(std::move(entries))
    {
        m_server = RemoteServer::makeNew();
        m_server.host = u"bench.example"_s;
        m_server.user = u"bench"_s;
    }
    const RemoteServer &server() const override { return m_server; }
    QFuture<RemoteResult<QString>> homeFolder() override
    {
        return QtFuture::makeReadyFuture(RemoteResult<QString>(u"/"_s));
    }
    QFuture<RemoteResult<QList<RemoteEntry>>> listFolder(const QString &) override
    {
        return QtFuture::makeReadyFuture(RemoteResult<QList<RemoteEntry>>(m_entries));
    }
    QFuture<RemoteResult<void>> download(const QList<RemoteEntry> &, const QUrl &) override
    {
        return unsupported();
    }
    QFuture<RemoteResult<void>> upload(const QList<QUrl> &, const QString &) override
    {
        return unsupported();
    }
    QFuture<RemoteResult<void>> makeFolder(const QString &) override { return unsupported(); }
    QFuture<RemoteResult<void>> rename(const QString &, const QString &) override
    {
        return unsupported();
    }
    QFuture<RemoteResult<void>> deleteEntries(const QList<RemoteEntry> &) override
    {
        return unsupported();
    }
    void close() override {}

private:
    // A finished future holding an error, so a caller gets its answer at once instead of waiting
    // on a future that never completes.
    static QFuture<RemoteResult<void>> unsupported()
    {
        return QtFuture::makeReadyFuture(
            RemoteResult<void>(RemoteUnexpected(RemoteError::failed(u"not in the bench"_s))));
    }
    RemoteServer m_server;
    QList<RemoteEntry> m_entries;
};

// Applies a listing of N entries (one folder in ten, numbered files otherwise, in a
// shuffled order) to a model and its table, offscreen.
int remoteApply(const QStringList &args)
{
    const int count = args.isEmpty() ? 100000 : args.first().toInt();
    if (count <= 0) {
        std::fprintf(stderr, "usage: vorel-bench remote-apply N\n");
        return 2;
    }
    QList<RemoteEntry> entries;
    entries.reserve(count);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // 7919 is prime, so each number below count comes up once unless count is a multiple of it.
    // With 100000 the numbers run 0, 7919, 15838 and wrap to 2947 at i = 13. The product is formed
    // in 64 bits, as it leaves the range of a 32-bit int from i = 271182 on.
    for (int i = 0; i < count; ++i) {
        // A fixed stride over the numbers mixes the order without a random source.
        const int n = int((qint64(i) * 7919) % count);
        RemoteEntry entry;
        entry.isFolder = n % 10 == 0;
        entry.name = entry.isFolder ? u"Folder %1"_s.arg(n) : u"file%1.txt"_s.arg(n);
        entry.path = u"/bucket/"_s + entry.name;
        entry.size = n * 37;
        entry.modified = now.addSecs(-n);
        entries.append(entry);
    }
    auto session = std::make_shared<PreparedSession>(std::move(entries));
    auto model = RemoteBrowserModel::create(session, u"/bucket"_s);
    RemoteBrowserView view(model);
    view.resize(820, 560);
    view.show(); // starts the first listing
    MainThreadMeter meter;
    QElapsedTimer timer;
    timer.start();
    // An empty list means the first listing is not in yet, whatever the busy message says. The
    // refresh below waits on the message alone, since entries from the first listing say nothing
    // about the second.
    while (model->entries().isEmpty() || model->busyMessage())
        spinFor(5);
    const qint64 firstMs = timer.elapsed();
    // Work that follows the listing, such as painting, still counts toward the block but not
    // toward the time already read.
    spinFor(50);
    const qint64 firstBlock = meter.longestGap();

    // Clears the first listing's gaps, so the block printed for the refresh is its own.
    meter.reset();
    timer.restart();
    model->listCurrentFolder();
    while (model->busyMessage())
        spinFor(5);
    const qint64 againMs = timer.elapsed();
    spinFor(50);
    printResult(u"remote-apply first listing"_s,
                {u"%1 items"_s.arg(model->entries().size()), u"%1 ms"_s.arg(firstMs),
                 u"longest main-thread block %1 ms"_s.arg(firstBlock)});
    printResult(u"remote-apply refresh"_s,
                {u"%1 items"_s.arg(model->entries().size()), u"%1 ms"_s.arg(againMs),
                 u"longest main-thread block %1 ms"_s.arg(meter.longestGap())});
    return 0;
}

const CommandRegistrar
    remoteApplyCommand("remote-apply", "remote-apply N", remoteApply, NeedsWidgets::Yes);

} // namespace

} // namespace Vorel::Bench
