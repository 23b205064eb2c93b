#include "support/IsolatedHome.h"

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
    m_environment.set("XDG_DATA_DIRS", dataDir());
    m_environment.set("PATH", bin());
}

} // namespace Vorel::Test
