#include "bench/Commands.h"

#include <QMap>
#include <cstdio>

namespace Vorel::Bench {

namespace {

struct Command
{
    QString usage;
    CommandFunction function;
    NeedsWidgets needsWidgets;
};

QMap<QString, Command> &registry()
{
    static QMap<QString, Command> commands;
    return commands;
}

} // namespace

CommandRegistrar::CommandRegistrar(const char *name,
                                   const char *usage,
                                   CommandFunction function,
                                   NeedsWidgets needsWidgets)
{
    registry().insert(QString::fromUtf8(name),
                      Command{QString::fromUtf8(usage), function, needsWidgets});
}

bool commandNeedsWidgets(const QString &name)
{
    const auto it = registry().constFind(name);
    return it != registry().cend() && it->needsWidgets == NeedsWidgets::Yes;
}

QStringList commandNames()
{
    QStringList names;
    for (auto it = registry().cbegin(); it != registry().cend(); ++it)
        names.append(it.value().usage);
    return names;
}

int runCommand(const QString &name, const QStringList &args)
{
    const auto it = registry().constFind(name);
    if (it == registry().cend()) {
        std::fprintf(stderr, "vorel-bench: unknown command %s\n", qPrintable(name));
        return 2;
    }
    return it->function(args);
}

void printResult(const QString &label, const QStringList &fields)
{
    std::printf("%s: %s\n", qPrintable(label), qPrintable(fields.join(QStringLiteral(", "))));
    std::fflush(stdout);
}

} // namespace Vorel::Bench
