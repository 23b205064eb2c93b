#pragma once

#include <QElapsedTimer>
#include <QStringList>

namespace Vorel::Bench {

using CommandFunction = int (*)(const QStringList &args);

// Each bench file registers its commands with a static registrar, so adding a
// command touches no shared file.
struct CommandRegistrar
{
    CommandRegistrar(const char *name, const char *usage, CommandFunction function);
};

QStringList commandNames();
int runCommand(const QString &name, const QStringList &args);

// Prints one result line: "<label>: <count> items, <ms> ms" and any extra fields.
void printResult(const QString &label, const QStringList &fields);

} // namespace Vorel::Bench
