#include "viewer/ArchiveListing.h"

#include "model/FreeNames.h"
#include "model/ListingDateParser.h"
#include "model/PlainNameKey.h"
#include "model/ProcessRunner.h"
#include "operations/ArchiveExtraction.h"
#include "operations/FinderActions.h"
#include "platform/FileOperations.h"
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
#include <memory>
#include <limits>
#include <numeric>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The listing prints a backslash as "\\", control characters as "\n", "\t" and the
// like, and bytes it cannot print as three octal digits; this gives the name back.
QString unescapeListedName(const QString &listed)
{
    if (!listed.contains(u'\\'))
        return listed;
    const QByteArray bytes = listed.toUtf8();
    QByteArray name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\\' || i + 1 == bytes.size()) {
            name.append(c);
            continue;
        }
        const char next = bytes[i + 1];
        const auto isOctal = [&bytes](qsizetype at) {
            return at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '7';
        };
        if (isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            name.append(char(((bytes[i + 1] - '0') << 6) | ((bytes[i + 2] - '0') << 3)
                             | (bytes[i + 3] - '0')));
            i += 3;
            continue;
        }
        static constexpr std::pair<char, char> controls[] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},
                                                             {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                                                             {'v', '\v'}, {'\\', '\\'}};
        const auto control = std::find_if(std::begin(controls), std::end(controls),
                                          [next](const auto &pair) { return pair.first == next; });
        if (control == std::end(controls)) {
            name.append(c);
            continue;
        }
        name.append(control->second);
        ++i;
    }
    return QString::fromUtf8(name);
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

namespace {

// Dates repeat across a listing's lines, and each one made in local time asks the C
// library for the time zone again (a file read): each distinct date is made once.
using DateCache = QHash<QString, std::optional<QDateTime>>;

std::optional<ArchiveEntry> parseLine(const QString &line, const QDateTime &now, DateCache *dates)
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
    name = unescapeListedName(name);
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
    const QString month = match.captured(3);
    const QString day = match.captured(4);
    const QString timeOrYear = match.captured(5);
    std::optional<QDateTime> modified;
    if (dates != nullptr) {
        const QString key = month + u' ' + day + u' ' + timeOrYear;
        auto cached = dates->constFind(key);
        if (cached == dates->cend())
            cached = dates->insert(key, parseListingDate(month, day, timeOrYear, now));
        modified = *cached;
    } else {
        modified = parseListingDate(month, day, timeOrYear, now);
    }
    return ArchiveEntry{name, isFolder, fits ? size : 0, std::move(modified)};
}

} // namespace

std::optional<ArchiveEntry> parseArchiveLine(const QString &line, const QDateTime &now)
{
    return parseLine(line, now, nullptr);
}

