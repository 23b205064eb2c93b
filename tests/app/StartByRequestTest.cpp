#include "support/Waiting.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Another program's "show in folder" while Vorel is not running: the session bus starts
// it from its service file, and it opens the item's folder with the item selected, in one
// window, and nothing else (no saved windows besides).
class StartByRequestTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void showItemsStartsVorel();
};

namespace {

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool isViewable(const QString &display, const QByteArray &window)
{
    QProcess info;
    info.start(u"xwininfo"_s, {u"-display"_s, display, u"-id"_s, QString::fromLatin1(window)});
    return info.waitForFinished(30'000)
           && info.readAllStandardOutput().contains("Map State: IsViewable");
}

// The titles of the display's top-level windows of the program named `wmClass` that are on
// show. A window made and not shown does not count, nor one the toolkit has let go of to
// make anew (as it does when a web view first joins a window).
QStringList windowTitles(const QString &display, const QByteArray &wmClass)
{
    QProcess tree;
    tree.start(u"xwininfo"_s, {u"-display"_s, display, u"-root"_s, u"-tree"_s});
    if (!tree.waitForFinished(30'000))
        return {};
    QStringList titles;
    for (const QByteArray &line : tree.readAllStandardOutput().split('\n')) {
        // 0x200000a "docs": ("vorel" "vorel")  800x600+0+0  +0+0
        if (!line.contains("(\"" + wmClass + "\""))
            continue;
        const qsizetype open = line.indexOf('"');
        const qsizetype close = line.indexOf("\":", open + 1);
        const QByteArray window = line.trimmed().split(' ').value(0);
        if (open >= 0 && close > open && isViewable(display, window))
            titles.append(QString::fromUtf8(line.mid(open + 1, close - open - 1)));
    }
    return titles;
}

} // namespace

void StartByRequestTest::showItemsStartsVorel()
{
    // A display of the test's own: other tests' windows must not count.
    QProcess display;
    display.start(u"Xvfb"_s, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s,
                              u"-nolisten"_s, u"tcp"_s});
    if (!display.waitForStarted(10'000))
        QSKIP("Xvfb is not installed.");
    QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine(), 20'000);
    const QString displayName = u':' + QString::fromLatin1(display.readLine().trimmed());
    // Asked to end, so that it takes its socket and lock away: a killed server leaves
    // them behind for the next one given its number.
    const auto stopDisplay = qScopeGuard([&display] {
        display.terminate();
        if (!display.waitForFinished(10'000)) {
            display.kill();
            display.waitForFinished();
        }
    });
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    for (const QString &sub : {u"services"_s, u"home"_s, u"runtime"_s, u"docs"_s})
        QVERIFY(QDir().mkpath(root + u'/' + sub));
    ::chmod(QFile::encodeName(root + u"/runtime"_s).constData(), 0700);
    QVERIFY(writeText(root + u"/docs/alpha.txt"_s, "a"));
    QVERIFY(writeText(root + u"/docs/beta.md"_s, "b"));
    QVERIFY(writeText(root + u"/services/app.vorel.Vorel.FileManager1.service"_s,
                      "[D-BUS Service]\nName=org.freedesktop.FileManager1\nExec=" VOREL_PROGRAM
                      " --by-request\n"));
    QVERIFY(writeText(
        root + u"/bus.conf"_s,
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
        "<auth>EXTERNAL</auth>"
        "<servicedir>"
            + QFile::encodeName(root)
            + "/services</servicedir>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
              "</policy></busconfig>\n"));

    // The bus hands its own environment to what it starts: a home of the test's own, and
    // the real display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, root + u"/home"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, root + u"/runtime"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, root + u"/home/.config"_s);
    env.insert(u"XDG_DATA_HOME"_s, root + u"/home/.local/share"_s);
    env.insert(u"XDG_CACHE_HOME"_s, root + u"/home/.cache"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"DISPLAY"_s, displayName);
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    QProcess bus;
    bus.setProcessEnvironment(env);
    bus.start(u"dbus-daemon"_s,
              {u"--config-file="_s + root + u"/bus.conf"_s, u"--nofork"_s, u"--print-address=1"_s});
    QVERIFY(bus.waitForStarted(10'000));
    QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10'000);
    const QString address = QString::fromUtf8(bus.readLine().trimmed());
    QDBusConnection connection = QDBusConnection::connectToBus(address, u"startByRequest"_s);
    QVERIFY(connection.isConnected());
    QVERIFY(windowTitles(displayName, "vorel").isEmpty());

    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
        u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList{QUrl::fromLocalFile(root + u"/docs/beta.md"_s).toString()} << QString();
    const QDBusMessage reply = connection.call(call, QDBus::Block, 120'000);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);

    QTRY_COMPARE_WITH_TIMEOUT(windowTitles(displayName, "vorel"), QStringList{u"docs"_s}, 60'000);
    // Nothing else comes after a while: no saved window, no second one. The window itself
    // may be unmapped for a moment meanwhile, when the preview's web view has the toolkit
    // make its native window anew: what counts is the windows it settles on.
    Vorel::Test::watchNothingHappens(1000); // nothing more opens
    QStringList settled;
    for (QElapsedTimer clock; !clock.isValid() || clock.elapsed() < 30'000; QTest::qWait(100)) {
        if (!clock.isValid())
            clock.start();
        settled = windowTitles(displayName, "vorel");
        if (settled == QStringList{u"docs"_s})
            break;
    }
    QCOMPARE(settled, QStringList{u"docs"_s});

    const auto pid = connection.interface()->servicePid(u"org.freedesktop.FileManager1"_s);
    QVERIFY(pid.isValid());
    ::kill(pid.value(), SIGKILL);
    QDBusConnection::disconnectFromBus(u"startByRequest"_s);
    bus.kill();
    bus.waitForFinished();
}

QTEST_GUILESS_MAIN(StartByRequestTest)

#include "StartByRequestTest.moc"
