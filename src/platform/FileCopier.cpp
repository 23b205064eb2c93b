#include "platform/FileCopier.h"

#include "platform/DirectoryStream.h"
#include "platform/ExtendedAttributes.h"
#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Vorel {

namespace {

// Plain reads and writes go in chunks, so that a cancellation is noticed within
// a few milliseconds.
constexpr qint64 ChunkSize = 16 << 20;
// One kernel copy call is sized to take about KernelCopyTarget: asked for the whole
// rest of a big file at once, it would report no progress and ignore Cancel until the
// file is done (a minute on a slow disk). It starts at KernelCopyStart, doubles while
// calls take under half the target and halves while they take longer than it, within
// what the kernel takes in one call (MAX_RW_COUNT).
constexpr qint64 KernelCopyStart = 8 << 20;
constexpr qint64 KernelCopyMin = 1 << 20;
constexpr qint64 KernelCopyMax = 0x7ffff000;
constexpr std::chrono::milliseconds KernelCopyTarget{50};
constexpr size_t BufferSize = 1 << 20;
// How many files may wait for a copying thread; each holds its folder open.
constexpr size_t QueuedFilesPerThread = 4;

QString tr(const char *text) { return QCoreApplication::translate("Vorel::FileCopier", text); }

QString decoded(const QByteArray &path) { return QFile::decodeName(path); }

QByteArray childPath(const QByteArray &parent, const char *name)
{
    QByteArray path = parent;
    if (!path.endsWith('/'))
        path += '/';
    return path + name;
}

// State shared by the walking thread and the copying threads.
class CopyRun
{
public:
    CopyRun(CopyMonitor &monitor, bool leavesOut)
        : monitor(monitor)
        , leavesOut(leavesOut)
    {
    }

    void fail(const Error &error)
    {
        std::lock_guard guard(m_mutex);
        if (!m_error)
            m_error = error;
        m_stopped.store(true, std::memory_order_relaxed);
    }

    // True once a failure or a cancellation ends the copy.
    bool shouldStop(const QByteArray &path)
    {
        if (m_stopped.load(std::memory_order_relaxed))
            return true;
        if (monitor.isCancelled()) {
            fail(errorFromErrno(ECANCELED, decoded(path)));
            return true;
        }
        return false;
    }

    bool isStopped() const { return m_stopped.load(std::memory_order_relaxed); }

    std::optional<Error> error()
    {
        std::lock_guard guard(m_mutex);
        return m_error;
    }

    void skip(const QString &path)
    {
        std::lock_guard guard(m_mutex);
        m_skipped.append(path);
    }

    QStringList skipped()
    {
        std::lock_guard guard(m_mutex);
        return m_skipped;
    }

    void lostAttributes(const QByteArray &path, const QStringList &names)
    {
        if (names.isEmpty())
            return;
        std::lock_guard guard(m_mutex);
        m_unkept.append({decoded(path), names});
    }

    QList<UnkeptAttributes> unkept()
    {
        std::lock_guard guard(m_mutex);
        return m_unkept;
    }

    CopyMonitor &monitor;
    const bool leavesOut; // sockets and devices that cannot be made are left out

private:
    std::mutex m_mutex;
    std::optional<Error> m_error;
    QStringList m_skipped;
    QList<UnkeptAttributes> m_unkept;
    std::atomic<bool> m_stopped{false};
};

void copyOwner(int out, const struct stat &st)
{
    // Only the superuser may give an item away; otherwise keep the group when we
    // belong to it, and the copy is ours.
    if (::fchown(out, st.st_uid, st.st_gid) != 0 && ::fchown(out, uid_t(-1), st.st_gid) != 0) {
        // Neither: the copy keeps our own group.
    }
}

Result<void>
applyMetadata(int in, int out, const struct stat &st, const QByteArray &path, CopyRun &run)
{
    copyOwner(out, st);
    run.lostAttributes(path, copyAllAttributes(in, out));
    // After the owner: chown clears the set-id bits.
    if (::fchmod(out, st.st_mode & 07777) != 0)
        return Unexpected(errorFromErrno(errno, decoded(path), QStringLiteral("copy")));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out, times) != 0)
        return Unexpected(errorFromErrno(errno, decoded(path), QStringLiteral("copy")));
    return {};
}