QList<ArchiveEntry> parseArchiveListing(const QString &output, const QDateTime &now)
{
    QList<ArchiveEntry> entries;
    entries.reserve(output.count(u'\n') + 1);
    DateCache dates;
    for (const QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts)) {
        if (auto entry = parseLine(line.toString(), now, &dates))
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

ArchiveResult<QList<ArchiveEntry>> listArchive(const QUrl &archive,
                                               const std::optional<QString> &password,
                                               std::function<bool()> isCancelled)
{
    if (password)
        return listInProcess(archive, *password, isCancelled);
    ProcessOptions options;
    options.environment = archiverEnvironment();
    options.withoutTerminal = true;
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
                                                    std::function<bool()> isCancelled,
                                                    QStringList *skipped)
{
    const QByteArray folder = localPathBytes(destination);
    if (::mkdir(folder.constData(), 0777) != 0)
        return ArchiveProblem::unreadable(
            QStringLiteral("The folder \u201c%1\u201d can\u2019t be created: %2")
                .arg(displayPath(destination), QString::fromLocal8Bit(strerror(errno))));
    // Always in process, with or without a password: the archiver tool would make the
    // devices, FIFOs and set-id files an archive holds when run as root.
    const ArchiveExtractionReport report =
        extractArchiveInProcess(localPathBytes(archive), folder, members, password,
                                UnsafeMembers::failAll, isCancelled);
    if (skipped != nullptr)
        *skipped = report.skipped;
    if (!report.failure)
        return std::monostate{};
    // A failed extraction leaves nothing half-filled behind.
    removeTree(folder);
    if (report.isUnsafeMember)
        return ArchiveProblem::unreadable(*report.failure);
    return classifyArchiveError(*report.failure, password.has_value());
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

// One path of the tree while it is being built; names are views into the entries.
struct Draft
{
    QStringView name;
    qsizetype entry = -1; // the last entry listed for this path; none for an implied folder
    std::vector<qsizetype> children;
    QHash<QStringView, qsizetype> childByName;
};

bool isFolderDraft(const Draft &draft, const QList<ArchiveEntry> &entries)
{
    return !draft.children.empty() || draft.entry < 0 || entries.at(draft.entry).isFolder;
}

// Folders first, then by name as the pane compares names.
void sortChildren(std::vector<Draft> &drafts, Draft &parent, const QList<ArchiveEntry> &entries)
{
    std::vector<qsizetype> &children = parent.children;
    const NameSortKeys names(qsizetype(children.size()),
                             [&](qsizetype i) { return drafts[size_t(children[size_t(i)])].name; });
    std::vector<qsizetype> order(children.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    names.sort(order, [&](qsizetype a, qsizetype b) {
        const bool aFolder = isFolderDraft(drafts[size_t(children[size_t(a)])], entries);
        const bool bFolder = isFolderDraft(drafts[size_t(children[size_t(b)])], entries);
        return aFolder == bFolder ? 0 : (aFolder ? -1 : 1);
    });
    std::vector<qsizetype> sorted;
    sorted.reserve(children.size());
    for (const qsizetype i : order)
        sorted.push_back(children[size_t(i)]);
    children = std::move(sorted);
}

} // namespace

QList<ArchiveNode> buildArchiveTree(const QList<ArchiveEntry> &entries)
{
    // Index 0 is the root, which has no name.
    std::vector<Draft> drafts(1);
    drafts.reserve(size_t(entries.size()) + 1);
    for (qsizetype e = 0; e < entries.size(); ++e) {
        qsizetype at = 0;
        for (const QStringView part :
             QStringView(entries.at(e).path).split(u'/', Qt::SkipEmptyParts)) {
            const auto found = drafts[size_t(at)].childByName.constFind(part);
            if (found != drafts[size_t(at)].childByName.cend()) {
                at = *found;
                continue;
            }
            const qsizetype added = qsizetype(drafts.size());
            drafts.push_back(Draft{part, -1, {}, {}});
            drafts[size_t(at)].childByName.insert(part, added);
            drafts[size_t(at)].children.push_back(added);
            at = added;
        }
        if (at != 0)
            drafts[size_t(at)].entry = e;
    }
    for (Draft &draft : drafts) {
        draft.childByName = {};
        if (draft.children.size() > 1)
            sortChildren(drafts, draft, entries);
    }
    // A draft is always made after its parent, so going from the last to the first
    // makes every node's children before the node: no call per level of nesting.
    std::vector<ArchiveNode> made(drafts.size());
    for (size_t index = drafts.size() - 1; index > 0; --index) {
        const Draft &draft = drafts[index];
        ArchiveNode &node = made[index];
        node.name = draft.name.toString();
        if (draft.entry >= 0)
            node.modified = entries.at(draft.entry).modified;
        if (!isFolderDraft(draft, entries)) {
            node.size = entries.at(draft.entry).size;
            continue;
        }
        node.isFolder = true;
        node.children.reserve(qsizetype(draft.children.size()));
        for (const qsizetype child : draft.children) {
            // Forged sizes must not overflow the sum.
            if (__builtin_add_overflow(node.size, made[size_t(child)].size, &node.size))
                node.size = std::numeric_limits<qint64>::max();
            node.children.append(std::move(made[size_t(child)]));
        }
    }
    QList<ArchiveNode> roots;
    roots.reserve(qsizetype(drafts[0].children.size()));
    for (const qsizetype child : drafts[0].children)
        roots.append(std::move(made[size_t(child)]));
    return roots;
}

ArchiveNode::~ArchiveNode()
{
    // The children's children are taken out level by level into a list of our own, so
    // no node below is destroyed while holding children: no call per level.
    if (children.isEmpty())
        return;
    std::vector<QList<ArchiveNode>> pending;
    pending.push_back(std::move(children));
    while (!pending.empty()) {
        QList<ArchiveNode> level = std::move(pending.back());
        pending.pop_back();
        // Nodes another copy of the tree still shares go with that copy's last owner.
        if (!level.isDetached())
            continue;
        for (ArchiveNode &node : level) {
            if (!node.children.isEmpty())
                pending.push_back(std::move(node.children));
        }
    }
}

bool ArchiveNode::operator==(const ArchiveNode &other) const
{
    std::vector<std::pair<const ArchiveNode *, const ArchiveNode *>> pending{{this, &other}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (a->name != b->name || a->isFolder != b->isFolder || a->size != b->size
            || a->modified != b->modified || a->children.size() != b->children.size())
            return false;
        for (qsizetype i = 0; i < a->children.size(); ++i)
            pending.emplace_back(&a->children[i], &b->children[i]);
    }
    return true;
}

} // namespace Vorel
