#pragma once

#include <QDir>
#include <QString>

namespace Vorel {

// A path as the user reads it, with the home folder written "~".
inline QString pathWithTilde(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

} // namespace Vorel
