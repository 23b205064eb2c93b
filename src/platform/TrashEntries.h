#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <optional>

namespace Vorel {

// One item in one of the user's trashes, as its record describes it.
struct TrashEntry
{
    QByteArray trashedPath; // $trash/files/NAME
    QByteArray trash;       // the trash folder holding it
    // Where it came from, absolute and clean; empty when the record is missing, damaged,
    // or names a place Put Back refuses (outside the volume of a volume's trash).
    QByteArray originalPath;
    std::optional<QDateTime> deletedAt;
    bool isFolder = false;
    std::optional<qint64> size; // files only
    // The record's file name ($trash/info/NAME.trashinfo).
    QByteArray infoPath() const;
    // The name the item had: the original's last part, else its name in the trash.
    QByteArray originalName() const;
};

struct TrashEntryListing
{
    QList<TrashEntry> entries;
    // Set when a trash exists but cannot be read: the entries listed may then be short.
    std::optional<Error> error;
};

// Every item of the given trash folders (default: `userTrashFolders()`), with what its
// record says. Records are read as regular files only, without following links or
// waiting on a FIFO, and at most 64 KiB of each. Blocks: never on the main thread.
TrashEntryListing listTrashEntries(const QList<QByteArray> &trashes);
TrashEntryListing listTrashEntries();

// The date a record's "DeletionDate=" gives (local time), when it reads as one.
std::optional<QDateTime> trashRecordDeletionDate(const QByteArray &record);

// Erases a trashed item and its record for good (links never followed, staying on the
// item's volume). Blocks.
Result<void> eraseTrashEntry(const QByteArray &trashedPath);

} // namespace Vorel
