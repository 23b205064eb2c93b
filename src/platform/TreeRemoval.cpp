#include "platform/TreeRemoval.h"

#include "platform/UniqueFd.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("Vorel::TreeRemoval", text); }

// Folders held open at once; deeper ones are closed and found again through "..".
constexpr std::size_t maxOpenFolders = 64;

struct DirEntry
{
    QByteArray name;
    unsigned char type;
};

// Every entry of the folder open as `fd` but "." and "..", read at once (the way the
// folder changes while it is emptied cannot then make the walk miss or repeat one).
int readAllEntries(int fd, std::vector<DirEntry> &entries)
{
    alignas(8) char buffer[32 * 1024];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        for (long offset = 0; offset < n;) {
            struct Dirent64
            {
                ino64_t d_ino;
                off64_t d_off;
                unsigned short d_reclen;
                unsigned char d_type;
                char d_name[1];
            };
            const auto *entry = reinterpret_cast<const Dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            entries.push_back({QByteArray(name), entry->d_type});
        }
    }
}

struct Placement
{
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t mount = 0;
    bool knowsMount = false;
    mode_t mode = 0;
};

int placementOf(int fd, Placement &placement)
{
    struct statx st;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_MODE | STATX_INO | STATX_MNT_ID, &st)
        != 0)
        return errno;
    placement.device = makedev(st.stx_dev_major, st.stx_dev_minor);
    placement.inode = st.stx_ino;
    placement.knowsMount = (st.stx_mask & STATX_MNT_ID) != 0;
    placement.mount = st.stx_mnt_id;
    placement.mode = st.stx_mode;
    return 0;
}

bool sameMount(const Placement &a, const Placement &b)
{
    if (a.knowsMount && b.knowsMount && a.mount != b.mount)
        return false;
    return a.device == b.device;
}


QByteArray childPath(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

struct Frame
{
    UniqueFd fd; // closed while the frame is deep below the open ones
    Placement placement;
    QByteArray name; // in the folder above
    QByteArray path;
    std::vector<DirEntry> entries;
    std::size_t next = 0;
    bool keptInside = false;
};

class Walk
{
public:
    explicit Walk(TreeRemovalOutcome &outcome)
        : m_outcome(outcome)
    {
    }

    void fail(int err, const QByteArray &path, const QString &message = QString())
    {
        ++m_outcome.left;
        if (m_outcome.firstError)
            return;
        Error error = errorFromErrno(err, path, QStringLiteral("delete"));
        if (!message.isEmpty())
            error.message = message;
        m_outcome.firstError = error;
    }

    // Opens `name` of `parentFd` as a frame; false when it stays (the failure counted).
    bool enter(int parentFd, const QByteArray &name, const QByteArray &path, Frame &frame)
    {
        if (const int err = openFolderForRemoval(parentFd, name.constData(), frame.fd)) {
            if (err == ENOENT)
                return false;
            if (err == ENOTDIR) {
                // No longer a folder: what took its place goes as it is.
                if (::unlinkat(parentFd, name.constData(), 0) == 0 || errno == ENOENT)
                    return false;
                fail(errno, path);
                return false;
            }
            fail(err, path);
            return false;
        }
        if (const int err = placementOf(frame.fd.get(), frame.placement)) {
            fail(err, path);
            return false;
        }
        if (m_hasRoot && !sameMount(frame.placement, m_root)) {
            fail(EXDEV, path,
                 tr("“%1” wasn’t deleted, because it is the mount point of another file system.")
                     .arg(QString::fromUtf8(path)));
            return false;
        }
        if ((frame.placement.mode & S_IRWXU) != S_IRWXU)
            ::fchmod(frame.fd.get(), (frame.placement.mode & 07777) | S_IRWXU);
        if (const int err = readAllEntries(frame.fd.get(), frame.entries)) {
            fail(err, path);
            return false;
        }
        frame.name = name;
        frame.path = path;
        return true;
    }

    void setRoot(const Placement &root)
    {
        m_root = root;
        m_hasRoot = true;
    }

private:
    TreeRemovalOutcome &m_outcome;
    Placement m_root;
    bool m_hasRoot = false;
};

} // namespace