// Copies [start, end) of `in` to the same offsets of `out`; `end` < 0 copies to
// the end of the file.
Result<void> copyRange(
    int in, int out, qint64 start, qint64 end, CopyRun &run, const QByteArray &path, qint64 &copied)
{
    loff_t inOffset = start;
    loff_t outOffset = start;
    bool kernelCopy = true;
    qint64 kernelChunk = KernelCopyStart;
    std::unique_ptr<char[]> buffer;
    while (end < 0 || inOffset < end) {
        if (run.shouldStop(path))
            return Unexpected(*run.error());
        const qint64 chunk = kernelCopy ? kernelChunk : ChunkSize;
        const qint64 want = end < 0 ? chunk : std::min<qint64>(chunk, end - inOffset);
        ssize_t n = 0;
        if (kernelCopy) {
            const auto started = std::chrono::steady_clock::now();
            n = ::copy_file_range(in, &inOffset, out, &outOffset, size_t(want), 0);
            const auto took = std::chrono::steady_clock::now() - started;
            // Only a full call says how fast the disk is; the last, short one does not.
            if (n == want) {
                if (took < KernelCopyTarget / 2)
                    kernelChunk = std::min(kernelChunk * 2, KernelCopyMax);
                else if (took > KernelCopyTarget)
                    kernelChunk = std::max(kernelChunk / 2, KernelCopyMin);
            }
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                // Across file systems, or where the kernel has no such copy for this
                // pair: plain reads and writes.
                if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP
                    || errno == EBADF) {
                    kernelCopy = false;
                    continue;
                }
                return Unexpected(errorFromErrno(errno, decoded(path), QStringLiteral("copy")));
            }
        } else {
            if (!buffer)
                buffer.reset(new char[BufferSize]);
            n = ::pread(in, buffer.get(), size_t(std::min<qint64>(want, BufferSize)), inOffset);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return Unexpected(errorFromErrno(errno, decoded(path), QStringLiteral("read")));
            }
            for (ssize_t written = 0; written < n;) {
                const ssize_t w =
                    ::pwrite(out, buffer.get() + written, size_t(n - written), outOffset + written);
                if (w < 0) {
                    if (errno == EINTR)
                        continue;
                    return Unexpected(errorFromErrno(errno, decoded(path), QStringLiteral("copy")));
                }
                written += w;
            }
            inOffset += n;
            outOffset += n;
        }
        if (n == 0)
            break;
        copied += n;
        run.monitor.bytesCopied(n);
    }
    return {};
}

