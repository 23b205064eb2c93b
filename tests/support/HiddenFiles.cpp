/*
 * Finds the files mapped into this process, and runs one test function again in a child that has
 * chosen paths covered by mounts. The child's mounts live in its own namespace, so this process
 * keeps seeing the real files. The verdict comes from both the child's exit and its printed test
 * log.
 */
#include "support/HiddenFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

namespace Vorel::Test {

QStringList mappedFiles(const QByteArray &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QStringList files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype at = line.indexOf('/');
        if (at < 0 || !line.contains(part))
            continue;
        const QString path = QFile::decodeName(line.mid(at));
        // A library is mapped in several segments, one line each, so its path would otherwise
        // appear several times.
        if (!files.contains(path))
            files.append(path);
    }
    return files;
}

HiddenRun runWithFilesHidden(const QStringList &files,
                             const QStringList &folders,
                             const QString &testFunction,
                             const QString &variable,
                             const QString &value,
                             const QString &dataTag)
{
    HiddenRun run;
    const QString unshare = QStringLiteral("/usr/bin/unshare");
    // A trial with the same flags tells a system that refuses namespaces apart from a test that
    // fails inside one.
    if (QProcess::execute(unshare, {QStringLiteral("-rm"), QStringLiteral("/bin/true")}) != 0)
        return run;
    run.isPossible = true;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, value);
    child.setProcessEnvironment(environment);
    // The names go as arguments, never into the script's text: "--" parts the files from
    // the folders.
    QStringList arguments{QStringLiteral("-rm"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                          QStringLiteral("program=$1; function=$2; shift 2; folders=; "
                                         "for f; do if [ \"$f\" = -- ]; then folders=1; "
                                         "elif [ -n \"$folders\" ]; then "
                                         "mount -t tmpfs hidden \"$f\" || exit 1; "
                                         "else mount --bind /dev/null \"$f\" || exit 1; fi; done; "
                                         "exec \"$program\" -platform offscreen \"$function\""),
                          QStringLiteral("sh"), QCoreApplication::applicationFilePath(),
                          dataTag.isEmpty() ? testFunction : testFunction + u':' + dataTag};
    // Files a and b with folder c become "a b -- c": /dev/null is bound over a and b, an empty
    // tmpfs over c. A mount that fails ends the script with 1, so the test never runs with a path
    // still visible.
    arguments += files;
    arguments.append(QStringLiteral("--"));
    arguments += folders;
    child.start(unshare, arguments);
    if (!child.waitForFinished(120000)) {
        // A killed child does not count as a normal exit, so a run that takes over two minutes is
        // reported as not passed, with the output it had printed.
        child.kill();
        child.waitForFinished();
    }
    run.output = child.readAll();
    // Function "opens" with row "png" gives "::opens(png)", without a row "::opens()". The line is
    // required because a skipped test also exits with 0.
    const QByteArray passLine = "::" + testFunction.toUtf8() + "(" + dataTag.toUtf8() + ")";
    bool hasPassed = false;
    for (const QByteArray &line : run.output.split('\n'))
        hasPassed = hasPassed || (line.startsWith("PASS   : ") && line.trimmed().endsWith(passLine));
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && hasPassed;
    return run;
}

} // namespace Vorel::Test
