#pragma once

#include <QList>
#include <QUrl>

namespace Vorel {

class Settings;

namespace SettingsKey {
inline constexpr QLatin1StringView recentFolders{"recentFolders"};
} // namespace SettingsKey

// How many folders the Go menu's Recent Folders remembers.
inline constexpr int recentFoldersLimit = 10;

// Moves `folder` to the front of "recentFolders", dropping any older entry for it
// and keeping at most ten. Called each time a pane starts loading a folder.
void addRecentFolder(Settings &settings, const QUrl &folder);

// The stored folders that exist now, newest first. Vanished ones are skipped here but
// stay stored until they fall off the end or the list is cleared.
QList<QUrl> loadRecentFolders(const Settings &settings);

// The stored folders, newest first, without looking at the file system: for a
// menu that must open at once even when a stored folder is on a dead mount.
QList<QUrl> storedRecentFolders(const Settings &settings);

// "Clear Menu".
void clearRecentFolders(Settings &settings);

} // namespace Vorel
