#pragma once

#include <QString>

namespace Vorel {

// Re-indents JSON text by two spaces per nesting level without parsing it: breaks
// after openers and commas and before closers, one space after a colon, whitespace
// between tokens dropped, strings and scalars copied as they are. Never fails;
// malformed input is re-indented as far as it goes.
QString prettyPrintJSON(const QString &text);

} // namespace Vorel
