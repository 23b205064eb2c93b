#include "model/FileItem.h"

#include "model/FileTypes.h"
#include "platform/ExtendedAttributes.h"
#include "platform/FileReading.h"
#include "platform/LocalPath.h"

#include <QFile>
#include <QMimeDatabase>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace Vorel {

// A folder of 100,000 entries holds 100,000 records: each byte here is 100 KB there.
static_assert(sizeof(FileItem) <= 80, "a record grew");

namespace {

const char TagsAttribute[] = "user.xdg.tags";

// Milliseconds since the epoch, the precision of the dates a record hands out.
qint64 msecsFrom(const struct statx_timestamp &t) { return t.tv_sec * 1000 + t.tv_nsec / 1000000; }

QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString kindForMime(const QMimeType &mime) { return capitalised(mime.comment()); }

// A type whose MIME type has no description shows as a folder or a document.
SharedFileItemType makeType(const QString &contentType, const QString &kind, bool isFolder)
{
    auto *type = new FileItemType;
    type->contentType = contentType;
    type->kind = !kind.isEmpty() ? kind
                 : isFolder      ? QStringLiteral("Folder")
                                 : QStringLiteral("Document");
    return SharedFileItemType(type);
}

QString describedKind(const char *mimeName)
{
    static const QMimeDatabase db;
    return kindForMime(db.mimeTypeForName(QString::fromLatin1(mimeName)));
}

// The type of a folder, link or device node, which are few: each is looked up
// once per process, a link once for each of the two kinds it may take.
const SharedFileItemType &specialType(const char *mimeName, bool isFolder)
{
    static const auto *types = [] {
        auto *map = new QHash<QByteArray, std::array<SharedFileItemType, 2>>;
        for (const char *n : {"inode/directory", "inode/symlink", "inode/fifo", "inode/socket",
                              "inode/chardevice", "inode/blockdevice"}) {
            const QString name = QString::fromLatin1(n);
            const QString kind = describedKind(n);
            map->insert(n, {makeType(name, kind, false), makeType(name, kind, true)});
        }
        return map;
    }();
    return (*types->find(QByteArray(mimeName)))[isFolder ? 1 : 0];
}

QStringList parseTags(const QByteArray &raw)
{
    QStringList tags;
    for (const QByteArray &part : raw.split(',')) {
        const QString tag = QString::fromUtf8(part.trimmed());
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

QStringList readTags(int folderFd, const char *name, const char *path)
{
    char buffer[1024];
    ssize_t n = readAttributeAt(folderFd, name, path, TagsAttribute, buffer, sizeof buffer);
    if (n >= 0)
        return parseTags(QByteArray(buffer, n));
    if (errno != ERANGE)
        return {}; // ENODATA (no tags) or a file system without user xattrs
    n = readAttributeAt(folderFd, name, path, TagsAttribute, nullptr, 0);
    if (n <= 0)
        return {};
    QByteArray big(n, Qt::Uninitialized);
    n = readAttributeAt(folderFd, name, path, TagsAttribute, big.data(), size_t(big.size()));
    return n > 0 ? parseTags(big.left(n)) : QStringList();
}

} // namespace

const QStringList &FileTags::empty()
{
    static const QStringList none;
    return none;
}

QSet<QByteArray> parseDotHiddenNames(QByteArrayView contents)
{
    QSet<QByteArray> names;
    while (!contents.isEmpty()) {
        const qsizetype end = contents.indexOf('\n');
        QByteArrayView line = end < 0 ? contents : contents.first(end);
        contents = end < 0 ? QByteArrayView() : contents.sliced(end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            names.insert(line.toByteArray());
    }
    return names;
}

namespace {

QSet<QByteArray> readOpenedDotHidden(const UniqueFd &fd)
{
    constexpr qint64 maximumBytes = 1 << 20;
    struct stat info
    {
    };
    if (!fd || ::fstat(fd.get(), &info) != 0 || info.st_size > maximumBytes)
        return {};
    QByteArray contents(qsizetype(info.st_size), Qt::Uninitialized);
    const qint64 count = readAt(fd.get(), 0, contents.data(), contents.size());
    if (count < 0)
        return {};
    contents.truncate(qsizetype(count));
    return parseDotHiddenNames(contents);
}

} // namespace

QSet<QByteArray> readDotHiddenNamesAt(int folderFd)
{
    return readOpenedDotHidden(openForReadingAt(folderFd, QByteArrayLiteral(".hidden")));
}

QSet<QByteArray> readDotHiddenNames(const QByteArray &folderPath)
{
    return readOpenedDotHidden(openForReading(joinLocalPath(folderPath, ".hidden")));
}

FileItemReader::FileItemReader(int folderFd,
                               const QByteArray &folderPath,
                               const QSet<QByteArray> &dotHidden)
    : m_folderFd(folderFd)
    , m_folderPathBytes(folderPath == "/" ? QByteArray() : folderPath)
    , m_dotHidden(dotHidden)
{
    const QByteArray shownFolder =
        m_folderPathBytes.isEmpty() ? QByteArray("/") : m_folderPathBytes;
    m_isTextFolder =
        isPrintableAscii(
            std::string_view(m_folderPathBytes.constData(), size_t(m_folderPathBytes.size())))
        || !hasShownEscapes(m_folderPathBytes);
    m_folderUrl = m_isTextFolder ? QUrl::fromLocalFile(QString::fromUtf8(shownFolder))
                                 : urlFromLocalPath(shownFolder);
}

FileItemReader::~FileItemReader() = default;

namespace {

// The type the content gives, for a regular file whose name leaves it open; none when
// the file cannot be read, is empty, or has been swapped for something else.
std::optional<SharedFileItemType> typeByContent(const QByteArray &path, const QString &fileName)
{
    // The entry may have become a FIFO, a device or a link since it was read: it is
    // looked at before it is opened, and only a regular file is opened and read.
    const UniqueFd fd = openForReading(path, LinkPolicy::refuse);
    struct stat info;
    if (!fd || ::fstat(fd.get(), &info) != 0)
        return std::nullopt;
    thread_local QByteArray head(FileTypes::probeSize, Qt::Uninitialized);
    // As many bytes as the file holds, when that is less: a short read would be asked
    // again only to learn the end.
    const qint64 wanted = info.st_size > 0 ? std::min<qint64>(info.st_size, head.size())
                                           : head.size();
    const qint64 count = readAt(fd.get(), 0, head.data(), wanted);
    if (count <= 0)
        return std::nullopt;
    const FileTypes::ByName &byName = FileTypes::forName(fileName);
    if (!byName.leavesTypeOpen)
        return std::nullopt;
    return FileTypes::forContent(fileName, byName, QByteArrayView(head.constData(), count));
}

} // namespace

Result<FileItem> FileItemReader::read(std::string_view nameBytes)
{
    // One reusable buffer for "folder/name" per reader: a listing builds 100,000
    // records, and every allocation saved here shows in the timings.
    m_pathBuffer.resize(qsizetype(m_folderPathBytes.size() + 1 + nameBytes.size()));
    char *pathBytes = m_pathBuffer.data();
    std::memcpy(pathBytes, m_folderPathBytes.constData(), size_t(m_folderPathBytes.size()));
    pathBytes[m_folderPathBytes.size()] = '/';
    std::memcpy(pathBytes + m_folderPathBytes.size() + 1, nameBytes.data(), nameBytes.size());
    const char *nameZ = pathBytes + m_folderPathBytes.size() + 1; // NUL-terminated by QByteArray

    struct statx st;
    if (::statx(m_folderFd, nameZ, AT_SYMLINK_NOFOLLOW,
                STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &st)
        != 0) {
        const int err = errno;
        return Unexpected(
            errorFromErrno(err, QFile::decodeName(m_pathBuffer), QStringLiteral("read")));
    }

    FileItem item;
    // The name's bytes stay in the caller's buffer: a copy would be one more
    // allocation per record.
    const QByteArray name = QByteArray::fromRawData(nameBytes.data(), qsizetype(nameBytes.size()));
    const bool nameIsAscii = isPrintableAscii(nameBytes);
    const bool nameIsText = nameIsAscii || !hasShownEscapes(name);
    item.name = nameIsAscii  ? QString::fromLatin1(name)
                : nameIsText ? QString::fromUtf8(name)
                             : displayName(name);
    if (nameIsText) {
        // The record's URL is made from the folder's when asked: one URL per record
        // was a third of a large listing's memory.
        item.setListedIn(m_folderUrl, m_isTextFolder);
    } else {
        item.setUrl(urlFromLocalPath(m_pathBuffer));
    }

    const mode_t type = st.stx_mode & S_IFMT;
    item.isSymlink = type == S_IFLNK;
    item.isAlias = item.isSymlink;
    bool isDirectory = type == S_IFDIR;
    if (item.isSymlink) {
        struct statx target;
        // A dangling link is no error: it is simply not a folder.
        isDirectory = ::statx(m_folderFd, nameZ, 0, STATX_TYPE, &target) == 0
                      && (target.stx_mode & S_IFMT) == S_IFDIR;
    }
    item.isFolder = isDirectory;
    item.isHidden = name.startsWith('.') || m_dotHidden.contains(name);

    if (!isDirectory && (st.stx_mask & STATX_SIZE))
        item.size = qint64(st.stx_size);
    if (st.stx_mask & STATX_MTIME)
        item.setModifiedMSecs(msecsFrom(st.stx_mtime));
    if (st.stx_mask & STATX_BTIME)
        item.setCreatedMSecs(msecsFrom(st.stx_btime));

    const char *special = nullptr;
    switch (type) {
    case S_IFDIR:
        special = "inode/directory";
        break;
    case S_IFLNK:
        special = "inode/symlink";
        break;
    case S_IFIFO:
        special = "inode/fifo";
        break;
    case S_IFSOCK:
        special = "inode/socket";
        break;
    case S_IFCHR:
        special = "inode/chardevice";
        break;
    case S_IFBLK:
        special = "inode/blockdevice";
        break;
    default:
        break;
    }
    if (special)
        item.setType(specialType(special, isDirectory));
    else {
        // The name alone decides here: a listing opens no file. Where the name leaves
        // the type open, the file is read once someone looks at it.
        const FileTypes::ByName &byName = FileTypes::forName(item.name);
        item.setType(byName.type,
                     type == S_IFREG && item.size.value_or(0) > 0 && byName.leavesTypeOpen);
    }

    item.tagNames = readTags(m_folderFd, nameZ, m_pathBuffer.constData());
    return item;
}

const QString &FileItem::kind() const
{
    static const QString none;
    return m_type ? m_type->kind : none;
}

const std::optional<QString> &FileItem::contentType() const
{
    static const std::optional<QString> none;
    return m_type ? m_type->contentType : none;
}

namespace {

// A type of this record's own, for a field set after reading.
SharedFileItemType ownType(const QString &kind, const std::optional<QString> &contentType)
{
    auto *type = new FileItemType;
    type->kind = kind;
    type->contentType = contentType;
    return SharedFileItemType(type);
}

} // namespace

void FileItem::setKind(const QString &kind) { m_type = ownType(kind, contentType()); }

void FileItem::setContentType(const std::optional<QString> &contentType)
{
    m_type = ownType(kind(), contentType);
}

QUrl FileItem::url() const
{
    if (!m_isListed)
        return m_url;
    if (m_isTextFolder) {
        // The URL the reader's text path gives, without encoding the path and
        // parsing it back.
        QString path = m_url.toLocalFile();
        if (!path.endsWith(u'/'))
            path += u'/';
        return QUrl::fromLocalFile(path + name);
    }
    return childUrl(m_url, name.toUtf8());
}

void FileItem::setUrl(const QUrl &url)
{
    m_url = url;
    m_isListed = false;
    m_isTextFolder = false;
}

void FileItem::setListedIn(const QUrl &folder, bool isTextFolder)
{
    m_url = folder;
    m_isListed = true;
    m_isTextFolder = isTextFolder;
}

bool FileItem::hasSameUrl(const FileItem &other) const
{
    if (m_isListed && other.m_isListed)
        return name == other.name && m_url == other.m_url;
    return url() == other.url();
}

bool showsSameRecord(const FileItem &shown, const FileItem &read)
{
    return shown == read && shown.size == read.size && shown.isFolder == read.isFolder
           && shown.isHidden == read.isHidden && shown.isSymlink == read.isSymlink
           && shown.createdMSecs() == read.createdMSecs() && shown.kind() == read.kind();
}

bool decideTypeByContent(FileItem &item)
{
    if (!item.isTypeOpen())
        return false;
    const std::optional<SharedFileItemType> decided =
        typeByContent(localPathBytes(item.url()), item.name);
    const bool changed = decided && (*decided)->contentType != item.contentType();
    item.setType(decided && changed ? *decided : item.sharedType());
    return changed;
}

Result<FileItem> readFileItem(const QUrl &url)
{
    if (!url.isLocalFile())
        return Unexpected(makeError(Error::Code::InvalidArgument,
                                    QStringLiteral("“%1” is not a local file.").arg(url.toString()),
                                    QString(), url.toString()));
    QByteArray path = localPathBytes(url);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);

    QByteArray folder;
    QByteArray nameBytes;
    if (path == "/") {
        folder = "/";
        nameBytes = ".";
    } else {
        const qsizetype slash = path.lastIndexOf('/');
        folder = slash <= 0 ? QByteArray("/") : path.left(slash);
        nameBytes = path.mid(slash + 1);
    }

    const int folderFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return Unexpected(errorFromErrno(errno, path, QStringLiteral("read")));
    FileItemReader reader(folderFd, folder, readDotHiddenNames(folder));
    Result<FileItem> item = reader.read(std::string_view(nameBytes.constData(), nameBytes.size()));
    ::close(folderFd);
    if (!item)
        return item;
    item->setUrl(url);
    if (path == "/") {
        item->name = QStringLiteral("/");
        item->isHidden = false;
    }
    return item;
}

namespace {

bool isAnimatableImageType(const QString &type)
{
    static const QMimeDatabase db;
    const QMimeType mime = db.mimeTypeForName(type);
    if (!mime.isValid())
        return false;
    // AVIF is HEIF's kind: a file of it may hold a sequence, which plays as HEIF's do.
    for (const char *candidate :
         {"image/gif", "image/png", "image/webp", "image/heif-sequence", "image/avif"}) {
        if (mime.inherits(QString::fromLatin1(candidate)))
            return true;
    }
    // Where the MIME database knows no HEIF sequence type, HEIC stands in for it.
    if (!db.mimeTypeForName(QStringLiteral("image/heif-sequence")).isValid())
        return mime.inherits(QStringLiteral("image/heic"));
    return false;
}

} // namespace

bool isAnimatableImage(const FileItem &item)
{
    const std::optional<QString> &contentType = item.contentType();
    if (!contentType)
        return false;
    // Asked for every item of a folder, which holds few types: each thread keeps its answers.
    thread_local QHash<QString, bool> answers;
    auto it = answers.constFind(*contentType);
    if (it == answers.cend())
        it = answers.insert(*contentType, isAnimatableImageType(*contentType));
    return *it;
}

QStringList readTagNames(int folderFd, const char *name, const char *fullPath)
{
    return readTags(folderFd, name, fullPath);
}

Result<void> writeTagNames(const QByteArray &path, const QStringList &tags)
{
    return writeAttribute(path, TagsAttribute, tags.join(u',').toUtf8());
}

} // namespace Vorel
