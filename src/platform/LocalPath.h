#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <string_view>

namespace Vorel {

// On Linux a file name is bytes, not text. A local item's URL carries its path
// percent-encoded byte for byte, so two names that differ only in bytes that are
// not valid UTF-8 (say "caf\xE9" and "caf\uFFFD") stay two URLs. Every system
// call, comparison and clash check goes through these bytes; text made from them
// is for showing only.

// The exact bytes of a file: URL's path ("" for anything else).
QByteArray localPathBytes(const QUrl &url);

// The URL of a local path given as bytes; equal to QUrl::fromLocalFile for a
// path that is valid UTF-8.
QUrl urlFromLocalPath(const QByteArray &path);

// The URL of `name` (bytes, no slash) inside the folder `folder`.
QUrl childUrl(const QUrl &folder, const QByteArray &name);

// The last path component as bytes.
QByteArray fileNameBytes(const QUrl &url);

// Text for the user, in the one notation every view, field, alert and path shows a
// name in. A name that is valid UTF-8 shows as it is, unless it holds a backslash or a
// character that shows as nothing or as something else yet changes how it reads (a
// control character such as a line feed or a tab, a direction override, a zero-width
// space). In any other, each byte that is not valid UTF-8 and each byte of such a
// character shows as "\xE9" or "\x0A" and each backslash as "\\", so that "caf\xE9" and
// its look-alike "caf\uFFFD" look different, "new\nline.txt" is not "new line.txt" drawn
// over two lines, "a\u202Etxt.exe" does not read "aexe.txt", a name holding the text
// "\x0A" is not taken for one holding a line feed, and the text maps back to exactly one
// name (`bytesFromShownText`). Never pass it to the file system.
QString displayPath(const QUrl &url);
QString displayName(const QByteArray &nameBytes);
// A path given as bytes (or a part of one), shown as `displayPath` shows it.
inline QString displayLocalPath(const QByteArray &path) { return displayName(path); }
// The item's name as `displayName` shows it; a path with no name ("/") shows whole.
QString displayNameOrPath(const QUrl &url);

// Whether `displayName` shows these bytes with escapes.
bool hasShownEscapes(const QByteArray &nameBytes);
// A text that may already be shown text (an alert's path) with each character that
// shows as nothing yet changes how it reads given as its bytes, "\xE2\x80\xAE", and then
// a backslash as "\\"; any other text as it is.
QString withHiddenCharactersShown(const QString &name);
// A name that comes as text (a server's) as `displayName` shows its UTF-8.
QString shownTextName(const QString &name);
// The text name a user means by `text` typed in the notation `shownTextName` shows.
QString textNameFromShownText(const QString &text);

// Whether every byte is below 0x80: such a name reads the same in Latin-1 and UTF-8.
// Cheap enough to ask of every entry of a walk.
inline bool isAscii(std::string_view bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Whether every byte is printable ASCII, a space to "~", but for the backslash: such a
// name reads the same in Latin-1 and UTF-8 and is never shown with escapes.
inline bool isPrintableAscii(std::string_view bytes)
{
    for (const char c : bytes) {
        if (c < 0x20 || c > 0x7E || c == '\\')
            return false;
    }
    return true;
}

// The name a user means by `text` typed in the notation names are shown in, whatever
// name was shown before: `bytesFromShownText`.
QByteArray nameBytesFromShownText(const QString &text);
// The bytes a user means by `text` written in the notation `displayPath` shows: "\\"
// is one backslash and "\xHH" (HH a control character, 01 to 1F or 7F, or from 80 to
// FF) that byte; any other text is taken as UTF-8, a backslash that starts neither as
// itself.
QByteArray bytesFromShownText(const QString &text);
// The local path a user means by `text` typed into a field that showed `displayPath`:
// read as `bytesFromShownText`, a relative one taken in the working folder, made clean;
// empty for an empty text.
QByteArray localPathFromShownText(const QString &text);

// A path as text a program, a shell too, turns back into the same file: a valid UTF-8
// path without control characters as it is if no shell reads more in it, else in single
// quotes; any other in the $'…' quoting of bash and zsh, each invalid byte and control
// character as \xHH, "\" as "\\" and "'" as "\'". Not a local file: its URL.
QString pathClipboardText(const QUrl &url);
// The value of a hexadecimal digit, or -1: how shown "\xHH" escapes are read back.
int hexDigitValue(QChar c);
// One path a line, as Copy Path and Copy's plain-text flavour give them.
QString pathsClipboardText(const QList<QUrl> &urls);

// Whether the path survives a trip through text unchanged, so that a boundary
// that only takes text (another program's command line) gets the same file.
bool isTextSafePath(const QByteArray &path);

// Paths as bytes, for code that works below URLs. Like QDir::cleanPath: no "//",
// "." or ".." left, no trailing slash but for the root; purely textual.
QByteArray cleanLocalPath(const QByteArray &path);
// The local URL's path made clean, the one spelling two URLs of one item share.
QByteArray standardizedLocalPath(const QUrl &url);
// The local URL with its path made clean.
QUrl standardizedLocalUrl(const QUrl &url);

// The folder part of a path ("/" for an item at the top, "." for a bare name).
QByteArray parentLocalPath(const QByteArray &path);

// The last component of a path, without trailing slashes.
QByteArray localFileName(const QByteArray &path);

// `folder` + "/" + `name`, with no doubled slash at the root.
QByteArray joinLocalPath(const QByteArray &folder, const QByteArray &name);

// The path with every link resolved (realpath); "" when a part is missing.
QByteArray canonicalLocalPath(const QByteArray &path);

// The length of the valid UTF-8 sequence at byte `i` of `bytes` (its code point in
// `codePoint`), or 0 where no valid sequence starts: overlong forms, surrogates and
// code points past U+10FFFF are no sequence.
int utf8SequenceAt(const QByteArray &bytes, qsizetype i, char32_t &codePoint);

} // namespace Vorel
