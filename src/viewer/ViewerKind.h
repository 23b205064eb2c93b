#pragma once

#include "model/ArchiveExtensions.h"
#include "model/FileItem.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

namespace Vorel {

// The built-in viewer a file gets. The codes are stable: a missing kind is code 16.
enum class ViewerKind : quint8
{
    animation = 0,
    image = 1,
    svg = 2,
    media = 3,
    pdf = 4,
    text = 5,
    lottie = 6,
    model = 7,
    archive = 8,
    html = 9,
    markdown = 10,
    table = 11,
    json = 12,
    font = 13,
    richText = 14,
    quickLook = 15,
};

inline constexpr quint8 noViewerKindCode = 16;

inline quint8 viewerKindCode(std::optional<ViewerKind> kind)
{
    return kind ? quint8(*kind) : noViewerKindCode;
}

// Whether the classifier may read the first bytes of a file. Reads are refused on a
// network mount, where a stalled server would hold the whole folder's pass.
enum class ContentReading
{
    Allowed,
    Refused,
};

// The viewer for a file from its record, its extension and, for .ts, .json and
// possibly animated images, a few bytes of its content. None: it opens in its
// default application. Never fails: a file that cannot be read counts as a "no" at
// every test. Blocking: call it off the main thread.
std::optional<ViewerKind> viewerKind(const FileItem &item, ContentReading reading);
// The same, reading contents only when the file is not on a network mount.
std::optional<ViewerKind> viewerKind(const FileItem &item);
// The kinds of many items, as a viewer window stepping through a folder needs them:
// each folder's mount is looked up once, each type's application once.
QList<std::optional<ViewerKind>> viewerKinds(const QList<FileItem> &items);

// Whether the file starts with two 188-byte transport-stream packets (its bytes 0
// and 188 are the sync byte 0x47); false when it cannot be read.
bool isMPEGTransportStream(const QUrl &url);
// Whether the first and last 4096 bytes of a JSON file (all of it up to 8192 bytes)
// hold every key a Lottie animation has; false when it cannot be read.
bool looksLikeLottieJSON(const QUrl &url);
// Text the text viewer shows: plain text and its descendants, not RTF.
bool isPlainTextType(const QString &mimeType);

// Lower-case extensions without the dot.
const QSet<QString> &modelExtensions();
const QSet<QString> &markdownExtensions();
// Files the second media player takes (containers the first one handles poorly).
const QSet<QString> &vlcExtensions();
// The word-processing documents the rich-text editor opens.
const QSet<QString> &richTextExtensions();

} // namespace Vorel
