// A pass-through file system over one folder, with a gate the test opens and
// closes. While the gate is closed every request waits; reopening it fails
// what waited with EIO and lets new requests through. Commands come one a line
// on standard input ("close", "close MS": reopened after MS ms at the latest,
// "open"); each is answered once it holds ("closed", "open") on standard output,
// which also says "ready" once the mount answers. Standard input ending (the
// test gone) reopens the gate and ends the file system.
//
// Usage: vorel-gated-fs SOURCE MOUNTPOINT

#define FUSE_USE_VERSION 312

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <iostream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

std::string g_source;
// Guards the gate state below and serialises the answers on standard output. It is not recursive,
// so say() must not be called while it is held.
std::mutex g_mutex;
// Two kinds of waiter share it: held requests, which wait for a new generation, and
// deadlineLoop(), which waits for a new or changed limit. That is why every change notifies all.
std::condition_variable g_changed;
bool g_closed = false;
unsigned long g_generation = 0; // counts the openings of the gate
// Has a meaning only while g_hasDeadline is true. The steady clock keeps a change of the system
// time from moving it.
std::chrono::steady_clock::time_point g_deadline;
bool g_hasDeadline = false;
struct fuse *g_fuse = nullptr;

// Flushes each line, since standard output to a pipe is buffered and the test would otherwise wait
// for an answer that is still in the buffer.
void say(const char *line)
{
    std::lock_guard lock(g_mutex);
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The caller must hold g_mutex. Dropping the limit as well keeps an old deadline from cutting
// short a later "close" that has none.
void openGateLocked()
{
    g_closed = false;
    g_hasDeadline = false;
    ++g_generation;
    g_changed.notify_all();
}

// 0 to go on, -EIO when the request was held and the gate reopened.
int passGate()
{
    std::unique_lock lock(g_mutex);
    if (!g_closed)
        return 0;
    // Waiting for g_closed to turn false would miss a quick reopening. Held at generation 4, a
    // request sees "open" make it 5; if "close" follows before the request wakes, g_closed is true
    // again but 5 still differs from 4, so the request ends.
    const unsigned long generation = g_generation;
    g_changed.wait(lock, [generation] { return g_generation != generation; });
    return -EIO;
}

// FUSE paths start with a slash, so "/src" and "/a" give "/src/a".
std::string real(const char *path) { return g_source + path; }

// Turns the system calls' -1 into the negative errno that FUSE expects. Other values pass
// unchanged, which fsRead() and fsWrite() need for their byte counts.
int result(int rc) { return rc < 0 ? -errno : rc; }

void *fsInit(struct fuse_conn_info *, struct fuse_config *config)
{
    // Every look-up and attribute read reaches the gate: nothing is answered from
    // the kernel's caches.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    // Names found missing are not remembered either, so a repeated look-up waits at the gate too.
    config->negative_timeout = 0;
    // Reports the inode numbers of the source folder, so hard links still show as one file.
    config->use_ino = 1;
    // Reads and writes bypass the page cache; a cached page would be served without passing the
    // gate.
    config->direct_io = 1;
    return nullptr;
}

int fsGetattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    if (const int gate = passGate())
        return gate;
    // An open file is asked through its descriptor, which stays right when its name has changed.
    if (fi != nullptr)
        return result(::fstat(int(fi->fh), st));
    // A link must be reported as a link: the kernel then asks fsReadlink() and follows it itself.
    return result(::lstat(real(path).c_str(), st));
}

int fsAccess(const char *path, int mask)
{
    if (const int gate = passGate())
        return gate;
    return result(::access(real(path).c_str(), mask));
}

