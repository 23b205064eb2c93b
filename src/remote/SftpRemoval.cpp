/*
 * Removes one item from an SFTP server, along with what lies under it and belongs to the account,
 * by sending one request at a time and reading its reply. `removeOwnItem` looks at each item
 * before it decides what to do with it; `Conversation` turns those questions into packets, sends
 * them through the subsystem and rebuilds the replies from the bytes that come back. `start` has
 * to succeed before anything is asked. The conversation's state is shared by its methods, and the
 * walk consults it wherever an empty result could mean either a refusal or an ended conversation.
 */
#include "remote/SftpRemoval.h"

#include "remote/SftpDirectoryReader.h"
#include "remote/SftpPacketReader.h"
#include "remote/SftpSubsystem.h"

#include <QHash>
#include <optional>
#include <sys/stat.h>

namespace Vorel {

namespace {

// While the server is silent, how often the master is looked at.
constexpr int silenceCheckMs = 1000;

constexpr QByteArrayView userNamesExtension = "users-groups-by-id@openssh.com";

// One request at a time, each answered before the next goes: a removal's steps depend
// on the answers.
class Conversation final
{
public:
    enum class State
    {
        Open,
        Lost,   // the master is gone
        Broken, // the server could not be understood, or the subsystem is missing
    };

    // Only a reference to the callback is kept, so the callable must outlive the conversation.
    Conversation(const std::function<bool(bool)> &isMasterLost)
        : m_isMasterLost(isMasterLost)
    {
    }

    // INIT has to be the first packet and its VERSION reply carries no request id, so the greeting
    // is read with `receive` directly and not through `ask`. On false, `state` tells whether the
    // master was lost or the server was not understood.
    bool start(const QByteArray &program, const QList<QByteArray> &arguments)
    {
        if (!m_subsystem.start(program, arguments) || !m_subsystem.send(sftpInitPacket())) {
            fail();
            return false;
        }
        const auto greeting = receive();
        if (!greeting)
            return false;
        if (greeting->type != SftpType::version) {
            m_state = State::Broken;
            return false;
        }
        const auto extensions = readSftpVersionExtensions(greeting->body);
        if (!extensions) {
            m_state = State::Broken;
            return false;
        }
        // Decides which ownership test the removal uses: names from the server, or the owner of
        // the starting folder.
        m_namesOwners = extensions->contains(userNamesExtension.toByteArray());
        return true;
    }

    State state() const { return m_state; }
    bool namesOwners() const { return m_namesOwners; }

    // The reply to one request made with the id given; none once the conversation ended.
    std::optional<SftpPacket> ask(const std::function<QByteArray(quint32 id)> &request, quint32 &id)
    {
        // The id is written to the caller's variable as well as into the packet, and the reply
        // must carry the same one. With one request in flight, any other id means the two sides
        // are out of step, which ends the conversation.
        id = m_nextId++;
        if (m_state != State::Open || !m_subsystem.send(request(id))) {
            fail();
            return std::nullopt;
        }
        auto reply = receive();
        if (!reply)
            return std::nullopt;
        const auto parsed = readSftpReply(*reply);
        if (!parsed || parsed->id != id) {
            m_state = State::Broken;
            return std::nullopt;
        }
        // The reply's id field has been parsed successfully by now, so callers can dereference a
        // second `readSftpReply` on this packet without testing it. What they parse views the
        // packet's body, so they must keep the packet while they use it.
        return reply;
    }

    // `Refused` concerns this one item and the conversation goes on; `Ended` means no further
    // request can be answered.
    enum class Found
    {
        Item,
        Missing,
        Refused,
        Ended,
    };

