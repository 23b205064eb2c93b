#include "platform/Plugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QMutex>
#include <QPluginLoader>
#include <QThread>

namespace Vorel {

QStringList pluginFolders()
{
    const QString chosen = qEnvironmentVariable("VOREL_PLUGIN_PATH");
    if (!chosen.isEmpty())
        return {chosen};
    const QString executableFolder = QCoreApplication::applicationDirPath();
    return {executableFolder + QStringLiteral("/plugins"),
            QDir::cleanPath(executableFolder + QStringLiteral("/../libexec/vorel/plugins"))};
}

void addPluginFoldersToLibraryPaths()
{
    // Each goes first in turn: the program's own folder before the installed one.
    const QStringList folders = pluginFolders();
    for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder)
        QCoreApplication::addLibraryPath(*folder);
}

Result<QObject *> loadPlugin(const QString &name)
{
    static QMutex mutex;
    const QMutexLocker lock(&mutex);
    static QHash<QString, QObject *> loaded;
    if (QObject *root = loaded.value(name))
        return root;
    const QString fileName = QStringLiteral("lib") + name + QStringLiteral(".so");
    QString why;
    for (const QString &folder : pluginFolders()) {
        const QString path = folder + u'/' + fileName;
        if (!QFileInfo(path).isFile())
            continue;
        // Never unloaded: the views it made may outlive any owner that could unload it.
        QPluginLoader loader(path);
        loader.setLoadHints(QLibrary::PreventUnloadHint);
        if (QObject *root = loader.instance()) {
            // Kept by the main thread whichever thread asked first, so that it outlives
            // a worker that loads it.
            if (root->thread() != QCoreApplication::instance()->thread())
                root->moveToThread(QCoreApplication::instance()->thread());
            loaded.insert(name, root);
            return root;
        }
        why = loader.errorString();
        break;
    }
    if (why.isEmpty())
        why = QCoreApplication::translate("Vorel::Plugins", "%1 was not found in %2.")
                  .arg(fileName, pluginFolders().join(QStringLiteral(", ")));
    return Unexpected(makeError(
        Error::Code::Unsupported,
        QCoreApplication::translate("Vorel::Plugins", "The plugin “%1” could not be loaded.")
            .arg(name),
        why));
}

} // namespace Vorel
