/*
 * Lists what trash folders hold and erases single items from them. The names under files/ decide
 * which entries a listing has; the matching record in info/ only adds the original path and the
 * deletion date. One listing is passed from folder to folder, gathering entries and keeping the
 * first error it is given. Erasing works from an item's path alone: the folder, the name and the
 * record are derived from it, and the record goes last.
 */
#include "platform/TrashEntries.h"

#include "platform/DirectoryStream.h"
#include "platform/FileReading.h"
#include "platform/LocalPath.h"
#include "platform/Trash.h"
#include "platform/TrashContents.h"
#include "platform/TreeRemoval.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

// A record is a few lines; more than this is no record.
constexpr qsizetype maxRecordSize = 64 * 1024;

QByteArray readRecord(int infoFd, const QByteArray &name)
{
    UniqueFd fd = openForReadingAt(infoFd, name, LinkPolicy::refuse);
    if (!fd)
        return {};
    QByteArray record(maxRecordSize, Qt::Uninitialized);
    qsizetype filled = 0;
    // A read may return less than asked, so reading goes on until the end of the file or a full
    // buffer. An error ends it the same way, keeping the bytes already read.
    while (filled < record.size()) {
        const ssize_t n = ::read(fd.get(), record.data() + filled, size_t(record.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        filled += n;
    }
    // The buffer starts uninitialized, so the part never filled must be cut off before use.
    record.truncate(filled);
    return record;
}

// The original path a record names, as Put Back would take it; empty when it would refuse.
QByteArray originalFromRecord(const QByteArray &recorded, const QByteArray &top)
{
    if (recorded.isEmpty() || recorded.contains('\0'))
        return {};
    // Without a top only an absolute path is accepted; with one, only a relative path.
    if (top.isEmpty())
        return recorded.startsWith('/') ? cleanLocalPath(recorded) : QByteArray();
    // A volume's records name places on that volume only.
    if (recorded.startsWith('/'))
        return {};
    const QByteArray original = cleanLocalPath(joinLocalPath(top, recorded));
    // Checked after cleaning, so that ".." cannot climb out. The added slash matters: with top
    // "/mnt/a", the record "../ab/x" gives "/mnt/ab/x", which starts with "/mnt/a" but not with
    // "/mnt/a/".
    if (top == "/" ? original == "/" : !original.startsWith(top + '/'))
        return {};
    return original;
}

void listOneTrash(const QByteArray &trash, TrashEntryListing &listing)
{
    UniqueFd trashFd(::open(trash.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!trashFd)
        return; // not made yet: empty
    UniqueFd filesFd(::openat(trashFd.get(), "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!filesFd) {
        if (errno != ENOENT && !listing.error)
            listing.error = errorFromErrno(errno, joinLocalPath(trash, "files"), QStringLiteral("read"));
        return;
    }
    // A missing info folder is no error here: the items are still listed, without original path or
    // date.
    UniqueFd infoFd(::openat(trashFd.get(), "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const Result<QList<QByteArray>> names = readEntryNames(joinLocalPath(trash, "files"), false);
    if (!names) {
        if (!listing.error)
            listing.error = names.error();
        return;
    }
    const QByteArray top = topForTrash(trash);
    const QByteArray filesPath = joinLocalPath(trash, "files");
    listing.entries.reserve(listing.entries.size() + names->size());
    for (const QByteArray &name : *names) {
        TrashEntry entry;
        entry.trash = trash;
        entry.trashedPath = joinLocalPath(filesPath, name);
        struct stat st;
        // A link is described as itself, so it is neither a folder nor given a size. If this
        // fails, the entry stays in the listing with its defaults.
        if (::fstatat(filesFd.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.isFolder = S_ISDIR(st.st_mode);
            if (S_ISREG(st.st_mode))
                entry.size = st.st_size;
        }
        if (infoFd) {
            const QByteArray record = readRecord(infoFd.get(), name + ".trashinfo");
            entry.originalPath = originalFromRecord(trashRecordPath(record), top);
            entry.deletedAt = trashRecordDeletionDate(record);
        }
        listing.entries.append(std::move(entry));
    }
}

} // namespace

QByteArray TrashEntry::infoPath() const
{
    return joinLocalPath(joinLocalPath(trash, "info"), localFileName(trashedPath) + ".trashinfo");
}

QByteArray TrashEntry::originalName() const
{
    const QByteArray name = localFileName(originalPath);
    return name.isEmpty() || name == "/" ? localFileName(trashedPath) : name;
}

// Only a line inside the [Trash Info] group counts, and the first such date decides: if it is too
// long or invalid, later lines are not tried.
std::optional<QDateTime> trashRecordDeletionDate(const QByteArray &record)
{
    bool inGroup = false;
    for (const QByteArray &line : record.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            inGroup = trimmed == "[Trash Info]";
        } else if (inGroup && trimmed.startsWith("DeletionDate=")) {
            // 13 is the length of "DeletionDate=".
            const QByteArray value = trimmed.mid(13);
            if (value.size() > 32)
                return std::nullopt;
            const QDateTime date =
                QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate);
            if (!date.isValid())
                return std::nullopt;
            return date;
        }
    }
    return std::nullopt;
}

TrashEntryListing listTrashEntries(const QList<QByteArray> &trashes)
{
    TrashEntryListing listing;
    for (const QByteArray &trash : trashes)
        listOneTrash(trash, listing);
    return listing;
}

TrashEntryListing listTrashEntries() { return listTrashEntries(userTrashFolders()); }

// For "/t/files/a" this opens "/t/files", removes "a" and then unlinks "/t/info/a.trashinfo". An
// item already gone counts as removed, so its leftover record still goes.
Result<void> eraseTrashEntry(const QByteArray &trashedPath)
{
    const QByteArray files = parentLocalPath(trashedPath);
    const QByteArray name = localFileName(trashedPath);
    UniqueFd filesFd(::open(files.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!filesFd)
        return Unexpected(errorFromErrno(errno, trashedPath, QStringLiteral("delete")));
    const TreeRemovalOutcome removed = removeTreeAt(filesFd.get(), name, trashedPath);
    // Returning here keeps the record, so what is left of the item can still be traced to its
    // original path.
    if (!removed.isComplete())
        return Unexpected(removed.firstError.value_or(
            errorFromErrno(EIO, trashedPath, QStringLiteral("delete"))));
    // The record goes once the item has: a record without its item lists nothing.
    const QByteArray info = joinLocalPath(parentLocalPath(files), "info");
    UniqueFd infoFd(::open(info.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (infoFd)
        ::unlinkat(infoFd.get(), (name + ".trashinfo").constData(), 0);
    return {};
}

} // namespace Vorel
