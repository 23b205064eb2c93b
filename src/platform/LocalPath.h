#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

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

// Text for the user: undecodable bytes show as U+FFFD. Never pass it back to
// the file system.
QString displayPath(const QUrl &url);
QString displayName(const QByteArray &nameBytes);

// Whether the path survives a trip through text unchanged, so that a boundary
// that only takes text (another program's command line) gets the same file.
bool isTextSafePath(const QByteArray &path);

// Paths as bytes, for code that works below URLs. Like QDir::cleanPath: no "//",
// "." or ".." left, no trailing slash but for the root; purely textual.
QByteArray cleanLocalPath(const QByteArray &path);

// The folder part of a path ("/" for an item at the top, "." for a bare name).
QByteArray parentLocalPath(const QByteArray &path);

// The last component of a path, without trailing slashes.
QByteArray localFileName(const QByteArray &path);

// `folder` + "/" + `name`, with no doubled slash at the root.
QByteArray joinLocalPath(const QByteArray &folder, const QByteArray &name);

// The path with every link resolved (realpath); "" when a part is missing.
QByteArray canonicalLocalPath(const QByteArray &path);

} // namespace Vorel
