#include "model/NameSearch.h"

#include "model/FileItem.h"
#include "model/TextFolding.h"
#include "platform/AsciiText.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QStandardPaths>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace Vorel::NameSearch {

namespace {

using Clock = std::chrono::steady_clock;
using DirectoryReader::Folder;

constexpr int WorkerCount = 8;
// Waiting workers look at the cancellation flag and the limit at least this often.
constexpr int WaitMs = 100;
// Matches are handed on in few, large batches: the receiver re-sorts each time.
constexpr auto FlushInterval = std::chrono::milliseconds(150);
// Consumed queue entries are dropped from this index on, so a deep tree does not
// keep every folder path it ever read.
constexpr qsizetype CompactAt = 4096;
// Folders a worker holds open down its branch, so that each subfolder is opened by
// its name relative to its parent rather than by a path looked up from the root.
// Below that depth, subfolders go to the shared queue by path.
constexpr int MaxOpenFolders = 16;
// A worker hands its matches on once it holds this many, or after this long.
constexpr qsizetype HandOverCount = 1024;
constexpr auto HandOverInterval = std::chrono::milliseconds(50);

// Bundles are single documents to the user: found by name, never read into.
const QSet<QString> &packageExtensions()
{
    static const QSet<QString> extensions{
        u"app"_s,          u"bundle"_s,    u"framework"_s, u"plugin"_s,
        u"kext"_s,         u"appex"_s,     u"xpc"_s,       u"photoslibrary"_s,
        u"musiclibrary"_s, u"tvlibrary"_s, u"xcodeproj"_s, u"xcworkspace"_s,
        u"pages"_s,        u"numbers"_s,   u"key"_s,       u"rtfd"_s,
        u"logicx"_s,       u"band"_s,      u"fcpbundle"_s, u"imovielibrary"_s,
        u"sparsebundle"_s, u"pkg"_s,       u"mpkg"_s,      u"playground"_s,
        u"scnassets"_s,    u"xcassets"_s,
    };
    return extensions;
}

// The per-volume trash of this user, named after the uid.
const QString &ownVolumeTrashName()
{
    static const QString name = QStringLiteral(".Trash-%1").arg(::getuid());
    return name;
}

// Opens a queued folder. A path longer than PATH_MAX cannot be handed to the
// kernel whole, so it is opened a piece at a time relative to the last piece;
// the pieces are folders the walk listed itself, never links.
Result<Folder> openQueuedFolder(const QByteArray &path, const DirectoryReader::DeviceSet &devices)
{
    if (path.size() < PATH_MAX)
        return Folder::open(path, devices);
    qsizetype cut = path.lastIndexOf('/', PATH_MAX - 1);
    if (cut <= 0)
        return Folder::open(path, devices); // one name longer than any file system takes
    auto folder = Folder::open(path.left(cut), devices);
    QByteArray rest = path.mid(cut + 1);
    while (folder && rest.size() >= PATH_MAX) {
        cut = rest.lastIndexOf('/', PATH_MAX - 1);
        if (cut <= 0)
            break;
        folder = Folder::openAt(*folder, rest.left(cut).constData(), devices);
        rest = rest.mid(cut + 1);
    }
    if (!folder)
        return folder;
    return Folder::openAt(*folder, rest.constData(), devices);
}

struct SharedState
{
    QMutex mutex;
    QWaitCondition condition;
    // Fixed before the workers start.
    DirectoryReader::DeviceSet devices;
    // The root, held open for the walk: every folder below it is opened relative to it.
    std::optional<Folder> root;
    QByteArray rootPrefix; // the root's path ending in "/"
    int limit = 0;
    QList<QByteArray> excluded; // exact paths

    // Guarded by `mutex`.
    QList<QByteArray> queue;
    qsizetype head = 0;
    int busy = 0;
    // Workers asleep on `condition`. Changed under `mutex`; read without it by busy
    // workers, which then share their pending folders.
    std::atomic<int> waiting{0};
    int matchCount = 0;
    // Set under `mutex` once `limit` matches are in; read without it.
    std::atomic<bool> isFull{false};
    QList<QUrl> batch;
    Clock::time_point lastFlush = Clock::now();

