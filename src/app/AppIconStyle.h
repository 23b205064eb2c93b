#pragma once

#include <QIcon>
#include <QString>
#include <array>
#include <optional>

namespace Vorel {

class Settings;

namespace SettingsKey {
inline constexpr QLatin1StringView appIconStyle{"appIconStyle"};
} // namespace SettingsKey

// The application's icon, as the settings window offers it.
enum class AppIconStyle
{
    Automatic,
    Glass,
    Green
};

inline constexpr std::array<AppIconStyle, 3> allAppIconStyles{
    AppIconStyle::Automatic, AppIconStyle::Glass, AppIconStyle::Green};

QString appIconStyleRawValue(AppIconStyle style);
// Exactly "automatic", "glass" or "green"; anything else gives none.
std::optional<AppIconStyle> appIconStyleFromRawValue(const QString &raw);

// "appIconStyle"; absent, unreadable or any other text (also "Glass") is automatic.
AppIconStyle readAppIconStyle(const Settings &settings);
// The icon the style shows: the installed application icon for automatic.
QIcon appIcon(AppIconStyle style);
// Sets the icon of every window of the process. Nothing is written anywhere. The installed
// icon of the automatic style is looked up on a worker and set when found; main thread.
void applyAppIconStyle(AppIconStyle style);

} // namespace Vorel
