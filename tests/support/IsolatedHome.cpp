#include "support/IsolatedHome.h"

#include "support/SystemMimeData.h"

#include <QDir>

namespace Vorel::Test {

IsolatedHome::IsolatedHome()
{
    if (!m_dir.isValid())
        return;
    for (const QString &folder : {home(), configHome(), dataHome(), dataDir(), bin()})
        QDir().mkpath(folder);
    m_environment.set("HOME", home());
    m_environment.set("XDG_CONFIG_HOME", configHome());
    m_environment.set("XDG_DATA_HOME", dataHome());
    // The system's MIME database stays in sight: Qt looks for it again now and then, and
    // a look while only the test's folder is named would leave every file untyped.
    m_environment.set("XDG_DATA_DIRS", dataDir() + u':' + systemMimeDataDir());
    m_environment.set("PATH", bin());
}

} // namespace Vorel::Test
