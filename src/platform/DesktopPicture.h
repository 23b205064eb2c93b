#pragma once

#include "platform/Error.h"

#include <QByteArray>

namespace Vorel {

// Sets the desktop picture. GNOME keeps one picture for all screens, in the light and
// the dark style alike; other desktops have no common way to set one, and get a clear
// message instead. Blocks on the settings tool: never call it on the main thread.
class DesktopPicture final
{
public:
    // `path` is the picture's exact bytes.
    static Result<void> set(const QByteArray &path);

    // Whether the session's desktop is one whose picture can be set.
    static bool isSupported();
};

} // namespace Vorel
