#pragma once

#include "platform/Error.h"
#include "platform/UniqueFd.h"

#include <QByteArray>
#include <functional>
#include <optional>

namespace Vorel {

// What a removal left behind: how many entries (at any depth) stayed, and why the first
// of them did.
struct TreeRemovalOutcome
{
    qint64 left = 0;
    std::optional<Error> firstError;
    bool isComplete() const { return left == 0; }
};

// Removes the entry `name` of the folder open as `parentFd` with everything beneath it, for
// good. Every unlinkat is relative to a folder opened O_DIRECTORY|O_NOFOLLOW, so a link
// swapped in anywhere is removed as a link and never leads out of the tree. The walk keeps
// its own stack (no recursion per level) and holds a bounded number of descriptors however
// deep the tree, finding its way back up through ".." checked against the device and inode
// it left. A folder of another device or mount is never entered; a failure to remove one
// entry does not stop the rest. `path` names the entry in errors. An entry that is not
// there is no failure. Blocks on the file system.
// Opens the folder `name` of `parentFd` for removing what it holds, never through a
// link: 0, or the errno of the failure. A folder without read or search rights for its
// owner gets them first, through a descriptor of its own (a mode change by name would
// follow a link swapped in meanwhile).
int openFolderForRemoval(int parentFd, const char *name, UniqueFd &folder);

// `removedEntry`, when given, hears of each entry removed (the entry itself included), on
// the calling thread, so that a long removal can show how far it is.
TreeRemovalOutcome removeTreeAt(int parentFd,
                                const QByteArray &name,
                                const QByteArray &path,
                                const std::function<void()> &removedEntry = {});

// How many entries the entry `name` of the folder open as `parentFd` holds at any depth,
// itself included, as removeTreeAt would meet them: links are not followed and folders of
// another mount are not entered. Reads only the folders' entries, with the same bounded
// descriptors and own stack. Blocks on the file system.
qint64 countTreeAt(int parentFd, const QByteArray &name);

} // namespace Vorel
