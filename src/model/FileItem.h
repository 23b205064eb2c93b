#pragma once

#include "platform/Error.h"

#include <QDateTime>
#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <limits>
#include <optional>
#include <string_view>

namespace Vorel {

// A record's type: one per MIME type in a listing, shared by the records of that type.
struct FileItemType : QSharedData
{
    QString kind;                       // the MIME type's description
    std::optional<QString> contentType; // MIME type name
};
using SharedFileItemType = QExplicitlySharedDataPointer<const FileItemType>;

// A file's size in bytes, or none (folders and links to folders): read and set
// as a `std::optional<qint64>`, in the eight bytes of the number alone, the
// least number standing for none. A size is never negative.
class FileSize
{
public:
    constexpr FileSize() = default;
    constexpr FileSize(std::nullopt_t) {}
    constexpr FileSize(qint64 bytes)
        : m_bytes(bytes)
    {
    }
    constexpr FileSize(const std::optional<qint64> &bytes)
        : m_bytes(bytes ? *bytes : None)
    {
    }

    constexpr bool has_value() const { return m_bytes != None; }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr qint64 operator*() const { return m_bytes; }
    constexpr qint64 value_or(qint64 fallback) const { return has_value() ? m_bytes : fallback; }
    constexpr operator std::optional<qint64>() const
    {
        return has_value() ? std::optional<qint64>(m_bytes) : std::nullopt;
    }

    friend constexpr bool operator==(FileSize a, FileSize b) { return a.m_bytes == b.m_bytes; }
    // As an optional compares with a number: equal only when there is a size.
    friend constexpr bool operator==(FileSize a, qint64 bytes)
    {
        return a.has_value() && a.m_bytes == bytes;
    }
    friend constexpr bool operator==(FileSize a, const std::optional<qint64> &b)
    {
        return a == FileSize(b);
    }

private:
    static constexpr qint64 None = std::numeric_limits<qint64>::min();
    qint64 m_bytes = None;
};

// A record's tags, in stored order: read and set as a `QStringList`, in the
// size of one pointer. Most files have none, and a record without tags holds
// no list at all.
class FileTags
{
public:
    FileTags() = default;
    FileTags &operator=(const QStringList &names)
    {
        m_names = names.isEmpty() ? nullptr : new Names{{}, names};
        return *this;
    }

    operator const QStringList &() const { return list(); }
    const QStringList &list() const { return m_names ? m_names->list : empty(); }
    bool isEmpty() const { return !m_names; }
    qsizetype size() const { return list().size(); }
    bool contains(const QString &name) const { return list().contains(name); }
    QString join(const QString &separator) const { return list().join(separator); }
    QStringList::const_iterator begin() const { return list().cbegin(); }
    QStringList::const_iterator end() const { return list().cend(); }

    friend bool operator==(const FileTags &a, const FileTags &b) { return a.list() == b.list(); }
    friend bool operator==(const FileTags &a, const QStringList &b) { return a.list() == b; }

private:
    struct Names : QSharedData
    {
        QStringList list;
    };
    static const QStringList &empty();
    QExplicitlySharedDataPointer<const Names> m_names;
};

// One local file or folder as every view, search result, preview and Get Info
// page sees it. A plain value; `isHidden` is the only field changed after reading.
struct FileItem
{
    QString name;      // the name on disk as text, extension included: for showing only
    FileSize size;     // absent for folders and links to folders
    FileTags tagNames; // from user.xdg.tags, in stored order
    // One bit each: a 100,000-record listing holds them 100,000 times over. A
    // record is a value that one thread changes at a time.
    bool hasHiddenExtension : 1 = false; // no hidden extensions on Linux
    bool isFolder : 1 = false;           // a link counts by what it points to
    bool isPackage : 1 = false;          // no bundles on Linux
    bool isHidden : 1 = false;           // leading dot, or listed in the folder's .hidden
    bool isSymlink : 1 = false;
    bool isAlias : 1 = false; // every symbolic link

private:
    // Beside the flags above, in the same byte.
    bool m_isListed : 1 = false;
    bool m_isTextFolder : 1 = false;
    bool m_isTypeOpen : 1 = false;

public:
    // The name as shown. Linux has no localized names, so it is the name itself,
    // and a record keeps no second copy of it.
    const QString &displayName() const { return name; }

    // The MIME type's description, and the MIME type's name.
    const QString &kind() const;
    const std::optional<QString> &contentType() const;
    void setKind(const QString &kind);
    void setContentType(const std::optional<QString> &contentType);
    // Gives the record a type shared with other records; `isOpen`: the name's most
    // likely type, which the file's first bytes may yet change.
    void setType(const SharedFileItemType &type, bool isOpen = false)
    {
        m_type = type;
        m_isTypeOpen = isOpen;
    }
    // Whether the type is the name's guess, from a name that two types claim or whose
    // extension none does, and the content has not been read: reading a folder opens
    // none of its files, and only the files a user sees are read for their type
    // (decideTypeByContent).
    bool isTypeOpen() const { return m_isTypeOpen; }
    const SharedFileItemType &sharedType() const { return m_type; }

