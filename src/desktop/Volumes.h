#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace Vorel {

// One line of /proc/self/mountinfo, with what the sidebar needs to know about the
// device behind it. Gathered off the main thread: sysfs and the system bus are read.
struct MountRecord
{
    QByteArray mountPoint; // exact bytes
    QByteArray source;     // "/dev/sdb1", "server:/export", "sshfs#host:"
    QString fsType;        // "ext4", "nfs4", "fuse.sshfs"
    QString label;         // the file-system label; empty when it has none
    bool removable = false;
    bool ejectable = false;
};

// A mounted volume as the sidebar lists it.
struct Volume
{
    QUrl url;
    QString label; // empty: none
    bool isRoot = false;
    bool isRemovable = false;
    bool isEjectable = false;
    // Present and false for network file systems; absent never happens on Linux,
    // but the rules tell it apart from a present false.
    std::optional<bool> isLocal;
    // The desktop's own bridge to its remote places: never ejected from here.
    bool isDesktopBridge = false;
    QString fsType;
    QByteArray device; // "/dev/sdb1", empty when the source is no block device

    friend bool operator==(const Volume &, const Volume &) = default;
};

namespace Volumes {

// Every record of a mountinfo text, in its order, labels and flags unset.
QList<MountRecord> parseMountInfo(const QByteArray &text);

// Whether the sidebar lists the mount: the root, mounts under /media,
// /run/media/<user> and /mnt, and network file systems anywhere; never pseudo or
// system file systems.
bool isListedMount(const MountRecord &record, const QByteArray &userName);

// A file system whose data lives on another machine: nfs, cifs, smb3 and the
// network FUSE file systems. Not ntfs-3g and other FUSE file systems of local disks.
bool isNetworkVolumeType(const QString &fsType);

Volume volumeFromRecord(const MountRecord &record, const QByteArray &runtimeDir);

// The listed volumes now, in mount order: reads mountinfo, the labels under
// /dev/disk/by-label, the drives' flags from UDisks2 when it answers on the system bus,
// else from sysfs. Blocking: never on the main thread.
QList<Volume> readVolumes();

// The volumes of a mount table the sidebar lists (`isListedMount`), in its order.
QList<Volume> listedVolumes(const QList<Volume> &table);

// Every mount now (pseudo file systems left out), flags and labels as `readVolumes`
// reads them: the table Eject looks paths up in. Blocking: never on the main thread.
QList<Volume> readMountTable();
// The same table over a mountinfo text and a sysfs tree (`sysRoot`/block/<disk>/removable,
// `sysRoot`/class/block/<partition>), without the system bus or labels.
QList<Volume> mountTableFrom(const QByteArray &mountinfo,
                             const QByteArray &sysRoot,
                             const QByteArray &runtimeDir);

// The mount a path lies on: the longest mount folder that holds it by whole path
// components. None for a URL that is no local path.
std::optional<Volume> volumeHolding(const QList<Volume> &table, const QUrl &url);
// The volume Eject takes down for `url`: its mount when that is ejectable, removable or
// a network file system, never the root. Inside the desktop's bridge, the one share
// folder that holds the path, never the bridge itself. The one test Eject, its menu
// item and the sidebar make; reads only the table.
std::optional<Volume> ejectableVolume(const QList<Volume> &table, const QUrl &url);

// Unmounts the volume, and ejects or powers off its drive when it has one: UDisks2
// when it answers, else fusermount3 for FUSE and umount for the rest. Blocking:
// never on the main thread. The error names the volume by `title`.
Result<void> ejectVolume(const Volume &volume, const QString &title);

// Whether UDisks2 answered the last time this process asked (for tests and notes).
bool udisksAnswers();

} // namespace Volumes

// The listed volumes, kept current: mountinfo is watched for every mount, unmount and
// relabel, and the table is read again in the background. One for the whole process,
// on the main thread.
class VolumeMonitor final : public QObject
{
    Q_OBJECT
public:
    static VolumeMonitor &shared();

    // As last read; empty until the first read has come back.
    const QList<Volume> &volumes() const { return m_volumes; }
    // Every mount, as `Volumes::readMountTable` read it with `volumes`.
    const QList<Volume> &mountTable() const { return m_mountTable; }
    bool hasRead() const { return m_hasRead; }
    // Reads the table again now (in the background).
    void refresh();

Q_SIGNALS:
    // The table was read again: after `refresh`, or after a mount change that changed
    // the volumes listed (a mount the sidebar does not list, such as another program's
    // scratch file system, wakes no one; `mountTable` is current all the same).
    void changed();

private:
    VolumeMonitor();
    // Reads the table again, telling only when it changed.
    void reread();
    ~VolumeMonitor() override;

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QList<Volume> m_volumes;
    QList<Volume> m_mountTable;
    bool m_hasRead = false;
    bool m_reading = false;
    bool m_readAgain = false;
    bool m_isAsked = false; // a refresh was asked for: its answer is told even unchanged
};

} // namespace Vorel
