/*
 * Checks that the shared application index follows changes on disk while it is in use. A data row
 * names a file to put in place first, a change to make later and the application ids expected at
 * the end. The test points the environment at a temporary home, writes the first file, takes the
 * service and waits for its first index, then makes the change and polls until the ids match. That
 * order matters: the folders must be set up before the service is requested, and the first index
 * must have arrived before the change is made.
 */
#include "platform/ApplicationIndexService.h"

#include "support/IsolatedHome.h"
#include "support/SystemMimeData.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// Milliseconds. An upper bound, not a delay: both waits that use it end as soon as their condition
// holds.
constexpr int refreshTimeout = 10'000;

// Adds the closing semicolon of the list itself, so callers pass "text/plain" without one.
QByteArray entry(const QByteArray &name, const QByteArray &types)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %F\nMimeType=" + types
           + ";\n";
}

// Keeps the order in which the index returns the applications, since the rows compare order too.
// Without an index the list is simply empty, so this can be called again and again while polling.
QStringList textApplications(const ApplicationIndexService &service)
{
    QStringList ids;
    if (const auto index = service.index()) {
        for (const DesktopEntry &app : index->applicationsForMimeType(u"text/plain"_s))
            ids.append(app.id);
    }
    return ids;
}

} // namespace

class ApplicationIndexServiceTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void followsChangesOfTheFolders_data();
    void followsChangesOfTheFolders();
};

void ApplicationIndexServiceTest::followsChangesOfTheFolders_data()
{
    // What is on disk before the index is first read, then what changes after.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QByteArray>("beforeContents");
    // A path is relative to the temporary home. In "-share/applications/reader.desktop" the test
    // cuts off the first character and removes the rest.
    QTest::addColumn<QString>("after"); // written; a "-" prefix removes instead
    QTest::addColumn<QByteArray>("afterContents");
    QTest::addColumn<QStringList>("expected");

    const QByteArray reader = entry("Reader", "text/plain");
    const QByteArray writer = entry("Writer", "text/plain");
    QTest::newRow("entry added to the system folder")
        << u"share/applications/reader.desktop"_s << reader
        << u"share/applications/writer.desktop"_s << writer
        << QStringList{u"reader.desktop"_s, u"writer.desktop"_s};
    QTest::newRow("entry removed")
        << u"share/applications/reader.desktop"_s << reader
        << u"-share/applications/reader.desktop"_s << QByteArray() << QStringList();
    // The user's application folder does not exist yet: its parent is watched.
    QTest::newRow("user folder created with an entry")
        << u"share/applications/reader.desktop"_s << reader << u"data/applications/writer.desktop"_s
        << writer << QStringList{u"writer.desktop"_s, u"reader.desktop"_s};
    // The subfolder becomes part of the id: vendor/reader.desktop is expected as
    // "vendor-reader.desktop".
    QTest::newRow("entry in a subfolder")
        << u"share/applications/vendor/reader.desktop"_s << reader
        << u"share/applications/vendor/writer.desktop"_s << writer
        << QStringList{u"vendor-reader.desktop"_s, u"vendor-writer.desktop"_s};
    // Both entries exist before the change here, so the row is about order: the chosen default has
    // to move to the front.
    QTest::newRow("default chosen in the user's mimeapps.list")
        << u"share/applications/reader.desktop"_s << reader << u"config/mimeapps.list"_s
        << QByteArray("[Default Applications]\ntext/plain=writer.desktop\n"
                      "[Added Associations]\ntext/plain=writer.desktop\n")
        << QStringList{u"writer.desktop"_s, u"reader.desktop"_s};
}

void ApplicationIndexServiceTest::followsChangesOfTheFolders()
{
    QFETCH(QString, before);
    QFETCH(QByteArray, beforeContents);
    QFETCH(QString, after);
    QFETCH(QByteArray, afterContents);
    QFETCH(QStringList, expected);
    IsolatedHome home;
    QVERIFY(home.isValid());
    ScopedEnvironment environment;
    environment.set("XDG_DATA_DIRS", home.dataDir() + u':' + systemMimeDataDir());
    environment.set("XDG_CONFIG_DIRS", home.filePath(u"etc-xdg"_s));
    environment.unset("XDG_CURRENT_DESKTOP");
    QVERIFY(writeFile(home.filePath(before), beforeContents));
    // Must be there before the first index, so that mimeapps.list is the one thing that changes
    // later.
    if (after.startsWith(u"config"_s)) // the writer entry the default names
        QVERIFY(writeFile(home.filePath(u"share/applications/writer.desktop"_s),
                          entry("Writer", "text/plain")));
    QVERIFY(QDir().mkpath(home.configHome()));

    const auto service = ApplicationIndexService::shared();
    QSignalSpy changed(service.get(), &ApplicationIndexService::indexChanged);
    // The first index arrives through the event loop, which wait() runs. Reading the service
    // before this would give an empty list.
    QVERIFY(changed.wait(refreshTimeout));
    const QStringList first = textApplications(*service);
    // If the starting state already matched, the final comparison would pass without any change
    // having been noticed.
    QVERIFY2(first != expected, qPrintable(first.join(u' ')));

    if (after.startsWith(u'-'))
        QVERIFY(QFile::remove(home.filePath(after.mid(1))));
    else
        QVERIFY(writeFile(home.filePath(after), afterContents));
    // Polls instead of waiting for one more signal, so intermediate indexes do no harm as long as
    // the expected list is reached in time.
    QTRY_COMPARE_WITH_TIMEOUT(textApplications(*service), expected, refreshTimeout);
}

QTEST_GUILESS_MAIN(ApplicationIndexServiceTest)
#include "ApplicationIndexServiceTest.moc"
