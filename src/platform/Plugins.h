#pragma once

#include "platform/Error.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace Vorel {

// The folders plugins are looked for in, first match wins: the folder $VOREL_PLUGIN_PATH
// names, alone, when it is set; otherwise "plugins" beside the executable (the build
// tree) and then "../libexec/vorel/plugins" from it (an installed program).
QStringList pluginFolders();

// Adds the plugin folders to Qt's library paths, where Qt looks for its own kinds of
// plugin (our PNG reader, in "imageformats"). Once, on the main thread, before the first
// image is read: Qt lists a kind's plugins when it first needs one.
void addPluginFoldersToLibraryPaths();

// The root object of the plugin `name` ("webviewers" for libwebviewers.so), loaded on
// first use and kept for the rest of the process; a failure is not kept, so a plugin
// installed later is found. Any thread: the root is made on the first thread that asks
// and then belongs to the main thread. A plugin whose root needs the main thread while it
// is made (the web engine's URL schemes) is only asked for there. The load maps the
// plugin's local libraries, never a mount another machine serves.
Result<QObject *> loadPlugin(const QString &name);

// The plugin `name` as the interface its caller speaks; `otherVersion` is the message
// when its root does not speak it (a plugin built from other sources).
template <class Interface>
Result<Interface *> loadPluginAs(const QString &name, const QString &otherVersion)
{
    const Result<QObject *> plugin = loadPlugin(name);
    if (!plugin)
        return Unexpected(plugin.error());
    if (auto *answer = qobject_cast<Interface *>(*plugin))
        return answer;
    return Unexpected(makeError(Error::Code::Unsupported, QString(), otherVersion));
}

} // namespace Vorel
