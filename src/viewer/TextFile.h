#pragma once

#include "platform/Error.h"
#include "platform/FileReplace.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace Vorel {

// A text file as the text viewers read it. `encoding` is the name the file was
// decoded with ("UTF-8", "windows-1252", "ISO-8859-1", "UTF-16LE", "Shift_JIS"…);
// saving encodes with it again.
struct TextFile
{
    QUrl url;
    QString text;
    QByteArray encoding;
    // False when only the first textFileReadCap bytes were read: such a text must
    // never be saved over the whole file.
    bool isComplete = true;
    // The file as read, for the save's and the watch's comparison with the disk.
    LoadedFile disk;
    // The first and the last bytes read (up to textFileTailBytes each): a file that grew
    // with these still at its start and before its old end was appended to, not written
    // anew (a rewrite in place that keeps both is taken for an append).
    QByteArray firstBytes;
    QByteArray lastBytes;
};

inline constexpr qsizetype textFileTailBytes = 64;

// Decimal ten million, not 10 MiB.
inline constexpr qint64 textFileReadCap = 10'000'000;

struct DecodedText
{
    QString text;
    QByteArray encoding;
};

// Reads and decodes a file; a file above the cap is read in part, as UTF-8.
Result<TextFile> loadTextFile(const QUrl &url);

// Decodes a whole file's bytes: strict UTF-8, else the detected encoding that
// decodes without a single error, else UTF-8 with U+FFFD reported as windows-1252.
// Never fails.
DecodedText detectTextEncoding(const QByteArray &data);

// Encodes text for saving in `encoding`. When the encoding cannot hold every
// character the result is the cannot-encode error, whose message is
// "Some characters can’t be stored in this file’s encoding (<encoding>)."
Result<QByteArray> encodeText(const QString &text, const QByteArray &encoding);

// Replaces the file at `url` with `data` through a new file renamed over it.
Result<void> saveTextFile(const QUrl &url, const QByteArray &data);

} // namespace Vorel