    // LSTAT: the item itself, a link as a link.
    Found lookAt(const QByteArray &path, SftpAttributes &attributes)
    {
        quint32 id = 0;
        const auto reply =
            ask([&](quint32 asked) { return sftpPathRequest(SftpType::lstat, asked, path); }, id);
        if (!reply)
            return Found::Ended;
        const auto parsed = readSftpReply(*reply);
        if (parsed->type == SftpType::attributes) {
            SftpFieldReader fields(parsed->rest);
            // The mode and the owner are optional in the protocol but required here: callers
            // dereference the owner and choose between REMOVE and RMDIR by the mode. A reply
            // without either breaks the conversation, so nothing is removed on a guess.
            if (readSftpAttributes(fields, attributes) && attributes.permissions && attributes.uid)
                return Found::Item;
            m_state = State::Broken;
            return Found::Ended;
        }
        const auto status =
            parsed->type == SftpType::status ? readSftpStatus(parsed->rest) : std::nullopt;
        if (!status) {
            m_state = State::Broken;
            return Found::Ended;
        }
        // Only "no such file" counts as missing. Any other status, such as 3 for permission
        // denied, leaves the item's owner unknown, so it must not be touched.
        return status->code == SftpStatusCode::noSuchFile ? Found::Missing : Found::Refused;
    }

    // A request answered by a STATUS: whether it said done.
    std::optional<bool> perform(quint8 type, const QByteArray &path)
    {
        quint32 id = 0;
        const auto reply =
            ask([&](quint32 asked) { return sftpPathRequest(type, asked, path); }, id);
        if (!reply)
            return std::nullopt;
        const auto parsed = readSftpReply(*reply);
        const auto status =
            parsed->type == SftpType::status ? readSftpStatus(parsed->rest) : std::nullopt;
        if (!status) {
            m_state = State::Broken;
            return std::nullopt;
        }
        return status->code == SftpStatusCode::ok;
    }

    // The names in a folder (not "." and ".."); none when it cannot be read whole.
    std::optional<QList<QByteArray>> namesIn(const QByteArray &path)
    {
        quint32 id = 0;
        auto reply =
            ask([&](quint32 asked) { return sftpPathRequest(SftpType::openDir, asked, path); }, id);
        if (!reply)
            return std::nullopt;
        const auto opened = readSftpReply(*reply);
        // Typically a STATUS refusing the folder. The state stays open, so the caller can carry on
        // with its other folders.
        if (opened->type != SftpType::handle)
            return std::nullopt;
        const auto handle = readSftpHandle(opened->rest);
        if (!handle) {
            m_state = State::Broken;
            return std::nullopt;
        }
        QList<SftpNameItem> items;
        // Becomes true only on the end-of-file status. Any other way out of the loop, such as an
        // error status, a damaged reply or too many items, leaves it false, and a partial list is
        // never returned as a whole one.
        bool isWhole = false;
        while (m_state == State::Open) {
            reply = ask(
                [&](quint32 asked) { return sftpHandleRequest(SftpType::readDir, asked, *handle); },
                id);
            if (!reply)
                break;
            const auto parsed = readSftpReply(*reply);
            if (parsed->type == SftpType::status) {
                const auto status = readSftpStatus(parsed->rest);
                isWhole = status && status->code == SftpStatusCode::endOfFile;
                break;
            }
            if (parsed->type != SftpType::name
                || readSftpNames(parsed->rest, SftpDirectoryReader::maxItems - items.size(), items)
                       != SftpNameResult::Read)
                break;
        }
        // The handle is given back even after a failed listing, as long as requests can still be
        // answered. A handle travels as a string just like a path, so `perform` serves for CLOSE
        // too; a refusal changes nothing about the names already read.
        if (m_state == State::Open)
            (void)perform(SftpType::close, *handle);
        if (!isWhole)
            return std::nullopt;
        QList<QByteArray> names;
        names.reserve(items.size());
        for (const SftpNameItem &item : std::as_const(items)) {
            // The names are joined to the folder's path later, so one with a slash, such as
            // "../other", could lead out of the folder being emptied. Skipped names are not
            // reported.
            if (!item.name.isEmpty() && item.name != "." && item.name != ".."
                && !item.name.contains('/'))
                names.append(item.name);
        }
        return names;
    }

