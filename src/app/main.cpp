#include "app/AppDelegate.h"
#include "app/CommandLineRequest.h"
#include "app/SingleInstance.h"
#include "desktop/AppearancePreference.h"
#include "desktop/WindowActivation.h"
#include "model/Settings.h"
#include "platform/IoExecutor.h"
#include "remote/SshSession.h"
#include "views/FileIcons.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <future>
#include <malloc.h>
#include <memory>
#include <unistd.h>

using namespace Vorel;

namespace {

// With VOREL_STARTUP_TIMESTAMP set, the wall-clock time at which the first window is on
// screen goes to standard error as "first window: <nanoseconds since the epoch>", for a
// script that noted the time it started the program.
class FirstWindowStamp final : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && watched->isWindowType()
            && static_cast<QWindow *>(watched)->isExposed()) {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::fprintf(stderr, "first window: %lld\n",
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            QCoreApplication::instance()->removeEventFilter(this);
        }
        return false;
    }
};

// The working folder's path as the system has it; empty when it is gone.
QByteArray currentFolderBytes()
{
    QByteArray path(4096, Qt::Uninitialized);
    for (;;) {
        if (::getcwd(path.data(), std::size_t(path.size())) != nullptr)
            return QByteArray(path.constData());
        if (errno != ERANGE || path.size() > 1024 * 1024)
            return {};
        path.resize(path.size() * 2);
    }
}

// Without a display the toolkit's window system plugin aborts with a message about
// reinstalling. When the window system Qt would use is X11 or Wayland (the platform
// QT_QPA_PLATFORM names, else X11; the command line names none) and neither names a
// display, the user is told which is missing instead. Another platform (offscreen,
// VNC…) needs neither.
bool lacksDisplay()
{
    QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    if (platforms.isEmpty())
        platforms = "xcb";
    for (const QByteArray &entry : platforms.split(';')) {
        const QByteArray name = entry.split(':').constFirst().trimmed();
        if (name != "xcb" && !name.startsWith("wayland"))
            return false;
    }
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The first browser window of a launch carries the launcher's startup sequence, named on
// it as it is made and before it is mapped.
class LaunchSequenceMark final : public QObject
{
public:
    explicit LaunchSequenceMark(QString startupId)
        : m_startupId(std::move(startupId))
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow() && widget->windowType() == Qt::Window && widget->windowHandle()) {
                nameLaunchSequence(*widget->windowHandle(), m_startupId);
                QCoreApplication::instance()->removeEventFilter(this);
            }
        }
        return false;
    }

private:
    QString m_startupId;
};

// The displays named in the environment, for the message when none of them opens.
QByteArray namedDisplays()
{
    QByteArrayList names;
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const QByteArray x11 = qgetenv("DISPLAY");
    if (!wayland.isEmpty())
        names.append("the Wayland display \"" + wayland + "\" (WAYLAND_DISPLAY)");
    if (!x11.isEmpty())
        names.append("the X11 display \"" + x11 + "\" (DISPLAY)");
    return names.join(" or ");
}

// While the application connects to the display, a window system plugin that cannot
// ends the program through a fatal message that blames the installation. A display
// named but gone (a stale terminal session, "ssh -X" without forwarding, "sudo") is the
// common cause: the user is told which one, and the program ends as any start that
// cannot open a window does.
QtMessageHandler s_handlerBeforeDisplay = nullptr;

