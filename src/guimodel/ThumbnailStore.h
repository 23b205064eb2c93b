#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace Vorel {

// The per-user thumbnail cache shared with other desktop programs
// ($XDG_CACHE_HOME/thumbnails): one PNG per file URI and size folder, named after
// the MD5 of the URI, carrying the URI and the file's modification time in tEXt
// chunks so that a changed file makes its old thumbnail stale. Failed generations
// are recorded under fail/vorel-<version>/ in the same form.
//
// A plain value: every member only reads its fields, so workers may share one.
class ThumbnailStore final
{
public:
    // The four folders of the cache and the largest side of their thumbnails.
    enum class Folder
    {
        Normal,
        Large,
        XLarge,
        XXLarge
    };

    // `root` is the thumbnails folder itself; empty means $XDG_CACHE_HOME/thumbnails
    // (or ~/.cache/thumbnails).
    explicit ThumbnailStore(const QString &root = QString());

    QString root() const { return m_root; }

    // The smallest folder whose thumbnails are at least `pixels` on their longer side.
    static Folder folderFor(int pixels);
    static int folderPixels(Folder folder);
    static QString folderName(Folder folder);

    // The file URI of a local absolute path as the cache names it: every byte
    // outside the unreserved and path-safe characters percent-encoded.
    static QByteArray fileUri(const QString &path);
    static QByteArray fileUri(const QByteArray &path); // exact bytes, each kept as %XX

    // <root>/<folder>/<md5 of uri>.png, and the failure record's path.
    QString thumbnailPath(const QByteArray &uri, Folder folder) const;
    QString failurePath(const QByteArray &uri) const;

    // The stored thumbnail when it exists and belongs to this URI and time.
    std::optional<QImage> read(const QByteArray &uri, qint64 mtimeSeconds, Folder folder) const;

    // Whether a failure was recorded for this URI at this modification time.
    bool hasFailure(const QByteArray &uri, qint64 mtimeSeconds) const;

    // Both write to a temporary file beside the target (mode 0600) and rename it
    // over, in folders created with mode 0700, so a reader never sees half a file.
    Result<void> write(const QByteArray &uri,
                       qint64 mtimeSeconds,
                       std::optional<qint64> fileSize,
                       Folder folder,
                       const QImage &image) const;
    Result<void> recordFailure(const QByteArray &uri, qint64 mtimeSeconds) const;

private:
    Result<void> writePng(const QString &path,
                          const QImage &image,
                          const QList<std::pair<QByteArray, QByteArray>> &texts) const;
    std::optional<QImage>
    readMatching(const QString &path, const QByteArray &uri, qint64 mtimeSeconds) const;

    QString m_root;
};

} // namespace Vorel
