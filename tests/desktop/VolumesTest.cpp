/*
 * Checks how mounts become volumes, from mountinfo text up to a real image that is mounted and
 * ejected. The first four tests hand made-up text or records to the static functions of Volumes
 * and touch no real mount. The last two share one VolumeMonitor, so each waits for hasRead()
 * before it records a starting state, then mounts something and polls until the monitor has caught
 * up. Both skip where the mount they need cannot be made.
 */
#include "desktop/Volumes.h"

#include "platform/LocalPath.h"
#include "support/TmpfsMount.h"
#include "support/Waiting.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;

class VolumesTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parseMountInfo();
    void listedMounts_data();
    void listedMounts();
    void desktopBridge();
    void ejectableVolume_data();
    void ejectableVolume();
    void loopImageMountedEjected();
    void unlistedMountWakesNoOne();
};

void VolumesTest::parseMountInfo()
{
    // Only the first line has an optional field (shared:1) before the lone dash, so the type and
    // source must be found from the dash and not by a fixed column. The doubled backslash reaches
    // the parser as \040, the octal escape mountinfo uses for a space. The garbage line must be
    // dropped without ending the parse, so four lines give three records.
    const QByteArray text = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                            "40 22 0:35 / /mnt/My\\040Disk rw - vfat /dev/sdb1 rw\n"
                            "garbage line\n"
                            "41 22 0:36 / /srv/share rw - nfs4 host:/export rw\n";
    const QList<MountRecord> records = Volumes::parseMountInfo(text);
    QCOMPARE(records.size(), 3);
    QCOMPARE(records[0].mountPoint, "/"_ba);
    QCOMPARE(records[0].fsType, u"ext4"_s);
    QCOMPARE(records[0].source, "/dev/sda2"_ba);
    QCOMPARE(records[1].mountPoint, "/mnt/My Disk"_ba);
    // Index 2 is the nfs4 line: the dropped line leaves no empty record behind.
    QCOMPARE(records[2].source, "host:/export"_ba);
}

void VolumesTest::listedMounts_data()
{
    QTest::addColumn<QByteArray>("mountPoint");
    QTest::addColumn<QString>("fsType");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("local");
    QTest::newRow("root") << "/"_ba << u"ext4"_s << true << true;
    QTest::newRow("media") << "/media/alice/USB"_ba << u"vfat"_s << true << true;
    // This row and the next differ in the user's folder: the test asks on behalf of alice, so her
    // mount is listed and bob's is not.
    QTest::newRow("run media of this user")
        << "/run/media/alice/USB"_ba << u"exfat"_s << true << true;
    QTest::newRow("run media of another user")
        << "/run/media/bob/USB"_ba << u"exfat"_s << false << true;
    QTest::newRow("mnt") << "/mnt/backup"_ba << u"btrfs"_s << true << true;
    // Only what is mounted below /mnt counts, not a file system mounted on /mnt, and the next row
    // shows that a bare prefix match on the text would be wrong.
    QTest::newRow("mnt itself") << "/mnt"_ba << u"ext4"_s << false << true;
    QTest::newRow("a name that only starts like mnt") << "/mnt2/x"_ba << u"ext4"_s << false << true;
    // Neither /srv nor a home folder is a place whose mounts are otherwise listed here, so in this
    // row and the next two it is the network type that gets the mount listed.
    QTest::newRow("nfs anywhere") << "/srv/share"_ba << u"nfs4"_s << true << false;
    QTest::newRow("cifs") << "/home/alice/nas"_ba << u"cifs"_s << true << false;
    QTest::newRow("sshfs") << "/home/alice/remote"_ba << u"fuse.sshfs"_s << true << false;
    // A type starting with "fuse" does not settle where the data is: fuse.sshfs above is remote,
    // while fuseblk sits on a block device.
    QTest::newRow("ntfs through fuse is local")
        << "/media/alice/Win"_ba << u"fuseblk"_s << true << true;
    QTest::newRow("boot partition") << "/boot"_ba << u"ext4"_s << false << true;
    QTest::newRow("proc") << "/proc"_ba << u"proc"_s << false << true;
    // The type outranks the place: a kernel file system stays out even below /mnt, where btrfs is
    // listed.
    QTest::newRow("cgroup under mnt") << "/mnt/cg"_ba << u"cgroup2"_s << false << true;
}

