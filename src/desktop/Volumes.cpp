/*
 * Turns the kernel's mount table into volumes, finds the volume a path lies on, and unmounts or
 * ejects it. The mountinfo text is parsed into records, given labels and drive flags from UDisks2,
 * sysfs or the disk itself, and made into the full table; the volumes shown to the user are then
 * picked from that table. Ejecting goes through UDisks2 for block devices where it runs, else
 * through a command line tool. Reading and ejecting can block on the bus, a device or a process,
 * so VolumeMonitor reads on a worker. It keeps the last table and list, and announces when the
 * list changes or a requested read is done.
 */
#include "desktop/Volumes.h"

#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/MountTable.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <atomic>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace Volumes {

namespace {

// What udisksRunning() found last, false until it is first called. Atomic because it is written on
// whichever thread reads or ejects, while udisksAnswers() may be called on another.
std::atomic<bool> s_udisksAnswers{false};

const auto udisksService = u"org.freedesktop.UDisks2"_s;

// True only for paths strictly inside the folder: "/media/usb" is under "/media", while "/media"
// and "/mediabox" are not. The folder must not end in a slash. Nothing counts as under "/", so
// callers test for the root themselves.
bool isUnder(const QByteArray &path, const QByteArray &folder)
{
    return path.size() > folder.size() && path.startsWith(folder) && path[folder.size()] == '/';
}

// Kernel and system file systems: nothing a user browses as a volume.
bool isPseudoType(const QString &type)
{
    // Matched exactly, so a FUSE type needs its full name. These mounts are left out of the whole
    // table, not just the shown list; a path in /proc is therefore held by the next mount above
    // it. tmpfs is not here and stays in the table.
    static const QSet<QString> pseudo{
        u"proc"_s,        u"sysfs"_s,      u"devtmpfs"_s,  u"devpts"_s,      u"cgroup"_s,
        u"cgroup2"_s,     u"securityfs"_s, u"debugfs"_s,   u"tracefs"_s,     u"pstore"_s,
        u"bpf"_s,         u"mqueue"_s,     u"hugetlbfs"_s, u"configfs"_s,    u"fusectl"_s,
        u"binfmt_misc"_s, u"autofs"_s,     u"efivarfs"_s,  u"rpc_pipefs"_s,  u"nsfs"_s,
        u"ramfs"_s,       u"selinuxfs"_s,  u"nfsd"_s,      u"fuse.portal"_s, u"fuse.lxcfs"_s};
    return pseudo.contains(type);
}

QByteArray currentUserName()
{
    // The entry lives in storage the next lookup may reuse, so the name is copied at once. A user
    // id without an entry falls back to the environment.
    if (const passwd *entry = ::getpwuid(::getuid()))
        return QByteArray(entry->pw_name);
    return qgetenv("USER");
}

// sysfs values end in a newline, which has to go before a comparison with "1" can match. A file
// that cannot be opened reads as empty.
QByteArray readSmallFile(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

// udev writes labels with "\x20"-style escapes into the link names.
QString unescapeUdevName(const QByteArray &name)
{
    // Collected as bytes and decoded at the end, because one character may span several escapes:
    // "\xc3\xa9" is a single letter in UTF-8.
    QByteArray out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // All four characters of an escape must be there; a cut-off or malformed one is kept as it
        // stands.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            bool ok = false;
            const int value = name.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(value));
                // Together with the loop's own step this passes the four characters, so
                // "My\x20Disk" becomes "My Disk".
                i += 3;
                continue;
            }
        }
        out.append(name[i]);
    }
    return QString::fromUtf8(out);
}

// Canonical device path -> label, from the links udev keeps.
QHash<QByteArray, QString> labelsByDevice()
{
    QHash<QByteArray, QString> labels;
    const QDir folder(u"/dev/disk/by-label"_s);
    // The links lead to device files, which are listed only with QDir::System.
    const QStringList names = folder.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QByteArray link = QFile::encodeName(folder.filePath(name));
        // The key is the resolved device, such as /dev/sdb1, the form volumesOf() looks up. A link
        // that leads nowhere resolves to nothing and is skipped.
        const QByteArray target = canonicalLocalPath(link);
        if (!target.isEmpty())
            labels.insert(target, unescapeUdevName(QFile::encodeName(name)));
    }
    return labels;
}