    QSemaphore ended;
};

// The entries of one folder, kept until its ".hidden" list is known: names one
// after the other in a buffer the worker reuses, each NUL-terminated, so that a
// folder costs no allocation per entry.
struct ListedNames
{
    struct Entry
    {
        std::size_t offset = 0;
        std::size_t size = 0;
        bool isDirectory = false;
    };

    std::string bytes;
    std::vector<Entry> entries;

    void clear()
    {
        bytes.clear();
        entries.clear();
    }
    void add(std::string_view name, bool isDirectory)
    {
        entries.push_back({bytes.size(), name.size(), isDirectory});
        bytes.append(name);
        bytes.push_back('\0');
    }
    // Valid once the folder is read: `bytes` no longer grows then.
    std::string_view name(const Entry &entry) const
    {
        return std::string_view(bytes.data() + entry.offset, entry.size);
    }
};

// Opens a queued folder, relative to the root where the way down crosses no mount
// point or link: a lookup of the path below the root only, and no fstat to learn
// the folder's device, as it is the root's. Anywhere else (a bind mount of the same
// volume, a path too long for one call, a kernel without openat2) it is opened from
// its full path and its device looked at.
Result<Folder> openWalkedFolder(const SharedState &state, const QByteArray &path)
{
    if (state.root && path.size() > state.rootPrefix.size() && path.startsWith(state.rootPrefix)) {
        if (auto folder =
                Folder::openWithin(*state.root, path.constData() + state.rootPrefix.size()))
            return folder;
    }
    return openQueuedFolder(path, state.devices);
}

// The URL of a match. A path that is UTF-8 with nothing shown escaped gets the URL
// `urlFromLocalPath` gives without being percent-encoded and parsed back, which
// costs more than reading its folder.
QUrl matchUrl(const QByteArray &path)
{
    if (isAscii(std::string_view(path.constData(), size_t(path.size()))))
        return QUrl::fromLocalFile(QString::fromLatin1(path));
    if (!hasShownEscapes(path))
        return QUrl::fromLocalFile(QString::fromUtf8(path));
    return urlFromLocalPath(path);
}

// `folder` + "/" + `name` in one allocation.
QByteArray childPath(const QByteArray &folder, std::string_view name)
{
    const bool hasSlash = folder.endsWith('/');
    QByteArray path(folder.size() + (hasSlash ? 0 : 1) + qsizetype(name.size()), Qt::Uninitialized);
    char *out = path.data();
    std::memcpy(out, folder.constData(), std::size_t(folder.size()));
    out += folder.size();
    if (!hasSlash)
        *out++ = '/';
    std::memcpy(out, name.data(), name.size());
    return path;
}

// Whether `folder` + "/" + `name` is one of the excluded paths, without building it.
bool isExcludedChild(const QList<QByteArray> &excluded, const QByteArray &folder, std::string_view name)
{
    const bool hasSlash = folder.endsWith('/');
    const qsizetype size = folder.size() + (hasSlash ? 0 : 1) + qsizetype(name.size());
    for (const QByteArray &path : excluded) {
        if (path.size() == size && path.startsWith(folder)
            && (hasSlash || path.at(folder.size()) == '/')
            && std::memcmp(path.constData() + size - qsizetype(name.size()), name.data(), name.size())
                   == 0)
            return true;
    }
    return false;
}

bool isSkippedFolderBytes(const EntryView &entry);

// One folder of a worker's branch, held open while its subfolders wait to be read.
struct BranchFolder
{
    std::optional<Folder> folder;
    QByteArray path;
    // The subfolders not read yet: names one after the other, each NUL-terminated.
    // The worker takes them from the back; sharing hands them out from the front.
    std::string names;
    std::vector<std::size_t> starts;
    std::size_t first = 0;