void VolumesTest::listedMounts()
{
    QFETCH(QByteArray, mountPoint);
    QFETCH(QString, fsType);
    QFETCH(bool, listed);
    QFETCH(bool, local);
    MountRecord record;
    record.mountPoint = mountPoint;
    record.fsType = fsType;
    QCOMPARE(Volumes::isListedMount(record, "alice"), listed);
    // Comparing with an engaged optional means that an unknown locality fails the row, even where
    // false is expected. Unlisted records are converted too, so the answer does not depend on the
    // listing rule.
    QCOMPARE(Volumes::volumeFromRecord(record, "/run/user/1000").isLocal,
             std::optional<bool>(local));
}

void VolumesTest::desktopBridge()
{
    MountRecord record;
    // The record sits at gvfs inside the same runtime folder that is passed to volumeFromRecord
    // below.
    record.mountPoint = "/run/user/1000/gvfs";
    record.fsType = u"fuse.gvfsd-fuse"_s;
    QVERIFY(Volumes::isListedMount(record, "alice"));
    const Volume volume = Volumes::volumeFromRecord(record, "/run/user/1000");
    QVERIFY(volume.isDesktopBridge);
    QCOMPARE(volume.isLocal, std::optional<bool>(false));
}

void VolumesTest::ejectableVolume_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("volume"); // empty: nothing to eject
    QTest::newRow("the root") << "/"_ba << QByteArray();
    QTest::newRow("a folder on the root") << "/home/alice"_ba << QByteArray();
    QTest::newRow("the stick itself") << "/media/usb"_ba
                                      << "/media/usb"_ba;
    // Both / and /media/usb contain this path, and the deeper mount must win. Its source sdx1
    // belongs to sdx, whose removable flag is 1, so the stick is the answer.
    QTest::newRow("deep on the stick") << "/media/usb/DCIM/100"_ba
                                       << "/media/usb"_ba;
    QTest::newRow("a name that only starts like the stick") << "/media/usb2/x"_ba
                                                            << "/media/usb2"_ba;
    // /data comes from sdw1, and the flag of sdw is 0, so a separate disk alone does not make a
    // volume ejectable.
    QTest::newRow("a fixed second disk") << "/data/projects"_ba << QByteArray();
    QTest::newRow("a whole-disk stick") << "/media/card/a"_ba
                                        << "/media/card"_ba;
    QTest::newRow("a network share anywhere") << "/srv/share/doc"_ba
                                              << "/srv/share"_ba;
    QTest::newRow("the bridge itself") << "/run/user/1000/gvfs"_ba << QByteArray();
    // The bridge is a single mount, yet each folder directly below it stands for a share. The
    // expected path is therefore one that no mountinfo line contains.
    QTest::newRow("one share in the bridge") << "/run/user/1000/gvfs/sftp:host=h/home"_ba
                                             << "/run/user/1000/gvfs/sftp:host=h"_ba;
    QTest::newRow("a memory file system") << "/run/user/1000/x"_ba << QByteArray();
}

