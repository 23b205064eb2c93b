#pragma once

#include <QByteArray>
#include <QList>
#include <functional>

namespace Vorel {

// Removes an item an upload of ours left on the server (its partial, or the old item
// it set aside), speaking SFTP to the server's "sftp" subsystem itself so that every
// item is looked at where it is, without following links (LSTAT), before it goes.
//
// In a folder other accounts may write to, the name we gave may no longer stand for
// what we made: another account may have put a link to one of the user's folders, or
// an item of its own, in its place. So only what belongs to the signed-in account and
// is no link is taken: a link is never entered (a link of ours goes as a link), an item
// of another account is left where it is with everything under it and reported. The
// tree is walked with a list of folders, not by recursion, and each folder's items are
// bounded in number, as a listing's are.
class SftpRemoval final
{
public:
    enum class Outcome
    {
        Removed,        // the item and everything under it are gone (or nothing was there)
        LeftAlone,      // something there belongs to another account or is foreign: see `leftAlone`
        Failed,         // the server refused a step, or could not be asked
        ConnectionLost, // the connection ended under the removal (the master is gone)
    };

    struct Report
    {
        Outcome outcome = Outcome::Failed;
        // The paths left in place because they were not ours.
        QList<QByteArray> leftAlone;
    };

    // The deepest folder entered under the item.
    static constexpr int maxDepth = 256;

    // Runs `program` (ssh) with `arguments` (the options, "-s", the destination and
    // "sftp") and removes `path`. `userName` is the account signed in: an item is ours
    // when the server names its owner so, or, on a server that does not name owners,
    // when its owner is the owner of the folder the account starts in. `isMasterLost`
    // is asked while the server is silent, and when the subsystem ends early. Blocks:
    // never on the main thread.
    static Report removeOwnItem(const QByteArray &program,
                                const QList<QByteArray> &arguments,
                                const QByteArray &path,
                                const QByteArray &userName,
                                const std::function<bool(bool mayBeEnding)> &isMasterLost);
};

} // namespace Vorel
