#pragma once

#include <QByteArray>
#include <QSet>
#include <QUrl>

namespace Vorel {

// The files a fully loaded page may have from its folder are the ones its own HTML names,
// and what the style sheets it names name in turn: its scripts can then not learn of any
// other file, by loading it or by telling a name that exists from one that does not.

// The decoded paths below the scheme's root that the markup names in any attribute value
// (a srcset's every candidate, a style attribute's url()s) or in its style elements,
// resolved against `pageUrl` as the engine resolves them. Text and script content name
// nothing. One pass, no recursion: any markup, however deep or broken, is read in time
// linear in its size.
QSet<QByteArray> namedPathsInPage(const QByteArray &html, const QUrl &pageUrl);

// The same for a style sheet at `styleSheetUrl`: its url()s and @imports.
QSet<QByteArray> namedPathsInStyleSheet(const QByteArray &css, const QUrl &styleSheetUrl);

// The path `url` names below its scheme's root, decoded, with "." and ".." taken out;
// empty when it names the root itself or climbs above it.
QByteArray rootRelativePath(const QUrl &url);
// The same for a decoded path.
QByteArray rootRelativePath(const QByteArray &decodedPath);

} // namespace Vorel
