#include "bench/Commands.h"

#include <QCoreApplication>
#include <cstdio>
#include <memory>

using namespace Vorel::Bench;

int main(int argc, char *argv[])
{
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The usage lists every command.
    if (!hasCommand(command))
        loadMoreCommands(command);
    std::unique_ptr<QCoreApplication> app;
    // A view from the web viewers' plugin shares GL contexts with the widgets, asked for
    // before the application exists; the plugin is the build's own unless one is named.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (qEnvironmentVariableIsEmpty("VOREL_PLUGIN_PATH"))
        qputenv("VOREL_PLUGIN_PATH", VOREL_PLUGIN_DIR);
    if (commandNeedsWidgets(command)) {
        // Widgets need no screen here, but a window at rest is measured as a user has it:
        // on the display when there is one (the offscreen platform draws web views with a
        // renderer of its own, which is not what a user's window does at rest).
        const bool onDisplay = command == u"idle" && !qEnvironmentVariableIsEmpty("DISPLAY");
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !onDisplay)
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = makeWidgetsApplication(argc, argv);
    }
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: vorel-bench COMMAND ARGS...\ncommands:\n  %s\n",
                     qPrintable(commandNames().join(u"\n  ")));
        return 2;
    }
    return runCommand(args.first(), args.mid(1));
}
