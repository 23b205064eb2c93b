/*
 * Visits folders through addRecentFolder and compares what loadRecentFolders gives back. The raw
 * stored list is checked as well, because it can hold folders that loading leaves out. Each test
 * makes its own IsolatedHome and Settings, so none builds on folders another test added.
 */
#include "model/RecentFolders.h"

#include "model/Settings.h"
#include "support/IsolatedHome.h"

#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

class RecentFoldersTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void keepsTenNewestFirst();
    void revisitMovesToFront();
    void vanishedFoldersAreSkippedButKept();
    void clearAndBadValues();
};

namespace {

// The directories are really created, since loading skips folders that are not on disk. The
// returned URLs are in creation order, so index 0 is the folder the tests visit first.
QList<QUrl> makeFolders(const IsolatedHome &home, int count)
{
    QList<QUrl> folders;
    for (int i = 0; i < count; ++i) {
        const QString path = home.filePath(u"folder%1"_s.arg(i));
        QDir().mkpath(path);
        folders.append(QUrl::fromLocalFile(path));
    }
    return folders;
}

} // namespace

void RecentFoldersTest::keepsTenNewestFirst()
{
    // Declared before the settings, so it is destroyed after them.
    IsolatedHome home;
    Settings settings;
    const QList<QUrl> folders = makeFolders(home, 11);
    for (const QUrl &folder : folders)
        addRecentFolder(settings, folder);

    QList<QUrl> expected;
    for (int i = 10; i >= 1; --i) // the first one visited fell off the end
        expected.append(folders.at(i));
    QCOMPARE(loadRecentFolders(settings), expected);
    // The limit holds for the stored value too: the eleventh add drops folder0 from it, not just
    // from what is loaded.
    QCOMPARE(settings.stringListValue(SettingsKey::recentFolders).size(), 10);

    // What is written is read back by the next run.
    settings.sync();
    Settings again;
    QCOMPARE(loadRecentFolders(again), expected);
}

void RecentFoldersTest::revisitMovesToFront()
{
    IsolatedHome home;
    Settings settings;
    const QList<QUrl> folders = makeFolders(home, 3);
    for (const QUrl &folder : folders)
        addRecentFolder(settings, folder);
    // The three adds leave 2, 1, 0. Visiting 0 again must move its entry, giving 0, 2, 1, and not
    // add a second one.
    addRecentFolder(settings, folders.at(0));
    QCOMPARE(loadRecentFolders(settings),
             (QList<QUrl>{folders.at(0), folders.at(2), folders.at(1)}));
}

void RecentFoldersTest::vanishedFoldersAreSkippedButKept()
{
    IsolatedHome home;
    Settings settings;
    const QList<QUrl> folders = makeFolders(home, 3);
    for (const QUrl &folder : folders)
        addRecentFolder(settings, folder);
    QVERIFY(QDir(folders.at(1).toLocalFile()).removeRecursively());
    QCOMPARE(loadRecentFolders(settings), (QList<QUrl>{folders.at(2), folders.at(0)}));
    // Loading only filters: the stored list still has all three paths after folder1 is gone from
    // disk.
    QCOMPARE(settings.stringListValue(SettingsKey::recentFolders).size(), 3);
}

void RecentFoldersTest::clearAndBadValues()
{
    IsolatedHome home;
    Settings settings;
    const QList<QUrl> folders = makeFolders(home, 1);
    addRecentFolder(settings, folders.at(0));
    clearRecentFolders(settings);
    // Clearing removes the key itself; storing an empty list under it would fail here.
    QVERIFY(!settings.isStored(SettingsKey::recentFolders));
    QVERIFY(loadRecentFolders(settings).isEmpty());

    // A value that is not a list of paths counts as an empty list and is replaced.
    settings.setValue(SettingsKey::recentFolders, 42);
    QVERIFY(loadRecentFolders(settings).isEmpty());
    addRecentFolder(settings, folders.at(0));
    QCOMPARE(loadRecentFolders(settings), folders);
}

QTEST_GUILESS_MAIN(RecentFoldersTest)
#include "RecentFoldersTest.moc"