// A mountinfo text and a sysfs tree as fixtures: removable disks by the kernel's flag,
// partitions through their class links; paths match mounts by whole components.
void VolumesTest::ejectableVolume()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, volume);
    QTemporaryDir sys;
    QVERIFY(sys.isValid());
    // Builds one disk as sysfs shows it: block/NAME/removable, and for a partition a subfolder
    // with a marker file and a link in class/block. The files close when the lambda returns, so
    // their contents are written out before the table is built.
    const auto disk = [&](const QString &name, const QString &partition, const char *removable) {
        const QString block = sys.filePath(u"block/"_s + name);
        QVERIFY(QDir().mkpath(block));
        QFile flag(block + u"/removable"_s);
        QVERIFY(flag.open(QIODevice::WriteOnly));
        flag.write(removable);
        // A disk mounted whole, such as sdz, has no partition folder and gets no class link.
        if (partition.isEmpty())
            return;
        QVERIFY(QDir().mkpath(block + u'/' + partition));
        QFile marker(block + u'/' + partition + u"/partition"_s);
        QVERIFY(marker.open(QIODevice::WriteOnly));
        QVERIFY(QDir().mkpath(sys.filePath(u"class/block"_s)));
        // The link leads into the disk's own folder, so the parent of sdx1 is sdx, where the
        // removable flag lies.
        QVERIFY(QFile::link(block + u'/' + partition, sys.filePath(u"class/block/"_s + partition)));
    };
    disk(u"sdv"_s, u"sdv2"_s, "0\n");
    disk(u"sdw"_s, u"sdw1"_s, "0\n");
    disk(u"sdx"_s, u"sdx1"_s, "1\n");
    disk(u"sdy"_s, u"sdy1"_s, "1\n");
    disk(u"sdz"_s, QString(), "1\n");
    const QByteArray mountinfo =
        "22 1 8:2 / / rw - ext4 /dev/sdv2 rw\n"
        "23 22 0:5 / /proc rw - proc proc rw\n"
        "24 22 8:17 / /data rw - ext4 /dev/sdw1 rw\n"
        "40 22 8:33 / /media/usb rw - vfat /dev/sdx1 rw\n"
        "41 22 8:49 / /media/usb2 rw - exfat /dev/sdy1 rw\n"
        "42 22 8:64 / /media/card rw - vfat /dev/sdz rw\n"
        "43 22 0:40 / /srv/share rw - nfs4 host:/export rw\n"
        "44 22 0:41 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "45 44 0:42 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n";
    // The temporary folder takes the place of the sysfs root, so the disks of the machine running
    // the test have no say in the result.
    const QList<Volume> table =
        Volumes::mountTableFrom(mountinfo, QFile::encodeName(sys.path()), "/run/user/1000");
    QCOMPARE(table.size(), 8); // proc is no volume
    const std::optional<Volume> found = Volumes::ejectableVolume(table, urlFromLocalPath(path));
    // An empty array stands for "no volume found", matching the empty cells of the data table.
    QCOMPARE(found ? localPathBytes(found->url) : QByteArray(), volume);
}

