#pragma once

#include <QElapsedTimer>
#include <QStringList>

namespace Vorel::Bench {

using CommandFunction = int (*)(const QStringList &args);

// Each bench file registers its commands with a static registrar, so adding a
// command touches no shared file.
enum class NeedsWidgets
{
    No,
    Yes
};

struct CommandRegistrar
{
    CommandRegistrar(const char *name,
                     const char *usage,
                     CommandFunction function,
                     NeedsWidgets needsWidgets = NeedsWidgets::No);
};

QStringList commandNames();
// Whether the command builds widgets; the others run under a plain
// QCoreApplication, so their timings carry no GUI start-up.
bool commandNeedsWidgets(const QString &name);
int runCommand(const QString &name, const QStringList &args);

// Prints one result line: "<label>: <count> items, <ms> ms" and any extra fields.
void printResult(const QString &label, const QStringList &fields);

} // namespace Vorel::Bench
