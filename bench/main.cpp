#include "bench/Commands.h"

#include <QApplication>
#include <QTextStream>
#include <cstdio>

using namespace Vorel::Bench;

int main(int argc, char *argv[])
{
    // Some commands build widgets; they need no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: vorel-bench COMMAND ARGS...\ncommands:%s\n",
                     qPrintable(commandNames().join(u' ').prepend(u' ')));
        return 2;
    }
    return runCommand(args.first(), args.mid(1));
}