Result<void> copyData(
    int in, int out, const struct stat &st, CopyRun &run, const QByteArray &path, qint64 &copied)
{
    if (st.st_size > 0 && ::ioctl(out, FICLONE, in) == 0) {
        copied = st.st_size;
        run.monitor.bytesCopied(copied);
        return {};
    }
    // Fewer blocks than bytes: the file has holes; copy only its data so the copy
    // takes no more room than the original.
    const bool sparse = qint64(st.st_blocks) * 512 < qint64(st.st_size);
    if (!sparse)
        return copyRange(in, out, 0, -1, run, path, copied);
    qint64 position = 0;
    for (;;) {
        const off_t data = ::lseek(in, position, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole remains
            // No hole reporting here: copy the rest as it reads.
            if (auto copiedRest = copyRange(in, out, position, -1, run, path, copied); !copiedRest)
                return copiedRest;
            break;
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            hole = st.st_size;
        if (auto r = copyRange(in, out, data, hole, run, path, copied); !r)
            return r;
        position = hole;
    }
    const off_t length = ::lseek(in, 0, SEEK_END);
    if (::ftruncate(out, std::max<off_t>(length, st.st_size)) != 0)
        return Unexpected(errorFromErrno(errno, decoded(path), QStringLiteral("copy")));
    return {};
}

Result<void> copyFile(int sourceFolder,
                      const char *sourceName,
                      int destinationFolder,
                      const char *destinationName,
                      const QByteArray &path,
                      CopyRun &run)
{
    run.monitor.itemStarted(decoded(path));
    // O_NONBLOCK: should the item have become a FIFO since it was listed, opening it
    // must not wait for a writer.
    UniqueFd in(::openat(sourceFolder, sourceName,
                         O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!in)
        return Unexpected(errorFromErrno(errno, decoded(path), QStringLiteral("read")));
    struct stat st;
    if (::fstat(in.get(), &st) != 0)
        return Unexpected(errorFromErrno(errno, decoded(path), QStringLiteral("read")));
    if (!S_ISREG(st.st_mode))
        return Unexpected(errorFromErrno(EAGAIN, decoded(path), QStringLiteral("copy")));
    ::fcntl(in.get(), F_SETFL, 0);
    UniqueFd out(::openat(destinationFolder, destinationName,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out)
        return Unexpected(errorFromErrno(errno, decoded(path), QStringLiteral("copy")));
    qint64 copied = 0;
    auto result = copyData(in.get(), out.get(), st, run, path, copied);
    if (result)
        result = applyMetadata(in.get(), out.get(), st, path, run);
    if (result && ::close(out.release()) != 0)
        result = Unexpected(errorFromErrno(errno, decoded(path), QStringLiteral("copy")));
    run.monitor.itemFinished(copied, result ? qint64(st.st_size) : 0);
    return result;
}

// Links, FIFOs and device nodes: made in place, then given owner and times.
Result<void> copySpecial(int sourceFolder,
                         const char *sourceName,
                         int destinationFolder,
                         const char *name,
                         const struct stat &st,
                         const QByteArray &path)
{
    const QString where = decoded(path);
    if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(size_t(std::max<off_t>(st.st_size, 255)) + 2);
        for (;;) {
            const ssize_t n = ::readlinkat(sourceFolder, sourceName, target.data(), target.size());
            if (n < 0)
                return Unexpected(errorFromErrno(errno, where, QStringLiteral("read")));
            if (size_t(n) < target.size()) {
                target[size_t(n)] = '\0';
                break;
            }
            target.resize(target.size() * 2);
        }
        if (::symlinkat(target.data(), destinationFolder, name) != 0)
            return Unexpected(errorFromErrno(errno, where, QStringLiteral("copy")));
    } else if (S_ISFIFO(st.st_mode)) {
        if (::mkfifoat(destinationFolder, name, 0600) != 0)
            return Unexpected(errorFromErrno(errno, where, QStringLiteral("copy")));
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        // Making device nodes takes a privilege; without it the step fails.
        if (::mknodat(destinationFolder, name, (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0)
            return Unexpected(errorFromErrno(errno, where, QStringLiteral("copy")));
    } else {
        // A socket belongs to the program listening on it and cannot be reproduced.
        return Unexpected(makeError(Error::Code::Unsupported,
                                    tr("“%1” can’t be copied because it is a socket.")
                                        .arg(where.section(QLatin1Char('/'), -1)),
                                    QString(), where));
    }
    if (::fchownat(destinationFolder, name, st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) != 0
        && ::fchownat(destinationFolder, name, uid_t(-1), st.st_gid, AT_SYMLINK_NOFOLLOW) != 0) {
        // Neither: the copy keeps our own group.
    }
    // Links have no mode of their own on Linux.
    if (!S_ISLNK(st.st_mode) && ::fchmodat(destinationFolder, name, st.st_mode & 07777, 0) != 0)
        return Unexpected(errorFromErrno(errno, where, QStringLiteral("copy")));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(destinationFolder, name, times, AT_SYMLINK_NOFOLLOW) != 0)
        return Unexpected(errorFromErrno(errno, where, QStringLiteral("copy")));
    return {};
}

// One folder of the copy. Both descriptors stay open while anything beneath it is
// being copied; the last reference to go gives the copy its mode and times, so a
// read-only folder is sealed only after its contents are in.
class FolderNode
{
public:
    FolderNode(CopyRun &run,
               std::shared_ptr<FolderNode> parent,
               DirectoryStream source,
               UniqueFd destination,
               const struct stat &st,
               QByteArray path)
        : run(run)
        , parent(std::move(parent))
        , source(std::move(source))
        , destination(std::move(destination))
        , st(st)
        , path(std::move(path))
    {
    }

    ~FolderNode()
    {
        if (run.isStopped())
            return;
        if (auto r = applyMetadata(source.fd(), destination.get(), st, path, run); !r)
            run.fail(r.error());
    }

    FolderNode(const FolderNode &) = delete;
    FolderNode &operator=(const FolderNode &) = delete;

    CopyRun &run;
    std::shared_ptr<FolderNode> parent;
    DirectoryStream source;
    UniqueFd destination;
    struct stat st;
    QByteArray path;
};

struct FileJob
{
    std::shared_ptr<FolderNode> folder;
    QByteArray name;
};

// Copies files on a few threads while the walk goes on; the walk waits when enough
// files are queued.
class FileJobs
{
public:
    FileJobs(int threads, CopyRun &run)
        : m_run(run)
        , m_capacity(size_t(std::max(threads, 1)) * QueuedFilesPerThread)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }

    ~FileJobs() { finish(); }

    void submit(FileJob job)
    {
        if (m_threads.empty()) {
            copy(job);
            return;
        }
        std::unique_lock lock(m_mutex);
        m_hasSpace.wait(lock, [this] { return m_queue.size() < m_capacity; });
        m_queue.push_back(std::move(job));
        m_hasWork.notify_one();
    }

    void finish()
    {
        {
            std::lock_guard guard(m_mutex);
            m_closing = true;
        }
        m_hasWork.notify_all();
        for (auto &thread : m_threads)
            thread.join();
        m_threads.clear();
    }

private:
    void copy(FileJob &job)
    {
        const QByteArray path = childPath(job.folder->path, job.name.constData());
        if (m_run.shouldStop(path))
            return;
        auto result = copyFile(job.folder->source.fd(), job.name.constData(),
                               job.folder->destination.get(), job.name.constData(), path, m_run);
        if (!result)
            m_run.fail(result.error());
    }

    void work()
    {
        for (;;) {
            FileJob job;
            {
                std::unique_lock lock(m_mutex);
                m_hasWork.wait(lock, [this] { return m_closing || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            m_hasSpace.notify_one();
            copy(job);
            // Dropping the job here may finish its folder, on this thread.
        }
    }

    CopyRun &m_run;
    size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_hasWork;
    std::condition_variable m_hasSpace;
    std::deque<FileJob> m_queue;
    // layers: own thread — the copy engine's reader and writer share one bounded buffer pool
    std::vector<std::thread> m_threads;
    bool m_closing = false;
};

void copyFolder(int sourceParent,
                const char *sourceName,
                int destinationParent,
                const char *name,
                const std::shared_ptr<FolderNode> &parent,
                const QByteArray &path,
                FileJobs &jobs,
                CopyRun &run);

void copyFolderContents(const std::shared_ptr<FolderNode> &node, FileJobs &jobs, CopyRun &run)
{
    struct Entry
    {
        QByteArray name;
        unsigned char type;
    };
    std::vector<Entry> entries;
    auto listed = node->source.forEach([&](const DirectoryStream::Entry &entry) {
        entries.push_back(
            {QByteArray(entry.name.data(), qsizetype(entry.name.size())), entry.type});
        return true;
    });
    if (!listed) {
        Error error = listed.error();
        error = errorFromErrno(error.errnoValue, decoded(node->path), QStringLiteral("read"));
        run.fail(error);
        return;
    }
    for (const Entry &entry : entries) {
        const QByteArray path = childPath(node->path, entry.name.constData());
        if (run.shouldStop(path))
            return;
        struct stat st;
        unsigned char type = entry.type;
        if (type != DT_REG && type != DT_DIR) {
            if (::fstatat(node->source.fd(), entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW)
                != 0) {
                run.fail(errorFromErrno(errno, decoded(path), QStringLiteral("read")));
                return;
            }
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type == DT_REG) {
            jobs.submit({node, entry.name});
        } else if (type == DT_DIR) {
            copyFolder(node->source.fd(), entry.name.constData(), node->destination.get(),
                       entry.name.constData(), node, path, jobs, run);
        } else {
            run.monitor.itemStarted(decoded(path));
            // A socket, or a device node this user may not make, cannot be reproduced;
            // one of them must not cost the rest of the folder.
            const bool isDevice = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
            if (run.leavesOut && S_ISSOCK(st.st_mode)) {
                run.skip(decoded(path));
            } else if (auto r =
                           copySpecial(node->source.fd(), entry.name.constData(),
                                       node->destination.get(), entry.name.constData(), st, path);
                       !r) {
                if (!run.leavesOut || !isDevice
                    || (r.error().errnoValue != EPERM && r.error().errnoValue != EACCES)) {
                    run.fail(r.error());
                    return;
                }
                run.skip(decoded(path));
            }
            run.monitor.itemFinished(0, st.st_size);
        }
    }
}

void copyFolder(int sourceParent,
                const char *sourceName,
                int destinationParent,
                const char *name,
                const std::shared_ptr<FolderNode> &parent,
                const QByteArray &path,
                FileJobs &jobs,
                CopyRun &run)
{
    auto source = DirectoryStream::openAt(sourceParent, sourceName);
    if (!source) {
        run.fail(errorFromErrno(source.error().errnoValue, decoded(path), QStringLiteral("read")));
        return;
    }
    struct stat st;
    if (::fstat(source->fd(), &st) != 0) {
        run.fail(errorFromErrno(errno, decoded(path), QStringLiteral("read")));
        return;
    }
    // Private until complete: nobody else may look into a half-copied folder.
    if (::mkdirat(destinationParent, name, 0700) != 0) {
        run.fail(errorFromErrno(errno, decoded(path), QStringLiteral("copy")));
        return;
    }
    UniqueFd destination(
        ::openat(destinationParent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!destination) {
        run.fail(errorFromErrno(errno, decoded(path), QStringLiteral("copy")));
        return;
    }
    auto node = std::make_shared<FolderNode>(run, parent, std::move(*source),
                                             std::move(destination), st, path);
    copyFolderContents(node, jobs, run);
}

int defaultParallelFiles()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::clamp(cores, 2u, 8u));
}

} // namespace

FileCopier::FileCopier(CopyMonitor &monitor, int parallelFiles)
    : m_monitor(monitor)
    , m_parallelFiles(parallelFiles > 0 ? parallelFiles : defaultParallelFiles())
{
}

Result<void> FileCopier::copy(const QByteArray &source, const QByteArray &destination)
{
    const QByteArray &sourcePath = source;
    const QByteArray &destinationPath = destination;
    const auto split = [](const QByteArray &path) {
        const qsizetype slash = path.lastIndexOf('/');
        QByteArray folder = slash < 0 ? QByteArray(".") : path.left(slash);
        if (folder.isEmpty())
            folder = "/";
        return std::make_pair(folder, path.mid(slash + 1));
    };
    const auto [sourceFolderPath, sourceName] = split(sourcePath);
    const auto [destinationFolderPath, destinationName] = split(destinationPath);
    if (sourceName.isEmpty() || destinationName.isEmpty())
        return Unexpected(errorFromErrno(EINVAL, source, QStringLiteral("copy")));

    UniqueFd sourceFolder(::open(sourceFolderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!sourceFolder)
        return Unexpected(errorFromErrno(errno, source, QStringLiteral("read")));
    UniqueFd destinationFolder(
        ::open(destinationFolderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!destinationFolder)
        return Unexpected(errorFromErrno(errno, destination, QStringLiteral("copy")));

    struct stat st;
    if (::fstatat(sourceFolder.get(), sourceName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Unexpected(errorFromErrno(errno, source, QStringLiteral("read")));

    m_skipped.clear();
    m_unkept.clear();
    CopyRun run(m_monitor, m_leavesOut);
    if (run.shouldStop(sourcePath))
        return Unexpected(*run.error());
    if (S_ISREG(st.st_mode)) {
        auto result = copyFile(sourceFolder.get(), sourceName.constData(), destinationFolder.get(),
                               destinationName.constData(), sourcePath, run);
        m_unkept = run.unkept();
        return result;
    }
    if (!S_ISDIR(st.st_mode)) {
        m_monitor.itemStarted(source);
        auto result =
            copySpecial(sourceFolder.get(), sourceName.constData(), destinationFolder.get(),
                        destinationName.constData(), st, sourcePath);
        m_monitor.itemFinished(0, result ? qint64(st.st_size) : 0);
        return result;
    }
    {
        FileJobs jobs(m_parallelFiles, run);
        copyFolder(sourceFolder.get(), sourceName.constData(), destinationFolder.get(),
                   destinationName.constData(), nullptr, sourcePath, jobs, run);
        jobs.finish();
    }
    m_skipped = run.skipped();
    m_unkept = run.unkept();
    if (auto error = run.error())
        return Unexpected(*error);
    return {};
}

} // namespace Vorel
