#include "viewer/ArchiveListing.h"

#include "model/FreeNames.h"
#include "model/ListingDateParser.h"
#include "model/ProcessRunner.h"
#include "model/SortOrder.h"
#include "operations/FinderActions.h"
#include "platform/LocalPath.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

const QRegularExpression &archiveLineRegex()
{
    static const QRegularExpression pattern(
        QStringLiteral("^([dl-])\\S{9}\\s+\\d+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+(\\w{3})\\s+"
                       "(\\d{1,2})\\s+(\\d{1,2}:\\d{2}|\\d{4})\\s(.+)$"));
    Q_ASSERT(pattern.isValid());
    return pattern;
}

// The archiver escapes non-ASCII names under the C locale and translates month names
// under others; C.UTF-8 gives raw UTF-8 names and English months.
QHash<QString, QString> archiverEnvironment()
{
    QHash<QString, QString> environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &key : system.keys())
        environment.insert(key, system.value(key));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

// Removes a folder and everything in it without following links.
void removeTree(const QByteArray &path)
{
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode)) {
        if (DIR *dir = ::opendir(path.constData())) {
            while (dirent *item = ::readdir(dir)) {
                const QByteArray name(item->d_name);
                if (name == "." || name == "..")
                    continue;
                removeTree(joinLocalPath(path, name));
            }
            ::closedir(dir);
        }
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

QString archiveMessage(struct archive *reader)
{
    const char *text = archive_error_string(reader);
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

using ArchiveHandle = std::unique_ptr<struct archive, int (*)(struct archive *)>;

ArchiveHandle openForReading(const QUrl &archive, const QString &password, QString &error)
{
    ArchiveHandle reader(archive_read_new(), archive_read_free);
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    archive_read_add_passphrase(reader.get(), password.toUtf8().constData());
    if (archive_read_open_filename(reader.get(), localPathBytes(archive).constData(), 64 * 1024)
        != ARCHIVE_OK) {
        error = archiveMessage(reader.get());
        return ArchiveHandle(nullptr, archive_read_free);
    }
    return reader;
}

// The entry's path as the archiver's listing would give it, through the same rules.
std::optional<ArchiveEntry> entryOf(struct archive_entry *item)
{
    const char *utf8 = archive_entry_pathname_utf8(item);
    QString name = utf8 != nullptr ? QString::fromUtf8(utf8)
                                   : QString::fromLocal8Bit(archive_entry_pathname(item));
    const bool isFolder = archive_entry_filetype(item) == AE_IFDIR || name.endsWith(u'/');
    while (name.endsWith(u'/'))
        name.chop(1);
    while (name.startsWith(QLatin1String("./")))
        name.remove(0, 2);
    if (name == QLatin1String(".") || name.isEmpty() || name.startsWith(QLatin1String("__MACOSX")))
        return std::nullopt;
    ArchiveEntry entry{name, isFolder, std::max<qint64>(0, archive_entry_size(item)), {}};
    if (archive_entry_mtime_is_set(item))
        entry.modified = QDateTime::fromSecsSinceEpoch(archive_entry_mtime(item), QTimeZone::utc());
    return entry;
}

ArchiveResult<QList<ArchiveEntry>> listInProcess(const QUrl &archive,
                                                 const QString &password,
                                                 const std::function<bool()> &isCancelled)
{
    QString error;
    ArchiveHandle reader = openForReading(archive, password, error);
    if (!reader)
        return classifyArchiveError(error, true);
    QList<ArchiveEntry> entries;
    struct archive_entry *item = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &item);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            return classifyArchiveError(archiveMessage(reader.get()), true);
        if (isCancelled && isCancelled())
            return ArchiveProblem::unreadable(QString());
        if (auto entry = entryOf(item))
            entries.append(*entry);
    }
    return entries;
}

// An absolute member name or one with a ".." piece.
bool escapes(const QByteArray &path)
{
    if (path.startsWith('/'))
        return true;
    for (const QByteArray &part : path.split('/')) {
        if (part == "..")
            return true;
    }
    return false;
}

