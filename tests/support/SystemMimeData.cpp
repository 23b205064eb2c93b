/*
 * Builds a temporary folder once per process and links the first system MIME database it finds
 * into it.
 */
#include "support/SystemMimeData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace Vorel::Test {

QString systemMimeDataDir()
{
    static QTemporaryDir s_dir;
    // Static, so later calls skip the search. The path is returned even when no database was
    // found; the folder is then empty.
    static const bool s_linked = [] {
        if (!s_dir.isValid())
            return false;
        for (const QString &candidate : {u"/usr/local/share/mime"_s, u"/usr/share/mime"_s}) {
            if (QFileInfo::exists(candidate + u"/mime.cache"_s)
                || QFileInfo::exists(candidate + u"/packages"_s))
                return QFile::link(candidate, s_dir.filePath(u"mime"_s));
        }
        return false;
    }();
    Q_UNUSED(s_linked);
    return s_dir.path();
}

} // namespace Vorel::Test