    // The server's name for the user id; none when it names no owners.
    std::optional<QByteArray> userName(quint32 uid)
    {
        // Items in one tree mostly share an owner, so each user id costs one round trip and is
        // then answered from here.
        if (const auto known = m_userNames.constFind(uid); known != m_userNames.constEnd())
            return *known;
        if (!m_namesOwners)
            return std::nullopt;
        quint32 id = 0;
        const auto reply = ask(
            [&](quint32 asked) {
                return sftpExtendedRequest(asked, userNamesExtension, sftpUserNamesFields({uid}));
            },
            id);
        if (!reply)
            return std::nullopt;
        const auto parsed = readSftpReply(*reply);
        const auto names = parsed->type == SftpType::extendedReply
                               ? readSftpUserNames(parsed->rest, 1)
                               : std::nullopt;
        if (!names) {
            // One unusable reply turns the extension off for the rest of the conversation, and
            // ownership is then judged by the starting folder's owner.
            m_namesOwners = false;
            return std::nullopt;
        }
        m_userNames.insert(uid, names->first());
        return names->first();
    }

private:
    // Called when sending failed or the output ended; the callback's answer decides whether this
    // counts as a lost connection or a broken conversation.
    void fail() { m_state = m_isMasterLost(true) ? State::Lost : State::Broken; }

    // Packets already buffered are taken before waiting, since one read may bring several packets
    // or just part of one. NeedMore falls through to the wait, and both Bytes and Silence go round
    // again. There is no overall time limit: a silent server is waited for until the callback
    // reports the master lost.
    std::optional<SftpPacket> receive()
    {
        SftpPacket packet;
        for (;;) {
            switch (m_reader.next(packet)) {
            case SftpPacketReader::State::Ready:
                return packet;
            case SftpPacketReader::State::Damaged:
                m_state = State::Broken;
                return std::nullopt;
            case SftpPacketReader::State::NeedMore:
                break;
            }
            QByteArray bytes;
            switch (m_subsystem.receive(bytes, silenceCheckMs)) {
            case SftpSubsystem::Wait::Silence:
                if (m_isMasterLost(false)) {
                    m_state = State::Lost;
                    return std::nullopt;
                }
                continue;
            case SftpSubsystem::Wait::Ended:
                m_subsystem.end();
                fail();
                return std::nullopt;
            case SftpSubsystem::Wait::Bytes:
                m_reader.append(bytes);
                continue;
            }
        }
    }

