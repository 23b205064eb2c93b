#pragma once

#include "model/FileItem.h"
#include "platform/IoExecutor.h"

#include <QFuture>
#include <QList>
#include <QString>

namespace Vorel {

// One line of an item's media facts, ready to show: "Dimensions", "Frames", "Duration".
struct MediaDetailRow
{
    QString label;
    QString value;

    friend bool operator==(const MediaDetailRow &, const MediaDetailRow &) = default;
};

// The rows of an image (size, and frames and play time when animated) and of audio
// or video (play time, then the first video stream's stored size), in that order.
// Never fails: whatever cannot be read is left out. Reads the file, so it blocks. Once
// `token` is cancelled it stops between its steps and within the reading of a media
// file's packets, and gives no rows.
QList<MediaDetailRow> readMediaDetailRows(const FileItem &item,
                                          const IoExecutor::Token *token = nullptr);

// The same on the executor's decoding lane (it reads file heads). Callers apply the
// rows on their own thread once they arrive, if they still want them, and cancel the
// future when they no longer do: the reading then stops.
QFuture<QList<MediaDetailRow>> mediaDetailRows(const FileItem &item);

// "H:MM:SS" of whole seconds, rounded: 205 s gives "0:03:25".
QString mediaDurationText(double seconds);

} // namespace Vorel
