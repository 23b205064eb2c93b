#include "viewer/ArchiveListing.h"

#include "model/ListingDateParser.h"
#include "model/PlainNameKey.h"
#include "platform/ArchiveFunctions.h"
#include "platform/FileReading.h"
#include "platform/LocalPath.h"

#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <locale.h>
#include <memory>
#include <numeric>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

const QRegularExpression &archiveLineRegex()
{
    static const QRegularExpression pattern(
        QStringLiteral("^([dlh-])\\S{9}\\s+\\d+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+(\\w{3})\\s+"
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

QString archiveMessage(const ArchiveFunctions &library, struct archive *reader)
{
    const char *text = library.archive_error_string(reader);
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

using ArchiveHandle = std::unique_ptr<struct archive, int (*)(struct archive *)>;

// The listing's dates: a clock time within half a year of now either way, the year
// otherwise, each read back as the listing's own line would be. Each distinct date is
// made once: one made in local time asks the C library for the time zone again.
class ListedDates
{
public:
    explicit ListedDates(const QDateTime &now)
        : m_now(now)
        , m_nowSeconds(now.toSecsSinceEpoch())
    {
    }

    // None also where the line would not be read at all (a year of other than four
    // digits): `isListed` says so.
    std::optional<QDateTime> dateOf(time_t seconds, bool *isListed)
    {
        if (seconds == m_lastSeconds) {
            *isListed = m_lastListed;
            return m_lastDate;
        }
        m_lastSeconds = seconds;
        m_lastDate = make(seconds, &m_lastListed);
        *isListed = m_lastListed;
        return m_lastDate;
    }

private:
    static constexpr qint64 halfYear = qint64(365) * 86400 / 2;

    std::optional<QDateTime> make(time_t seconds, bool *isListed)
    {
        *isListed = false;
        struct tm local
        {
        };
        if (::localtime_r(&seconds, &local) == nullptr)
            return std::nullopt;
        const qint64 at = qint64(seconds);
        const bool showsYear = at < m_nowSeconds - halfYear || at > m_nowSeconds + halfYear;
        const qint64 year = qint64(local.tm_year) + 1900;
        if (showsYear && (year < 1000 || year > 9999))
            return std::nullopt;
        *isListed = true;
        const quint64 key =
            (quint64(showsYear ? year : 0) << 32) | (quint64(local.tm_mon) << 24)
            | (quint64(local.tm_mday) << 16)
            | (showsYear ? 0 : (quint64(local.tm_hour) << 8 | quint64(local.tm_min)));
        auto cached = m_byKey.constFind(key);
        if (cached == m_byKey.cend()) {
            cached = m_byKey.insert(
                key, showsYear ? listingDate(local.tm_mon + 1, local.tm_mday, year, 0, 0, m_now)
                               : listingDate(local.tm_mon + 1, local.tm_mday, std::nullopt,
                                             local.tm_hour, local.tm_min, m_now));
        }
        return *cached;
    }

    const QDateTime m_now;
    const qint64 m_nowSeconds;
    QHash<quint64, std::optional<QDateTime>> m_byKey;
    time_t m_lastSeconds = std::numeric_limits<time_t>::min();
    bool m_lastListed = false;
    std::optional<QDateTime> m_lastDate;
};

bool hasBlank(const char *text)
{
    for (; text != nullptr && *text != '\0'; ++text) {
        if (*text == ' ' || (*text >= '\t' && *text <= '\r'))
            return true;
    }
    return false;
}

// The member as its line in the archiver's verbose listing shows it, read back by the
// listing's pattern: files, folders, symbolic and hard links only (devices, FIFOs and
// sockets have other type letters, and an access list adds a letter after the
// permissions); an owner or group with a blank in it breaks the line's columns; a
// negative size or a year of other than four digits is no number the pattern takes.
std::optional<ArchiveEntry>
listedEntry(const ArchiveFunctions &library, struct archive_entry *item, ListedDates &dates)
{
    const char *mode = library.archive_entry_strmode(item);
    const char type = mode[0];
    if ((type != '-' && type != 'd' && type != 'l' && type != 'h') || std::strlen(mode) < 11
        || mode[10] != ' ')
        return std::nullopt;
    if (hasBlank(library.archive_entry_uname(item)) || hasBlank(library.archive_entry_gname(item)))
        return std::nullopt;
    const qint64 size = library.archive_entry_size(item);
    if (size < 0)
        return std::nullopt;
    bool isListed = false;
    std::optional<QDateTime> modified = dates.dateOf(library.archive_entry_mtime(item), &isListed);
    if (!isListed)
        return std::nullopt;

    const char *utf8 = library.archive_entry_pathname_utf8(item);
    const char *raw = utf8 != nullptr ? utf8 : library.archive_entry_pathname(item);
    if (raw == nullptr)
        return std::nullopt;
    QByteArrayView bytes(raw);
    // A hard link the type letter does not tell (as in cpio) shows its target after
    // " link to ", and the pattern takes that as part of the name.
    QByteArray withTarget;
    const char *target = utf8 != nullptr ? library.archive_entry_hardlink_utf8(item)
                                         : library.archive_entry_hardlink(item);
    if (target != nullptr && type != 'h') {
        withTarget = QByteArray(raw) + " link to " + target;
        bytes = withTarget;
    }
    // The line shows a link's target after " -> ", and the name ends at the first one.
    if (type == 'l') {
        if (const qsizetype arrow = bytes.indexOf(QByteArrayView(" -> ")); arrow >= 0)
            bytes = bytes.first(arrow);
    }
    bool isFolder = type == 'd';
    while (bytes.endsWith('/')) {
        isFolder = true;
        bytes.chop(1);
    }
    while (bytes.startsWith("./"))
        bytes = bytes.sliced(2);
    if (bytes.isEmpty() || bytes == "." || bytes.startsWith("__MACOSX"))
        return std::nullopt;
    QString name = utf8 != nullptr ? QString::fromUtf8(bytes) : QString::fromLocal8Bit(bytes);
    return ArchiveEntry{std::move(name), isFolder, size, std::move(modified)};
}

// Names, owners and messages are converted as under the archiver run with C.UTF-8 (raw
// UTF-8 names), whatever the program's own locale: set for this thread only, while the
// listing runs.
class Utf8ThreadLocale
{
public:
    Utf8ThreadLocale()
        : m_locale(::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr)))
    {
        if (m_locale != locale_t(nullptr))
            m_previous = ::uselocale(m_locale);
    }
    ~Utf8ThreadLocale()
    {
        if (m_locale == locale_t(nullptr))
            return;
        ::uselocale(m_previous);
        ::freelocale(m_locale);
    }
    Utf8ThreadLocale(const Utf8ThreadLocale &) = delete;
    Utf8ThreadLocale &operator=(const Utf8ThreadLocale &) = delete;

private:
    locale_t m_locale;
    locale_t m_previous = locale_t(nullptr);
};

// Lists the members as the archiver's verbose listing does, in process and reading
// the headers only: the same members, sizes and dates, and, when the archiver would
// end with an error (any warning on the way included), the same problem, from its
// messages in the order it would print them.
ArchiveResult<QList<ArchiveEntry>> listInProcess(const QUrl &archive,
                                                 const std::optional<QString> &password,
                                                 const std::function<bool()> &isCancelled)
{
    const ArchiveFunctions *functions = archiveFunctions();
    if (!functions)
        return ArchiveProblem::unreadable(missingArchiveLibraryMessage());
    const ArchiveFunctions &library = *functions;
    const bool hadPassword = password.has_value();
    const QByteArray path = localPathBytes(archive);
    const Utf8ThreadLocale locale;
    // Never blocks on a FIFO or a device swapped in under the archive's name.
    const UniqueFd file = openForReading(path);
    ArchiveHandle reader(library.archive_read_new(), library.archive_read_free);
    library.archive_read_support_filter_all(reader.get());
    library.archive_read_support_format_all(reader.get());
    if (password)
        library.archive_read_add_passphrase(reader.get(), password->toUtf8().constData());
    if (!file)
        return classifyArchiveError(QStringLiteral("Error opening archive: Failed to open '%1'")
                                        .arg(QString::fromLocal8Bit(path)),
                                    hadPassword);
    if (library.archive_read_open_fd(reader.get(), file.get(), 64 * 1024) != ARCHIVE_OK)
        return classifyArchiveError(
            u"Error opening archive: "_s + archiveMessage(library, reader.get()), hadPassword);

    ListedDates dates(QDateTime::currentDateTimeUtc());
    QList<ArchiveEntry> entries;
    QStringList messages;
    bool failed = false;
    struct archive_entry *item = nullptr;
    for (;;) {
        if (isCancelled && isCancelled())
            return ArchiveProblem::unreadable(QString());
        const int status = library.archive_read_next_header(reader.get(), &item);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_OK)
            messages.append(archiveMessage(library, reader.get()));
        if (status <= ARCHIVE_WARN)
            failed = true;
        if (status == ARCHIVE_RETRY) {
            messages.append(QStringLiteral("Retrying..."));
            continue;
        }
        if (status == ARCHIVE_FATAL)
            break;
        // A path the extraction would refuse is refused here too, before it is read
        // into a tree: tens of kilobytes of "a/a/a/…" make a node per level.
        const char *name = library.archive_entry_pathname(item);
        if (name != nullptr && std::strlen(name) >= PATH_MAX)
            return ArchiveProblem::unreadable(
                QStringLiteral("%1: Path is too long")
                    .arg(QString::fromUtf8(name, 64) + QStringLiteral("\u2026")));
        if (auto entry = listedEntry(library, item, dates))
            entries.append(std::move(*entry));
        const int skipped = library.archive_read_data_skip(reader.get());
        if (skipped < ARCHIVE_OK)
            messages.append(archiveMessage(library, reader.get()));
        if (skipped == ARCHIVE_FATAL) {
            failed = true;
            break;
        }
    }
    const int closed = library.archive_read_close(reader.get());
    if (closed != ARCHIVE_OK)
        messages.append(archiveMessage(library, reader.get()));
    if (failed || closed <= ARCHIVE_WARN)
        return classifyArchiveError(messages.join(u'\n'), hadPassword);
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
    } else if (type == QLatin1String("h")) {
        // A hard link is a file of its own, shown with the member it shares data with.
        const qsizetype link = name.indexOf(QLatin1String(" link to "));
        if (link >= 0)
            name.truncate(link);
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
    // Zip's older encryption checks a password against one byte only, so about one
    // wrong password in 256 passes and decrypts to noise that fails its checksum.
    if (hadPassword
        && (lower.contains(QLatin1String("bad crc"))
            || lower.contains(QLatin1String("bad authentication code"))))
        return ArchiveProblem::of(ArchiveProblem::Kind::wrongPassword);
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
    return listInProcess(archive, password, isCancelled);
}

namespace {

// One path of the tree while it is being built; names are views into the entries.
// No table of names per node: a hostile archive has a node per level of a deep path,
// and an empty hash each cost more than the rest of the node.
struct Draft
{
    QStringView name;
    qsizetype entry = -1; // the last entry listed for this path; none for an implied folder
    std::vector<qsizetype> children;
};

// A child's place in the one table of the whole tree: its parent's index and its name.
struct ChildKey
{
    qsizetype parent;
    QStringView name;
    bool operator==(const ChildKey &) const = default;
};

size_t qHash(const ChildKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.parent, key.name);
}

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
    // Read once: each comparison would otherwise reach into two drafts far apart.
    std::vector<qint64> isFile(children.size());
    for (size_t i = 0; i < children.size(); ++i)
        isFile[i] = isFolderDraft(drafts[size_t(children[i])], entries) ? 0 : 1;
    names.sort(order, isFile);
    std::vector<qsizetype> sorted;
    sorted.reserve(children.size());
    for (const qsizetype i : order)
        sorted.push_back(children[size_t(i)]);
    children = std::move(sorted);
}

} // namespace

