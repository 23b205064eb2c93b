#pragma once

#include <QString>

namespace Vorel {

// Re-indents JSON text by two spaces per nesting level without parsing it: breaks
// after openers and commas and before closers, one space after a colon, whitespace
// between tokens dropped, strings and scalars copied as they are. Never fails;
// malformed input is re-indented as far as it goes. When the result would be longer
// than `formattedJSONLimit` of the input's length (deep nesting indents quadratically),
// the text comes back as it is.
QString prettyPrintJSON(const QString &text);

// The most characters the formatted text may have: four times the input, at least a
// mebi-character and at most 64 Mi characters.
qsizetype formattedJSONLimit(qsizetype inputLength);

} // namespace Vorel
