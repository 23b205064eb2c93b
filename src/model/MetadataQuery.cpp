/*
 * Runs one search, either a walk of a folder tree tested by tag or by name and content, or a
 * reading of the recently used list, and hands its owner whole lists of URLs through a single
 * callback. A walk collects on an executor task into a locked, shared Gathered, which a timer
 * reports in part and the end of the walk reports in full. After that the folders holding results
 * are watched: changed names are matched again one by one, or a new walk is planned whose result
 * replaces the list at once. For walks, m_lastReported is the current list that these later steps
 * edit and compare with. A query starts once, and stop() is final, so the methods that answer
 * events test m_stopped first.
 */
#include "model/MetadataQuery.h"

#include "model/DirectoryWatcher.h"
#include "model/FileItem.h"
#include "model/ItemChanges.h"
#include "model/NameSearch.h"
#include "model/TextFolding.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "platform/UniqueFd.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vorel {

namespace {

// Reads are this large; a match found early ends the file.
constexpr qsizetype ReadSize = 256 * 1024;

const char RecentsFileName[] = "recently-used.xbel";

std::optional<QDateTime> parseXbelTime(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    QDateTime time = QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
    if (!time.isValid()) {
        // Some writers give microseconds; the seconds are all that matters here.
        QString trimmed = text.toString();
        // Cuts the dot and the digits after it but leaves the zone: "2024-05-01T10:20:30.123456Z"
        // becomes "2024-05-01T10:20:30Z".
        const qsizetype dot = trimmed.indexOf(u'.');
        if (dot > 0) {
            qsizetype end = dot + 1;
            while (end < trimmed.size() && trimmed[end].isDigit())
                ++end;
            trimmed.remove(dot, end - dot);
        }
        time = QDateTime::fromString(trimmed, Qt::ISODate);
    }
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// The exact path bytes of a "file:" address as the list writes it (percent-encoded).
std::optional<QByteArray> localPathOfHref(const QString &href)
{
    const QUrl url = QUrl::fromEncoded(href.toUtf8(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"file")
        return std::nullopt;
    if (!url.host().isEmpty() && url.host() != u"localhost")
        return std::nullopt;
    // Decoded to bytes and not to a QString, so that a file name that is not valid UTF-8, say one
    // with "%FF" in it, keeps its exact bytes.
    const QByteArray path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!path.startsWith('/'))
        return std::nullopt;
    return path;
}

// Reads from offset 0 with pread, so it does not matter how far earlier read() calls moved the
// descriptor; matchesDecoded depends on that. Gives false on a read error or as soon as more than
// `limit` bytes have come.
bool readWhole(int fd, QByteArray &buffer, qint64 limit)
{
    buffer.resize(0);
    qint64 offset = 0;
    for (;;) {
        // Each pread needs room for a full ReadSize after `offset`: after a short read of 100
        // bytes the buffer must hold 100 bytes more than ReadSize.
        if (buffer.size() < offset + ReadSize)
            buffer.resize(offset + ReadSize);
        const ssize_t n = ::pread(fd, buffer.data() + offset, size_t(ReadSize), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        offset += n;
        if (offset > limit)
            return false; // grew past the limit while being read
    }
    // Drops the spare room at the end, which would otherwise pass for file content.
    buffer.resize(offset);
    return true;
}

} // namespace

// Compares characters exactly, with no folding of its own, so startWalk's matcher folds both sides
// first. An empty pattern fits only an empty name.
bool matchesNamePattern(QStringView name, QStringView pattern)
{
    qsizetype n = 0;
    qsizetype p = 0;
    // The latest star's place in the pattern, -1 until one is met; `mark` is where in the name the
    // part after that star was last tried.
    qsizetype star = -1;
    qsizetype mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = n;
        } else if (star >= 0) {
            // A mismatch after a star lets the star take one character more and tries the rest
            // again. With "abcbd" and "*bd", the b at 1 fits but c is not d, so the star grows
            // until the b at 3 fits and d follows. Going back to the latest star is enough, so no
            // recursion is needed.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over may stand for nothing, anything else left over means no
    // match.
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// m_asciiNeedle stays empty when the folded text holds anything beyond ASCII. A file of pure ASCII
// cannot contain such a text, so matches() then reads on only to see whether the decoder is
// needed.
ContentMatcher::ContentMatcher(const QString &text)
    : m_needle(foldedForMatching(text))
{
    bool ascii = true;
    for (const QChar c : std::as_const(m_needle))
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        m_asciiNeedle = m_needle.toLatin1();
}

// Searches the file read by read as long as it is all ASCII, and leaves it to matchesDecoded at
// the first byte beyond. Each call overwrites m_buffer, so one matcher must not be used by two
// threads at once.
bool ContentMatcher::matches(int folderFd, const char *name)
{
    if (m_needle.isEmpty())
        return false;
    // Non-blocking and never through a link: a FIFO or a device in the tree must
    // not stop the walk, and fstat on what was opened decides, not the listing.
    UniqueFd fd(
        ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return false;
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0
        || st.st_size > MetadataQuery::contentSizeLimit)
        return false;

    // A match cut by the end of a read has at most all but one of its bytes there. For "report"
    // five bytes are kept, so "repo" ending one read and "rt" starting the next are still found.
    const qsizetype keep = std::max<qsizetype>(0, m_asciiNeedle.size() - 1);
    if (m_buffer.size() < ReadSize + keep)
        m_buffer.resize(ReadSize + keep);
    qint64 total = 0;
    qsizetype kept = 0;
    for (;;) {
        char *data = m_buffer.data() + kept;
        const ssize_t n = ::read(fd.get(), data, size_t(ReadSize));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and a read error end alike: nothing read so far matched.
        if (n <= 0)
            return false;
        if (total < MetadataQuery::textProbeSize) {
            // Only the part of this read that lies within the file's first textProbeSize bytes is
            // tested; a zero byte further on does not make the file binary.
            const qint64 probe = std::min<qint64>(n, MetadataQuery::textProbeSize - total);
            if (std::memchr(data, 0, size_t(probe)) != nullptr)
                return false; // binary, as text tools judge it
        }
        total += n;
        // The size was checked before reading, but the file may have grown since.
        if (total > MetadataQuery::contentSizeLimit)
            return false;
        // Lower-cased in place; a byte beyond ASCII sends the file to the decoder.
        unsigned char high = 0;
        for (ssize_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(data[i]);
            high |= c;
            // As an unsigned number, c - 'A' is huge for bytes below 'A', so one comparison tests
            // both ends of the range: 'C' gives 2 and becomes 'c', '[' gives 26 and stays.
            data[i] = char(c + (unsigned(c - 'A') < 26u ? 32 : 0));
        }
        // The decoder starts again from the beginning of the file, because a character may be
        // split between two reads and the encoding is judged on the whole.
        if (high & 0x80)
            return matchesDecoded(fd.get());
        const qsizetype window = kept + qsizetype(n);
        if (!m_asciiNeedle.isEmpty()
            && ::memmem(m_buffer.constData(), size_t(window), m_asciiNeedle.constData(),
                        size_t(m_asciiNeedle.size()))
                   != nullptr)
            return true;
        // The tail stays in front of the next read, so a match across the two is found.
        kept = std::min(keep, window);
        // After a short read the tail and its new place can overlap, which memmove allows and
        // memcpy does not.
        std::memmove(m_buffer.data(), m_buffer.constData() + window - kept, size_t(kept));
    }
}

bool ContentMatcher::matchesDecoded(int fd)
{
    QByteArray whole;
    if (!readWhole(fd, whole, MetadataQuery::contentSizeLimit))
        return false;
    // matches() may hand over after a short read, before it has seen the whole probe range, so the
    // test is made again on the full content.
    if (std::memchr(whole.constData(), 0,
                    size_t(std::min<qint64>(whole.size(), MetadataQuery::textProbeSize)))
        != nullptr)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(whole);
    // Not UTF-8: the older single-byte encodings are read as Latin-1.
    if (utf8.hasError())
        text = QString::fromLatin1(whole);
    return foldedForMatching(text).contains(m_needle);
}

// What a walk's task and the query share. The task's lambdas hold it by shared pointer too, so a
// walk whose list has been replaced, or whose query is gone, still writes to live memory. The lock
// guards `urls` alone.
struct MetadataQuery::Gathered
{
    QMutex lock;
    QList<QUrl> urls;
    FolderScanner::Cancellation cancellation;
    IoExecutor::Request walk;
};

MetadataQuery::MetadataQuery(MetadataPredicate predicate,
                             std::optional<QUrl> folder,
                             bool sortsByLastUsed,
                             Update onUpdate,
                             QObject *parent)
    : QObject(parent)
    , m_predicate(std::move(predicate))
    , m_folder(std::move(folder))
    , m_sortsByLastUsed(sortsByLastUsed)
    , m_onUpdate(std::move(onUpdate))
    , m_gathered(std::make_shared<Gathered>())
    , m_reportTimer(new QTimer(this))
    , m_regatherTimer(new QTimer(this))
    , m_liveReportTimer(new QTimer(this))
{
    // Repeats, unlike the other two timers: it looks at the first walk's list again and again
    // until finishGathering stops it.
    m_reportTimer->setInterval(reportInterval);
    connect(m_reportTimer, &QTimer::timeout, this, [this] { deliverGathered(false); });
    m_regatherTimer->setSingleShot(true);
    connect(m_regatherTimer, &QTimer::timeout, this, [this] { runWalk(true); });
    m_liveReportTimer->setSingleShot(true);
    m_liveReportTimer->setInterval(reportInterval);
    connect(m_liveReportTimer, &QTimer::timeout, this, [this] { reportLiveList(); });
    // Can be connected from the beginning, since rematch ignores changes until the first gathering
    // is over and those outside the scope.
    connect(&ItemChanges::shared(), &ItemChanges::itemsChanged, this,
            [this](const QList<QUrl> &urls) { rematch(urls); });
}

MetadataQuery::~MetadataQuery() { stop(); }

// The walk and rematch both take their scope from here, so a changed item outside the searched
// tree is not added to the list.
QList<QUrl> MetadataQuery::roots() const
{
    if (m_folder)
        return {*m_folder};
    return {QUrl::fromLocalFile(QDir::homePath())};
}

void MetadataQuery::start()
{
    if (m_started || m_stopped)
        return;
    m_started = true;
    if (m_predicate.kind == MetadataPredicate::Kind::recents)
        startRecents();
    else
        startWalk();
}

// Final, and may be called again: the destructor does so whether or not the owner already has.
// m_stopped is set first, so whatever still arrives afterwards returns at once.
void MetadataQuery::stop()
{
    m_stopped = true;
    // The walk's task ignores its executor token and hands this cancellation to walkRoots, so
    // cancelling the request alone would not reach a walk under way.
    m_gathered->cancellation.cancel();
    m_gathered->walk.cancel();
    m_reportTimer->stop();
    m_regatherTimer->stop();
    m_liveReportTimer->stop();
    m_rematch.cancel();
    for (DirectoryWatcher *watcher : std::as_const(m_resultWatchers))
        watcher->stop();
    if (m_recentsWatcher)
        m_recentsWatcher->stop();
    // No request is kept for a reading of the recents, so raising the generation is what makes its
    // pending answer stale.
    ++m_recentsGeneration;
}

// Builds the matcher factory once and keeps it, so that later walks and rematches apply the same
// test as the first walk. An empty m_makeMatcher is also how the other methods know that there is
// no walk to repeat, as with recents.
void MetadataQuery::startWalk()
{
    const QString text = trimmedSpacesAndTabs(m_predicate.text);
    if (text.isEmpty()) {
        // Nothing can match; the owner still learns that the gathering is over.
        QTimer::singleShot(0, this, [this] { finishGathering(); });
        // m_makeMatcher stays empty here, so finishGathering reports an empty list once and
        // neither watches folders nor plans another walk.
        return;
    }
    NameSearch::MatcherFactory makeMatcher;
    if (m_predicate.kind == MetadataPredicate::Kind::tag) {
        // The tag is compared as given, surrounding spaces included; the trimmed text only decides
        // whether there is anything to look for.
        makeMatcher = [tag = m_predicate.text]() -> NameSearch::EntryMatcher {
            return [tag](const NameSearch::EntryView &entry) {
                const QByteArray nameBytes(entry.nameBytes.data(),
                                           qsizetype(entry.nameBytes.size()));
                const QByteArray path = joinLocalPath(entry.folderPath, nameBytes);
                // nameBytes.data() is passed on as a C string, here and to ContentMatcher, so the
                // view must be followed by a zero byte.
                return readTagNames(entry.folder.fd(), entry.nameBytes.data(), path.constData())
                    .contains(tag);
            };
        };
    } else {
        // Names as a pattern with wildcards, contents as plain text.
        const QString pattern = u'*' + foldedForMatching(text) + u'*';
        makeMatcher = [pattern, text]() -> NameSearch::EntryMatcher {
            // Each matcher made gets a ContentMatcher, and so a read buffer, of its own, which it
            // reuses from file to file.
            auto contents = std::make_shared<ContentMatcher>(text);
            return [pattern, contents](const NameSearch::EntryView &entry) {
                // The name is tested first, since a match there spares opening and reading the
                // file.
                if (matchesNamePattern(foldedForMatching(entry.name()), pattern))
                    return true;
                return !entry.isDirectory
                       && contents->matches(entry.folder.fd(), entry.nameBytes.data());
            };
        };
    }
    m_makeMatcher = std::move(makeMatcher);
    runWalk(false);
}

void MetadataQuery::runWalk(bool isRegathering)
{
    if (m_stopped || !m_makeMatcher)
        return;
    // A walk again gathers into a list of its own: the rows shown stay until it is
    // whole, rather than shrinking to what it has found so far.
    if (isRegathering)
        m_gathered = std::make_shared<Gathered>();
    const std::shared_ptr<Gathered> gathered = m_gathered;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    m_isWalking = true;
    // This and the next line forget what happened during the previous walk: whether a change asked
    // for another walk, and which items were matched again meanwhile.
    m_changedWhileWalking = false;
    m_rematchedDuringWalk.clear();
    // Taken before the task is handed over, so that any change the walk could have missed counts
    // as later than its start.
    m_walkStart = std::chrono::steady_clock::now();
    gathered->walk = IoExecutor::shared().run(
        IoExecutor::Lane::SearchTasks, this,
        [gathered, roots = roots(), includeHidden = m_includeHidden, limit = m_limit,
         makeMatcher = m_makeMatcher](const IoExecutor::Token &) {
            NameSearch::walkRoots(roots, includeHidden, limit, gathered->cancellation, makeMatcher,
                                  [&gathered](const QList<QUrl> &batch) {
                                      // The report timer reads this list through deliverGathered
                                      // while the walk is still adding to it.
                                      const QMutexLocker locker(&gathered->lock);
                                      gathered->urls.append(batch);
                                  });
        },
        [this, gathered, clock, isRegathering] {
            m_isWalking = false;
            m_lastWalkTime = std::chrono::milliseconds(clock->elapsed());
            // Moves on only when the walk ends: until then the list shown still comes from the
            // walk before.
            m_lastWalkStart = m_walkStart;
            if (isRegathering)
                regathered(gathered);
            else
                finishGathering();
        });
    if (!isRegathering)
        m_reportTimer->start();
}

// Plans the next walk after each one that ends, so changes no watcher reports are picked up in
// time. After a walk of 2 s the wait is 10 s if something changed meanwhile, otherwise 10 s or
// m_regatherFloor, whichever is longer.
void MetadataQuery::scheduleRegather()
{
    if (m_stopped || !m_makeMatcher)
        return;
    // A shown item changed during the walk: soon again, as after a change.
    m_regatherTimer->start(m_changedWhileWalking ? 5 * m_lastWalkTime
                                                 : std::max(m_regatherFloor, 5 * m_lastWalkTime));
}

// Brings the watchers in line with the folders that hold results. A folder still needed keeps its
// watcher, so its watch is not interrupted and no new start sets off another walk.
void MetadataQuery::watchResultFolders(const QList<QUrl> &urls)
{
    if (m_stopped || !m_makeMatcher)
        return;
    QSet<QUrl> folders;
    for (const QUrl &url : urls) {
        folders.insert(urlFromLocalPath(parentLocalPath(localPathBytes(url))));
        // Bounds the number of watchers; results in folders beyond it are refreshed by the planned
        // walks.
        if (folders.size() >= resultLimit)
            break;
    }
    for (auto it = m_resultWatchers.begin(); it != m_resultWatchers.end();) {
        if (folders.contains(it.key())) {
            ++it;
            continue;
        }
        // Stopped first, because the object lives on until the event loop deletes it.
        it.value()->stop();
        it.value()->deleteLater();
        it = m_resultWatchers.erase(it);
    }
    for (const QUrl &folder : std::as_const(folders)) {
        if (m_resultWatchers.contains(folder))
            continue;
        auto *watcher = new DirectoryWatcher({}, this);
        connect(watcher, &DirectoryWatcher::folderChanged, this,
                [this, watcher] { resultFolderChanged(watcher->folder(), watcher->change()); });
        // If the walk began at second 0 and the watch holds from second 3, three seconds are
        // uncovered, and one more walk is asked for.
        connect(watcher, &DirectoryWatcher::watchStarted, this, [this, watcher] {
            // Whatever changed between the walk's start and this moment went unseen.
            if (watcher->heldSince() > m_lastWalkStart)
                regatherSoon();
        });
        watcher->watch(folder);
        m_resultWatchers.insert(folder, watcher);
    }
}

void MetadataQuery::resultFolderChanged(const QUrl &folder, const FolderWatch::Change &change)
{
    if (m_stopped || !m_makeMatcher || !m_gatheringFinished)
        return;
    // A burst this large is cheaper to gather again than to match name by name.
    constexpr qsizetype MostNamesMatched = 1000;
    // The names are relied on only when isComplete is not set: 1000 of them are still matched one
    // by one, 1001 lead to a new walk.
    if (change.isComplete || change.names.size() > MostNamesMatched) {
        regatherSoon();
        return;
    }
    const QByteArray folderPath = localPathBytes(folder);
    QList<QUrl> urls;
    urls.reserve(change.names.size());
    for (const QByteArray &name : change.names)
        urls.append(urlFromLocalPath(joinLocalPath(folderPath, name)));
    rematch(urls);
}

// Tests single items without a walk, one request at a time. Calls that come in while a request
// runs are queued, and its answer sends the whole queue off as one batch.
void MetadataQuery::rematch(const QList<QUrl> &urls)
{
    if (m_stopped || !m_makeMatcher || !m_gatheringFinished)
        return;
    // Only what a walk of the scope could report: the rest is no concern of this query.
    QList<QUrl> wanted;
    for (const QUrl &url : urls) {
        const QByteArray path = standardizedLocalPath(url);
        for (const QUrl &root : roots()) {
            QByteArray rootPath = standardizedLocalPath(root);
            // The closing slash keeps "/data/ab/x" from passing as part of "/data/a"; a root of
            // "/" already has it.
            if (!rootPath.endsWith('/'))
                rootPath += '/';
            if (path.startsWith(rootPath) && path.size() > rootPath.size()) {
                wanted.append(urlFromLocalPath(path));
                break;
            }
        }
    }
    if (wanted.isEmpty())
        return;
    if (m_rematch.isActive()) {
        m_rematchQueue.append(wanted);
        return;
    }
    // Grouped by folder, so that each folder is opened once.
    QHash<QByteArray, QList<QByteArray>> namesByFolder;
    for (const QUrl &url : std::as_const(wanted)) {
        const QByteArray path = localPathBytes(url);
        namesByFolder[parentLocalPath(path)].append(localFileName(path));
    }
    const QList<QUrl> roots = this->roots();
    m_rematch = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [namesByFolder, roots, includeHidden = m_includeHidden,
         makeMatcher = m_makeMatcher](const IoExecutor::Token &token) {
            QList<QUrl> matching;
            for (auto it = namesByFolder.cbegin(); it != namesByFolder.cend(); ++it) {
                if (token.isCancelled())
                    break;
                for (const QUrl &root : roots)
                    matching.append(NameSearch::matchEntries(root, it.key(), it.value(),
                                                             includeHidden, makeMatcher));
            }
            return matching;
        },
        [this, wanted](const QList<QUrl> &matching) {
            // Cleared before the queue is taken up, because rematch only queues while a request is
            // active and would otherwise put the batch straight back.
            m_rematch = {};
            rematched(wanted, matching);
            if (!m_rematchQueue.isEmpty())
                rematch(std::exchange(m_rematchQueue, {}));
        });
}

// Applies the answer to the list: a new match goes to the end if the limit leaves room, and an
// item that was checked but is not in `matching` is taken off.
void MetadataQuery::rematched(const QList<QUrl> &checked, const QList<QUrl> &matching)
{
    if (m_stopped)
        return;
    const QSet<QUrl> matches(matching.cbegin(), matching.cend());
    QSet<QUrl> shown(m_lastReported.cbegin(), m_lastReported.cend());
    bool changed = false;
    for (const QUrl &url : checked) {
        const bool isMatch = matches.contains(url);
        // Noted even when the list does not change, since the walk under way may have seen the
        // item in its older state; regathered lets this result win.
        if (m_isWalking)
            m_rematchedDuringWalk.insert(url, isMatch);
        if (isMatch && !shown.contains(url) && m_lastReported.size() < m_limit) {
            m_lastReported.append(url);
            shown.insert(url);
            changed = true;
        } else if (!isMatch && shown.contains(url)) {
            m_lastReported.removeAll(url);
            shown.remove(url);
            changed = true;
        }
    }
    if (!changed)
        return;
    watchResultFolders(m_lastReported);
    // A timer already running is left alone, so a stream of changes cannot keep putting the report
    // off. It sends the list as it stands when it fires.
    if (!m_liveReportTimer->isActive())
        m_liveReportTimer->start();
}

void MetadataQuery::reportLiveList()
{
    if (!m_stopped && m_onUpdate)
        m_onUpdate(m_lastReported, false);
}

void MetadataQuery::regatherSoon()
{
    if (m_stopped || !m_makeMatcher || !m_gatheringFinished)
        return;
    if (m_isWalking) {
        // Makes scheduleRegather choose the short wait when this walk ends.
        m_changedWhileWalking = true;
        return;
    }
    // Soon, but a walk never takes more than a fifth of the time: a folder that
    // changes all the time must not keep the disk busy.
    const std::chrono::milliseconds wanted = 5 * m_lastWalkTime;
    // An earlier walk already planned stays, so repeated changes do not postpone it; a later one
    // is brought forward. After a walk of 2 s, one planned in 4 s is kept and one planned in 60 s
    // moves to 10 s.
    if (m_regatherTimer->isActive() && m_regatherTimer->remainingTimeAsDuration() <= wanted)
        return;
    m_regatherTimer->start(wanted);
}

void MetadataQuery::regathered(const std::shared_ptr<Gathered> &gathered)
{
    if (m_stopped)
        return;
    QList<QUrl> urls;
    {
        const QMutexLocker locker(&gathered->lock);
        urls = gathered->urls.mid(0, m_limit);
    }
    // What was matched again meanwhile is newer than what the walk saw.
    for (auto it = m_rematchedDuringWalk.cbegin(); it != m_rematchedDuringWalk.cend(); ++it) {
        if (!it.value())
            urls.removeAll(it.key());
        else if (!urls.contains(it.key()) && urls.size() < m_limit)
            urls.append(it.key());
    }
    m_rematchedDuringWalk.clear();
    // The order counts too: the same items found in another order are reported as a new list.
    if (urls != m_lastReported) {
        m_lastReported = urls;
        watchResultFolders(urls);
        if (m_onUpdate)
            m_onUpdate(urls, false);
    }
    scheduleRegather();
}

// With `finished` set it reports even an unchanged or empty list, because this call is how the
// owner learns that the gathering is over.
void MetadataQuery::deliverGathered(bool finished)
{
    if (m_stopped)
        return;
    QList<QUrl> urls;
    {
        const QMutexLocker locker(&m_gathered->lock);
        // A walk only appends to its list, so an equal count means that nothing was added.
        if (!finished && m_gathered->urls.size() == m_reportedCount)
            return; // nothing new since the last report
        urls = m_gathered->urls.mid(0, m_limit);
        m_reportedCount = m_gathered->urls.size();
    }
    // The lock is released by now, so a slow owner does not hold up the walk.
    m_lastReported = urls;
    if (m_onUpdate)
        m_onUpdate(urls, finished);
}

// The order matters: deliverGathered fills m_lastReported, from which the folders to watch are
// taken, and m_gatheringFinished must be set before rematch and regatherSoon respond to changes.
void MetadataQuery::finishGathering()
{
    if (m_stopped)
        return;
    m_reportTimer->stop();
    m_gatheringFinished = true;
    deliverGathered(true);
    watchResultFolders(m_lastReported);
    scheduleRegather();
}

QByteArray MetadataQuery::recentlyUsedPath()
{
    return QFile::encodeName(
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        + u'/' + QLatin1StringView(RecentsFileName));
}

void MetadataQuery::startRecents()
{
    const QByteArray path = recentlyUsedPath();
    // The list is rewritten by renaming a new file over it: its folder is watched.
    m_recentsWatcher = std::make_unique<DirectoryWatcher>([this] {
        const FolderWatch::Change &change = m_recentsWatcher->change();
        if (change.isComplete || change.names.contains(QByteArray(RecentsFileName)))
            readRecents();
    });
    // The watch is asked for before the first reading, so that a rewrite between the two is less
    // likely to be missed.
    m_recentsWatcher->watch(urlFromLocalPath(parentLocalPath(path)));
    readRecents();
}

void MetadataQuery::readRecents()
{
    if (m_stopped)
        return;
    // Readings can overlap and finish in any order. If 4 and 5 are both under way, the answer of 4
    // is dropped whenever it comes.
    const quint64 generation = ++m_recentsGeneration;
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [path = recentlyUsedPath(), newestFirst = m_sortsByLastUsed,
         limit = m_limit](const IoExecutor::Token &) {
            return readRecentlyUsed(path, QDateTime::currentDateTimeUtc(), newestFirst, limit);
        },
        [this, generation](const QList<QUrl> &urls) {
            if (m_stopped || generation != m_recentsGeneration)
                return;
            // Only the first answer is reported as the end of the gathering; later ones are plain
            // updates.
            const bool first = !m_gatheringFinished;
            m_gatheringFinished = true;
            if (m_onUpdate)
                m_onUpdate(urls, first);
        });
}

// Gives the files used within the last recentDays days before `now`, in the list's own order
// unless `newestFirst`. A file that cannot be opened gives an empty list.
QList<QUrl> MetadataQuery::readRecentlyUsed(const QByteArray &xbelPath,
                                            const QDateTime &now,
                                            bool newestFirst,
                                            int limit)
{
    QFile file(QFile::decodeName(xbelPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    struct Used
    {
        QUrl url;
        QDateTime time;
    };
    QList<Used> used;
    const QDateTime since = now.addDays(-recentDays);
    QXmlStreamReader reader(&file);
    std::optional<QByteArray> path;
    std::optional<QDateTime> time;
    bool excluded = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.name() == u"bookmark") {
                const QXmlStreamAttributes attributes = reader.attributes();
                path = localPathOfHref(attributes.value(QLatin1StringView("href")).toString());
                const auto modified =
                    parseXbelTime(attributes.value(QLatin1StringView("modified")));
                const auto visited = parseXbelTime(attributes.value(QLatin1StringView("visited")));
                time = modified;
                // The later of the two times counts: modified on 1 May and visited on 3 May is a
                // use on 3 May. One of them alone is enough.
                if (visited && (!time || *visited > *time))
                    time = visited;
                excluded = false;
            } else if (reader.name() == u"mime-type") {
                const QStringView type = reader.attributes().value(QLatin1StringView("type"));
                // Once set it holds until the next bookmark starts, so a further type inside the
                // same bookmark cannot undo it.
                excluded =
                    excluded || type == u"inode/directory" || type == u"application/x-desktop";
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == u"bookmark") {
            // Decided at the closing tag, because the type stands inside the bookmark and is not
            // known when it opens.
            if (path && time && *time >= since && !excluded)
                used.append({urlFromLocalPath(*path), *time});
            path.reset();
            time.reset();
        }
    }
    // A list that breaks off or is malformed gives nothing at all, not the entries before the
    // error.
    if (reader.hasError())
        return {};
    // Sorted before the limit is applied, so that the newest entries are the ones kept; equal
    // times stay in the list's order.
    if (newestFirst)
        std::stable_sort(used.begin(), used.end(),
                         [](const Used &a, const Used &b) { return a.time > b.time; });
    QList<QUrl> urls;
    for (const Used &item : std::as_const(used)) {
        if (urls.size() >= limit)
            break;
        urls.append(item.url);
    }
    return urls;
}

} // namespace Vorel