    const std::function<bool(bool)> &m_isMasterLost;
    SftpSubsystem m_subsystem;
    SftpPacketReader m_reader;
    State m_state = State::Open;
    quint32 m_nextId = 1;
    bool m_namesOwners = false;
    QHash<quint32, QByteArray> m_userNames;
};

// The mode's type bits without the permission bits: octal 040755 gives 040000, which is S_IFDIR. A
// missing mode gives 0, which matches no type.
quint32 fileType(const SftpAttributes &attributes)
{
    return attributes.permissions.value_or(0) & S_IFMT;
}

} // namespace

SftpRemoval::Report SftpRemoval::removeOwnItem(const QByteArray &program,
                                               const QList<QByteArray> &arguments,
                                               const QByteArray &path,
                                               const QByteArray &userName,
                                               const std::function<bool(bool)> &isMasterLost)
{
    Report report;
    Conversation conversation(isMasterLost);
    // Ends the removal early. The report keeps the paths already left alone, but the outcome
    // speaks only of the connection or the failure.
    const auto ended = [&] {
        report.outcome = conversation.state() == Conversation::State::Lost ? Outcome::ConnectionLost
                                                                           : Outcome::Failed;
        return report;
    };
    if (!conversation.start(program, arguments))
        return ended();

    // Ours: the server names the owner as the account signed in or, when it names no
    // owners, the owner is the one of the folder the account starts in.
    std::optional<quint32> homeOwner;
    bool isHomeOwnerRead = false;
    const auto isOurs = [&](const SftpAttributes &attributes) {
        if (conversation.namesOwners()) {
            const auto name = conversation.userName(*attributes.uid);
            if (name)
                return *name == userName;
        }
        if (!isHomeOwnerRead) {
            // Set before asking, so the starting folder is looked at once at most. If that fails,
            // `homeOwner` stays empty and no item passes as ours.
            isHomeOwnerRead = true;
            SftpAttributes home;
            if (conversation.lookAt(".", home) == Conversation::Found::Item
                && fileType(home) == S_IFDIR)
                homeOwner = *home.uid;
        }
        return homeOwner && *homeOwner == *attributes.uid;
    };

    // What one item is, and whether it goes by REMOVE (a file or a link), is entered
    // (a folder), or stays.
    enum class Step
    {
        Remove,
        Enter,
        Leave,
        Gone,
        Ended,
    };
    const auto stepFor = [&](const QByteArray &itemPath) {
        SftpAttributes attributes;
        switch (conversation.lookAt(itemPath, attributes)) {
        case Conversation::Found::Missing:
            return Step::Gone;
        case Conversation::Found::Refused:
            return Step::Leave;
        case Conversation::Found::Ended:
            return Step::Ended;
        case Conversation::Found::Item:
            break;
        }
        // Asking for the owner may itself end the conversation, and `isOurs` then returns false
        // too. The state tells that apart from an item of another account, which would be reported
        // as left alone.
        if (!isOurs(attributes))
            return conversation.state() == Conversation::State::Open ? Step::Leave : Step::Ended;
        // A link is taken as a link: REMOVE never follows one.
        return fileType(attributes) == S_IFDIR ? Step::Enter : Step::Remove;
    };

    // Turns false when a step under the item is refused or skipped; the walk still goes on to
    // remove what it can.
    bool isComplete = true;
    switch (stepFor(path)) {
    // An item that is already gone counts as removed, so repeating a removal succeeds.
    case Step::Gone:
        report.outcome = Outcome::Removed;
        return report;
    case Step::Ended:
        return ended();
    case Step::Leave:
        report.leftAlone.append(path);
        report.outcome = Outcome::LeftAlone;
        return report;
    case Step::Remove:
        if (const auto removed = conversation.perform(SftpType::remove, path); !removed)
            return ended();
        else
            report.outcome = *removed ? Outcome::Removed : Outcome::Failed;
        return report;
    case Step::Enter:
        break;
    }

    // Folders to empty, the outermost first; a folder is removed once its items were
    // dealt with, when the walk comes back to it.
    struct Folder
    {
        QByteArray path;
        bool isEmptied = false;
    };
    // Works as a stack whose last entry is handled next. With folders b and c in a, it goes from
    // [a] to [a, b, c]; c and b are emptied and removed, and then a is last again and is removed
    // itself.
    QList<Folder> folders{{path, false}};
    while (!folders.isEmpty()) {
        const qsizetype at = folders.size() - 1;
        if (folders.at(at).isEmptied) {
            const auto removed = conversation.perform(SftpType::removeDir, folders.at(at).path);
            if (!removed)
                return ended();
            // A folder that still holds something left alone is refused here by the server, which
            // clears `isComplete`.
            isComplete = isComplete && *removed;
            folders.removeLast();
            continue;
        }
        // Marked before listing, so the next time this entry is last it is removed and not listed
        // again.
        folders[at].isEmptied = true;
        // A copy, because appending subfolders below may move the list's entries while this path
        // is still in use.
        const QByteArray folder = folders.at(at).path;
        const auto names = conversation.namesIn(folder);
        if (!names) {
            if (conversation.state() != Conversation::State::Open)
                return ended();
            // The entry stays, so its removal is still tried on the next turn, but the outcome can
            // no longer be `Removed`.
            isComplete = false;
            continue;
        }
        for (const QByteArray &name : *names) {
            const QByteArray itemPath = folder + '/' + name;
            switch (stepFor(itemPath)) {
            case Step::Gone:
                break;
            case Step::Ended:
                return ended();
            case Step::Leave:
                report.leftAlone.append(itemPath);
                break;
            case Step::Remove: {
                const auto removed = conversation.perform(SftpType::remove, itemPath);
                if (!removed)
                    return ended();
                isComplete = isComplete && *removed;
                break;
            }
            case Step::Enter:
                if (folders.size() >= maxDepth) {
                    isComplete = false;
                    break;
                }
                folders.append({itemPath, false});
                break;
            }
        }
    }
    // Items left alone take precedence, since they also make the removal of their parent folders
    // fail: the caller then learns the cause and not just a failure.
    report.outcome = !report.leftAlone.isEmpty() ? Outcome::LeftAlone
                     : isComplete                ? Outcome::Removed
                                                 : Outcome::Failed;
    return report;
}

} // namespace Vorel