int fsReadlink(const char *path, char *buffer, size_t size)
{
    if (const int gate = passGate())
        return gate;
    // readlink() writes no terminator, so one byte is kept back for it; a longer target is cut.
    const ssize_t n = ::readlink(real(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = '\0';
    return 0;
}

// Gives the whole listing in one call: the offset handed in is ignored and each entry is filled
// with offset 0, which tells FUSE not to ask for a continuation.
int fsReaddir(const char *path,
              void *buffer,
              fuse_fill_dir_t fill,
              off_t,
              struct fuse_file_info *,
              enum fuse_readdir_flags)
{
    if (const int gate = passGate())
        return gate;
    DIR *dir = ::opendir(real(path).c_str());
    if (dir == nullptr)
        return -errno;
    while (struct dirent *entry = ::readdir(dir)) {
        struct stat st
        {
        };
        st.st_ino = entry->d_ino;
        // The directory entry's type is the file type part of a mode moved down by 12 bits: a
        // folder's 4 becomes 0040000, which is S_IFDIR.
        st.st_mode = mode_t(entry->d_type) << 12;
        if (fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags(0)) != 0)
            break;
    }
    ::closedir(dir);
    return 0;
}

int fsMknod(const char *path, mode_t mode, dev_t device)
{
    if (const int gate = passGate())
        return gate;
    return result(::mknod(real(path).c_str(), mode, device));
}

int fsMkdir(const char *path, mode_t mode)
{
    if (const int gate = passGate())
        return gate;
    return result(::mkdir(real(path).c_str(), mode));
}

int fsUnlink(const char *path)
{
    if (const int gate = passGate())
        return gate;
    return result(::unlink(real(path).c_str()));
}

int fsRmdir(const char *path)
{
    if (const int gate = passGate())
        return gate;
    return result(::rmdir(real(path).c_str()));
}

// The target is stored as given, not mapped into the source folder, because it is only the link's
// text.
int fsSymlink(const char *target, const char *path)
{
    if (const int gate = passGate())
        return gate;
    return result(::symlink(target, real(path).c_str()));
}

int fsRename(const char *from, const char *to, unsigned int flags)
{
    if (const int gate = passGate())
        return gate;
    // renameat2() takes the caller's flags, such as the one refusing to replace a file; plain
    // rename() would drop them.
    return result(::renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags));
}

int fsLink(const char *from, const char *to)
{
    if (const int gate = passGate())
        return gate;
    return result(::link(real(from).c_str(), real(to).c_str()));
}

int fsChmod(const char *path, mode_t mode, struct fuse_file_info *)
{
    if (const int gate = passGate())
        return gate;
    return result(::chmod(real(path).c_str(), mode));
}

int fsChown(const char *path, uid_t uid, gid_t gid, struct fuse_file_info *)
{
    if (const int gate = passGate())
        return gate;
    return result(::lchown(real(path).c_str(), uid, gid));
}

int fsTruncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    if (const int gate = passGate())
        return gate;
    if (fi != nullptr)
        return result(::ftruncate(int(fi->fh), size));
    return result(::truncate(real(path).c_str(), size));
}

