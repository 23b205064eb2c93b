#pragma once

#include <QList>
#include <QUrl>
#include <optional>

namespace Vorel {

class Settings;

namespace SettingsKey {
// The favourite folders as absolute paths, in display order. Not registered: absent
// until the list first changes, and the defaults are shown until then.
inline constexpr QLatin1StringView favorites{"favorites"};
} // namespace SettingsKey

// The list has no object of its own: each call reads and writes the settings key, and
// every write is announced by the settings' `changed("favorites")`.

// An XDG user folder ("DESKTOP", "DOCUMENTS", "DOWNLOAD", "MUSIC", "PICTURES",
// "VIDEOS") as $XDG_CONFIG_HOME/user-dirs.dirs sets it; none when the file leaves it
// unset or sets it to the home folder, which is how a user turns one off.
std::optional<QUrl> xdgUserFolder(const QString &key);

// The home folder, then Desktop, Documents, Downloads, Pictures and Videos as the XDG
// user folders name them, those left out that are off. Nothing checks that they exist.
QList<QUrl> defaultFavorites();
// The stored list, or the defaults when nothing (or no list of text) is stored.
QList<QUrl> loadFavorites(const Settings &settings);
// Stores the paths in this order; announced even when nothing changed.
void saveFavorites(Settings &settings, const QList<QUrl> &folders);
// Inserts, as one block in the given order, each folder that is not a favourite yet
// at `position` (clamped to the list's length; the end when none), then saves. A
// folder given twice in one call is added once.
void addFavorites(Settings &settings,
                  const QList<QUrl> &folders,
                  std::optional<qsizetype> position = std::nullopt);
// Drops every entry that is `folder` (after removing "." and ".."), then saves, also
// when nothing was dropped.
void removeFavorite(Settings &settings, const QUrl &folder);
// Moves the entry at `source` to the gap `destination` of the list as it was before the
// move (0: before the first; the length: after the last), then saves. A source out of
// range writes and announces nothing.
void moveFavorite(Settings &settings, qsizetype source, qsizetype destination);
// Whether two folder URLs name the same folder once "." and ".." are removed.
bool sameFolder(const QUrl &a, const QUrl &b);

} // namespace Vorel
