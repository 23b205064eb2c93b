#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace Vorel {

// The one table of tag colours: red, orange, yellow, green, blue, purple, gray
// or grey, compared lower-cased; every other tag name has no colour.
std::optional<QColor> tagColor(const QString &tagName);

} // namespace Vorel