QList<ArchiveNode> buildArchiveTree(const QList<ArchiveEntry> &entries,
                                    qsizetype *notListed,
                                    qsizetype maxNodes)
{
    // Index 0 is the root, which has no name.
    std::vector<Draft> drafts(1);
    drafts.reserve(size_t(std::min(entries.size(), maxNodes)) + 1);
    QHash<ChildKey, qsizetype> childByName;
    childByName.reserve(std::min(entries.size(), maxNodes));
    qsizetype left = 0;
    // A member's new nodes are only joined to the tree once all of them fit: one that
    // does not leaves no folders of its path behind.
    std::vector<std::pair<ChildKey, qsizetype>> pending;
    for (qsizetype e = 0; e < entries.size(); ++e) {
        qsizetype at = 0;
        bool fits = true;
        pending.clear();
        const size_t firstNew = drafts.size();
        for (const QStringView part :
             QStringView(entries.at(e).path).tokenize(u'/', Qt::SkipEmptyParts)) {
            if (pending.empty()) {
                const auto found = childByName.constFind(ChildKey{at, part});
                if (found != childByName.cend()) {
                    at = *found;
                    continue;
                }
            }
            if (qsizetype(drafts.size()) > maxNodes) {
                fits = false;
                break;
            }
            const qsizetype added = qsizetype(drafts.size());
            drafts.push_back(Draft{part, -1, {}});
            pending.emplace_back(ChildKey{at, part}, added);
            at = added;
        }
        if (!fits) {
            drafts.resize(firstNew);
            ++left;
            continue;
        }
        for (const auto &[key, added] : pending) {
            childByName.insert(key, added);
            drafts[size_t(key.parent)].children.push_back(added);
        }
        if (at != 0)
            drafts[size_t(at)].entry = e;
    }
    if (notListed != nullptr)
        *notListed = left;
    childByName = {};
    for (Draft &draft : drafts) {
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
