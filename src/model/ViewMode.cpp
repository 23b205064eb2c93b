/*
 * Maps view modes to their stored texts and back, with the switch as the only table for both
 * directions.
 */
#include "model/ViewMode.h"

namespace Vorel {

QString viewModeRawValue(ViewMode mode)
{
    switch (mode) {
    case ViewMode::Icons:
        return QStringLiteral("icons");
    case ViewMode::List:
        return QStringLiteral("list");
    case ViewMode::Columns:
        return QStringLiteral("columns");
    case ViewMode::Gallery:
        return QStringLiteral("gallery");
    }
    Q_UNREACHABLE();
}

std::optional<ViewMode> viewModeFromRawValue(const QString &raw)
{
    // A mode left out of `allViewModes` could be written but not read back.
    for (const ViewMode mode : allViewModes) {
        if (raw == viewModeRawValue(mode))
            return mode;
    }
    return std::nullopt;
}

} // namespace Vorel