int fsUtimens(const char *path, const struct timespec times[2], struct fuse_file_info *)
{
    if (const int gate = passGate())
        return gate;
    // Dates the link itself, not what it points to.
    return result(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int fsCreate(const char *path, mode_t mode, struct fuse_file_info *fi)
{
    if (const int gate = passGate())
        return gate;
    const int fd = ::open(real(path).c_str(), fi->flags, mode);
    if (fd < 0)
        return -errno;
    // The descriptor travels in fi->fh to the later calls on this open file, until fsRelease()
    // closes it.
    fi->fh = uint64_t(fd);
    return 0;
}

int fsOpen(const char *path, struct fuse_file_info *fi)
{
    if (const int gate = passGate())
        return gate;
    const int fd = ::open(real(path).c_str(), fi->flags);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int fsRead(const char *, char *buffer, size_t size, off_t offset, struct fuse_file_info *fi)
{
    if (const int gate = passGate())
        return gate;
    // Positional reading leaves the shared file offset alone, so several threads can serve one
    // descriptor.
    return result(int(::pread(int(fi->fh), buffer, size, offset)));
}

int fsWrite(const char *, const char *buffer, size_t size, off_t offset, struct fuse_file_info *fi)
{
    if (const int gate = passGate())
        return gate;
    return result(int(::pwrite(int(fi->fh), buffer, size, offset)));
}

int fsStatfs(const char *path, struct statvfs *st)
{
    if (const int gate = passGate())
        return gate;
    return result(::statvfs(real(path).c_str(), st));
}

int fsFlush(const char *, struct fuse_file_info *)
{
    // Not held: closing a descriptor waits for this, and a close that fails
    // cannot be told apart from one that worked.
    return 0;
}

// Does not pass the gate, so descriptors are closed even while it is shut.
int fsRelease(const char *, struct fuse_file_info *fi)
{
    ::close(int(fi->fh));
    return 0;
}

int fsFsync(const char *, int dataOnly, struct fuse_file_info *fi)
{
    if (const int gate = passGate())
        return gate;
    return result(dataOnly != 0 ? ::fdatasync(int(fi->fh)) : ::fsync(int(fi->fh)));
}

// Reads the commands; a closed gate with a limit is reopened by the timer loop.
void commandLoop()
{
    std::string line;
    // Any other line is ignored without an answer.
    while (std::getline(std::cin, line)) {
        if (line == "open") {
            {
                std::lock_guard lock(g_mutex);
                openGateLocked();
            }
            say("open");
        } else if (line.rfind("close", 0) == 0) {
            {
                std::lock_guard lock(g_mutex);
                g_closed = true;
                // "close 500" is longer than 6 characters, so the text from index 6 gives 500.
                // Plain "close" gives 0, as does text that is no number, and 0 means no limit.
                const long limit = line.size() > 6 ? std::atol(line.c_str() + 6) : 0;
                g_hasDeadline = limit > 0;
                if (g_hasDeadline)
                    g_deadline =
                        std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
                // Wakes deadlineLoop() to take up the new limit. Held requests wake too, find
                // their generation unchanged and wait on.
                g_changed.notify_all();
            }
            // Said after the gate is shut and the lock released: a request begun after the test
            // reads this is held.
            say("closed");
        }
    }
    // The test is gone: let everything go and end.
    {
        std::lock_guard lock(g_mutex);
        openGateLocked();
    }
    if (g_fuse != nullptr)
        fuse_exit(g_fuse);
    // Skips the static destructors, which would destroy the mutex and condition variable that
    // other threads still use.
    std::_Exit(0);
}

// Reopens a gate closed with a limit. It holds the lock except while waiting, so it sees each
// command's changes whole.
void deadlineLoop()
{
    std::unique_lock lock(g_mutex);
    for (;;) {
        if (g_closed && g_hasDeadline) {
            // A timeout alone proves nothing, as a command may have come in just then. If "close
            // 5000" arrives as a limit of 100 ms runs out, g_deadline has moved on and the gate
            // must stay shut.
            if (g_changed.wait_until(lock, g_deadline) == std::cv_status::timeout && g_closed
                && g_hasDeadline && std::chrono::steady_clock::now() >= g_deadline)
                openGateLocked();
        } else {
            g_changed.wait(lock);
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT\n", argv[0]);
        return 2;
    }
    g_source = argv[1];

    // Static storage starts zeroed, so operations not set below stay null and libfuse treats them
    // as not provided.
    static struct fuse_operations operations
    {
    };
    operations.init = fsInit;
    operations.getattr = fsGetattr;
    operations.access = fsAccess;
    operations.readlink = fsReadlink;
    operations.readdir = fsReaddir;
    operations.mknod = fsMknod;
    operations.mkdir = fsMkdir;
    operations.unlink = fsUnlink;
    operations.rmdir = fsRmdir;
    operations.symlink = fsSymlink;
    operations.rename = fsRename;
    operations.link = fsLink;
    operations.chmod = fsChmod;
    operations.chown = fsChown;
    operations.truncate = fsTruncate;
    operations.utimens = fsUtimens;
    operations.create = fsCreate;
    operations.open = fsOpen;
    operations.read = fsRead;
    operations.write = fsWrite;
    operations.statfs = fsStatfs;
    operations.flush = fsFlush;
    operations.release = fsRelease;
    operations.fsync = fsFsync;

    char program[] = "vorel-gated-fs";
    char options[] = "-o";
    char values[] = "fsname=vorel-gated,subtype=vorel";
    char *fuseArgv[] = {program, options, values, nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
    g_fuse = fuse_new(&args, &operations, sizeof(operations), nullptr);
    if (g_fuse == nullptr)
        return 1;
    if (fuse_mount(g_fuse, argv[2]) != 0) {
        fuse_destroy(g_fuse);
        return 1;
    }
    // Started only after g_fuse is set and mounted, since commandLoop() uses it when its input
    // ends.
    std::thread(commandLoop).detach();
    std::thread(deadlineLoop).detach();
    // Requests arriving before the loop below runs are queued by the kernel, so the test may start
    // at once.
    say("ready");
    struct fuse_loop_config *config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_clone_fd(config, 0);
    // Each held request blocks one worker thread. At most 64 can wait at the gate; further ones
    // are not even read until a thread is free.
    fuse_loop_cfg_set_max_threads(config, 64);
    const int rc = fuse_loop_mt(g_fuse, config);
    fuse_loop_cfg_destroy(config);
    fuse_unmount(g_fuse);
    fuse_destroy(g_fuse);
    return rc == 0 ? 0 : 1;
}