    std::size_t pendingCount() const { return starts.size() - first; }
    void add(std::string_view name)
    {
        starts.push_back(names.size());
        names.append(name);
        names.push_back('\0');
    }
    const char *name(std::size_t index) const { return names.data() + starts[index]; }
    void dropPending()
    {
        names.clear();
        starts.clear();
        first = 0;
    }
    void clear()
    {
        folder.reset();
        dropPending();
    }
};

// What one worker keeps between folders, so that reading a folder allocates little.
class Walker final
{
public:
    Walker(SharedState &state,
           bool includeHidden,
           const FolderScanner::Cancellation &cancellation,
           const EntryMatcher &matches,
           const BatchCallback &onBatch)
        : m_state(state)
        , m_includeHidden(includeHidden)
        , m_cancellation(cancellation)
        , m_matches(matches)
        , m_onBatch(onBatch)
        , m_branch(MaxOpenFolders)
    {
    }

    void run();

private:
    bool isOver() const
    {
        return m_state.isFull.load(std::memory_order_relaxed) || m_cancellation.isCancelled();
    }
    void walkBranch(const QByteArray &path);
    // Reads the folder into `m_branch[depth]`: its matches into `m_found`, the
    // subfolders to read into its pending names.
    void readFolder(int depth, Folder folder, QByteArray path);
    // Gives some pending folders of the branch to workers that wait for work.
    void shareWork(int depth);
    // Queues `level`'s pending subfolders from `from` to `to` by path for any worker;
    // under the lock.
    void queueByPath(const BranchFolder &level, std::size_t from, std::size_t to);
    // Moves the matches found into the shared batch, up to the limit; under the lock.
    void addFound(QMutexLocker<QMutex> &locker);
    void handOverFound();