// Whether a member path is one of the requested ones or lies below one.
bool isRequested(const QString &path, const QStringList &members)
{
    if (members.isEmpty())
        return true;
    for (const QString &member : members) {
        QString clean = member;
        while (clean.endsWith(u'/'))
            clean.chop(1);
        if (path == clean || path.startsWith(clean + u'/'))
            return true;
    }
    return false;
}

std::optional<ArchiveProblem> extractInProcess(const QUrl &archive,
                                               const QByteArray &destination,
                                               const QStringList &members,
                                               const QString &password,
                                               const std::function<bool()> &isCancelled)
{
    QString error;
    ArchiveHandle reader = openForReading(archive, password, error);
    if (!reader)
        return classifyArchiveError(error, true);
    ArchiveHandle writer(archive_write_disk_new(), archive_write_free);
    // No "..", no writing through links, no owners, and never over what exists: hostile
    // member names stay inside the destination. Absolute names are refused below, before
    // the destination is put in front; the destination is resolved first because the link
    // check also walks its own path.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                          | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE);
    const QByteArray root = canonicalLocalPath(destination);
    struct archive_entry *item = nullptr;
    for (;;) {
        int status = archive_read_next_header(reader.get(), &item);
        if (status == ARCHIVE_EOF)
            return std::nullopt;
        if (status < ARCHIVE_WARN)
            return classifyArchiveError(archiveMessage(reader.get()), true);
        if (isCancelled && isCancelled())
            return ArchiveProblem::unreadable(QString());
        const char *utf8 = archive_entry_pathname_utf8(item);
        QString path = utf8 != nullptr ? QString::fromUtf8(utf8) : QString();
        while (path.startsWith(QLatin1String("./")))
            path.remove(0, 2);
        QString listed = path;
        while (listed.endsWith(u'/'))
            listed.chop(1);
        if (!isRequested(listed, members))
            continue;
        // Relative to the destination; the disk writer refuses ".." and absolute names.
        if (escapes(path.toUtf8()))
            return ArchiveProblem::unreadable(
                QStringLiteral("%1: Path would leave the destination").arg(path));
        archive_entry_copy_pathname(item, (root + '/' + path.toUtf8()).constData());
        if (const char *link = archive_entry_hardlink(item)) {
            if (escapes(QByteArray(link)))
                return ArchiveProblem::unreadable(
                    QStringLiteral("%1: Link would leave the destination").arg(path));
            archive_entry_copy_hardlink(item, (root + '/' + QByteArray(link)).constData());
        }
        status = archive_write_header(writer.get(), item);
        if (status < ARCHIVE_WARN)
            return classifyArchiveError(archiveMessage(writer.get()), true);
        if (archive_entry_size(item) > 0) {
            const void *block = nullptr;
            size_t length = 0;
            la_int64_t offset = 0;
            while ((status = archive_read_data_block(reader.get(), &block, &length, &offset))
                   == ARCHIVE_OK) {
                if (archive_write_data_block(writer.get(), block, length, offset) < ARCHIVE_WARN)
                    return classifyArchiveError(archiveMessage(writer.get()), true);
            }
            if (status < ARCHIVE_WARN)
                return classifyArchiveError(archiveMessage(reader.get()), true);
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return classifyArchiveError(archiveMessage(writer.get()), true);
    }
}

} // namespace

QString ArchiveProblem::description() const
{
    switch (kind) {
    case Kind::unreadable:
        return message;
    case Kind::needsPassword:
        return QStringLiteral("This archive is protected with a password.");
    case Kind::wrongPassword:
        return QStringLiteral("That password didn\u2019t open the archive.");
    case Kind::unsupportedEncryption:
        return QStringLiteral("This archive is encrypted in a way Vorel can\u2019t open yet "
                              "(password-protected rar or 7z).");
    }
    return message;
}

