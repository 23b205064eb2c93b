#include "bench/Commands.h"

#include <QCoreApplication>
#include <QProcess>
#include <cstdio>

namespace Vorel::Bench {

namespace {

// The web engine's commands run in vorel-bench-web, beside this program: linking the engine
// here would put its start-up into every other command's process.
int runInWebBench(const QString &command, const QStringList &args)
{
    QProcess bench;
    bench.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/vorel-bench-web"));
    bench.setArguments(QStringList{command} + args);
    bench.setProcessChannelMode(QProcess::ForwardedChannels);
    bench.start();
    if (!bench.waitForStarted() || !bench.waitForFinished(-1)) {
        std::fprintf(stderr, "vorel-bench-web did not run: %s\n", qPrintable(bench.errorString()));
        return 1;
    }
    return bench.exitStatus() == QProcess::NormalExit ? bench.exitCode() : 1;
}

int markdown(const QStringList &args) { return runInWebBench(QStringLiteral("markdown"), args); }

int viewerScheme(const QStringList &args)
{
    return runInWebBench(QStringLiteral("viewer-scheme"), args);
}

const CommandRegistrar markdownCommand("markdown", "markdown FILE", markdown);
const CommandRegistrar viewerSchemeCommand("viewer-scheme", "viewer-scheme FILE", viewerScheme);

} // namespace

} // namespace Vorel::Bench