    SharedState &m_state;
    const bool m_includeHidden;
    const FolderScanner::Cancellation &m_cancellation;
    const EntryMatcher &m_matches;
    const BatchCallback &m_onBatch;
    ListedNames m_listed;
    std::vector<BranchFolder> m_branch;
    QList<QUrl> m_found;
    Clock::time_point m_lastHandOver = Clock::now();
};

void Walker::run()
{
    SharedState &state = m_state;
    QMutexLocker locker(&state.mutex);
    for (;;) {
        while (state.head == state.queue.size() && state.busy > 0) {
            if (m_cancellation.isCancelled() || state.matchCount >= state.limit)
                break;
            ++state.waiting;
            state.condition.wait(&state.mutex, QDeadlineTimer(WaitMs));
            --state.waiting;
        }
        if (m_cancellation.isCancelled() || state.matchCount >= state.limit
            || state.head == state.queue.size()) {
            // The walk is over for everyone: nothing is queued and nobody is reading.
            state.condition.wakeAll();
            return;
        }
        const qsizetype index = state.head++;
        const QByteArray folderPath = state.queue.at(index);
        if (index >= CompactAt) {
            state.queue.remove(0, index + 1);
            state.head = 0;
        }
        ++state.busy;
        locker.unlock();

        walkBranch(folderPath);

        locker.relock();
        addFound(locker);
        --state.busy;
        if ((state.busy == 0 && state.head == state.queue.size())
            || state.matchCount >= state.limit) {
            // Done: the sleepers leave.
            state.condition.wakeAll();
        }
    }
}

void Walker::addFound(QMutexLocker<QMutex> &locker)
{
    SharedState &state = m_state;
    m_lastHandOver = Clock::now();
    if (m_found.isEmpty())
        return;
    const int room = std::max(0, state.limit - state.matchCount);
    const qsizetype taken = std::min<qsizetype>(room, m_found.size());
    if (taken == m_found.size() && state.batch.isEmpty())
        state.batch = std::exchange(m_found, {});
    else
        state.batch.append(m_found.mid(0, taken));
    m_found.clear();
    state.matchCount += int(taken);
    if (state.matchCount >= state.limit) {
        state.isFull.store(true, std::memory_order_relaxed);
        state.condition.wakeAll();
    }
    if (!state.batch.isEmpty() && m_lastHandOver - state.lastFlush > FlushInterval) {
        state.lastFlush = m_lastHandOver;
        const QList<QUrl> flushed = std::exchange(state.batch, {});
        locker.unlock();
        m_onBatch(flushed);
        locker.relock();
    }
}

void Walker::handOverFound()
{
    QMutexLocker locker(&m_state.mutex);
    addFound(locker);
}

void Walker::walkBranch(const QByteArray &start)
{
    auto opened = openWalkedFolder(m_state, start);
    if (!opened)
        return;
    readFolder(0, std::move(*opened), start);
    int depth = 1; // folders open in `m_branch`
    while (depth > 0) {
        BranchFolder &top = m_branch[std::size_t(depth - 1)];
        if (top.pendingCount() == 0 || isOver()) {
            top.clear();
            --depth;
            continue;
        }
        const std::size_t index = top.starts.size() - 1;
        const char *name = top.name(index);
        QByteArray path = childPath(top.path, name);
        // By name below its parent: no lookup of the path, no fstat for the device.
        // Where that is refused (a mount point on the way, a kernel without openat2)
        // the folder is opened by its path and its device looked at.
        auto child = Folder::openWithin(*top.folder, name);
        if (!child)
            child = openQueuedFolder(path, m_state.devices);
        top.names.resize(top.starts[index]);
        top.starts.pop_back();
        if (!child)
            continue;
        readFolder(depth, std::move(*child), std::move(path));
        ++depth;
        if (m_state.waiting.load(std::memory_order_relaxed) > 0)
            shareWork(depth);
        if (!m_found.isEmpty()
            && (m_found.size() >= HandOverCount || Clock::now() - m_lastHandOver >= HandOverInterval))
            handOverFound();
    }
}

void Walker::readFolder(int depth, Folder folder, QByteArray path)
{
    BranchFolder &level = m_branch[std::size_t(depth)];
    level.clear();
    level.folder.emplace(std::move(folder));
    level.path = std::move(path);
    const Folder &opened = *level.folder;
    m_listed.clear();
    bool hasHiddenList = false;
    // A read error part way keeps the entries read until then.
    (void)opened.read(DirectoryReader::Sizes::Skip, [&](const DirectoryReader::RawEntry &entry) {
        if (!m_includeHidden && entry.name.starts_with('.')) {
            hasHiddenList = hasHiddenList || entry.name == ".hidden";
            return;
        }
        m_listed.add(entry.name, entry.isDirectory);
    });
    const QSet<QByteArray> hidden =
        hasHiddenList ? readDotHiddenNamesAt(opened.fd()) : QSet<QByteArray>();
    for (const ListedNames::Entry &listedEntry : m_listed.entries) {
        if (m_cancellation.isCancelled())
            break;
        const std::string_view nameBytes = m_listed.name(listedEntry);
        if (!hidden.isEmpty()
            && hidden.contains(QByteArray::fromRawData(nameBytes.data(), qsizetype(nameBytes.size()))))
            continue;
        const EntryView view(opened, level.path, nameBytes, listedEntry.isDirectory);
        if (m_matches(view))
            m_found.append(matchUrl(childPath(level.path, nameBytes)));
        if (listedEntry.isDirectory && !isSkippedFolderBytes(view)
            && !isExcludedChild(m_state.excluded, level.path, nameBytes))
            level.add(nameBytes);
    }
    if (depth == MaxOpenFolders - 1 && level.pendingCount() > 0) {
        // The branch holds as many folders open as it may: the rest of this one's
        // subtree is read from paths, by whichever worker comes first.
        QMutexLocker locker(&m_state.mutex);
        queueByPath(level, level.first, level.starts.size());
        level.dropPending();
    }
}

void Walker::queueByPath(const BranchFolder &level, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        m_state.queue.append(childPath(level.path, level.name(i)));
    const int waiting = m_state.waiting.load(std::memory_order_relaxed);
    for (qsizetype i = std::min<qsizetype>(qsizetype(to - from), waiting); i > 0; --i)
        m_state.condition.wakeOne();
}

void Walker::shareWork(int depth)
{
    // From the folder nearest the branch's start: its subfolders hold the largest
    // subtrees, so a few of them keep another worker busy for long.
    for (int i = 0; i < depth; ++i) {
        BranchFolder &level = m_branch[std::size_t(i)];
        const std::size_t pending = level.pendingCount();
        if (pending == 0)
            continue;
        QMutexLocker locker(&m_state.mutex);
        const auto waiting = std::size_t(std::max(0, m_state.waiting.load(std::memory_order_relaxed)));
        const std::size_t given = std::min((pending + 1) / 2, waiting);
        if (given == 0)
            return;
        queueByPath(level, level.first, level.first + given);
        level.first += given;
        return;
    }
}

// Whether `text` contains `needle` (folded, plain ASCII), ignoring ASCII case.
bool asciiContainsFolded(std::string_view text, std::string_view needle)
{
    if (needle.size() > text.size())
        return false;
    const std::size_t last = text.size() - needle.size();
    for (std::size_t i = 0; i <= last; ++i) {
        std::size_t j = 0;
        while (j < needle.size() && asciiLower(text[i + j]) == needle[j])
            ++j;
        if (j == needle.size())
            return true;
    }
    return false;
}

// `isSkippedFolderName` on a folder's bytes: a plain ASCII name, as most are, is
// tested without being made text first.
bool isSkippedFolderBytes(const EntryView &entry)
{
    const std::string_view name = entry.nameBytes;
    if (!isAscii(name))
        return isSkippedFolderName(entry.name());
    static const QByteArray ownTrash = QFile::encodeName(ownVolumeTrashName());
    static const QSet<QByteArray> extensions = [] {
        QSet<QByteArray> bytes;
        for (const QString &extension : packageExtensions())
            bytes.insert(extension.toLatin1());
        return bytes;
    }();
    if (name == ".git" || name == "node_modules" || name == ".Trash" || name.ends_with(".noindex")
        || name == std::string_view(ownTrash.constData(), size_t(ownTrash.size())))
        return true;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::string_view extension = name.substr(dot + 1);
    char lower[16];
    if (extension.size() > sizeof lower)
        return false; // longer than any bundle's extension
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        lower[i] = asciiLower(c);
    }
    return extensions.contains(QByteArray::fromRawData(lower, qsizetype(extension.size())));
}

} // namespace

