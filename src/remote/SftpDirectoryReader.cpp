/*
 * Lists one remote folder by exchanging SFTP packets and turns the raw items into entries for
 * display. The read sends the greeting and the folder request together, then cuts the received
 * bytes into packets and hands each to `take`, which stores the handle, keeps several read
 * requests in flight and collects names until the server reports the end. A separate step sorts,
 * filters and converts those items. That step depends on the process's locale and time zone, the
 * exchange does not.
 */
#include "remote/SftpDirectoryReader.h"

#include "model/ListingDateParser.h"
#include "remote/SftpSubsystem.h"

#include <QHash>
#include <algorithm>
#include <clocale>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <limits>
#include <locale.h>
#include <set>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// While the server is silent, how often the master is looked at.
constexpr int silenceCheckMs = 1000;

// Request ids count up from here: the open request takes 1, the reads 2 and onwards.
constexpr quint32 openDirId = 1;

// The environment's own character type, as the sftp tool takes it; "C" when it names
// none that exists.
locale_t environmentCharacterLocale()
{
    // Made on the first call and kept for the life of the process, so later changes to the
    // environment's locale variables have no effect. The static's initialisation is thread-safe.
    static const locale_t locale = [] {
        locale_t made = ::newlocale(LC_CTYPE_MASK, "", locale_t(nullptr));
        return made ? made : ::newlocale(LC_CTYPE_MASK, "C", locale_t(nullptr));
    }();
    return locale;
}

bool isPlainAscii(QByteArrayView name)
{
    // sftpShownName returns such a name unchanged and skips the locale switch. A byte from 0x80 up
    // fails the test whether char is signed or not.
    return std::all_of(name.cbegin(), name.cend(), [](char c) {
        return (c >= 0x20 && c < 0x7f) || c == '\t' || c == '\r' || c == '\n';
    });
}

void appendOctal(QByteArray &shown, unsigned char byte)
{
    shown.append('\\');
    // Two bits, then three, then three: 0xE9 is 11 101 001 and gives \351.
    shown.append(char('0' + ((byte >> 6) & 7)));
    shown.append(char('0' + ((byte >> 3) & 7)));
    shown.append(char('0' + (byte & 7)));
}

bool isLineTerminator(char16_t c)
{
    // Wider than line feed and carriage return. The caller tests the name after sftpShownName, so
    // a character already turned into octal digits no longer matches.
    return c == u'\r' || c == u'\n' || c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0x0b
           || c == 0x0c;
}

// Half a year of 365 days, in seconds: newer dates show a clock time, older ones a year.
constexpr qint64 recentSeconds = 365 * 24 * 60 * 60 / 2;

std::optional<QDateTime> shownDate(quint32 modified, qint64 nowSeconds, const QDateTime &now)
{
    const time_t when = time_t(modified);
    tm local = {};
    if (!::localtime_r(&when, &local))
        return std::nullopt;
    // A date in the future is not recent and shows its year. With now at 1,700,000,000, recent
    // runs from 1,684,232,001 up to and including now.
    const bool isRecent = nowSeconds - recentSeconds < qint64(modified)
                          && nowSeconds >= qint64(modified);
    if (isRecent)
        return listingDate(local.tm_mon + 1, local.tm_mday, std::nullopt, local.tm_hour,
                           local.tm_min, now);
    // localtime_r counts months from 0 and years from 1900: tm_mon 0 with tm_year 124 is January
    // 2024.
    return listingDate(local.tm_mon + 1, local.tm_mday, qint64(local.tm_year) + 1900, 0, 0, now);
}

} // namespace

QByteArray sftpShownName(QByteArrayView name)
{
    if (isPlainAscii(name))
        return name.toByteArray();
    // The thread's locale is ours only for this loop.
    const locale_t previous = ::uselocale(environmentCharacterLocale());
    QByteArray shown;
    shown.reserve(name.size() + 16);
    mbstate_t state = {};
    qsizetype at = 0;
    while (at < name.size()) {
        wchar_t character = 0;
        const size_t length =
            ::mbrtowc(&character, name.data() + at, size_t(name.size() - at), &state);
        // -1 is an invalid sequence and -2 one cut short by the end of the name. Going on by a
        // single byte lets the next good character be found: in a UTF-8 locale the bytes 61 FF 62
        // give a\377b.
        if (length == size_t(-1) || length == size_t(-2) || length == 0) {
            // No character here (or a NUL, which no name holds): this byte alone.
            appendOctal(shown, static_cast<unsigned char>(name[at]));
            // A failed conversion leaves the state unusable, so the next byte starts from a fresh
            // one.
            state = {};
            ++at;
            continue;
        }
        const bool isShown = character == L'\t' || character == L'\r' || character == L'\n'
                             || ::iswprint(wint_t(character));
        // A character that cannot be printed is escaped byte by byte: U+0085, the bytes C2 85 in
        // UTF-8, becomes \302\205.
        for (size_t i = 0; i < length; ++i) {
            if (isShown)
                shown.append(name[at + qsizetype(i)]);
            else
                appendOctal(shown, static_cast<unsigned char>(name[at + qsizetype(i)]));
        }
        at += qsizetype(length);
    }
    ::uselocale(previous);
    return shown;
}

