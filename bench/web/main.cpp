#include "bench/Commands.h"
#include "web/SchemeFiles.h"

#include <QApplication>
#include <cstdio>

using namespace Vorel::Bench;

// vorel-bench-web: the commands that time the web engine itself, which vorel-bench hands
// over to this program so that it starts without mapping the engine.
int main(int argc, char *argv[])
{
    // Web views need their schemes before the application exists, and no screen here.
    Vorel::registerViewerSchemes();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: vorel-bench-web COMMAND ARGS...\ncommands:\n  %s\n",
                     qPrintable(commandNames().join(u"\n  ")));
        return 2;
    }
    return runCommand(args.first(), args.mid(1));
}
