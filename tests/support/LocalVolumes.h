#pragma once

#include "desktop/Volumes.h"

#include <QString>
#include <QUrl>

namespace Vorel::Test {

// A local volume mounted at `path`, as the mount table gives it.
inline Volume localVolumeAt(const QString &path, bool ejectable)
{
    Volume volume;
    volume.url = QUrl::fromLocalFile(path);
    volume.isRoot = path == QStringLiteral("/");
    volume.isEjectable = ejectable;
    volume.isLocal = true;
    return volume;
}

} // namespace Vorel::Test
