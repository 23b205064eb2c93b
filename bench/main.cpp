#include "bench/Commands.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

using namespace Vorel::Bench;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: vorel-bench COMMAND ARGS...\ncommands:%s\n",
                     qPrintable(commandNames().join(u' ').prepend(u' ')));
        return 2;
    }
    return runCommand(args.first(), args.mid(1));
}
