#pragma once

#include "platform/Error.h"

#include <QString>
#include <QStringList>

class QObject;

namespace Vorel {

// The folders plugins are looked for in, first match wins: the folder $VOREL_PLUGIN_PATH
// names, alone, when it is set; otherwise "plugins" beside the executable (the build
// tree) and then "../libexec/vorel/plugins" from it (an installed program).
QStringList pluginFolders();

// The root object of the plugin `name` ("webviewers" for libwebviewers.so), loaded on
// first use and kept for the rest of the process; a failure is not kept, so a plugin
// installed later is found. Any thread: the root is made on the first thread that asks
// and then belongs to the main thread. A plugin whose root needs the main thread while it
// is made (the web engine's URL schemes) is only asked for there. The load maps the
// plugin's local libraries, never a mount another machine serves.
Result<QObject *> loadPlugin(const QString &name);

} // namespace Vorel
