#include "model/ProcessRunner.h"

namespace Vorel {

// Placeholder until the runner lands: reports that nothing could be started.
ProcessResult runProcess(const QString &executablePath, const QStringList &, const ProcessOptions &)
{
    ProcessResult result;
    result.standardError = QStringLiteral("%1 could not be started").arg(executablePath);
    return result;
}

} // namespace Vorel
