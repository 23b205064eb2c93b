#pragma once

#include "model/DirectoryReader.h"
#include "model/FolderScanner.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <string_view>

// Finds files and folders by name below root folders: eight workers per root read
// the tree level by level, stay on the root's file system, skip hidden entries
// unless asked, and never descend into bundles, dependency and version-control
// trees, the trash or folders marked ".noindex".
namespace Vorel::NameSearch {

// Matches found so far, as file URLs (folders marked as directories). Called on
// worker threads, and for the last batch of a root on the calling thread.
using BatchCallback = std::function<void(const QList<QUrl> &)>;

// Walks every root in turn and blocks until all are done, so it is called from a
// background task. Each root hands on at most `limit` matches. A root that does
// not exist is skipped; a folder that cannot be read adds nothing.
void startNameSearch(const QString &text,
                     const QList<QUrl> &roots,
                     bool includeHidden,
                     int limit,
                     const FolderScanner::Cancellation &cancellation,
                     const BatchCallback &onBatch);

// Folders never read below `root`: the per-user cache (~/.cache and the like hold
// millions of names nobody searches for) and the home trash, unless the root lies
// inside them.
QSet<QString> nameSearchExclusions(const QUrl &root);

// One entry as a walk offers it to a matcher. The folder stays open for the call,
// so that the matcher can open the entry relative to it whatever the path's length.
class EntryView final
{
public:
    EntryView(const DirectoryReader::Folder &folder,
              const QByteArray &folderPath,
              std::string_view nameBytes,
              bool isDirectory)
        : folder(folder)
        , folderPath(folderPath)
        , nameBytes(nameBytes)
        , isDirectory(isDirectory)
    {
    }

    const DirectoryReader::Folder &folder;
    const QByteArray &folderPath;
    std::string_view nameBytes; // NUL-terminated
    bool isDirectory = false;

    // The name as text. Decoded on first use only: most names are matched on their
    // bytes, and decoding every entry of a large tree costs more than reading it.
    const QString &name() const;

private:
    mutable QString m_name;
    mutable bool m_isDecoded = false;
};

class PrefixFolds;

// One search text, matched against names ignoring case and diacritics. A copy keeps
// folds of its own, so each worker takes one; one copy is not shared between threads.
class NameQuery final
{
public:
    explicit NameQuery(const QString &text);
    NameQuery(const NameQuery &other);
    NameQuery &operator=(const NameQuery &) = delete;
    ~NameQuery();

    // Blank text (spaces and tabs only) matches nothing and starts no search.
    bool isEmpty() const { return m_needle.isEmpty(); }
    bool matches(const EntryView &entry) const;
    // The same for a name's bytes as a folder stores them.
    bool matches(std::string_view nameBytes) const;

    // A name's bytes as text, as every view shows it.
    static QString decodedName(std::string_view nameBytes);

private:
    bool holdsLiteralBytes(std::string_view nameBytes) const;

    QString m_needle;          // folded
    std::string m_asciiNeedle; // the needle when plain ASCII, else empty
    // Characters of an ASCII needle that no other character folds to: a name
    // matches only if it holds each of them as they are.
    std::string m_literalBytes;
    std::shared_ptr<PrefixFolds> m_folds;
};

// Whether an entry matches; each worker gets a matcher of its own, so that it
// can keep buffers between calls without a lock.
using EntryMatcher = std::function<bool(const EntryView &)>;
using MatcherFactory = std::function<EntryMatcher()>;

// The walk behind every search of the tree: the same skips, workers, batches and
// limit as the name search, with the test of each entry left to `makeMatcher`.
void walkRoots(const QList<QUrl> &roots,
               bool includeHidden,
               int limit,
               const FolderScanner::Cancellation &cancellation,
               const MatcherFactory &makeMatcher,
               const BatchCallback &onBatch);

// The entries `names` of the folder `folderPath` that a walk of `root` would report
// now: the same skips (hidden names unless asked, skipped and excluded folders on the
// way down, other volumes, the folder opened from the root through no link) and the
// same test. For entries seen to change after a walk: one that is gone, or no longer
// matches, is not returned. Blocks on the file system.
QList<QUrl> matchEntries(const QUrl &root,
                         const QByteArray &folderPath,
                         const QList<QByteArray> &names,
                         bool includeHidden,
                         const MatcherFactory &makeMatcher);

// Whether a walk of `root` reads the folder `folderPath`: it is the root, or lies below
// it with no hidden name (unless asked), skipped folder or excluded folder on the way
// down. Looks at the path only.
bool isWalkedFolder(const QUrl &root, const QByteArray &folderPath, bool includeHidden);

// Every entry of one folder that a walk of the root would report now, at most a limit.
struct FolderMatches
{
    QList<QUrl> urls;
    bool isCut = false; // more matched than the limit: a missing entry may match too
};

// The same test as `matchEntries` over every entry of `folderPath`. Nothing matches in
// a folder that is gone or that a walk of `root` does not read. Blocks on the file system.
FolderMatches matchFolder(const QUrl &root,
                          const QByteArray &folderPath,
                          bool includeHidden,
                          int limit,
                          const MatcherFactory &makeMatcher);

// The name search's test of an entry for `text`; none when the text is blank.
MatcherFactory nameMatcher(const QString &text);

// Whether an entry of that name, a folder, is never descended into.
bool isSkippedFolderName(const QString &name);

} // namespace Vorel::NameSearch
