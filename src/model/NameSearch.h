#pragma once

#include "model/FolderScanner.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>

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

// Folders never read below `root`: the per-user data folder (~/.cache and the
// like hold millions of names nobody searches for) unless the root lies inside it.
QSet<QString> nameSearchExclusions(const QUrl &root);

} // namespace Vorel::NameSearch