// Opens the folder `name` of `parentFd`, never through a link. A folder without read or
// search rights for its owner gets them through a descriptor of its own: a mode change
// by name would follow a link swapped in for the folder meanwhile.
int openFolderForRemoval(int parentFd, const char *name, UniqueFd &folder)
{
    folder.reset(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder)
        return 0;
    if (errno != EACCES)
        return errno;
    UniqueFd handle(::openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle)
        return errno;
    struct stat st;
    if (::fstat(handle.get(), &st) != 0)
        return errno;
    char procPath[32];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", handle.get());
    if (::chmod(procPath, (st.st_mode & 07777) | S_IRWXU) != 0)
        return errno;
    folder.reset(::openat(handle.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder ? 0 : errno;
}

qint64 countTreeAt(int parentFd, const QByteArray &name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/'))
        return 0;
    struct stat st;
    if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return 1;
    Placement root;
    if (placementOf(parentFd, root) != 0)
        return 1;
    // Each level keeps the names of its sub-folders only; a folder's descriptor is held
    // while its sub-folders are counted, up to the bound, and found again through its
    // path relative to the nearest one held beyond it.
    struct Level
    {
        UniqueFd fd;
        std::vector<QByteArray> folders;
        std::size_t next = 0;
    };
    qint64 count = 1;
    std::vector<Level> stack;
    std::vector<DirEntry> entries;
    const auto enter = [&](int above, const QByteArray &folderName) -> bool {
        UniqueFd fd(
            ::openat(above, folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        Placement placement;
        if (!fd || placementOf(fd.get(), placement) != 0 || !sameMount(placement, root))
            return false;
        entries.clear();
        if (readAllEntries(fd.get(), entries) != 0)
            return false;
        Level level;
        for (DirEntry &entry : entries) {
            ++count;
            if (entry.type == DT_DIR || entry.type == DT_UNKNOWN)
                level.folders.push_back(std::move(entry.name));
        }
        if (stack.size() >= maxOpenFolders)
            stack[stack.size() - maxOpenFolders].fd.reset();
        level.fd = std::move(fd);
        stack.push_back(std::move(level));
        return true;
    };
    if (!enter(parentFd, name))
        return count;
    while (!stack.empty()) {
        Level &top = stack.back();
        if (top.next >= top.folders.size()) {
            stack.pop_back();
            continue;
        }
        const QByteArray child = std::move(top.folders[top.next++]);
        if (!top.fd)
            continue; // let go of on a deep walk: what is below it is not counted
        enter(top.fd.get(), child);
    }
    return count;
}

TreeRemovalOutcome removeTreeAt(int parentFd,
                                const QByteArray &name,
                                const QByteArray &path,
                                const std::function<void()> &removedEntry)
{
    TreeRemovalOutcome outcome;
    const auto removed = [&removedEntry] {
        if (removedEntry)
            removedEntry();
    };
    Walk walk(outcome);
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) {
        walk.fail(EINVAL, path);
        return outcome;
    }
    // Anything but a folder goes at once; unlink refuses a folder with EISDIR.
    if (::unlinkat(parentFd, name.constData(), 0) == 0) {
        removed();
        return outcome;
    }
    if (errno == ENOENT)
        return outcome;
    if (errno != EISDIR && errno != EPERM) {
        walk.fail(errno, path);
        return outcome;
    }
    // The root must be on the mount of the folder holding it: a mount point is never emptied.
    Placement above;
    if (const int err = placementOf(parentFd, above)) {
        walk.fail(err, path);
        return outcome;
    }
    walk.setRoot(above);

    std::vector<Frame> stack;
    stack.reserve(16);
    {
        Frame root;
        if (!walk.enter(parentFd, name, path, root))
            return outcome;
        stack.push_back(std::move(root));
    }
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next < top.entries.size()) {
            DirEntry &entry = top.entries[top.next++];
            const QByteArray entryName = std::move(entry.name);
            if (entry.type != DT_DIR) {
                if (::unlinkat(top.fd.get(), entryName.constData(), 0) == 0) {
                    removed();
                    continue;
                }
                if (errno == ENOENT)
                    continue;
                if (errno != EISDIR) {
                    walk.fail(errno, childPath(top.path, entryName));
                    top.keptInside = true;
                    continue;
                }
            }
            Frame child;
            const QByteArray entryPath = childPath(top.path, entryName);
            if (!walk.enter(top.fd.get(), entryName, entryPath, child)) {
                struct stat st;
                if (::fstatat(top.fd.get(), entryName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                    top.keptInside = true;
                continue;
            }
            // Deep trees: let go of the folder furthest up that is still held.
            if (stack.size() >= maxOpenFolders)
                stack[stack.size() - maxOpenFolders].fd.reset();
            stack.push_back(std::move(child));
            continue;
        }
        // The folder is as empty as it gets: remove it from the one above.
        Frame done = std::move(stack.back());
        stack.pop_back();
        int above = parentFd;
        if (!stack.empty()) {
            Frame &parent = stack.back();
            if (!parent.fd) {
                // Back up through "..", which must still be the folder left on the way down.
                UniqueFd up(
                    ::openat(done.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                Placement found;
                if (!up || placementOf(up.get(), found) != 0
                    || found.inode != parent.placement.inode
                    || found.device != parent.placement.device) {
                    // The tree was moved meanwhile: stop rather than remove elsewhere.
                    walk.fail(ESTALE, parent.path,
                              tr("“%1” was moved while it was being deleted.")
                                  .arg(QString::fromUtf8(parent.path)));
                    return outcome;
                }
                parent.fd = std::move(up);
            }
            above = parent.fd.get();
        }
        done.fd.reset();
        if (::unlinkat(above, done.name.constData(), AT_REMOVEDIR) == 0) {
            removed();
            continue;
        }
        if (errno == ENOENT)
            continue;
        const int err = errno;
        if (!stack.empty())
            stack.back().keptInside = true;
        // What stayed inside was counted; a folder that stays only because of it is not.
        if (!done.keptInside)
            walk.fail(err, done.path);
    }
    return outcome;
}

} // namespace Vorel
