#pragma once

#include "model/EntrySizes.h"
#include "platform/Error.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <functional>

// Measures a whole folder tree: on-disk and logical bytes, the number of entries
// and the on-disk bytes of each entry directly inside the folder. Folders are
// spread over eight workers; files are summed where they are read.
namespace Vorel::FolderScanner {

struct Size
{
    qint64 onDisk = 0;  // allocated bytes (st_blocks * 512)
    qint64 logical = 0; // st_size
};

struct Result
{
    qint64 total = 0;        // on-disk bytes of the tree, the folders' own blocks included
    qint64 logicalTotal = 0; // logical bytes of the tree, the folders' own sizes included
    qint64 itemCount = 0;    // entries in the tree; the scanned folder itself not counted
    // On-disk bytes per entry directly inside the folder, by its shown name (the
    // listing's FileItem::name, escapes and all); a sub-folder that could not be opened
    // is left out.
    EntrySizes children;
    // The same for the sub-folders alone, which is all a pane looks up: a few
    // names, where the folder may hold a million files.
    QHash<QString, qint64> subfolders;
};

// A cancelled flag shared by a group of workers and whoever may cancel them.
// Never reset: cancelled work drops its flag and new work gets a new one.
class Cancellation final
{
public:
    void cancel() { m_cancelled.store(true, std::memory_order_release); }
    // Asked for every entry by walks over millions of them on several threads at
    // once: a plain load, no lock.
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_cancelled{false};
};

enum class HardLinks
{
    CountOnce, // a file with several links inside the tree adds its bytes once, as du does
    CountEach, // every link adds the file's bytes, as du -l does
};

// Scans whose workers run at the same time; workers of further scans wait for a
// thread instead of piling up more of them.
inline constexpr int ConcurrentScanLimit = 4;

// Running totals, at most one call per 0.2 s, on a worker thread, outside all locks.
using Progress = std::function<void(const Result &)>;

// Scans the folder at `path` and blocks the calling thread until the scan ends,
// so it is called from a background task, never from the main thread. The walk
// never follows a symbolic link and never leaves the device `path` is on; a
// subfolder that cannot be opened counts as an item and adds nothing else.
//
// Fails with Error::Code::UserCancelled once `cancellation` is set, even when the
// whole tree had been read, and with the reason when `path` itself cannot be
// examined: a failure must never pass for an empty folder. A symbolic link or a
// file given as `path` has no entries: the all-zero result.
Vorel::Result<Result> scanFolderSize(const QByteArray &path,
                                     const Cancellation &cancellation,
                                     const Progress &progress = {},
                                     HardLinks hardLinks = HardLinks::CountEach);

} // namespace Vorel::FolderScanner
