#pragma once

#include "model/NameSearch.h"
#include "platform/FolderWatch.h"
#include "platform/IoExecutor.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDateTime;
class QTimer;

namespace Vorel {

class DirectoryWatcher;

// What a metadata query looks for: a text in names or contents, the recently
// used files, or the items carrying a tag. A small value so that an indexing
// backend can take the same predicates later.
struct MetadataPredicate
{
    enum class Kind
    {
        nameOrContent,
        recents,
        tag,
    };
    Kind kind = Kind::nameOrContent;
    QString text; // the text to find, or the tag's name

    static MetadataPredicate nameOrContent(const QString &text)
    {
        return {Kind::nameOrContent, text};
    }
    static MetadataPredicate recents() { return {Kind::recents, {}}; }
    static MetadataPredicate tag(const QString &name) { return {Kind::tag, name}; }
};

// One live query over the files of a folder or of the whole computer (the home
// folder: without an index, only the user's own files are worth a full read).
// Reports whole lists of paths, at most `resultLimit` of them and at most every
// `reportInterval`, and always one marked finished when the first gathering
// ends, also for a root that is missing or unreadable. After that the list stays
// live: an entry of a shown item's folder that changes, and an item Vorel itself
// makes, moves, renames or tags under the scope (`ItemChanges`), is matched again
// at once; new matches elsewhere come with the next gathering. Lives on the main thread;
// the work runs on the I/O executor's search lanes and stops with `stop`.
class MetadataQuery final : public QObject
{
    Q_OBJECT
public:
    using Update = std::function<void(const QList<QUrl> &urls, bool finished)>;

    static constexpr int resultLimit = 2000;
    static constexpr std::chrono::milliseconds reportInterval{300};
    // Contents are searched in regular files up to this size whose first
    // `textProbeSize` bytes hold no NUL byte.
    static constexpr qint64 contentSizeLimit = 16 * 1024 * 1024;
    static constexpr qint64 textProbeSize = 8 * 1024;
    // Recents are the files used within this many days.
    static constexpr int recentDays = 30;

    // `folder`: none for the whole computer. `sortsByLastUsed` puts the newest
    // first where the query knows when an item was used (Recents).
    MetadataQuery(MetadataPredicate predicate,
                  std::optional<QUrl> folder,
                  bool sortsByLastUsed,
                  Update onUpdate,
                  QObject *parent = nullptr);
    ~MetadataQuery() override;

    // Whether entries whose path holds a hidden name are walked; off by default.
    void setIncludeHidden(bool include) { m_includeHidden = include; }
    // Lifts or lowers the number of paths per report (a benchmark counts them all).
    void setResultLimit(int limit) { m_limit = limit; }
    // After the first gathering the walk runs again, off the main thread and never two
    // at once, no sooner than the larger of this and five times the last walk's time,
    // and reports the whole list (finished false) when it changed: new matches appear
    // and gone or changed items leave. A test or a benchmark may lower it.
    static constexpr std::chrono::milliseconds regatherFloor{10000};
    void setRegatherFloor(std::chrono::milliseconds floor) { m_regatherFloor = floor; }

    void start();
    // No report after this returns.
    void stop();

    bool isGatheringFinished() const { return m_gatheringFinished; }
    MetadataPredicate predicate() const { return m_predicate; }

    // The folders a walk covers: the scope's folder, or the home folder.
    QList<QUrl> roots() const;

    // The recently used files listed in the file at `xbelPath`, used within
    // `recentDays` before `now`: neither folders nor desktop entries, newest
    // first (or in file order), at most `limit`. Empty when the file is missing
    // or malformed.
    static QList<QUrl>
    readRecentlyUsed(const QByteArray &xbelPath, const QDateTime &now, bool newestFirst, int limit);
    // Where the recently used files are listed.
    static QByteArray recentlyUsedPath();

private:
    struct Gathered;

    void startWalk();
    void startRecents();
    void readRecents();
    void runWalk(bool isRegathering);
    void deliverGathered(bool finished);
    void finishGathering();
    void scheduleRegather();
    void regathered(const std::shared_ptr<Gathered> &gathered);
    void watchResultFolders(const QList<QUrl> &urls);
    void resultFolderChanged(const QUrl &folder, const FolderWatch::Change &change);
    void regatherSoon();
    void rematch(const QList<QUrl> &urls);
    void rematched(const QList<QUrl> &checked, const QList<QUrl> &matching);
    void reportLiveList();

    const MetadataPredicate m_predicate;
    const std::optional<QUrl> m_folder;
    const bool m_sortsByLastUsed;
    const Update m_onUpdate;
    bool m_includeHidden = false;
    int m_limit = resultLimit;
    bool m_started = false;
    bool m_stopped = false;
    bool m_gatheringFinished = false;
    std::shared_ptr<Gathered> m_gathered;
    qsizetype m_reportedCount = -1;
    QTimer *m_reportTimer = nullptr;
    std::unique_ptr<DirectoryWatcher> m_recentsWatcher;
    quint64 m_recentsGeneration = 0;
    NameSearch::MatcherFactory m_makeMatcher; // none: nothing to walk again
    QList<QUrl> m_lastReported;
    std::chrono::milliseconds m_regatherFloor = regatherFloor;
    std::chrono::milliseconds m_lastWalkTime{0};
    // When the walk behind the shown list began: a folder watch that came to hold
    // later may have missed a change made in between.
    std::chrono::steady_clock::time_point m_lastWalkStart;
    std::chrono::steady_clock::time_point m_walkStart;
    QTimer *m_regatherTimer = nullptr;
    bool m_isWalking = false;
    bool m_changedWhileWalking = false;
    // The folders of the items reported, watched so that a shown item that goes, is
    // renamed or changes is matched again at once rather than at the next round.
    QHash<QUrl, DirectoryWatcher *> m_resultWatchers;
    // Entries matched again while a walk ran, and whether they match: the walk may have
    // seen them before they changed, so its list takes these answers over its own.
    QHash<QUrl, bool> m_rematchedDuringWalk;
    QTimer *m_liveReportTimer = nullptr;
    IoExecutor::Request m_rematch;
    QList<QUrl> m_rematchQueue; // asked while one ran
};

// Whether `name` matches the wildcard pattern `pattern` ("*" any run, "?" one
// character), both already folded.
bool matchesNamePattern(QStringView name, QStringView pattern);

// Tests file contents for one text, ignoring case and diacritics; keeps its read
// buffer between files, so each walker thread owns one.
class ContentMatcher final
{
public:
    explicit ContentMatcher(const QString &text);
    // Whether the regular file `name` in the folder open as `folderFd` holds the
    // text. Links, FIFOs, devices, files over the size limit and files with a
    // NUL byte in their first bytes never match, and none of them blocks.
    bool matches(int folderFd, const char *name);

private:
    bool matchesDecoded(int fd);

    QString m_needle;         // folded
    QByteArray m_asciiNeedle; // the same in lower-case bytes, when it is plain ASCII
    QByteArray m_buffer;
};

} // namespace Vorel
