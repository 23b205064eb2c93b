#pragma once

#include "remote/RemoteServer.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace Vorel {

class Settings;

namespace SettingsKey {
// The last address Connect to Server accepted; no registered default.
inline constexpr QLatin1StringView lastServer{"lastServer"};
} // namespace SettingsKey

// What the Connect to Server prompt starts with: the last accepted address, or "smb://".
QString lastServerAddress(const Settings &settings);

// Takes an address typed into Connect to Server. Spaces and tabs around it are trimmed;
// text that is no URL, or has no scheme or no host, is refused with a beep and changes
// nothing. Otherwise the address is kept under "lastServer", never with a password in
// it (settings are plain text); an "sftp" or "ssh" address goes to `showConnectWindow`
// as a new server (port 22 and the login name unless it names others), and any other
// address to the desktop's handler for its scheme. False when refused.
bool acceptServerAddress(Settings &settings,
                         const QString &text,
                         const std::function<void(const RemoteServer &)> &showConnectWindow);

// Shows the application-modal prompt, not waited for: `answered` gets the address
// typed once it is accepted, and nothing is called when it is cancelled.
void askForServerAddress(const QString &initial,
                         QWidget *parent,
                         std::function<void(const QString &)> answered);

} // namespace Vorel
