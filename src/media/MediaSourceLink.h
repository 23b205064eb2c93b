#pragma once

#include <QTemporaryDir>
#include <QUrl>
#include <memory>

namespace Vorel {

// The URL a QMediaPlayer is given for a local file. The platform player turns a file
// URL back into a path as UTF-8 text, so a name whose bytes are not UTF-8 would name
// another file; such a file is reached through a symbolic link with a plain name in a
// private temporary folder, kept as long as this object. Making the link touches only
// the temporary folder, never the file's own (possibly slow) file system.
class MediaSourceLink final
{
public:
    explicit MediaSourceLink(const QUrl &fileUrl);
    ~MediaSourceLink();

    // The URL to hand the player: the file's own, or the link's.
    QUrl url() const { return m_url; }

private:
    std::unique_ptr<QTemporaryDir> m_folder; // only while a link is needed
    QUrl m_url;
};

} // namespace Vorel