std::optional<ArchiveEntry> parseArchiveLine(const QString &line, const QDateTime &now)
{
    const QRegularExpressionMatch match = archiveLineRegex().match(line);
    if (!match.hasMatch())
        return std::nullopt;
    QString name = match.captured(6);
    const QString type = match.captured(1);
    if (type == QLatin1String("l")) {
        const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
        if (arrow >= 0)
            name.truncate(arrow);
    }
    const bool isFolder = type == QLatin1String("d") || name.endsWith(u'/');
    while (name.endsWith(u'/'))
        name.chop(1);
    while (name.startsWith(QLatin1String("./")))
        name.remove(0, 2);
    if (name == QLatin1String("."))
        name.clear();
    if (name.isEmpty() || name.startsWith(QLatin1String("__MACOSX")))
        return std::nullopt;
    bool fits = false;
    const qint64 size = match.captured(2).toLongLong(&fits);
    return ArchiveEntry{
        name, isFolder, fits ? size : 0,
        parseListingDate(match.captured(3), match.captured(4), match.captured(5), now)};
}

QList<ArchiveEntry> parseArchiveListing(const QString &output, const QDateTime &now)
{
    QList<ArchiveEntry> entries;
    for (const QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts)) {
        if (auto entry = parseArchiveLine(line.toString(), now))
            entries.append(std::move(*entry));
    }
    return entries;
}

ArchiveProblem classifyArchiveError(const QString &errorText, bool hadPassword)
{
    const QString lower = errorText.toLower();
    if (lower.contains(QLatin1String("incorrect passphrase")))
        return ArchiveProblem::of(ArchiveProblem::Kind::wrongPassword);
    if (lower.contains(QLatin1String("passphrase")))
        return ArchiveProblem::of(hadPassword ? ArchiveProblem::Kind::wrongPassword
                                              : ArchiveProblem::Kind::needsPassword);
    if (lower.contains(QLatin1String("encrypt")))
        return ArchiveProblem::of(ArchiveProblem::Kind::unsupportedEncryption);
    QString message = QStringLiteral("This archive can\u2019t be read.");
    for (const QString &line : errorText.split(u'\n')) {
        if (!line.isEmpty()) {
            message = line;
            break;
        }
    }
    message.remove(QStringLiteral("bsdtar: "));
    return ArchiveProblem::unreadable(message);
}

QString archiverPath() { return QStringLiteral("/usr/bin/bsdtar"); }

QList<QByteArray> archiveListingArguments(const QUrl &archive)
{
    return {"-tvf", localPathBytes(archive)};
}

QList<QByteArray>
archiveExtractionArguments(const QUrl &archive, const QUrl &destination, const QStringList &members)
{
    // Owners are never restored, also when run as root.
    QList<QByteArray> arguments{
        "-xf", localPathBytes(archive), "-C", localPathBytes(destination), "--no-same-owner", "--"};
    for (const QString &member : members)
        arguments.append(member.toUtf8());
    return arguments;
}

ArchiveResult<QList<ArchiveEntry>> listArchive(const QUrl &archive,
                                               const std::optional<QString> &password,
                                               std::function<bool()> isCancelled)
{
    if (password)
        return listInProcess(archive, *password, isCancelled);
    ProcessOptions options;
    options.environment = archiverEnvironment();
    options.isCancelled = std::move(isCancelled);
    const ProcessResult result =
        runProcessBytes(archiverPath(), archiveListingArguments(archive), options);
    if (result.status != 0)
        return classifyArchiveError(result.standardError, false);
    return parseArchiveListing(result.standardOutput, QDateTime::currentDateTimeUtc());
}

