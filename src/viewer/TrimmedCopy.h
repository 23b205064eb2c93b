#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace Vorel {

// What a trimmed copy of a file becomes: the movie containers keep their streams as
// they are; audio is encoded again as AAC in an M4A file.
enum class TrimOutputType
{
    MPEG4,     // mp4
    M4V,       // m4v
    QuickTime, // mov, qt
    M4A,       // m4a, mp3, wav, aif, aiff, caf
};

// By the source's lower-cased extension; none for any other.
std::optional<TrimOutputType> trimOutputType(const QUrl &source);

// "clip (trimmed).mp4" for `number` 1, "clip (trimmed 3).mp4" for 3: the source's name
// without its last extension, then the source's extension as written, or "m4a" for
// audio.
QByteArray trimmedCopyName(const QByteArray &sourceName, TrimOutputType type, int number);

// The tool's arguments for copying [start, end) seconds of `source` into `output`
// (both absolute paths): input read from plain files only, nothing overwritten, and
// any damaged packet an error rather than a silently shorter copy.
QList<QByteArray> trimArguments(const QByteArray &source,
                                const QByteArray &output,
                                TrimOutputType type,
                                double start,
                                double end);

inline const QString ffmpegPath = QStringLiteral("/usr/bin/ffmpeg");

// Writes the range of `source` to a new file beside it and gives that file's URL; the
// source is never changed. The tool writes a hidden temporary file in the source's
// folder, which then takes the first free "(trimmed)" name by an exclusive rename, so
// exports running at the same time never take each other's name and nothing is
// overwritten. On failure no file is left; the error's message is the tool's last
// error line or the file system's sentence. Blocks for the whole export: call it off
// the main thread.
Result<QUrl>
exportTrimmedCopy(const QUrl &source, double start, double end, const QString &tool = ffmpegPath);

} // namespace Vorel