// A real image mounted under /mnt: it is listed with its label, the monitor notices the
// mount and the unmount, and the eject routine takes it down.
void VolumesTest::loopImageMountedEjected()
{
    if (::geteuid() != 0)
        QSKIP("mounting an image needs root");
    const QString mkfs =
        QStandardPaths::findExecutable(u"mkfs.ext4"_s, {u"/usr/sbin"_s, u"/sbin"_s});
    if (mkfs.isEmpty())
        QSKIP("mkfs.ext4 is not installed");
    QTemporaryDir images;
    QVERIFY(images.isValid());
    const QString image = images.filePath(u"disk.img"_s);
    {
        // The block closes the file before mkfs opens it; resize() alone gives the image its 8
        // MiB.
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(8 * 1024 * 1024));
    }
    QCOMPARE(QProcess::execute(mkfs, {u"-q"_s, u"-F"_s, u"-L"_s, u"Vorel Test"_s, image}), 0);
    // The folder has to be under /mnt, because the monitor's volumes() holds only mounts in listed
    // places.
    QTemporaryDir mountPoint(u"/mnt/vorel-volumes-XXXXXX"_s);
    if (!mountPoint.isValid())
        QSKIP("no folder can be made under /mnt");

    VolumeMonitor &monitor = VolumeMonitor::shared();
    // Without a first read the list would be empty, and the check that the folder is not yet a
    // volume would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRead(), 20000);
    const QUrl url = QUrl::fromLocalFile(mountPoint.path());
    // Returns a copy, since the monitor may replace its list at a later read.
    auto find = [&]() -> std::optional<Volume> {
        for (const Volume &volume : monitor.volumes()) {
            if (volume.url == url)
                return volume;
        }
        return std::nullopt;
    };
    QVERIFY(!find());
    // Attached before the mount, so that the signal it causes cannot be missed.
    QSignalSpy changed(&monitor, &VolumeMonitor::changed);
    const int mounted =
        QProcess::execute(u"/usr/bin/mount"_s, {u"-o"_s, u"loop"_s, image, mountPoint.path()});
    if (mounted != 0)
        QSKIP("this system refuses loop mounts");
    // A failed check must not leave the image mounted over the temporary folder.
    const auto unmount = qScopeGuard(
        [&] { ::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH); });
    // Mounting alone must be noticed: nothing here asks for a refresh.
    QTRY_VERIFY_WITH_TIMEOUT(find().has_value(), 20000);
    // At least one, not exactly one: the mount may be noticed in more than one step.
    QVERIFY(changed.count() >= 1);
    // This copy outlives the monitor's entry and is used again for the second eject, when the
    // volume is gone from the list.
    const Volume volume = *find();
    QCOMPARE(volume.label, u"Vorel Test"_s);
    QVERIFY(volume.isRemovable); // an attached image can be detached
    QCOMPARE(volume.isLocal, std::optional<bool>(true));
    QVERIFY(!volume.isRoot);
    QVERIFY(volume.device.startsWith("/dev/loop"));
    // Logged only: the eject below must succeed whether or not the service is there.
    qInfo("UDisks2 %s on the system bus", Volumes::udisksAnswers() ? "answered" : "did not answer");

    const Result<void> ejected = Volumes::ejectVolume(volume, volume.label);
    if (!ejected)
        QFAIL(qPrintable(ejected.error().message + u' ' + ejected.error().detail));
    QTRY_VERIFY_WITH_TIMEOUT(!find().has_value(), 20000);

    // Ejecting what is no longer mounted fails with a sentence naming the volume.
    const Result<void> again = Volumes::ejectVolume(volume, volume.label);
    QVERIFY(!again);
    QVERIFY(again.error().message.contains(u"Vorel Test"_s));
}

// A scratch file system some other program mounts where the sidebar lists nothing
// keeps the table current without waking the window: a busy machine mounts all day.
void VolumesTest::unlistedMountWakesNoOne()
{
    VolumeMonitor &monitor = VolumeMonitor::shared();
    QTRY_VERIFY_WITH_TIMEOUT(monitor.hasRead(), 20000);
    QTemporaryDir folder;
    QSignalSpy changed(&monitor, &VolumeMonitor::changed);
    // Kept as raw bytes to compare with localPathBytes().
    const QByteArray path = QFile::encodeName(folder.path());
    // Looks in the full mountTable(), not in volumes(), where an unlisted mount would not appear.
    const auto inTable = [&] {
        for (const Volume &mount : monitor.mountTable()) {
            if (localPathBytes(mount.url) == path)
                return true;
        }
        return false;
    };
    {
        // The mount is tied to this block: the wait after it expects the path to have left the
        // table.
        Test::TmpfsMount mount(folder.path());
        if (!mount.isMounted())
            QSKIP(qPrintable(mount.failure()));
        QTRY_VERIFY_WITH_TIMEOUT(inTable(), 20000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!inTable(), 20000);
    // A signal could still arrive after the table has changed, so the count is taken only after a
    // pause.
    Test::watchNothingHappens(200);
    // The spy was attached before the mount, so zero covers both the mount and the unmount.
    QCOMPARE(changed.count(), 0);

    // Asked for, a read is told even when nothing changed.
    monitor.refresh();
    // wait() counts only signals emitted while it waits, so the answer has to come after refresh()
    // has returned.
    QVERIFY(changed.wait(20000));
}

// Runs with a core application: there is an event loop for the monitor but no need for a display.
QTEST_GUILESS_MAIN(VolumesTest)
#include "VolumesTest.moc"
