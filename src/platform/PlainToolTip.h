#pragma once

#include <QString>

namespace Vorel {

// A tool tip has no text-format setting: it is read as rich text when it looks like
// markup, so a name such as `<b>x</b>` would show bold. This gives the tip as escaped
// rich text, which shows exactly `text`; a text with no `<` or `&` is given as it is.
QString plainToolTip(const QString &text);

} // namespace Vorel
