/*
 * Checks how file modes become permission rows and how a change to one row becomes a mode again,
 * using real files that are inspected with lstat. The rows come in the order owner, group,
 * everyone, and writePermission() takes the same index. Links and files of another owner can still
 * be read but refuse changes, and a path that doesn't exist gives no rows.
 */
#include "infomodel/Permissions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Vorel;
using Access = PermissionRow::Access;

namespace {

// The mode is set by chmod after the file is created, since the umask would take bits away from a
// mode given at creation. The path comes back empty if the file can't be created.
QByteArray makeFile(const QTemporaryDir &dir, mode_t mode)
{
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("item")));
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.close();
    ::chmod(path.constData(), mode);
    return path;
}

// The mask keeps setuid, setgid and sticky besides the nine permission bits and drops the file
// type. lstat reports a link itself, not its target.
mode_t modeOf(const QByteArray &path)
{
    struct stat st
    {
    };
    ::lstat(path.constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

class PermissionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsRows_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("owner");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("everyone");
        QTest::newRow("644") << 0644 << int(Access::readWrite) << int(Access::readOnly)
                             << int(Access::readOnly);
        QTest::newRow("200") << 0200 << int(Access::writeOnly) << int(Access::none)
                             << int(Access::none);
        QTest::newRow("000") << 0000 << int(Access::none) << int(Access::none) << int(Access::none);
        // In 0751 the group's 5 is read and execute and shows as read only; everyone's 1 is
        // execute alone and shows as no access.
        QTest::newRow("execute ignored")
            << 0751 << int(Access::readWrite) << int(Access::readOnly) << int(Access::none);
    }
    void readsRows()
    {
        QFETCH(int, mode);
        QFETCH(int, owner);
        QFETCH(int, group);
        QFETCH(int, everyone);
        QTemporaryDir dir;
        const QByteArray path = makeFile(dir, mode_t(mode));
        const QList<PermissionRow> rows = readPermissions(path);
        QCOMPARE(rows.size(), 3);
        // The mark appears because the test's own user has just created the file.
        QCOMPARE(rows[0].who, currentUserName() + QStringLiteral(" (Me)"));
        QCOMPARE(rows[2].who, QStringLiteral("everyone"));
        QCOMPARE(int(rows[0].access), owner);
        QCOMPARE(int(rows[1].access), group);
        QCOMPARE(int(rows[2].access), everyone);
        QVERIFY(canEditPermissions(path));
    }

    void writesOneRow_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("access");
        QTest::addColumn<int>("after");
        // Only the middle digit changes: the group's 4 gains write and becomes 6.
        QTest::newRow("group of 644 to read & write")
            << 0644 << 1 << int(Access::readWrite) << 0664;
        // "No Access" leaves nothing: not even running the file or entering the folder.
        QTest::newRow("everyone of 755 to none") << 0755 << 2 << int(Access::none) << 0750;
        QTest::newRow("group of 775 to none") << 0775 << 1 << int(Access::none) << 0705;
        QTest::newRow("owner of 700 to none") << 0700 << 0 << int(Access::none) << 0000;
        QTest::newRow("execute only to none") << 0711 << 2 << int(Access::none) << 0710;
        QTest::newRow("setuid kept through none") << 04755 << 2 << int(Access::none) << 04750;
        // The other choices set read and write and keep execute as it was.
        QTest::newRow("everyone of 751 to read only") << 0751 << 2 << int(Access::readOnly) << 0755;
        // The group's 5 loses read and gains write, while execute stays: 2 + 1 = 3.
        QTest::newRow("group of 750 to write only") << 0750 << 1 << int(Access::writeOnly) << 0730;
        QTest::newRow("owner of 644 to write only") << 0644 << 0 << int(Access::writeOnly) << 0244;
        QTest::newRow("same access rewrites same mode")
            << 0640 << 1 << int(Access::readOnly) << 0640;
        // The owner's 7 loses write and becomes 5; the leading 4 is setuid and stays.
        QTest::newRow("setuid kept") << 04755 << 0 << int(Access::readOnly) << 04555;
    }
    void writesOneRow()
    {
        QFETCH(int, before);
        QFETCH(int, row);
        QFETCH(int, access);
        QFETCH(int, after);
        QTemporaryDir dir;
        const QByteArray path = makeFile(dir, mode_t(before));
        QVERIFY(writePermission(Access(access), row, path).has_value());
        QCOMPARE(int(modeOf(path)), after);
    }

    void refusesLinks()
    {
        QTemporaryDir dir;
        const QByteArray target = makeFile(dir, 0644);
        const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("link")));
        // chmod follows links, so a change that went through here would land on the target. That
        // is why the target's mode is compared afterwards.
        QCOMPARE(::symlink(target.constData(), link.constData()), 0);
        QVERIFY(!canEditPermissions(link));
        const auto result = writePermission(Access::readWrite, 2, link);
        QVERIFY(!result);
        QCOMPARE(result.error().code, Error::Code::PermissionDenied);
        QCOMPARE(int(modeOf(target)), 0644);       // never followed
        QCOMPARE(readPermissions(link).size(), 3); // the link's own rows
    }

    void refusesAnotherOwner()
    {
        const struct passwd *nobody = ::getpwnam("nobody");
        if (!nobody || nobody->pw_uid == ::getuid())
            QSKIP("no other account to own the file");
        QTemporaryDir dir;
        const QByteArray path = makeFile(dir, 0644);
        // Giving a file away takes a privilege, and a process that has it can often chmod files it
        // doesn't own too. The refusal therefore has to come from comparing owners, not from a
        // failing system call.
        if (::chown(path.constData(), nobody->pw_uid, nobody->pw_gid) != 0)
            QSKIP("changing a file's owner needs CAP_CHOWN");
        const QList<PermissionRow> rows = readPermissions(path);
        QCOMPARE(rows.size(), 3);
        QVERIFY(!rows[0].who.endsWith(QStringLiteral(" (Me)")));
        QVERIFY(!canEditPermissions(path));
        const auto result = writePermission(Access::readWrite, 2, path);
        QVERIFY(!result);
        QVERIFY(result.error().message.contains(QStringLiteral("item")));
        QCOMPARE(int(modeOf(path)), 0644);
    }

    void unreadableGivesNoRows() { QVERIFY(readPermissions("/nonexistent/vorel").isEmpty()); }

    void accessTexts()
    {
        // Each text must lead back to its own access value, so no two values may share one.
        for (Access access : PermissionRow::allAccesses)
            QCOMPARE(accessFromText(accessText(access)), std::optional(access));
        QCOMPARE(accessText(Access::readWrite), QStringLiteral("Read & Write"));
        // The match is case-sensitive, and an unknown text gives no value instead of a default.
        QCOMPARE(accessFromText(QStringLiteral("read only")), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(PermissionsTest)
#include "PermissionsTest.moc"
