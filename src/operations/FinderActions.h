#pragma once

#include "platform/Error.h"
#include "platform/ItemStamp.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QUndoStack;

namespace Vorel {

class ConflictResolver;
class TransferQueue;

// The commands that act on files directly instead of through the transfer pipeline:
// links to items, a new folder gathering items, archives extracted beside themselves.
// Each comes twice: a blocking form that does the work where it is called (never on
// the main thread), and a form that runs it on the I/O executor and reports on the
// main thread to `context`, dropped when `context` is gone. Nothing here shows a
// message: failures come back in the outcomes, for the window to show.

// What Make Alias did: the links made, in order, and the error that stopped it.
struct AliasOutcome
{
    QList<QUrl> aliases;
    std::optional<Error> error;
    QHash<QUrl, ItemStamp> stamps; // each link, right after it was made
};

// What extracting one archive gave: the folder made for it, or the item lifted out of
// it in its place; an error when the folder could not be made, the tool failed (the
// tool's own words in `detail`) or the lifted item was stranded under a hidden name.
struct ExtractionOutcome
{
    QUrl archive;
    QUrl result;
    std::optional<Error> error;
    std::optional<ItemStamp> stamp; // the result once the extraction was over
};

// What New Folder with Items did: the folder made (none when the items do not share one
// folder, or the list is empty), or the error that kept it from being made.
struct NewFolderOutcome
{
    std::optional<QUrl> folder;
    std::optional<Error> error;
};

// The item a link leads to, when it exists; none for a dangling link or an item that
// cannot be read. Anything that is no link gives none as well: open it as it is.
std::optional<QUrl> resolveOpenTargetNow(const QUrl &url);
void resolveOpenTarget(const QUrl &url,
                       QObject *context,
                       std::function<void(std::optional<QUrl>)> done);

// Makes a symbolic link to each item's absolute path beside it, named after the item
// with " alias" and made free; stops at the first failure.
AliasOutcome makeAliasNow(const QList<QUrl> &items);
void makeAlias(const QList<QUrl> &items, QObject *context, std::function<void(AliasOutcome)> done);

// Creates "New Folder With Items" (made free) in the folder of the first item, when
// every item is in that folder.
NewFolderOutcome createFolderForItemsNow(const QList<QUrl> &items);
// The folder is made off the main thread; the items then move into it through
// `transferIntoFolderInBackground`, so clashes, queueing and undo are those of every move.
void newFolderWithItems(const QList<QUrl> &items,
                        TransferQueue &queue,
                        ConflictResolver &resolver,
                        QObject *window,
                        QUndoStack *undoStack,
                        QObject *context,
                        std::function<void(NewFolderOutcome)> done);

// Whether Uncompress takes the item: its lower-cased last extension is an archive's.
bool isArchiveName(const QString &name);

// The name of the folder an archive is extracted into: its name without the extension
// and, after that, without an inner "tar" one ("photos.tar.gz" gives "photos").
QByteArray extractionFolderName(const QByteArray &archiveName);

// Extracts one archive into the folder `folder`, which the caller made for it, and
// lifts a lone top item named like the folder out of it.
ExtractionOutcome extractInto(const QUrl &archive, const QUrl &folder);

// Lifts the lone top item of an extraction folder (entries "__MACOSX" aside) out of it
// when it has the folder's own name, so that photos.zip holding photos gives one folder
// photos. Returns where the extraction now is; an error only when the item was left
// under its hidden temporary name.
Result<QUrl> finishExtraction(const QUrl &folder);

// Extracts every archive among `items` (others are skipped) into a new folder of its
// own beside it; names chosen in one call stay reserved, so a.zip and a.tar.gz give a
// and a 2. The folders are made in order, then the archives extract side by side;
// `done` is called once per archive, in the order they finish.
void extractArchive(const QList<QUrl> &items,
                    QObject *context,
                    std::function<void(ExtractionOutcome)> done);

} // namespace Vorel
