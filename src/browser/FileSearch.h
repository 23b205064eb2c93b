#pragma once

#include "model/FileItem.h"
#include "model/FolderScanner.h"
#include "model/SearchFolderWatch.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace Vorel {

class MetadataQuery;

// One search for one text: the name walk below the search's roots merged with the
// metadata query, without duplicates, read into items off the main thread, and
// reported whole to the owner each time the list grows or a source finishes. Lives
// on the main thread; the owner cancels and deletes it to stop it, after which late
// work finds it gone and does nothing.
class FileSearch final : public QObject
{
    Q_OBJECT
public:
    struct Scope
    {
        enum class Kind
        {
            folder,
            computer,
        };
        Kind kind = Kind::computer;
        // The folder searched; for the whole computer, the root of its file system.
        QUrl folder = QUrl::fromLocalFile(QStringLiteral("/"));

        static Scope inFolder(const QUrl &url) { return {Kind::folder, url}; }
        static Scope computer(const QUrl &root = QUrl::fromLocalFile(QStringLiteral("/")))
        {
            return {Kind::computer, root};
        }
        bool operator==(const Scope &other) const
        {
            return kind == other.kind && folder == other.folder;
        }
    };

    // Every item found so far and whether the search is complete.
    using Update = std::function<void(const QList<FileItem> &found, bool finished)>;

    // Most matches the walk hands on per root.
    static constexpr int nameLimit = 5000;
    // Most items a search holds: what the walk's two roots and the metadata query give.
    static constexpr int mostFound = 3 * nameLimit;

    FileSearch(const QString &query,
               Scope scope,
               bool includeHidden,
               QList<FileItem> seed,
               Update onUpdate,
               QObject *parent = nullptr);
    ~FileSearch() override;

    QString query() const { return m_query; }
    Scope scope() const { return m_scope; }
    const QList<FileItem> &found() const { return m_found; }
    bool isComplete() const { return m_nameSearchDone && m_metadataDone && m_converting == 0; }

    void start();
    void cancel();

    // The folders walked: the scope's folder, or for the whole computer the home
    // folder and then the root (without entering the home folder again).
    QList<QUrl> searchRoots() const;

private:
    void addMatches(const QList<QUrl> &candidates);
    bool acceptMatch(const QUrl &url, const QStringList &rootPaths, const QSet<QString> &excluded);
    void deliverConverted(QList<FileItem> items, quint64 postedAt);
    // Whether a path, as the newest word on it since `since` says: live, gone, or
    // nothing said (nullopt).
    std::optional<bool> isLiveSince(const QByteArray &key, quint64 since) const;
    void nameSearchFinished();
    void metadataUpdated(const QList<QUrl> &urls, bool finished);
    void foldersChecked(const QList<SearchFolderWatch::Check> &checks);
    void acceptanceRules(QStringList &rootPaths, QSet<QString> &excluded) const;
    void report();

    const QString m_query;
    const Scope m_scope;
    const bool m_includeHidden;
    const Update m_onUpdate;
    QList<FileItem> m_found;
    int m_converting = 0;
    QSet<QByteArray> m_seen; // exact paths
    QSet<QByteArray> m_seeded; // rows shown from the start, not found again yet
    // While matches are read into items, what the folder checks and the query's later
    // gatherings said meanwhile: an item read before its file went, and delivered after
    // the word that it went, must not come back. Numbered in the order they came.
    struct Word
    {
        quint64 serial = 0;
        std::function<std::optional<bool>(const QByteArray &key)> isLive;
    };
    QList<Word> m_words;
    quint64 m_serial = 0;
    bool m_nameSearchDone = false;
    bool m_metadataDone = false;
    bool m_started = false;
    // Shared with the walk's threads, which may outlive this object briefly.
    std::shared_ptr<FolderScanner::Cancellation> m_cancellation;
    std::unique_ptr<MetadataQuery> m_metadata;
    // The folders of matches outside the metadata query's own folders, which it
    // neither reports nor watches (the walk of "/" for the whole computer).
    std::unique_ptr<SearchFolderWatch> m_folderWatch;
};

// Whether `path` has a component starting with "." below the first root it lies in
// (or anywhere, when it lies in none); the roots' own components never count.
bool isHiddenSearchPath(const QString &path, const QStringList &rootPaths);

} // namespace Vorel
