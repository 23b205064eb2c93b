#pragma once

#include <QString>

namespace Vorel {

// The one folding used by every name match in the program: canonical
// decomposition, combining marks dropped, then case folding. "Café" and "CAFE"
// fold to the same text.
QString foldedForMatching(const QString &text);

// Whether `text` contains `needle`, ignoring case and diacritics.
bool containsFolded(const QString &text, const QString &needle);

// Whether `text` contains `foldedNeedle`, which `foldedForMatching` gave: for
// matching many texts against one needle, folded once. ASCII texts are matched
// where they are, without a folded copy.
bool containsFoldedNeedle(const QString &text, const QString &foldedNeedle);

// `text` without the spaces and tabs at its ends (newlines are kept: names may
// hold them).
QString trimmedSpacesAndTabs(const QString &text);

} // namespace Vorel
