#pragma once

#include <QList>
#include <QUrl>

class QMimeData;

namespace Vorel {

// Files on the clipboard, as Linux file managers exchange them: `text/uri-list`,
// `x-special/gnome-copied-files` ("copy" or "cut", then the URLs) and
// `application/x-kde-cutselection` ("0" or "1"). A cut of ours also carries a private
// `application/x-vorel-cut-token`; the clipboard has no change count here, so the
// token stands in for it: it is pending while the clipboard still holds the token
// recorded at the Cut, and lapses by itself when anything else writes the clipboard.

// Copy (`cut` false) or Cut: writes `urls` to the clipboard. Copy forgets a pending cut
// of ours; Cut records a new one. With no URLs nothing is written and nothing
// forgotten: the clipboard keeps what it held.
void writeFilesToClipboard(const QList<QUrl> &urls, bool cut);

// The clipboard form of `urls`; `cutToken` empty for a copy.
QMimeData *fileClipboardData(const QList<QUrl> &urls, const QByteArray &cutToken = {});

// The local file URLs on the clipboard, in order: `text/uri-list`, else the GNOME form;
// empty when there are none or any entry is not a local file.
QList<QUrl> readPasteboardFileURLs();

// What menu validation knows of the clipboard without asking it. Reading the clipboard
// is a round trip to the program that owns it, which may be stuck, so it is read only
// when a menu is about to show (refreshClipboardFiles) or a command runs; a change
// reported since the last read leaves Paste enabled (the command reads the clipboard
// itself and does nothing when it holds no files) and the title as it was.
struct KnownClipboardFiles
{
    bool canPaste = true;
    bool isCutPending = false;
};
KnownClipboardFiles knownClipboardFiles();
// Reads the clipboard when it changed since the last read.
void refreshClipboardFiles();

// Whether a paste now moves: our cut is still on the clipboard, or another file
// manager put its files there as a cut. A token of ours that is not the recorded one
// (a cut Copy replaced, restored by a clipboard manager) copies: a copy loses nothing.
bool isCutPending();
bool isCutPending(const QMimeData *data);

// After a submitted move: the cut is forgotten and the clipboard emptied, so the moved
// files cannot be pasted a second time.
void finishPendingCut();
// After the move of `moved` has succeeded: the same, unless the clipboard holds other
// files by now, which stay.
void finishPendingCut(const QList<QUrl> &moved);

} // namespace Vorel
