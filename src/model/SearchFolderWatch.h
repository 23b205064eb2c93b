#pragma once

#include "model/FileItem.h"
#include "model/NameSearch.h"
#include "platform/IoExecutor.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUrl>
#include <functional>
#include <optional>

namespace Vorel {

class DirectoryWatcher;

// Keeps a search's matches true in folders that nothing else watches for it: each
// folder holding a match is watched (up to `folderLimit` of them; past that, what was
// found stays as it was), and when entries of a folder change, just those entries are
// matched again off the main thread and read into items. Once a watch holds, its
// folder is matched whole: a change between the walk's read and the watch would
// otherwise go unseen. Nothing runs while nothing changes. Lives on the main thread.
class SearchFolderWatch final : public QObject
{
    Q_OBJECT
public:
    static constexpr int folderLimit = 2000;
    // Most matches one folder gives in one check; a round of checks stops taking
    // further folders once it holds this many.
    static constexpr int matchLimit = 5000;
    // A change naming more entries than this is checked as the whole folder.
    static constexpr int mostNamesChecked = 1000;

    // What one check found in one folder.
    struct Check
    {
        QByteArray folder;        // exact path bytes, clean
        bool isWhole = false;     // every entry was looked at; `names` is empty then
        bool isCut = false;       // whole, but more matched than `matchLimit`
        QList<QByteArray> names;  // the entries looked at, when not whole
        QList<FileItem> matching; // those that match now, as items
    };
    // The checks of one round, one per folder.
    using Checked = std::function<void(const QList<Check> &)>;

    // Each folder is matched as a walk of the first of `roots` holding it would match
    // it. Folders in `leftAlone` and below them belong to another watcher and are
    // never watched here.
    SearchFolderWatch(QList<QUrl> roots,
                      QList<QUrl> leftAlone,
                      bool includeHidden,
                      NameSearch::MatcherFactory makeMatcher,
                      Checked onChecked,
                      QObject *parent = nullptr);
    ~SearchFolderWatch() override;

    // Watches the folders holding `urls` that a walk reads and that are not yet
    // watched, while fewer than `folderLimit` are.
    void watchFoldersOf(const QList<QUrl> &urls);
    // Ends every watch and drops the checks under way; nothing is reported after this.
    void stop();

    // The folders watched or being set up, for tests.
    QList<QByteArray> folders() const { return m_watchers.keys(); }

private:
    struct Pending
    {
        bool isWhole = false;
        QSet<QByteArray> names;
    };
    struct Job
    {
        QUrl root;
        QByteArray folder;
        bool isWhole = false;
        QList<QByteArray> names;
    };
    // What one worker's round gives: the checks made, and the folders left for the next.
    struct Round
    {
        QList<Check> checks;
        QList<Job> deferred;
    };

    std::optional<QUrl> rootFor(const QByteArray &folder) const;
    void queueCheck(const QByteArray &folder, bool isWhole, const QList<QByteArray> &names);
    void startChecks();
    void checked(const QList<Check> &checks);

    const QList<QUrl> m_roots;
    QList<QByteArray> m_leftAlone; // clean paths ending in "/"
    const bool m_includeHidden;
    const NameSearch::MatcherFactory m_makeMatcher;
    const Checked m_onChecked;
    bool m_stopped = false;
    QHash<QByteArray, DirectoryWatcher *> m_watchers;
    // Asked while a check ran: one check at a time, so that the last answer for a
    // folder is always the newest.
    QHash<QByteArray, Pending> m_pending;
    IoExecutor::Request m_check;
    bool m_isChecking = false;
};

} // namespace Vorel
