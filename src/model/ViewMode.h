#pragma once

#include <QHashFunctions>
#include <QString>
#include <array>
#include <optional>

namespace Vorel {

// The four ways a pane shows a folder, in menu order.
enum class ViewMode
{
    Icons,
    List,
    Columns,
    Gallery
};

inline constexpr std::array<ViewMode, 4> allViewModes{ViewMode::Icons, ViewMode::List,
                                                      ViewMode::Columns, ViewMode::Gallery};

// "icons", "list", "columns", "gallery": the stored form in settings and saved window state.
QString viewModeRawValue(ViewMode mode);
// Exactly those four texts, case-sensitive; anything else gives none.
std::optional<ViewMode> viewModeFromRawValue(const QString &raw);

inline size_t qHash(ViewMode mode, size_t seed = 0)
{
    return ::qHash(static_cast<int>(mode), seed);
}

} // namespace Vorel