void displayConnectionMessage(QtMsgType type, const QMessageLogContext &context,
                              const QString &message)
{
    if (type != QtFatalMsg) {
        if (s_handlerBeforeDisplay != nullptr)
            s_handlerBeforeDisplay(type, context, message);
        return;
    }
    const QByteArray text = "vorel: could not connect to " + namedDisplays()
                            + ": no display server answers there, or it does not let this "
                              "user in.\nStart Vorel from a desktop session.\n";
    std::fputs(text.constData(), stderr);
    std::_Exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // The C library gives each thread that allocates an arena of its own, up to eight per
    // core. A start hands its few small tasks to some twenty pooled threads, and each of
    // their arenas keeps pages touched for a handful of blocks: about 300 KiB in all.
    // Eight is as many as allocate at once in the heaviest fan-out, a sort's seven workers
    // and the main thread, so a large folder's listing waits on no more locks than before.
    mallopt(M_ARENA_MAX, 8);
#endif
    // No OpenMP setting is made here: the runtime reads its settings when it loads, and
    // the core library's hashing loads it before main, so a variable set now would only
    // reach the programs the user opens from here and make theirs run on one core.
    // Read before the application exists: "--help", "--version" and a mistyped option
    // answer without a display.
    // A path is bytes: read as given, never through the locale, which turns bytes that
    // are not UTF-8 into a look-alike character and so names another file.
    QList<QByteArray> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    CommandLineRequest options = parseCommandLine(arguments, currentFolderBytes());
    // Before the application: its X11 platform takes the startup ID out of the
    // environment. A launch handed over to the running instance gives it the token; this
    // instance's own first window is brought up by the platform with it.
    options.activationToken = launchActivationToken();
    switch (options.action) {
    case CommandLineRequest::Action::help:
    case CommandLineRequest::Action::version:
        std::fputs(options.text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLineRequest::Action::error:
        std::fprintf(stderr, "vorel: %s\nTry \"vorel --help\" for the options.\n",
                     options.text.toLocal8Bit().constData());
        return 2;
    case CommandLineRequest::Action::open:
        break;
    }
    if (lacksDisplay()) {
        std::fputs("vorel: no display to open a window on: neither DISPLAY (X11) nor "
                   "WAYLAND_DISPLAY (Wayland) is set.\nStart Vorel from a desktop session.\n",
                   stderr);
        return 1;
    }

    // The first text measured, as the window is laid out, waits for the font configuration:
    // its files parsed and the font caches mapped. A worker reads it while the application
    // connects to the display and the window is made; the library keeps one configuration
    // for the process, so the main thread then finds it read.
    IoExecutor::shared().post(IoExecutor::Lane::Metadata, [] { (void)FcInit(); });

    // No shared GL contexts are asked for here: that would load the GL driver at every
    // start. The viewer factory makes the shared context when the web engine first loads.
    // The application is given the program's name alone: the toolkit's options
    // ("-platform", "-platformpluginpath", "-style") and the web engine's
    // ("--remote-debugging-port", "--no-sandbox") are never read from the command line,
    // where a file name given after "--" could pose as one. The environment sets them.
    // The web engine prints its whole configuration the first time a page is shown; that
    // is for its developers (QT_LOGGING_RULES still turns it on).
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    int applicationArgc = 1;
    char *applicationArgv[] = {argv[0], nullptr};
    s_handlerBeforeDisplay = qInstallMessageHandler(displayConnectionMessage);
    QApplication app(applicationArgc, applicationArgv);
    qInstallMessageHandler(s_handlerBeforeDisplay);
    QApplication::setApplicationName(QStringLiteral("Vorel"));
    QApplication::setApplicationVersion(QStringLiteral(VOREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("app.vorel.Vorel"));
    setUpApplicationLook();

    SingleInstance instance;
    // Without the socket this instance still runs, only alone.
    if (instance.forwardOrListen(options.forwarded()) == SingleInstance::Start::forwarded)
        return 0;
    // The first file icon drawn needs them: a worker has the making of the window to
    // load them in.
    preloadImageFormats();

    // SFTP control masters end with Vorel; folders a crashed run left in /tmp go once the
    // first window is shown (below), off the main thread.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { SshSession::closeAll(); });

    Settings settings;
    AppDelegate delegate(settings);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &delegate,
                     &AppDelegate::handleLaunchArguments);
    QObject::connect(&delegate, &AppDelegate::terminationApproved, &app, &QApplication::quit);

    // The icon themes are read at rest, not in the first paint of a large folder.
    QObject::connect(&delegate, &AppDelegate::firstWindowShown, &app, [] {
        QTimer::singleShot(0, qApp, [] { warmFileIcons(); });
        // Not while the window is made: a lane thread that has read the font configuration
        // by now takes it, where a thread of its own would be started for it.
        IoExecutor::shared().post(IoExecutor::Lane::Metadata,
                                  [] { SshSession::removeStaleWorkFolders(); });
    });
    // Connecting to the session bus waits on its daemon, and where there is none, on a
    // search of the PATH for one to start: a worker connects while the first window is
    // made, and reads the desktop's light or dark preference there (the portal, else
    // GNOME's settings). The first window takes its palette before it is drawn; the
    // preference is followed live, and the file manager service starts, on the main
    // thread once the worker is done.
    const QPalette platformPalette = QGuiApplication::palette();
    auto appearanceRead = std::make_shared<std::promise<AppearancePreference::Reading>>();
    const std::shared_future<AppearancePreference::Reading> appearanceReading =
        appearanceRead->get_future().share();
    AppearancePreference::applyBeforeFirstWindow(appearanceReading, platformPalette);
    std::unique_ptr<AppearancePreference> appearance;
    IoExecutor::shared().run(
        IoExecutor::Lane::Remote, &delegate,
        [appearanceRead](const IoExecutor::Token &) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            appearanceRead->set_value(AppearancePreference::read(bus));
            return bus;
        },
        [&appearance, &delegate, appearanceReading, platformPalette](QDBusConnection bus) {
            appearance = std::make_unique<AppearancePreference>(bus);
            appearance->applyToApplication(platformPalette);
            appearance->follow(appearanceReading.get());
            // Without a session bus, or with another file manager keeping the name, Vorel
            // still runs; other programs then reveal their files elsewhere.
            (void)delegate.registerFileManagerService(bus);
        });
    delegate.setStartedByRequest(options.byRequest);
    delegate.willFinishLaunching();
    delegate.openURLsInBrowser(options.paths);
    if (!options.selected.isEmpty())
        delegate.revealItemsInBrowser(options.selected);
    delegate.finishLaunching();
    LaunchSequenceMark launchMark(options.activationToken);
    if (isActivationToken(options.activationToken))
        app.installEventFilter(&launchMark);
    FirstWindowStamp stamp;
    if (qEnvironmentVariableIsSet("VOREL_STARTUP_TIMESTAMP"))
        app.installEventFilter(&stamp);
    return app.exec();
}
