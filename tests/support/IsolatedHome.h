#pragma once

#include "support/ScopedEnvironment.h"

#include <QString>
#include <QTemporaryDir>

namespace Vorel::Test {

// A temporary home for one test: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_DATA_DIRS
// and PATH all point inside it (PATH at an empty "bin"), so settings, desktop entries
// and installed programs are exactly what the test puts there; XDG_DATA_DIRS also names
// the system's MIME database alone. Build it before any
// Settings object; the environment comes back when it goes.
class IsolatedHome final
{
public:
    IsolatedHome();

    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }
    QString home() const { return filePath(QStringLiteral("home")); }
    QString configHome() const { return filePath(QStringLiteral("config")); }
    QString dataHome() const { return filePath(QStringLiteral("data")); }
    QString dataDir() const { return filePath(QStringLiteral("share")); }
    QString bin() const { return filePath(QStringLiteral("bin")); }

private:
    QTemporaryDir m_dir;
    ScopedEnvironment m_environment;
};

} // namespace Vorel::Test
