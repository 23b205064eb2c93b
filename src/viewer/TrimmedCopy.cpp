/*
 * Exports part of a movie or sound by running ffmpeg on it and giving the result a free name
 * beside the source. The source's extension picks the output type, which in turn decides the
 * arguments, the muxer and the extension of the copy. The tool writes under a temporary name, and
 * only a run that ends with status 0 gets as far as the rename. Both failure paths after the
 * launch remove the temporary file.
 */
#include "viewer/TrimmedCopy.h"

#include "model/ProcessRunner.h"
#include "platform/FileOperations.h"
#include "platform/LocalPath.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

QByteArray lastExtension(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    // A dot at the very start makes a hidden name, not an extension: ".mp4" gives nothing here and
    // stays whole in withoutLastExtension(), while "a.b.mp4" splits into "a.b" and "mp4".
    return dot <= 0 ? QByteArray() : name.mid(dot + 1);
}

QByteArray withoutLastExtension(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot <= 0 ? name : name.left(dot);
}

QByteArray copyExtension(const QByteArray &sourceName, TrimOutputType type)
{
    return type == TrimOutputType::M4A ? QByteArray("m4a") : lastExtension(sourceName);
}

// Named explicitly rather than guessed from the temporary file's extension.
QByteArray muxerName(TrimOutputType type)
{
    switch (type) {
    case TrimOutputType::MPEG4:
        return "mp4";
    case TrimOutputType::M4V:
    case TrimOutputType::M4A:
        return "ipod";
    case TrimOutputType::QuickTime:
        return "mov";
    }
    return "mp4";
}

QString lastErrorLine(const ProcessResult &result)
{
    // The tool comes with a recommended package, which may not be installed; the launch
    // error stays in the details.
    if (result.status < 0)
        return QCoreApplication::translate("TrimmedCopy", "ffmpeg could not be started. Install "
                                                          "the package \u201cffmpeg\u201d.");
    // Searched from the end, since the line that says why the tool gave up tends to come last;
    // lines of blanks alone are passed over.
    const QStringList lines = result.standardError.split(u'\n', Qt::SkipEmptyParts);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const QString text = line->trimmed();
        if (!text.isEmpty())
            return text;
    }
    return QCoreApplication::translate("TrimmedCopy", "ffmpeg ended with status %1.")
        .arg(result.status);
}

bool exists(const QByteArray &path)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as a name
    // in use.
    return ::lstat(path.constData(), &st) == 0 || errno != ENOENT;
}

} // namespace

std::optional<TrimOutputType> trimOutputType(const QUrl &source)
{
    const QByteArray ext = lastExtension(fileNameBytes(source)).toLower();
    if (ext == "mp4")
        return TrimOutputType::MPEG4;
    if (ext == "m4v")
        return TrimOutputType::M4V;
    if (ext == "mov" || ext == "qt")
        return TrimOutputType::QuickTime;
    if (ext == "m4a" || ext == "mp3" || ext == "wav" || ext == "aif" || ext == "aiff"
        || ext == "caf")
        return TrimOutputType::M4A;
    return std::nullopt;
}

QByteArray trimmedCopyName(const QByteArray &sourceName, TrimOutputType type, int number)
{
    QByteArray name = withoutLastExtension(sourceName);
    name +=
        number <= 1 ? QByteArray(" (trimmed)") : " (trimmed " + QByteArray::number(number) + ')';
    const QByteArray ext = copyExtension(sourceName, type);
    if (!ext.isEmpty())
        name += '.' + ext;
    return name;
}

QList<QByteArray> trimArguments(const QByteArray &source,
                                const QByteArray &output,
                                TrimOutputType type,
                                double start,
                                double end)
{
    // Both times stand before -i and so apply to the input: -to is a position in the source, not a
    // length counted from -ss. Three decimals give milliseconds, 12.5 becoming "12.500", always
    // with a point whatever the locale.
    QList<QByteArray> arguments{"-nostdin", "-hide_banner", "-loglevel", "error",
                                // Without it a damaged or truncated source ends the copy
                                // early and the tool still reports success.
                                "-xerror", "-n", "-ss", QByteArray::number(start, 'f', 3), "-to",
                                QByteArray::number(end, 'f', 3),
                                // A file name is never taken for a network address or a
                                // playlist that reaches elsewhere.
                                "-protocol_whitelist", "file", "-i", source};
    // Audio files may carry cover art as a video stream, which -vn leaves out. For movies, -map 0
    // takes every stream of the source, where the tool would otherwise pick one of each kind.
    if (type == TrimOutputType::M4A)
        arguments << "-vn"
                  << "-c:a"
                  << "aac";
    else
        arguments << "-map"
                  << "0"
                  << "-c"
                  << "copy";
    // Options apply to the next file named, so -f has to come after the input and right before the
    // output.
    arguments << "-f" << muxerName(type) << output;
    return arguments;
}

Result<QUrl> exportTrimmedCopy(const QUrl &source, double start, double end, const QString &tool)
{
    const QByteArray sourcePath = localPathBytes(source);
    const QByteArray sourceName = localFileName(sourcePath);
    const auto type = trimOutputType(source);
    if (!type) {
        return Unexpected(makeError(
            Error::Code::Unsupported,
            QCoreApplication::translate("TrimmedCopy",
                                        "“%1” can’t be trimmed: only MP4, M4V and QuickTime "
                                        "movies and M4A, MP3, WAV, AIFF and CAF audio can.")
                .arg(displayName(sourceName)),
            QString(), displayPath(source)));
    }
    const QByteArray folder = parentLocalPath(sourcePath);

    // Hidden, and unique to this export, so that a second export of the same file
    // never writes into this one's output.
    const QByteArray extension = copyExtension(sourceName, *type);
    QByteArray temporary;
    // The parts around the stem add 1 + 10 + at most 8 + 1 bytes, so a stem of 180 bytes makes 200
    // plus the extension, within the 255 that Linux file systems commonly allow for a name.
    do {
        const QByteArray tag = QByteArray::number(QRandomGenerator::global()->generate(), 16);
        temporary =
            joinLocalPath(folder, '.' + nameWithinBytes(withoutLastExtension(sourceName), 180)
                                      + ".trimming-" + tag + '.' + extension);
    } while (exists(temporary));

    const ProcessResult result =
        runProcessBytes(tool, trimArguments(sourcePath, temporary, *type, start, end));
    // Covers a tool that never started (negative status) as well as one that failed midway and may
    // have left part of its output.
    if (result.status != 0) {
        ::unlink(temporary.constData());
        return Unexpected(makeError(Error::Code::ProcessFailed, lastErrorLine(result),
                                    result.standardError, displayPath(source)));
    }

    // The rename itself finds out whether a name is free, so no other program can take it between
    // a check and the move. With "clip (trimmed).mp4" taken, the next try is "clip (trimmed
    // 2).mp4".
    for (int number = 1;; ++number) {
        const QByteArray copy = joinLocalPath(folder, trimmedCopyName(sourceName, *type, number));
        const auto renamed = renameExclusive(temporary, copy);
        if (renamed)
            return urlFromLocalPath(copy);
        // Only a taken name is worth another number; any other error would come back each time.
        // The limit keeps the loop finite.
        if (renamed.error().code != Error::Code::FileExists || number >= 100'000) {
            ::unlink(temporary.constData());
            return Unexpected(renamed.error());
        }
    }
}

} // namespace Vorel