// Without udev's links (containers, minimal systems) the ext2/3/4 superblock still
// names the file system: its magic at 1080, its 16-byte name at 1144.
QString superblockLabel(const QByteArray &device, const QString &fsType)
{
    // Covers ext2, ext3 and ext4; other types keep their labels elsewhere.
    if (!fsType.startsWith(u"ext"))
        return {};
    // Reading a raw device often needs rights the user lacks; the volume then simply has no label.
    const int fd = ::open(device.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    char block[1024];
    // The superblock starts at byte 1024, so the magic at 1080 is block[56] and the name at 1144
    // is block[120].
    const ssize_t got = ::pread(fd, block, sizeof block, 1024);
    ::close(fd);
    // The magic 0xEF53 is stored low byte first. The casts matter where char is signed: 0xEF would
    // compare as a negative number.
    if (got != ssize_t(sizeof block) || quint8(block[56]) != 0x53 || quint8(block[57]) != 0xEF)
        return {};
    // A name of the full 16 bytes has no terminating zero, so its length has to be bounded.
    const QByteArray name(block + 120, int(qstrnlen(block + 120, 16)));
    return QString::fromUtf8(name);
}

// "sdb1" -> "sdb"; a whole disk is its own disk.
QByteArray diskOf(const QByteArray &sysRoot, const QByteArray &blockName)
{
    const QByteArray classPath = sysRoot + "/class/block/" + blockName;
    // The kernel puts a "partition" file only in a partition's folder, and that folder lies inside
    // its disk's. Taking the parent's name works for nvme0n1p2 on nvme0n1 too, where cutting
    // digits off would not.
    if (QFile::exists(QFile::decodeName(classPath + "/partition"))) {
        const QByteArray real = canonicalLocalPath(classPath);
        return localFileName(parentLocalPath(real));
    }
    return blockName;
}

struct DriveFlags
{
    bool removable = false;
    bool ejectable = false;
};

// The fallback for when UDisks2 is not asked or knows no drive for the device.
DriveFlags sysfsFlags(const QByteArray &sysRoot, const QByteArray &blockName)
{
    const QByteArray disk = diskOf(sysRoot, blockName);
    DriveFlags flags;
    flags.removable = readSmallFile(sysRoot + "/block/" + disk + "/removable") == "1";
    // A disk on USB or FireWire is unplugged by the user even where the kernel calls
    // its medium fixed; an attached image file is detached just as well.
    const QByteArray real = canonicalLocalPath(sysRoot + "/block/" + disk);
    // The resolved sysfs path runs through the buses the disk hangs on. The backing_file entry
    // exists only while an image is attached to the loop device.
    if (real.contains("/usb") || real.contains("/firewire")
        || QFile::exists(QFile::decodeName(sysRoot + "/block/" + disk + "/loop/backing_file")))
        flags.removable = true;
    // Nothing read here tells ejecting from removing, so the two go together.
    flags.ejectable = flags.removable;
    return flags;
}

QDBusConnection systemBus() { return QDBusConnection::systemBus(); }

// Asks the bus each time and notes the answer for udisksAnswers(). Only a service already running
// counts, since the question does not start one.
bool udisksRunning()
{
    QDBusConnection bus = systemBus();
    // Without a connection there is no bus interface to ask, so the tests have to stay in this
    // order.
    const bool answers = bus.isConnected() && bus.interface()
                         && bus.interface()->isServiceRegistered(udisksService).value();
    s_udisksAnswers = answers;
    return answers;
}

// One blocking round trip for each property, at most five seconds long. A failure gives an invalid
// variant, which callers read as false or as an empty object path.
QVariant udisksProperty(const QString &path, const QString &interface, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        udisksService, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    call << interface << name;
    const QDBusMessage reply = systemBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

QString udisksBlockPath(const QByteArray &blockName)
{
    return u"/org/freedesktop/UDisks2/block_devices/"_s + QString::fromLatin1(blockName);
}

std::optional<QString> udisksDrive(const QByteArray &blockName)
{
    const QVariant drive =
        udisksProperty(udisksBlockPath(blockName), u"org.freedesktop.UDisks2.Block"_s, u"Drive"_s);
    const QString path = drive.value<QDBusObjectPath>().path();
    // UDisks2 gives "/" for a block device that belongs to no drive; an empty path means the
    // question failed.
    if (path.isEmpty() || path == u"/")
        return std::nullopt;
    return path;
}

// No value, rather than two false flags, where there is no drive, so that volumesOf() can turn to
// sysfs for that volume.
std::optional<DriveFlags> udisksFlags(const QByteArray &blockName)
{
    const std::optional<QString> drive = udisksDrive(blockName);
    if (!drive)
        return std::nullopt;
    const auto driveInterface = u"org.freedesktop.UDisks2.Drive"_s;
    DriveFlags flags;
    flags.removable = udisksProperty(*drive, driveInterface, u"Removable"_s).toBool();
    flags.ejectable = udisksProperty(*drive, driveInterface, u"Ejectable"_s).toBool();
    return flags;
}

// Empty for sources such as "tmpfs" or "server:/share", which tells callers there is no drive to
// ask about. Links are followed to the kernel's own name, so a /dev/mapper entry becomes something
// like "dm-0".
QByteArray blockNameOf(const QByteArray &device)
{
    if (!device.startsWith("/dev/"))
        return {};
    const QByteArray real = canonicalLocalPath(device);
    return localFileName(real.isEmpty() ? device : real);
}

Error ejectError(const QString &title, const QString &detail)
{
    return makeError(Error::Code::ProcessFailed,
                     QCoreApplication::translate(
                         "Volumes", "The volume \u201c%1\u201d couldn\u2019t be ejected.")
                         .arg(title),
                     detail);
}

// Runs the program directly, without a shell, and blocks until it ends or its time is up.
Result<void> runTool(const QString &program, const QStringList &arguments, const QString &title)
{
    QProcess process;
    // The tools write their complaints to standard error; merging the channels lets readAll()
    // below put them into the error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return Unexpected(ejectError(title, process.errorString()));
    // An unmount waits for the device to write back its data; give it time.
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Gives the killed process a moment to end before the QProcess is destroyed.
        process.waitForFinished(1000);
        return Unexpected(ejectError(
            title, QCoreApplication::translate("Volumes", "The device did not answer.")));
    }
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return Unexpected(ejectError(title, QString::fromLocal8Bit(process.readAll()).trimmed()));
    return {};
}

Result<void> udisksCall(const QString &path,
                        const QString &interface,
                        const QString &method,
                        const QString &title)
{
    QDBusMessage call = QDBusMessage::createMethodCall(udisksService, path, interface, method);
    // The UDisks2 methods called through here take a map of options as their last argument; an
    // empty one asks for the defaults.
    call << QVariantMap();
    // Unmounting flushes the device's writes, and may ask for authorisation.
    const QDBusMessage reply = systemBus().call(call, QDBus::Block, 300000);
    // A call that times out also comes back as an error message.
    if (reply.type() == QDBusMessage::ErrorMessage)
        return Unexpected(ejectError(title, reply.errorMessage()));
    return {};
}

} // namespace

