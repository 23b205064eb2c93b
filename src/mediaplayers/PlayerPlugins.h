#pragma once

#include <QString>

namespace Vorel {

// What the media stack lacks to play a file of MIME type `type`: the sentence naming
// the packages of the missing GStreamer plug-ins (its demuxer, its decoders), or empty
// when they are all installed or the type needs none of those. Looks at the plug-in
// folder: blocking, call it on a worker.
QString missingPlayerPluginsMessage(const QString &type);

} // namespace Vorel
