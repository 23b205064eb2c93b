#pragma once

#include <QTextFormat>

// The measures and format properties the RTF reader and writer share.

namespace Vorel::Rtf {

// The point size of text that gives none.
constexpr double defaultPointSize = 12.0;
// RTF measures in twips; the document's image sizes are in pixels at 96 per inch.
constexpr double twipsPerPixel = 15.0;
// Keep-with-next has no place of its own in a block format; kept as a user property
// so that it is written back.
constexpr int keepWithNextProperty = QTextFormat::UserProperty + 0x4B4E;
// One list of the document that the reader holds as several (see the reader's
// maximumListItems): each piece's format names the same chain, and the writer writes
// the pieces back as the one list, numbered on from piece to piece.
constexpr int listChainProperty = QTextFormat::UserProperty + 0x4C43;

} // namespace Vorel::Rtf