ArchiveResult<std::monostate> extractArchiveEntries(const QUrl &archive,
                                                    const QUrl &destination,
                                                    const QStringList &members,
                                                    const std::optional<QString> &password,
                                                    std::function<bool()> isCancelled)
{
    const QByteArray folder = localPathBytes(destination);
    if (::mkdir(folder.constData(), 0777) != 0)
        return ArchiveProblem::unreadable(
            QStringLiteral("The folder \u201c%1\u201d can\u2019t be created: %2")
                .arg(displayPath(destination), QString::fromLocal8Bit(strerror(errno))));
    std::optional<ArchiveProblem> problem;
    if (password) {
        problem = extractInProcess(archive, folder, members, *password, isCancelled);
    } else {
        ProcessOptions options;
        options.environment = archiverEnvironment();
        options.isCancelled = isCancelled;
        const ProcessResult result = runProcessBytes(
            archiverPath(), archiveExtractionArguments(archive, destination, members), options);
        if (result.status != 0)
            problem = classifyArchiveError(result.standardError, false);
    }
    if (!problem)
        return std::monostate{};
    // A failed extraction leaves nothing half-filled behind.
    removeTree(folder);
    return *problem;
}

QUrl archiveExtractionDestination(const QUrl &archive)
{
    const QByteArray path = localPathBytes(archive);
    const QByteArray parent = parentLocalPath(path);
    // Unreadable parent: the first candidate; creating it then fails if it exists.
    QSet<QByteArray> taken;
    if (DIR *dir = ::opendir(parent.constData())) {
        while (dirent *item = ::readdir(dir))
            taken.insert(QByteArray(item->d_name));
        ::closedir(dir);
    }
    const QByteArray name =
        uniqueName(extractionFolderName(localFileName(path)), existingNameSet(taken));
    return urlFromLocalPath(joinLocalPath(parent, name));
}

namespace {

struct Box
{
    std::optional<ArchiveEntry> entry;
    std::map<QString, std::unique_ptr<Box>> children;
};

void sortNodes(QList<ArchiveNode> &nodes)
{
    QList<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(nodes.size());
    for (qsizetype i = 0; i < nodes.size(); ++i)
        keys.append({nameSortKey(nodes[i].name), i});
    std::stable_sort(keys.begin(), keys.end(), [&nodes](const auto &a, const auto &b) {
        const bool aFolder = nodes[a.second].isFolder;
        const bool bFolder = nodes[b.second].isFolder;
        if (aFolder != bFolder)
            return aFolder;
        return a.first.compare(b.first) < 0;
    });
    QList<ArchiveNode> sorted;
    sorted.reserve(nodes.size());
    for (const auto &key : keys)
        sorted.append(std::move(nodes[key.second]));
    nodes = std::move(sorted);
}

ArchiveNode makeNode(const QString &name, const Box &box, const QString &parentPath)
{
    ArchiveNode node;
    node.id = parentPath.isEmpty() ? name : parentPath + u'/' + name;
    node.name = name;
    if (box.entry)
        node.modified = box.entry->modified;
    if (box.entry && !box.entry->isFolder && box.children.empty()) {
        node.size = box.entry->size;
        return node;
    }
    node.isFolder = true;
    node.children.reserve(qsizetype(box.children.size()));
    for (const auto &[childName, child] : box.children) {
        node.children.append(makeNode(childName, *child, node.id));
        // Forged sizes must not overflow the sum.
        qint64 sum = 0;
        if (__builtin_add_overflow(node.size, node.children.last().size, &sum))
            sum = std::numeric_limits<qint64>::max();
        node.size = sum;
    }
    sortNodes(node.children);
    return node;
}

} // namespace

QList<ArchiveNode> buildArchiveTree(const QList<ArchiveEntry> &entries)
{
    Box root;
    for (const ArchiveEntry &entry : entries) {
        Box *box = &root;
        for (const QStringView part : QStringView(entry.path).split(u'/', Qt::SkipEmptyParts)) {
            auto &child = box->children[part.toString()];
            if (!child)
                child = std::make_unique<Box>();
            box = child.get();
        }
        if (box != &root)
            box->entry = entry;
    }
    QList<ArchiveNode> roots;
    for (const auto &[name, child] : root.children)
        roots.append(makeNode(name, *child, QString()));
    sortNodes(roots);
    return roots;
}

} // namespace Vorel