// For "36 35 8:17 / /media/My\040Disk rw shared:5 - vfat /dev/sdb1 rw" the record gets the mount
// point "/media/My Disk", the type vfat and the source /dev/sdb1. Label and drive flags are left
// for volumesOf() to fill in.
QList<MountRecord> parseMountInfo(const QByteArray &text)
{
    QList<MountRecord> records;
    for (const QByteArray &line : text.split('\n')) {
        // The number of optional fields before the dash varies, so the type and the source are
        // counted from it. Spaces inside a field are escaped, so a folder name cannot imitate the
        // separator.
        const qsizetype dash = line.indexOf(" - ");
        if (dash < 0)
            continue;
        const QList<QByteArray> fields = line.left(dash).split(' ');
        const QList<QByteArray> rest = line.mid(dash + 3).split(' ');
        if (fields.size() < 5 || rest.size() < 2)
            continue;
        MountRecord record;
        record.mountPoint = MountTable::unescapeMountField(fields[4]);
        record.fsType = QString::fromUtf8(rest[0]);
        record.source = MountTable::unescapeMountField(rest[1]);
        records.append(record);
    }
    return records;
}

// Exact names again. A type in this set makes its volume non-local, puts it on the list wherever
// it is mounted and lets ejectableVolume() offer it; a new network type therefore needs adding
// only here.
bool isNetworkVolumeType(const QString &fsType)
{
    static const QSet<QString> network{u"nfs"_s,
                                       u"nfs4"_s,
                                       u"cifs"_s,
                                       u"smb"_s,
                                       u"smb3"_s,
                                       u"smbfs"_s,
                                       u"9p"_s,
                                       u"ceph"_s,
                                       u"afs"_s,
                                       u"coda"_s,
                                       u"glusterfs"_s,
                                       u"lustre"_s,
                                       u"ncpfs"_s,
                                       u"davfs"_s,
                                       u"fuse.sshfs"_s,
                                       u"fuse.gvfsd-fuse"_s,
                                       u"fuse.rclone"_s,
                                       u"fuse.curlftpfs"_s,
                                       u"fuse.s3fs"_s,
                                       u"fuse.gcsfuse"_s,
                                       u"fuse.smbnetfs"_s,
                                       u"fuse.davfs2"_s,
                                       u"fuse.glusterfs"_s};
    return network.contains(fsType);
}

