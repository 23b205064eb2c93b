#pragma once

#include <QDebug>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace Vorel::Test {

// Runs `program` in `folder` to its end, at most a minute; true when it exited with 0.
// A failure prints what the program wrote to its error output.
inline bool runIn(const QString &folder, const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace Vorel::Test