    // The dates, in UTC.
    std::optional<QDateTime> modified() const { return dateAt(m_modified); }
    std::optional<QDateTime> created() const { return dateAt(m_created); } // birth time
    std::optional<QDateTime> added() const { return std::nullopt; } // Linux records no such date
    void setModified(const std::optional<QDateTime> &date) { m_modified = msecsOf(date); }
    void setCreated(const std::optional<QDateTime> &date) { m_created = msecsOf(date); }
    // The same dates as milliseconds since the epoch, for comparing without
    // making dates.
    std::optional<qint64> modifiedMSecs() const { return msecsAt(m_modified); }
    std::optional<qint64> createdMSecs() const { return msecsAt(m_created); }
    void setModifiedMSecs(qint64 msecs) { m_modified = msecs; }
    void setCreatedMSecs(qint64 msecs) { m_created = msecs; }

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
    // The folder a listed record was read in, which its siblings share; empty for a
    // record that keeps a URL of its own. Lets a pass over many records tell their
    // folders apart without making each record's URL.
    QUrl listedFolder() const { return m_isListed ? m_url : QUrl(); }
    // Whether the two records have the same URL, without making either.
    bool hasSameUrl(const FileItem &other) const;

    // Equal when URL, modification date and tags are equal; the rest takes no part.
    friend bool operator==(const FileItem &a, const FileItem &b)
    {
        return a.m_modified == b.m_modified && a.tagNames == b.tagNames && a.hasSameUrl(b);
    }

private:
    // Dates are kept as milliseconds since the epoch, the precision of the dates
    // handed out, rather than as optional dates three times the size; the least
    // number stands for no date.
    static constexpr qint64 NoDate = std::numeric_limits<qint64>::min();
    static std::optional<qint64> msecsAt(qint64 msecs)
    {
        return msecs == NoDate ? std::nullopt : std::optional<qint64>(msecs);
    }
    static std::optional<QDateTime> dateAt(qint64 msecs)
    {
        return msecs == NoDate ? std::nullopt
                               : std::optional(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
    }
    static qint64 msecsOf(const std::optional<QDateTime> &date)
    {
        return date && date->isValid() ? date->toMSecsSinceEpoch() : NoDate;
    }

    // A folder holds few types: its records share them instead of each holding
    // two texts of its own.
    SharedFileItemType m_type;
    // A URL per record was a third of a 100,000-item listing's memory.
    QUrl m_url; // the record's own URL, or its folder's when `m_isListed`
    qint64 m_modified = NoDate;
    qint64 m_created = NoDate;
};

inline size_t qHash(const FileItem &item, size_t seed = 0) { return qHash(item.url(), seed); }

// Whether `read`, the same entry read again, shows nothing new over `shown`: equal
// records (==) whose size, kind, birth date, folder or file, hidden and link flags
// match as well. FileItem's own equality leaves out what the columns show besides
// the date and tags, so a file rewritten within one tick of its file system's clock
// equals its old record while its size has changed.
bool showsSameRecord(const FileItem &shown, const FileItem &read);

// Reads the record of one local file URL; fails when the entry cannot be examined.
// Like a listing, it opens no file: the type may be left open (isTypeOpen).
Result<FileItem> readFileItem(const QUrl &url);

// Decides an open type (isTypeOpen) by the file's first bytes; true when the type
// changed. Reads the file, which may stall on a slow mount: never on the main thread.
// The type stays the name's when the file cannot be read, is empty or is no longer a
// regular file; either way it is no longer open.
bool decideTypeByContent(FileItem &item);

// The tags of the entry `name` in the folder open as `folderFd` (`fullPath` for
// kernels that cannot read attributes relative to a folder), in stored order.
// Empty when it has none or its file system keeps no user attributes.
QStringList readTagNames(int folderFd, const char *name, const char *fullPath);
// Stores `tags`, in order, as the tags of the item at `path` (not through a final link).
Result<void> writeTagNames(const QByteArray &path, const QStringList &tags);

// Whether the viewer should treat the item as a possibly animated image.
bool isAnimatableImage(const FileItem &item);

// The names a ".hidden" file lists, one a line (a trailing CR is no part of a name).
QSet<QByteArray> parseDotHiddenNames(QByteArrayView contents);
// The names a folder's ".hidden" file lists. Anyone who may write the folder may
// write the file: only a regular file of at most a megabyte counts, opened so that a
// FIFO in its place cannot park the caller.
QSet<QByteArray> readDotHiddenNames(const QByteArray &folderPath);
QSet<QByteArray> readDotHiddenNamesAt(int folderFd);

// Builds the records of one folder's entries relative to the folder's descriptor,
// so that a listing costs one statx per entry and no path lookups. Not shared
// between threads: each worker makes its own.
class FileItemReader final
{
public:
    FileItemReader(int folderFd, const QByteArray &folderPath, const QSet<QByteArray> &dotHidden);
    ~FileItemReader();
    FileItemReader(const FileItemReader &) = delete;
    FileItemReader &operator=(const FileItemReader &) = delete;

    Result<FileItem> read(std::string_view name);

private:
    int m_folderFd;
    QByteArray m_folderPathBytes; // without a trailing slash, "" for the root
    QByteArray m_pathBuffer;
    QSet<QByteArray> m_dotHidden;
    QUrl m_folderUrl; // shared by the records of text names
    bool m_isTextFolder = false;
};

} // namespace Vorel

// Every member is a Qt value type, or a number or shared pointer standing for
// one, that may be moved in memory as bytes: a 100,000-record listing then makes
// room for an inserted record with one memmove instead of 100,000 moves.
Q_DECLARE_TYPEINFO(Vorel::FileItem, Q_RELOCATABLE_TYPE);
