#pragma once

#include <QStringList>

namespace Vorel::Test {

// Whether this test program runs as root (as the suite does in a container).
bool runsAsRoot();

// Whether this is the copy of the test program that runAsNobody() started.
bool runsAsNobodyCopy();

// Runs a copy of this test program as the unprivileged "nobody", no capability, no
// supplementary group, with the given arguments (test functions, Qt Test options), and a
// home and temporary folder of its own. Its output goes to ours. Returns its exit status,
// or -1 with `error` set when it could not run. Only root may call it.
int runAsNobody(const QStringList &arguments, QString *error);

} // namespace Vorel::Test