// Folds names that hold other than ASCII, reusing the fold of their beginning.
// Everything after a name's last non-ASCII character is plain ASCII, which folding
// only lowers: it neither joins with what comes before (no character composes with
// a following ASCII one) nor changes what comes before. So a name folds as the
// fold of its beginning, up to that character, followed by the rest in lower
// case; and names of one family ("résumé_0001.pdf", "résumé_0002.pdf") share a
// beginning, folded once.
class PrefixFolds final
{
public:
    QString folded(std::string_view name)
    {
        std::size_t cut = name.size();
        while (cut > 0 && static_cast<unsigned char>(name[cut - 1]) < 0x80)
            --cut;
        const std::string_view head = name.substr(0, cut);
        const std::string_view tail = name.substr(cut);
        const QByteArray key = QByteArray::fromRawData(head.data(), qsizetype(head.size()));
        auto found = m_folds.constFind(key);
        if (found == m_folds.cend()) {
            // Bounded: a tree of unrelated names must not grow this without end.
            if (m_folds.size() >= MaxFolds)
                m_folds.clear();
            found = m_folds.insert(QByteArray(head.data(), qsizetype(head.size())),
                                   foldedForMatching(QFile::decodeName(key)));
        }
        QString result;
        result.reserve(found->size() + qsizetype(tail.size()));
        result.append(*found);
        for (const char c : tail)
            result.append(QChar(asciiLower(c)));
        return result;
    }

private:
    static constexpr qsizetype MaxFolds = 4096;
    QHash<QByteArray, QString> m_folds;
};

