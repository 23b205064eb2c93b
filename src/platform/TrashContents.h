#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <optional>

namespace Vorel {

// What Empty Trash removes: every item of every trash of this user, as paths.
struct TrashListing
{
    QList<QByteArray> items;
    // How many items the trashes hold (their files/ entries): what the user trashed.
    int itemCount = 0;
    // How many entries those items are at any depth, each item itself included: what
    // will be erased. One trashed folder of 25,000 files is 25,001.
    qint64 entryCount = 0;
    // How many entries a removal of `items` meets: the items' entries and the records.
    qint64 removalEntryCount() const { return entryCount + (items.size() - itemCount); }
    // Set when a trash exists but cannot be read: the items listed may then be short.
    std::optional<Error> error;
};

// What Empty Trash did: how many items went, how many are still there, and why the
// first of those stayed.
struct EmptyTrashOutcome
{
    int removed = 0;
    int left = 0;
    std::optional<Error> firstError;
};

// Lists the home trash (the items in files/ and info/, and directorysizes) and, on
// every mounted local volume, .Trash/$uid and .Trash-$uid the same way; hidden items
// count. A trash not made yet is empty. Network mounts are skipped, so a dead server
// never holds the listing. Blocks: never call it on the main thread.
TrashListing listTrashContents();
// The same for the given trash folders only.
TrashListing listTrashContentsOf(const QList<QByteArray> &trashes);

// The trash folders of this user that exist and may be trusted: the home trash, then on
// every mounted local volume .Trash/$uid (in a root-owned sticky .Trash that is no link)
// and .Trash-$uid. Blocks like the listing.
QList<QByteArray> userTrashFolders();

// Removes the listed items for good, without following links and staying on each
// item's volume; goes on past an item it cannot remove. `progress` hears how many entries
// (at any depth, as `removalEntryCount` counts them) are gone so far, on the calling
// thread. Blocks like the listing.
EmptyTrashOutcome removeTrashContents(const QList<QByteArray> &items,
                                      const std::function<void(qint64 removed)> &progress = {});

} // namespace Vorel
