#pragma once

#include "model/FolderScanner.h"
#include "operations/TransferPlan.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QUrl>
#include <limits>
#include <optional>

namespace Vorel {

struct SyncDifference
{
    // One side of a row, as found on disk.
    struct Entry
    {
        // Modification time of an item whose values could not be read.
        static constexpr qint64 distantPast = std::numeric_limits<qint64>::min();

        qint64 size = 0;                 // the item's own size (a link's, never its target's)
        qint64 modifiedNs = distantPast; // ns since the epoch
        bool isFolder = false;

        friend bool operator==(const Entry &, const Entry &) = default;
    };

    enum class Status
    {
        onlyLeft,
        onlyRight,
        leftNewer,
        rightNewer,
        conflict,
    };

    // The row's identity and the key of the sheet's exclusions: the relative path as
    // the left side names it, else as the right side does.
    QByteArray path;
    // The exact relative path on each side, components separated by "/". Both are set
    // even for a one-sided row: the absent side's is where a copy would go, below
    // that side's own spelling of the parent folders.
    QByteArray leftPath;
    QByteArray rightPath;
    Status status = Status::conflict;
    bool isFolder = false; // the present side's flag for a one-sided row, else false
    std::optional<Entry> left;
    std::optional<Entry> right;
    // Listed below a folder that meets a file of the same name: a copy would have to
    // land under that file, so the row is shown but never copied.
    bool isBelowConflict = false;

    // The relative path as text, for showing only.
    QString displayPath() const;

    friend bool operator==(const SyncDifference &, const SyncDifference &) = default;
};

enum class SyncDirection
{
    leftToRight,
    bothWays,
    rightToLeft,
};

// "leftToRight", "bothWays", "rightToLeft"; anything else gives none.
QString syncDirectionRawValue(SyncDirection direction);
std::optional<SyncDirection> syncDirectionFromRawValue(const QString &raw);
inline size_t qHash(SyncDirection direction, size_t seed = 0)
{
    return qHash(syncDirectionRawValue(direction), seed);
}

// Whether `row` is copied in `direction`: conflicts and the rows below a
// folder-and-file conflict never are; exclusion plays no part.
bool isCopied(const SyncDifference &row, SyncDirection direction);

// The result of comparing two folder trees.
struct FolderComparison
{
    QUrl left;
    QUrl right;
    QList<SyncDifference> differences; // by the shared name collation of their paths
    qint64 identicalCount = 0;         // file pairs found identical; folders never count
    // One folder lies strictly inside the other: nothing was compared, and no plan
    // is ever made, since a copy would land inside its own source.
    bool isNested = false;

    // Zero, one or two copy plans (the one into the right folder first). Steps keep
    // each side's exact bytes; a replace step carries the size and time the
    // comparison saw, so the engine refuses to replace an item edited since.
    QList<TransferPlan> makeSyncPlans(SyncDirection direction,
                                      const QSet<QByteArray> &excluded) const;
};

// Walks both trees side by side on the shared walker's workers and blocks until done,
// so it runs off the main thread. Names are matched by their canonical composed
// form; two names on one side with the same form are shown as conflicts and neither
// replaces the other. Once `cancellation` is set the walk stops; the result is then
// incomplete and meant to be dropped.
FolderComparison compareFolders(const QUrl &left,
                                const QUrl &right,
                                bool showHidden,
                                const FolderScanner::Cancellation &cancellation = {});

} // namespace Vorel

Q_DECLARE_METATYPE(Vorel::FolderComparison)
