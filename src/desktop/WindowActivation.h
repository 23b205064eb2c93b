#pragma once

#include <QString>

class QWindow;

namespace Vorel {

// The token a launcher or another program hands over with a request, so that the window
// the request brings up may take the focus where the desktop refuses focus stealing: an
// XDG activation token on Wayland, a startup-notification ID on X11.

// Whether `token` can be one: printable ASCII without spaces, and short. Anything else
// is dropped, so that a caller's bytes never reach the window system's messages.
bool isActivationToken(const QString &token);

// The token this process was started with (XDG_ACTIVATION_TOKEN, else
// DESKTOP_STARTUP_ID), read before the application exists: the X11 platform takes the
// startup ID out of the environment when it connects. Empty when there is none.
QString launchActivationToken();

// The X server time a startup-notification ID carries ("…_TIME<time>"), or 0.
quint32 startupIdTime(const QString &startupId);

// Brings `window` (shown) to the front for the request that carried `token`: on Wayland
// through the activation protocol, on X11 by naming the startup sequence on the window,
// asking the window manager to activate it at the launcher's time, and ending the
// launcher's startup notification. Without a token the window is only asked to activate.
void activateWithToken(QWindow &window, const QString &token);

// Names the launcher's startup sequence on the first window of a launch, before it is
// mapped, so that the window manager matches the two (X11 only: on Wayland the platform
// hands the token over itself). The toolkit names it only on its hidden leader window.
void nameLaunchSequence(QWindow &window, const QString &startupId);

} // namespace Vorel