QList<RemoteEntry>
remoteEntriesFromSftpNames(QList<SftpNameItem> items, const QString &folder, const QDateTime &now)
{
    // The raw bytes are compared before any name is converted. `items` is a copy, so the caller's
    // list keeps its order.
    std::sort(items.begin(), items.end(),
              [](const SftpNameItem &a, const SftpNameItem &b) { return a.name < b.name; });
    // For the root folder this gives "/name", not "//name".
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    const qint64 nowSeconds = now.toSecsSinceEpoch();
    // A folder's items share few dates, and turning one into local time asks the
    // time-zone database.
    QHash<quint32, std::optional<QDateTime>> dates;
    QList<RemoteEntry> entries;
    entries.reserve(items.size());
    for (const SftpNameItem &item : std::as_const(items)) {
        // Each path is the prefix plus the name, so a name with "/" in it would not point at a
        // direct child of the folder.
        if (item.name.isEmpty() || item.name == "." || item.name == ".." || item.name.contains('/'))
            continue;
        const QString name = QString::fromUtf8(sftpShownName(item.name));
        // A name holding a line break is none the other operations can carry.
        if (std::any_of(name.cbegin(), name.cend(),
                        [](QChar c) { return isLineTerminator(c.unicode()); }))
            continue;
        RemoteEntry entry;
        entry.name = name;
        entry.path = prefix + name;
        // Missing permissions become 0, which matches neither type and so leaves a plain file. The
        // mask keeps only the type bits: octal 040755 becomes 040000, a folder. A link is never a
        // folder as well.
        const quint32 type = item.attributes.permissions.value_or(0) & S_IFMT;
        entry.isFolder = type == S_IFDIR;
        entry.isLink = type == S_IFLNK;
        const quint64 size = item.attributes.size.value_or(0);
        // The protocol's size is unsigned; one too large for qint64 becomes 0 instead of a
        // negative number.
        entry.size = size > quint64(std::numeric_limits<qint64>::max()) ? 0 : qint64(size);
        if (const auto modified = item.attributes.modified) {
            // A date that could not be converted is cached too, as an empty value, so it is not
            // tried again.
            auto cached = dates.constFind(*modified);
            if (cached == dates.constEnd())
                cached = dates.insert(*modified, shownDate(*modified, nowSeconds, now));
            entry.modified = *cached;
        }
        entries.append(std::move(entry));
    }
    return entries;
}