NameQuery::NameQuery(const QString &text)
    : m_needle(foldedForMatching(trimmedSpacesAndTabs(text)))
    , m_folds(std::make_shared<PrefixFolds>())
{
    const std::string needle = m_needle.toStdString();
    if (!isAscii(needle))
        return;
    m_asciiNeedle = needle;
    // Folding keeps a name's ASCII characters, only lowering its letters; what else
    // folds to ASCII gives letters and a few signs (the Kelvin sign "k", the Greek
    // question mark ";", "<" with a stroke through it...). So the needle's digits and
    // other signs must be in the name's bytes as they are, and a name that lacks one
    // is no match, without being folded.
    static constexpr std::string_view foldedTo = ";<=>`";
    for (const char c : needle) {
        if (!isAsciiLetter(c) && foldedTo.find(c) == std::string_view::npos
            && m_literalBytes.find(c) == std::string::npos)
            m_literalBytes.push_back(c);
    }
}

NameQuery::NameQuery(const NameQuery &other)
    : m_needle(other.m_needle)
    , m_asciiNeedle(other.m_asciiNeedle)
    , m_literalBytes(other.m_literalBytes)
    , m_folds(std::make_shared<PrefixFolds>())
{
}

bool NameQuery::holdsLiteralBytes(std::string_view nameBytes) const
{
    for (const char c : m_literalBytes) {
        if (nameBytes.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

NameQuery::~NameQuery() = default;

bool NameQuery::matches(const EntryView &entry) const
{
    // Most names are plain ASCII: compared byte-wise without folding.
    if (isAscii(entry.nameBytes)) {
        if (!m_asciiNeedle.empty())
            return asciiContainsFolded(entry.nameBytes, m_asciiNeedle);
        return foldedForMatching(entry.name()).contains(m_needle);
    }
    return holdsLiteralBytes(entry.nameBytes) && m_folds->folded(entry.nameBytes).contains(m_needle);
}

bool NameQuery::matches(std::string_view nameBytes) const
{
    if (isAscii(nameBytes)) {
        if (!m_asciiNeedle.empty())
            return asciiContainsFolded(nameBytes, m_asciiNeedle);
        return foldedForMatching(decodedName(nameBytes)).contains(m_needle);
    }
    return holdsLiteralBytes(nameBytes) && m_folds->folded(nameBytes).contains(m_needle);
}

QString NameQuery::decodedName(std::string_view nameBytes)
{
    return QFile::decodeName(
        QByteArray::fromRawData(nameBytes.data(), qsizetype(nameBytes.size())));
}

const QString &EntryView::name() const
{
    if (!m_isDecoded) {
        m_name = NameQuery::decodedName(nameBytes);
        m_isDecoded = true;
    }
    return m_name;
}

bool isSkippedFolderName(const QString &name)
{
    if (name == u".git" || name == u"node_modules" || name == u".Trash"
        || name == ownVolumeTrashName() || name.endsWith(u".noindex"))
        return true;
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && packageExtensions().contains(name.mid(dot + 1).toLower());
}

QSet<QString> nameSearchExclusions(const QUrl &root)
{
    const QString rootPath = QDir::cleanPath(displayPath(root));
    QSet<QString> excluded;
    // The per-user cache: rebuilt data under thousands of hashed names. It is
    // hidden, so this only matters when hidden files are shown. The home trash
    // holds what the user threw away, not what they look for.
    const QString dataHome =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    for (const QString &folder :
         {QDir::homePath() + QStringLiteral("/.cache"), dataHome + QStringLiteral("/Trash")}) {
        if (rootPath != folder && !rootPath.startsWith(folder + u'/'))
            excluded.insert(folder);
    }
    return excluded;
}

void walkRoots(const QList<QUrl> &roots,
               bool includeHidden,
               int limit,
               const FolderScanner::Cancellation &cancellation,
               const MatcherFactory &makeMatcher,
               const BatchCallback &onBatch)
{
    QList<QByteArray> walked;
    for (const QUrl &root : roots) {
        if (cancellation.isCancelled())
            return;
        const QByteArray rootPath = standardizedLocalPath(root);
        struct stat st;
        if (::lstat(rootPath.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        // Shared, not on this stack: a worker that has just released `ended` may
        // still be leaving the semaphore when this function returns.
        auto shared = std::make_shared<SharedState>();
        shared->devices = DirectoryReader::sameVolumeDevices(quint64(st.st_dev));
        if (auto rootFolder = Folder::open(rootPath, shared->devices)) {
            shared->root.emplace(std::move(*rootFolder));
            shared->rootPrefix = rootPath.endsWith('/') ? rootPath : rootPath + '/';
        }
        shared->limit = limit;
        for (const QString &folder : nameSearchExclusions(root))
            shared->excluded.append(QFile::encodeName(folder));
        // A root that contains an earlier one (the home folder inside "/") does not
        // walk it a second time.
        for (const QByteArray &earlier : std::as_const(walked)) {
            if (earlier != rootPath && !shared->excluded.contains(earlier))
                shared->excluded.append(earlier);
        }
        shared->queue.append(rootPath);
        // The workers' lane is never the caller's, which blocks while they run.
        for (int i = 0; i < WorkerCount; ++i) {
            IoExecutor::shared().post(
                IoExecutor::Lane::SearchWorkers,
                [shared, includeHidden, &cancellation, matcher = makeMatcher(), &onBatch] {
                    Walker(*shared, includeHidden, cancellation, matcher, onBatch).run();
                    shared->ended.release();
                });
        }
        shared->ended.acquire(WorkerCount);
        QList<QUrl> last;
        {
            const QMutexLocker locker(&shared->mutex);
            last = std::exchange(shared->batch, {});
        }
        if (!last.isEmpty())
            onBatch(last);
        walked.append(rootPath);
    }
}

namespace {

// Opens `folder` (the root or a folder below it, both clean) from the root down, one
// name at a time, as the walk met them: never through a link and never onto another
// volume, whatever was swapped in on the way since.
Result<Folder> openFromRoot(const QByteArray &rootPath,
                            const QByteArray &folder,
                            const DirectoryReader::DeviceSet &devices)
{
    Result<Folder> current = Folder::open(rootPath, devices);
    for (const QByteArray &part : folder.mid(rootPath.size()).split('/')) {
        if (!current)
            break;
        if (!part.isEmpty())
            current = Folder::openAt(*current, part.constData(), devices);
    }
    return current;
}

// The entries of `folderPath` a walk of `root` would report now: those named in
// `names`, or every entry when there are none; at most `limit`, and `isCut` set
// when there were more.
QList<QUrl> matchIn(const QUrl &root,
                    const QByteArray &folderPath,
                    const QList<QByteArray> *names,
                    bool includeHidden,
                    int limit,
                    const MatcherFactory &makeMatcher,
                    bool *isCut)
{
    const QByteArray rootPath = standardizedLocalPath(root);
    const QByteArray folder = cleanLocalPath(folderPath);
    if (!isWalkedFolder(root, folder, includeHidden))
        return {};
    struct stat rootStat;
    if (::lstat(rootPath.constData(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode))
        return {};
    const auto opened =
        openFromRoot(rootPath, folder, DirectoryReader::sameVolumeDevices(rootStat.st_dev));
    if (!opened)
        return {};
    const QSet<QByteArray> hidden =
        includeHidden ? QSet<QByteArray>() : readDotHiddenNamesAt(opened->fd());
    const EntryMatcher matches = makeMatcher();
    QList<QUrl> found;
    const auto offer = [&](std::string_view name, bool isDirectory) {
        if (found.size() >= limit) {
            *isCut = true;
            return;
        }
        const EntryView view(*opened, folder, name, isDirectory);
        if (matches(view))
            found.append(urlFromLocalPath(childPath(folder, name)));
    };
    const auto isShown = [&](const QByteArray &name) {
        return includeHidden || (!name.startsWith('.') && !hidden.contains(name));
    };
    if (names) {
        for (const QByteArray &name : *names) {
            if (name.isEmpty() || name == "." || name == ".." || name.contains('/')
                || !isShown(name))
                continue;
            struct stat entry;
            if (::fstatat(opened->fd(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone
            offer(std::string_view(name.constData(), size_t(name.size())), S_ISDIR(entry.st_mode));
        }
        return found;
    }
    ListedNames listed;
    // A read error part way keeps the entries read until then.
    (void)opened->read(DirectoryReader::Sizes::Skip, [&](const DirectoryReader::RawEntry &entry) {
        if (includeHidden || !entry.name.starts_with('.'))
            listed.add(entry.name, entry.isDirectory);
    });
    for (const ListedNames::Entry &entry : listed.entries) {
        const std::string_view name = listed.name(entry);
        if (!hidden.isEmpty()
            && hidden.contains(QByteArray::fromRawData(name.data(), qsizetype(name.size()))))
            continue;
        offer(name, entry.isDirectory);
    }
    return found;
}

} // namespace

bool isWalkedFolder(const QUrl &root, const QByteArray &folderPath, bool includeHidden)
{
    const QByteArray rootPath = standardizedLocalPath(root);
    const QByteArray folder = cleanLocalPath(folderPath);
    const QByteArray rootPrefix = rootPath.endsWith('/') ? rootPath : rootPath + '/';
    if (rootPath.isEmpty() || (folder != rootPath && !folder.startsWith(rootPrefix)))
        return false;
    // The folders on the way down, as the walk meets them.
    const QSet<QString> excluded = nameSearchExclusions(root);
    QByteArray below = rootPath;
    for (const QByteArray &part : folder.mid(rootPath.size()).split('/')) {
        if (part.isEmpty())
            continue;
        below = joinLocalPath(below, part);
        if ((!includeHidden && part.startsWith('.')) || isSkippedFolderName(QFile::decodeName(part))
            || excluded.contains(QFile::decodeName(below)))
            return false;
    }
    return true;
}

QList<QUrl> matchEntries(const QUrl &root,
                         const QByteArray &folderPath,
                         const QList<QByteArray> &names,
                         bool includeHidden,
                         const MatcherFactory &makeMatcher)
{
    bool isCut = false;
    return matchIn(root, folderPath, &names, includeHidden, int(names.size()), makeMatcher, &isCut);
}

FolderMatches matchFolder(const QUrl &root,
                          const QByteArray &folderPath,
                          bool includeHidden,
                          int limit,
                          const MatcherFactory &makeMatcher)
{
    FolderMatches result;
    result.urls =
        matchIn(root, folderPath, nullptr, includeHidden, limit, makeMatcher, &result.isCut);
    return result;
}

MatcherFactory nameMatcher(const QString &text)
{
    const NameQuery query(text);
    if (query.isEmpty())
        return {};
    return [query]() -> EntryMatcher {
        // A copy per worker: each keeps folds of its own.
        return [query](const EntryView &entry) { return query.matches(entry); };
    };
}

void startNameSearch(const QString &text,
                     const QList<QUrl> &roots,
                     bool includeHidden,
                     int limit,
                     const FolderScanner::Cancellation &cancellation,
                     const BatchCallback &onBatch)
{
    const MatcherFactory makeMatcher = nameMatcher(text);
    if (!makeMatcher || roots.isEmpty())
        return;
    walkRoots(roots, includeHidden, limit, cancellation, makeMatcher, onBatch);
}

} // namespace Vorel::NameSearch
