#pragma once

#include <QString>

namespace Vorel {

// The families of MIME types the viewers ask about. A type belongs to a family when
// it or one of its ancestors is a member (so image/apng counts as PNG).
enum class ContentFamily
{
    Image,       // image/*
    Audiovisual, // audio/*, video/*, application/ogg
    PlainText,   // text/plain, but not RTF
    Font,        // font/*, application/x-font-*
    Pdf,
    Svg,
    Html,
    Json,
    Csv, // comma- and tab-separated values
    Gif,
    Executable, // programs and shared libraries
    DiskImage,
    // Anything with a type of its own: every type but application/octet-stream and inode/*.
    Generic,
};

// Safe from any thread; each thread keeps its own answers per type name, as a folder
// holds few distinct types.
bool conformsTo(const QString &mimeType, ContentFamily family);

} // namespace Vorel