SftpDirectoryReader::Listing
SftpDirectoryReader::read(const QByteArray &program,
                          const QList<QByteArray> &arguments,
                          const QByteArray &path,
                          const std::function<bool(bool mayBeEnding)> &isMasterLost)
{
    // The outcome starts as Unavailable, so a failed start can return the listing as it is.
    Listing listing;
    SftpSubsystem subsystem;
    if (!subsystem.start(program, arguments))
        return listing;
    // The folder is asked for at once, behind the version greeting: the server reads
    // its requests in order.
    if (!subsystem.send(sftpInitPacket() + sftpPathRequest(SftpType::openDir, openDirId, path))) {
        listing.outcome = isMasterLost(true) ? Outcome::ConnectionLost : Outcome::Unavailable;
        return listing;
    }

    SftpPacketReader reader;
    bool hasVersion = false;
    QByteArray handle;
    quint32 nextId = openDirId + 1;
    // Ids sent but not yet answered. The listing is complete only when this set is empty.
    std::set<quint32> pending{openDirId};
    bool isAtEnd = false;
    qsizetype nameBytes = 0;
    QByteArray bytes;

    // Fills the requests up to readsInFlight. Once the folder is open, ids 2 to 9 go out; after
    // that each reply with names frees one place, so id 10 follows the first. False means a send
    // failed.
    const auto askForMore = [&] {
        while (!isAtEnd && pending.size() < size_t(readsInFlight)) {
            const quint32 id = nextId++;
            if (!subsystem.send(sftpHandleRequest(SftpType::readDir, id, handle)))
                return false;
            pending.insert(id);
        }
        return true;
    };

    // What one packet means for the listing: none while it goes on.
    const auto take = [&](const SftpPacket &packet) -> std::optional<Outcome> {
        // The greeting carries a version where the other replies carry a request id, so it must be
        // handled before readSftpReply.
        if (!hasVersion) {
            SftpFieldReader fields(packet.body);
            quint32 version = 0;
            if (packet.type != SftpType::version || !fields.readUint32(version) || version < 3)
                return Outcome::Unavailable;
            hasVersion = true;
            return std::nullopt;
        }
        const auto reply = readSftpReply(packet);
        // An id that was never sent, or was already answered, erases nothing and ends the listing.
        if (!reply || pending.erase(reply->id) != 1)
            return Outcome::Unavailable;
        if (reply->id == openDirId) {
            if (reply->type != SftpType::handle)
                return Outcome::Unavailable; // refused: the older way words it
            const auto opened = readSftpHandle(reply->rest);
            if (!opened)
                return Outcome::Unavailable;
            handle = *opened;
            if (!askForMore())
                return Outcome::ConnectionLost;
            return std::nullopt;
        }
        if (reply->type == SftpType::status) {
            const auto status = readSftpStatus(reply->rest);
            if (!status || status->code != SftpStatusCode::endOfFile)
                return Outcome::Unavailable;
            // This only stops new requests. Those in flight are still answered, and names in a
            // later reply are still kept.
            isAtEnd = true;
            return std::nullopt;
        }
        if (reply->type != SftpType::name)
            return Outcome::Unavailable;
        const qsizetype before = listing.items.size();
        // The room is what the whole listing has left: after 999,950 items, a reply with 60 is
        // TooMany.
        switch (readSftpNames(reply->rest, maxItems - before, listing.items)) {
        case SftpNameResult::Damaged:
            return Outcome::Unavailable;
        case SftpNameResult::TooMany:
            return Outcome::TooLarge;
        case SftpNameResult::Read:
            break;
        }
        for (qsizetype i = before; i < listing.items.size(); ++i)
            nameBytes += listing.items.at(i).name.size();
        if (nameBytes > maxNameBytes)
            return Outcome::TooLarge;
        if (!askForMore())
            return Outcome::ConnectionLost;
        return std::nullopt;
    };

    for (;;) {
        switch (subsystem.receive(bytes, silenceCheckMs)) {
        case SftpSubsystem::Wait::Silence:
            if (isMasterLost(false)) {
                listing.outcome = Outcome::ConnectionLost;
                listing.items.clear();
                return listing;
            }
            // Goes back to waiting in the outer loop: no bytes came, so there is nothing to parse.
            continue;
        case SftpSubsystem::Wait::Ended:
            subsystem.end();
            listing.outcome = isMasterLost(true) ? Outcome::ConnectionLost : Outcome::Unavailable;
            listing.items.clear();
            return listing;
        case SftpSubsystem::Wait::Bytes:
            break;
        }
        reader.append(bytes);
        SftpPacket packet;
        // One receive may bring part of a packet or several, so packets are taken until the reader
        // needs more bytes.
        for (;;) {
            const SftpPacketReader::State state = reader.next(packet);
            if (state == SftpPacketReader::State::NeedMore)
                break;
            std::optional<Outcome> ended;
            if (state == SftpPacketReader::State::Damaged)
                ended = Outcome::Unavailable;
            else
                ended = take(packet);
            // `take` reports ConnectionLost for any failed send. If the master still runs, only
            // the subsystem has gone, and the caller can use the older way.
            if (ended && *ended == Outcome::ConnectionLost && !isMasterLost(true))
                ended = Outcome::Unavailable;
            if (ended) {
                listing.outcome = *ended;
                // Items are kept only with Listed, so a partial folder is not taken for a whole
                // one.
                listing.items.clear();
                return listing;
            }
            // Both are needed: the first end-of-file status may arrive while other reads are still
            // unanswered.
            if (isAtEnd && pending.empty()) {
                listing.outcome = Outcome::Listed;
                return listing;
            }
        }
    }
}

} // namespace Vorel