// Looks at the mount point and the type alone; listedVolumes() fills in just those two. A local
// mount at /home or /boot is not listed, one at /mnt/data is.
bool isListedMount(const MountRecord &record, const QByteArray &userName)
{
    if (isPseudoType(record.fsType))
        return false;
    const QByteArray &path = record.mountPoint;
    if (path == "/")
        return true;
    if (isNetworkVolumeType(record.fsType))
        return true;
    return isUnder(path, "/media") || isUnder(path, "/mnt")
           || (!userName.isEmpty() && isUnder(path, "/run/media/" + userName));
}

Volume volumeFromRecord(const MountRecord &record, const QByteArray &runtimeDir)
{
    Volume volume;
    volume.url = urlFromLocalPath(record.mountPoint);
    volume.label = record.label;
    volume.isRoot = record.mountPoint == "/";
    volume.isRemovable = record.removable;
    volume.isEjectable = record.ejectable;
    volume.isLocal = !isNetworkVolumeType(record.fsType);
    volume.fsType = record.fsType;
    // Sources that are no device path are dropped, and an empty device keeps ejectVolume() away
    // from UDisks2.
    volume.device = record.source.startsWith("/dev/") ? record.source : QByteArray();
    // Without a runtime directory the comparison would be with "/gvfs" at the root, so the empty
    // case is ruled out first.
    volume.isDesktopBridge = !runtimeDir.isEmpty()
                             && (record.mountPoint == runtimeDir + "/gvfs"
                                 || isUnder(record.mountPoint, runtimeDir + "/gvfs"));
    return volume;
}

