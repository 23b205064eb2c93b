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

// The home folder, then Desktop, Documents, Downloads, Pictures and Videos as the XDG
// user folders name them. Nothing checks that they exist.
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

} // namespace Vorel
