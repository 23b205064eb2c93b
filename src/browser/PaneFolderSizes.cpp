/*
 * Runs the background scans that fill in folder sizes for a pane, and keeps the figures that are
 * handed back to it. The listed location has one top job, which scans the parent folders of its
 * items one after the other; each expanded folder can have a nested job of its own beside it.
 * Results leave as signals, and the store methods put them into m_known, counting each change in
 * m_changes. A request is given up through drop, and its callbacks compare pointers before they
 * advance or end a job.
 */
#include "browser/PaneFolderSizes.h"

#include "model/FolderSizeCalculator.h"
#include "model/FolderSizeRequest.h"
#include "platform/LocalPath.h"
#include "platform/MountTable.h"

#include <QFile>
#include <algorithm>

namespace Vorel {

namespace {

// `known` comes from the caller and is not necessarily m_known. An item with a size of its own
// never needs a scan.
bool needsSize(const FileItem &item, const FolderSizes &known)
{
    return !item.size && !known.contains(item.url());
}

// A request may be dropped from inside one of its own signals: it goes later.
void drop(std::unique_ptr<FolderSizeRequest> &request)
{
    if (!request)
        return;
    request->cancel();
    // release leaves the pointer null, so a later signal from this request no longer matches the
    // job it belonged to.
    request.release()->deleteLater();
}

} // namespace

PaneFolderSizes::PaneFolderSizes(FolderSizeCalculator *calculator, QObject *parent)
    : QObject(parent)
    , m_calculator(calculator)
{
}

PaneFolderSizes::~PaneFolderSizes()
{
    // The pane is going: nobody listens for the end of its jobs.
    blockSignals(true);
    cancelAll();
}

void PaneFolderSizes::leaveFolder()
{
    cancelAll();
    m_known.clear();
    // Counted even when nothing was known, so leaving a folder always gives a new number.
    ++m_changes;
}

bool PaneFolderSizes::storeSizes(const QHash<QString, qint64> &sizes,
                                 const QUrl &folder,
                                 const QList<FileItem> &items)
{
    const QByteArray folderPath = standardizedLocalPath(folder);
    bool stored = false;
    for (const FileItem &item : items) {
        if (item.size)
            continue; // files know their size: only folders are looked up
        const auto size = sizes.constFind(item.name);
        // Sizes are keyed by bare name, and a merged listing can show the same name twice. With
        // /a/x and /b/x listed, a result for /a must reach only /a/x, hence the comparison of
        // parents. A figure stored earlier is overwritten.
        if (size == sizes.cend()
            || parentLocalPath(standardizedLocalPath(item.url())) != folderPath)
            continue;
        m_known.insert(item.url(), *size);
        ++m_changes;
        stored = true;
    }
    return stored;
}

bool PaneFolderSizes::storeNestedSizes(const QHash<QString, qint64> &sizes,
                                       const QList<FileItem> &items)
{
    bool stored = false;
    for (const FileItem &item : items) {
        if (m_known.contains(item.url()))
            continue;
        // Matched by name alone, without looking at the parent, so `items` must be children of the
        // one folder that was scanned.
        if (const auto size = sizes.constFind(item.name); size != sizes.cend()) {
            m_known.insert(item.url(), *size);
            ++m_changes;
            stored = true;
        }
    }
    return stored;
}

bool PaneFolderSizes::isLocalVolume(const QUrl &url)
{
    if (!url.isLocalFile())
        return false;
    // Read from the mount table, never from the volume itself: asking a hung
    // network mount would stall the caller.
    const auto type = MountTable::fileSystemType(QFile::decodeName(standardizedLocalPath(url)));
    // A volume whose type can't be found counts as not local, so it is not scanned.
    return type && !MountTable::isNetworkFileSystemType(*type);
}

void PaneFolderSizes::update(bool allowed,
                             const QUrl &location,
                             const QList<FileItem> &visibleItems,
                             const FolderSizes &known)
{
    if (allowed && m_calculator != nullptr) {
        // The answer is kept for the current location, so repeated updates of the same listing
        // don't read the mount table again.
        if (!m_localityOf || m_localityOf->first != location)
            m_localityOf = std::pair(location, isLocalVolume(location));
        allowed = m_localityOf->second;
    }
    if (!allowed || m_calculator == nullptr) {
        if (m_top) {
            drop(m_top->request);
            m_top.reset();
            Q_EMIT jobEnded();
        }
        // Forgetting the location lets a later call start the job afresh once sizes are allowed
        // again. Nested jobs are left running here.
        m_startedFor.reset();
        return;
    }
    if (m_startedFor == location)
        return; // this visit's job has been started already
    QList<QByteArray> parents;
    for (const FileItem &item : visibleItems) {
        if (!needsSize(item, known))
            continue;
        // Items /a/x, /a/y and /b/z give two parents, /a and /b, and so two scans: one scan of a
        // folder yields the sizes of all its sub-folders.
        const QByteArray parent = parentLocalPath(standardizedLocalPath(item.url()));
        if (!parents.contains(parent))
            parents.append(parent);
    }
    // m_startedFor is still unset for this location, so a later update that does bring folders
    // without a size can start the job.
    if (parents.isEmpty())
        return;
    // One after the other in path order: a merged listing's two parents never
    // compete for the disk.
    std::sort(parents.begin(), parents.end());
    // A job for another location is replaced without jobEnded, because a new one follows at once.
    if (m_top)
        drop(m_top->request);
    m_top = std::make_unique<TopJob>();
    m_top->location = location;
    for (const QByteArray &parent : std::as_const(parents))
        m_top->folders.append(urlFromLocalPath(parent));
    m_startedFor = location;
    scanNextFolder();
}

void PaneFolderSizes::scanNextFolder()
{
    if (!m_top)
        return;
    // With two folders, `next` goes from 0 to 1 to 2, and the third call ends the job. The job is
    // cleared before the signal, so a listener may start another one.
    if (m_top->next >= m_top->folders.size()) {
        m_top.reset();
        Q_EMIT jobEnded();
        return;
    }
    const QUrl folder = m_top->folders.at(m_top->next++);
    m_top->request = m_calculator->calculateSize(folder);
    FolderSizeRequest *request = m_top->request.get();
    connect(request, &FolderSizeRequest::progressed, this,
            [this, folder](const FolderScanner::Result &snapshot) {
                Q_EMIT folderSizesArrived(snapshot.subfolders, folder, false);
            });
    const auto next = [this, request] {
        // The sizes are emitted just before this runs, and a listener may have cancelled or
        // replaced the job meanwhile. Without the comparison, a stale request would advance the
        // new job.
        if (!m_top || m_top->request.get() != request)
            return;
        drop(m_top->request);
        scanNextFolder();
    };
    connect(request, &FolderSizeRequest::finished, this,
            [this, folder, next](const FolderScanner::Result &result) {
                Q_EMIT folderSizesArrived(result.subfolders, folder, true);
                next();
            });
    // A folder that could not be scanned keeps its sub-folders without sizes.
    connect(request, &FolderSizeRequest::failed, this, [next](const Error &) { next(); });
}

void PaneFolderSizes::startNested(bool allowed,
                                  const QUrl &location,
                                  const QList<FileItem> &children,
                                  const QUrl &parent,
                                  const FolderSizes &known)
{
    // Locality is tested for `parent` itself, as an expanded folder may lie on another volume than
    // the listed location.
    if (!allowed || m_calculator == nullptr || !isLocalVolume(parent))
        return;
    const QString key = QFile::decodeName(standardizedLocalPath(parent));
    QList<FileItem> pending;
    for (const FileItem &child : children) {
        if (needsSize(child, known))
            pending.append(child);
    }
    // One job per parent at a time: a second call for the same path is ignored while the first
    // runs, even if its children differ.
    if (pending.isEmpty() || m_nested.count(key) != 0)
        return;
    NestedJob &job = m_nested[key];
    job.location = location;
    job.pending = pending;
    job.request = m_calculator->calculateSize(urlFromLocalPath(standardizedLocalPath(parent)));
    FolderSizeRequest *request = job.request.get();
    // The handlers hold their own copy of `pending`, so they don't depend on the entry in
    // m_nested, which may be erased while a signal is being delivered.
    connect(request, &FolderSizeRequest::progressed, this,
            [this, pending](const FolderScanner::Result &snapshot) {
                Q_EMIT nestedSizesArrived(snapshot.subfolders, pending);
            });
    const auto end = [this, key, request] {
        const auto found = m_nested.find(key);
        if (found == m_nested.end() || found->second.request.get() != request)
            return;
        drop(found->second.request);
        // Erased before jobEnded, so a listener that expands the same parent again finds the key
        // free.
        m_nested.erase(found);
        Q_EMIT jobEnded();
    };
    connect(request, &FolderSizeRequest::finished, this,
            [this, pending, end](const FolderScanner::Result &result) {
                Q_EMIT nestedSizesArrived(result.subfolders, pending);
                end();
            });
    connect(request, &FolderSizeRequest::failed, this, [end](const Error &) { end(); });
}

void PaneFolderSizes::cancelAll()
{
    // Asked before the jobs are cleared, as the answer would be lost afterwards. However many jobs
    // were running, jobEnded is emitted once.
    const bool wasComputing = isComputing();
    if (m_top)
        drop(m_top->request);
    m_top.reset();
    m_startedFor.reset();
    for (auto &[key, job] : m_nested)
        drop(job.request);
    m_nested.clear();
    if (wasComputing)
        Q_EMIT jobEnded();
}

} // namespace Vorel
