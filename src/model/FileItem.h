#pragma once

#include "platform/Error.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <string_view>

namespace Vorel {

// One local file or folder as every view, search result, preview and Get Info
// page sees it. A plain value; `isHidden` is the only field changed after reading.
struct FileItem
{
    QString name;        // the name on disk as text, extension included: for showing only
    QString displayName; // Linux has no localized names: the name itself
    bool hasHiddenExtension = false; // no hidden extensions on Linux
    bool isFolder = false;           // a link counts by what it points to
    bool isPackage = false;          // no bundles on Linux
    bool isHidden = false;           // leading dot, or listed in the folder's .hidden
    bool isSymlink = false;
    bool isAlias = false;       // every symbolic link
    std::optional<qint64> size; // absent for folders and links to folders
    std::optional<QDateTime> modified;
    std::optional<QDateTime> created;   // birth time, where the file system keeps one
    std::optional<QDateTime> added;     // Linux records no such date
    QString kind;                       // the MIME type's description
    std::optional<QString> contentType; // MIME type name
    QStringList tagNames;               // from user.xdg.tags, in stored order

    // The URL the record was read from, exactly as read, path bytes and all: never
    // cleaned, never resolved. A listed record keeps only its folder's URL, shared
    // with its siblings, and makes this from the folder and its name when asked.
    QUrl url() const;
    // Gives the record this URL as it stands (a record read alone or made by hand).
    void setUrl(const QUrl &url);
    // Gives the record the URL of `name` in `folder`, shared and made when asked.
    // Only for a name whose bytes are its UTF-8 (`hasShownEscapes` false); a folder
    // given as `QUrl::fromLocalFile` of text when `isTextFolder`.
    void setListedIn(const QUrl &folder, bool isTextFolder);
    bool hasUrl() const { return !m_url.isEmpty(); }
    // Whether the two records have the same URL, without making either.
    bool hasSameUrl(const FileItem &other) const;

    // Equal when URL, modification date and tags are equal; the rest takes no part.
    friend bool operator==(const FileItem &a, const FileItem &b)
    {
        return a.modified == b.modified && a.tagNames == b.tagNames && a.hasSameUrl(b);
    }

private:
    // A URL per record was a third of a 100,000-item listing's memory.
    QUrl m_url; // the record's own URL, or its folder's when `m_isListed`
    bool m_isListed = false;
    bool m_isTextFolder = false;
};

inline size_t qHash(const FileItem &item, size_t seed = 0) { return qHash(item.url(), seed); }

// Reads the record of one local file URL; fails when the entry cannot be examined.
Result<FileItem> readFileItem(const QUrl &url);

// The tags of the entry `name` in the folder open as `folderFd` (`fullPath` for
// kernels that cannot read attributes relative to a folder), in stored order.
// Empty when it has none or its file system keeps no user attributes.
QStringList readTagNames(int folderFd, const char *name, const char *fullPath);

// Whether the viewer should treat the item as a possibly animated image.
bool isAnimatableImage(const FileItem &item);

// The names a folder's ".hidden" file lists, one a line.
QSet<QByteArray> readDotHiddenNames(const QByteArray &folderPath);

// Builds the records of one folder's entries relative to the folder's descriptor,
// so that a listing costs one statx per entry and no path lookups. Not shared
// between threads: each worker makes its own (it caches MIME lookups by name).
class FileItemReader final
{
public:
    FileItemReader(int folderFd, const QByteArray &folderPath, const QSet<QByteArray> &dotHidden);
    ~FileItemReader();
    FileItemReader(const FileItemReader &) = delete;
    FileItemReader &operator=(const FileItemReader &) = delete;

    Result<FileItem> read(std::string_view name);

private:
    struct MimeInfo
    {
        QString name;
        QString kind;
    };
    const MimeInfo &mimeForFileName(const QString &fileName);

    int m_folderFd;
    QByteArray m_folderPathBytes; // without a trailing slash, "" for the root
    QByteArray m_pathBuffer;
    QSet<QByteArray> m_dotHidden;
    QHash<QString, MimeInfo> m_mimeBySuffix;
    QUrl m_folderUrl; // shared by the records of text names
    bool m_isTextFolder = false;
};

} // namespace Vorel

// Every member is a Qt value type (or an optional of one) that may be moved in
// memory as bytes: a 100,000-record listing then makes room for an inserted
// record with one memmove instead of 100,000 moves.
Q_DECLARE_TYPEINFO(Vorel::FileItem, Q_RELOCATABLE_TYPE);