namespace {

// The volumes of a mountinfo text, pseudo file systems left out. Drive flags come from UDisks2 when
// asked and it answers, else from the sysfs tree at `sysRoot`.
QList<Volume> volumesOf(const QByteArray &mountinfo,
                        const QByteArray &sysRoot,
                        const QByteArray &runtimeDir,
                        bool askUdisks)
{
    QList<MountRecord> records = parseMountInfo(mountinfo);
    // A later mount on the same folder hides the earlier one.
    QHash<QByteArray, qsizetype> lastAt;
    // Inserting again replaces the index, so with records 3 and 7 both at /mnt the entry ends up
    // as 7 and record 3 is skipped below.
    for (qsizetype i = 0; i < records.size(); ++i)
        lastAt.insert(records[i].mountPoint, i);
    // The links describe the running machine, so a table given as text by mountTableFrom() gets no
    // labels from them.
    const QHash<QByteArray, QString> labels =
        askUdisks ? labelsByDevice() : QHash<QByteArray, QString>();
    // Asked once for the whole table, not again for each volume.
    const bool useUdisks = askUdisks && udisksRunning();
    QList<Volume> volumes;
    for (qsizetype i = 0; i < records.size(); ++i) {
        MountRecord &record = records[i];
        // This comes before the type test: a pseudo file system mounted on top still hides what
        // lies below it, and neither may then appear.
        if (lastAt.value(record.mountPoint) != i)
            continue;
        if (isPseudoType(record.fsType))
            continue;
        const QByteArray block = blockNameOf(record.source);
        if (!block.isEmpty()) {
            if (askUdisks) {
                record.label = labels.value(canonicalLocalPath(record.source));
                if (record.label.isEmpty())
                    record.label = superblockLabel(record.source, record.fsType);
            }
            std::optional<DriveFlags> flags = useUdisks ? udisksFlags(block) : std::nullopt;
            // Decided for each volume on its own: one without a drive in UDisks2 uses sysfs even
            // while the others got their flags from the service.
            if (!flags)
                flags = sysfsFlags(sysRoot, block);
            record.removable = flags->removable;
            record.ejectable = flags->ejectable;
        }
        volumes.append(volumeFromRecord(record, runtimeDir));
    }
    return volumes;
}

QByteArray readMountInfo()
{
    QFile file(u"/proc/self/mountinfo"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray runtimeDirectory() { return cleanLocalPath(qgetenv("XDG_RUNTIME_DIR")); }

} // namespace

QList<Volume> readVolumes() { return listedVolumes(readMountTable()); }

// Keeps the table's order and works from finished volumes, so the table need not be read a second
// time to get the list.
QList<Volume> listedVolumes(const QList<Volume> &table)
{
    const QByteArray user = currentUserName();
    QList<Volume> listed;
    for (const Volume &volume : table) {
        MountRecord record;
        record.mountPoint = localPathBytes(volume.url);
        record.fsType = volume.fsType;
        if (isListedMount(record, user))
            listed.append(volume);
    }
    return listed;
}

// May wait for the bus and for devices. A mount table that cannot be read gives an empty list, not
// an error.
QList<Volume> readMountTable()
{
    const QByteArray text = readMountInfo();
    if (text.isEmpty())
        return {};
    return volumesOf(text, "/sys", runtimeDirectory(), true);
}

QList<Volume>
mountTableFrom(const QByteArray &mountinfo, const QByteArray &sysRoot, const QByteArray &runtimeDir)
{
    return volumesOf(mountinfo, sysRoot, runtimeDir, false);
}

// The deepest mount wins: with "/" and "/media/usb" in the table, /media/usb/photos belongs to the
// second, while /media/usb2/photos falls to the root.
std::optional<Volume> volumeHolding(const QList<Volume> &table, const QUrl &url)
{
    const QByteArray path = standardizedLocalPath(url);
    if (path.isEmpty())
        return std::nullopt;
    const Volume *best = nullptr;
    // Below any real length, so the first mount that holds the path is taken.
    qsizetype bestLength = -1;
    for (const Volume &volume : table) {
        const QByteArray mount = standardizedLocalPath(volume.url);
        // By whole components: /media/usb does not hold /media/usb2.
        const bool holds = mount == "/" || mount == path || isUnder(path, mount);
        if (holds && mount.size() > bestLength) {
            best = &volume;
            bestLength = mount.size();
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

// The volume to offer for ejecting, which for a desktop share is not the table's entry but a copy
// narrowed to that share. The root is never offered.
std::optional<Volume> ejectableVolume(const QList<Volume> &table, const QUrl &url)
{
    std::optional<Volume> volume = volumeHolding(table, url);
    if (!volume || volume->isRoot || standardizedLocalPath(volume->url) == "/")
        return std::nullopt;
    if (volume->isDesktopBridge) {
        // The bridge carries every remote place of the desktop: it stays, and only the
        // one share the path lies in is let go.
        const QByteArray bridge = standardizedLocalPath(volume->url);
        const QByteArray path = standardizedLocalPath(url);
        if (path == bridge)
            return std::nullopt;
        // With the bridge at /run/user/1000/gvfs and a path ending in "gvfs/share1/docs/a.txt",
        // the rest is "share1/docs/a.txt" and the share becomes /run/user/1000/gvfs/share1.
        const QByteArray rest = path.mid(bridge.size() + 1);
        const QByteArray share =
            bridge + '/' + rest.left(rest.indexOf('/') < 0 ? rest.size() : rest.indexOf('/'));
        volume->url = urlFromLocalPath(share);
        volume->label.clear();
        return volume;
    }
    // The comparison is with a set value of false: a volume not known to be local or remote does
    // not pass as a network one.
    if (volume->isEjectable || volume->isRemovable || volume->isLocal == std::optional(false))
        return volume;
    return std::nullopt;
}

// Blocks until the volume is let go, which can take minutes, so it belongs on a worker. UDisks2 is
// tried first for block devices, and its refusal is final: the tools below serve only the volumes
// that never went to it.
Result<void> ejectVolume(const Volume &volume, const QString &title)
{
    const QByteArray path = localPathBytes(volume.url);
    if (path.isEmpty() || path == "/")
        return Unexpected(ejectError(title, QString()));
    const QByteArray block = blockNameOf(volume.device);
    if (!block.isEmpty() && udisksRunning()) {
        // Looked up while the volume is still mounted, since the block object may go away with the
        // unmount.
        const std::optional<QString> drive = udisksDrive(block);
        if (auto unmounted =
                udisksCall(udisksBlockPath(block), u"org.freedesktop.UDisks2.Filesystem"_s,
                           u"Unmount"_s, title);
            !unmounted)
            return unmounted;
        // Without a drive there is nothing to eject or switch off, and the unmount was the whole
        // job.
        if (!drive)
            return {};
        const auto driveInterface = u"org.freedesktop.UDisks2.Drive"_s;
        // Ejecting is preferred, powering off comes second. A property that cannot be read counts
        // as false, so after a good unmount the worst case is a drive left switched on.
        if (udisksProperty(*drive, driveInterface, u"Ejectable"_s).toBool())
            return udisksCall(*drive, driveInterface, u"Eject"_s, title);
        if (udisksProperty(*drive, driveInterface, u"CanPowerOff"_s).toBool())
            return udisksCall(*drive, driveInterface, u"PowerOff"_s, title);
        return {};
    }
    // The path goes as one argument after "--": a mount folder named like an option
    // stays a path.
    const QString folder = QFile::decodeName(path);
    if (volume.isDesktopBridge) {
        // The desktop's bridge itself is never unmounted; a share inside it is let go
        // through the desktop, which owns it.
        const QByteArray bridge = runtimeDirectory() + "/gvfs";
        // Tested again here, whatever volume was passed in: only a path inside the current bridge
        // may reach the tool.
        if (path == bridge || !isUnder(path, bridge))
            return Unexpected(ejectError(title, QString()));
        return runTool(u"/usr/bin/gio"_s, {u"mount"_s, u"-u"_s, u"--"_s, folder}, title);
    }
    // The FUSE helper lets users unmount what they mounted themselves, where plain umount would
    // ask for more rights.
    if (volume.fsType.startsWith(u"fuse"))
        return runTool(u"/usr/bin/fusermount3"_s, {u"-u"_s, u"--"_s, folder}, title);
    return runTool(u"/usr/bin/umount"_s, {u"--"_s, folder}, title);
}

// Gives the last known answer without asking the bus, so it does not block.
bool udisksAnswers() { return s_udisksAnswers; }

} // namespace Volumes

VolumeMonitor &VolumeMonitor::shared()
{
    static auto *monitor = new VolumeMonitor; // lives as long as the process
    return *monitor;
}

// Begins the first read at once. Until it comes back there is no data, and its arrival always
// emits changed().
VolumeMonitor::VolumeMonitor()
{
    // The kernel flags the file as exceptional on every mount, unmount and relabel;
    // the poll itself clears the flag, so nothing has to be read from this descriptor.
    m_fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    // If the file cannot be opened there are no notices of changes, and only refresh() leads to
    // another read.
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Exception, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &VolumeMonitor::reread);
    }
    refresh();
}

VolumeMonitor::~VolumeMonitor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Differs from reread() in that a changed() is sure to follow, even when the volumes turn out the
// same, so a caller can wait for it.
void VolumeMonitor::refresh()
{
    m_isAsked = true;
    reread();
}

void VolumeMonitor::reread()
{
    // One read at a time; changes during a read cause one more read after it.
    if (m_reading) {
        // However many changes arrive during a read, they add up to one further read.
        m_readAgain = true;
        return;
    }
    m_reading = true;
    // The worker's task captures nothing; the monitor's members are touched only in the second
    // function, once the result is back.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        // The listed volumes are picked on the worker too: that looks the user up in the
        // password database, which may be a file or a directory server.
        [](const IoExecutor::Token &) {
            QList<Volume> table = Volumes::readMountTable();
            QList<Volume> listed = Volumes::listedVolumes(table);
            return std::pair(std::move(table), std::move(listed));
        },
        [this](std::pair<QList<Volume>, QList<Volume>> read) {
            auto &[table, listed] = read;
            // Cleared before changed() goes out, so a slot that calls refresh() starts a new read
            // at once.
            m_reading = false;
            // An ask made during this read is answered by the read after it.
            const bool isAnswer = m_isAsked && !m_readAgain;
            // Only the listed volumes are compared. A change in the rest of the table is stored
            // without a signal.
            const bool isNew = !m_hasRead || isAnswer || listed != m_volumes;
            if (isAnswer)
                m_isAsked = false;
            // Both lists are stored before the signal, so slots already see the new state.
            m_volumes = std::move(listed);
            m_mountTable = std::move(table);
            m_hasRead = true;
            if (isNew)
                Q_EMIT changed();
            // The flag is taken down before the next read begins; left up, each read would cause
            // another without end.
            if (std::exchange(m_readAgain, false))
                reread();
        });
}

} // namespace Vorel
