/*
 * Encodes SFTP version 3 requests and decodes the server's replies, with no input or output of its
 * own. Incoming bytes are gathered and cut into packets; readSftpReply splits off the request id,
 * and the other decoders walk through the rest with SftpFieldReader, which checks each length
 * against the bytes left. Malformed bytes are reported through return values. Field views point
 * into the packet's body, so the packet must outlive them; names, handles and messages are copied
 * out.
 */
#include "remote/SftpPacketReader.h"

#include <QtEndian>

namespace Vorel {

namespace {

// Attribute flags of protocol version 3.
constexpr quint32 hasSize = 0x1;
constexpr quint32 hasOwner = 0x2;
constexpr quint32 hasPermissions = 0x4;
constexpr quint32 hasTimes = 0x8;
constexpr quint32 hasExtended = 0x80000000;

// The fewest bytes one item of a NAME reply takes: an empty name, an empty long name
// and attribute flags with nothing set.
constexpr qsizetype smallestNameItemBytes = 4 + 4 + 4;

void appendUint32(QByteArray &packet, quint32 value)
{
    // Numbers travel with the highest byte first: 258 becomes 00 00 01 02.
    char bytes[4];
    qToBigEndian(value, bytes);
    packet.append(bytes, 4);
}

void appendString(QByteArray &packet, QByteArrayView value)
{
    // An empty value still takes four bytes, a length of zero.
    appendUint32(packet, quint32(value.size()));
    packet.append(value.data(), value.size());
}

// The body with its length in front.
QByteArray framed(const QByteArray &body)
{
    QByteArray packet;
    packet.reserve(4 + body.size());
    // The length counts the body only, not its own four bytes.
    appendUint32(packet, quint32(body.size()));
    packet.append(body);
    return packet;
}

} // namespace

void SftpPacketReader::append(QByteArrayView bytes)
{
    // What was read is dropped before the buffer grows, so it holds one packet at most
    // besides the bytes just appended.
    if (m_at > 0 && (m_at == m_buffer.size() || m_at >= m_buffer.size() / 2)) {
        // Waiting until half the buffer is read keeps the moving of bytes cheap: with 100 bytes
        // held, nothing moves before m_at reaches 50.
        m_buffer.remove(0, m_at);
        m_at = 0;
    }
    m_buffer.append(bytes.data(), bytes.size());
}

SftpPacketReader::State SftpPacketReader::next(SftpPacket &packet)
{
    // Damage is final: after a wrong length there is no way to tell where the next packet starts.
    if (m_isDamaged)
        return State::Damaged;
    // NeedMore leaves m_at where it is, so the same length is read again once more bytes have
    // come.
    if (bufferedBytes() < 4)
        return State::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_at);
    // A length of zero has no room for the type byte. The upper bound keeps a false length from
    // making the buffer grow while it waits for the rest.
    if (length == 0 || length > quint32(maxSftpPacketBytes)) {
        m_isDamaged = true;
        return State::Damaged;
    }
    if (bufferedBytes() - 4 < qsizetype(length))
        return State::NeedMore;
    packet.type = quint8(m_buffer.at(m_at + 4));
    // The body is independent of m_buffer, so a later append cannot change it. With a length of 9,
    // the body gets 8 bytes and m_at moves by 13.
    packet.body = m_buffer.mid(m_at + 5, qsizetype(length) - 1);
    m_at += 4 + qsizetype(length);
    return State::Ready;
}

bool SftpFieldReader::readByte(quint8 &value)
{
    // As in the other field readers, a failed read changes neither the position nor `value`.
    if (remaining() < 1)
        return false;
    value = quint8(m_data[m_at]);
    ++m_at;
    return true;
}

bool SftpFieldReader::readUint32(quint32 &value)
{
    if (remaining() < 4)
        return false;
    value = qFromBigEndian<quint32>(m_data.data() + m_at);
    m_at += 4;
    return true;
}

bool SftpFieldReader::readUint64(quint64 &value)
{
    if (remaining() < 8)
        return false;
    value = qFromBigEndian<quint64>(m_data.data() + m_at);
    m_at += 8;
    return true;
}

bool SftpFieldReader::readString(QByteArrayView &value)
{
    if (remaining() < 4)
        return false;
    const quint32 length = qFromBigEndian<quint32>(m_data.data() + m_at);
    // The length is compared in 64 bits, before it is converted to a signed size. The position
    // moves only when the whole string is there.
    if (quint64(length) > quint64(remaining() - 4))
        return false;
    // A view, not a copy: it is valid only while the bytes behind m_data are.
    value = m_data.sliced(m_at + 4, qsizetype(length));
    m_at += 4 + qsizetype(length);
    return true;
}

bool readSftpAttributes(SftpFieldReader &reader, SftpAttributes &attributes)
{
    // The fields have no tags: the flags tell which ones follow, in the fixed order below. Flags
    // 0xD mean size, permissions and times, 4 + 8 + 4 + 8 = 24 bytes with the flags.
    quint32 flags = 0;
    if (!reader.readUint32(flags))
        return false;
    // Filled aside and handed over at the end, so a failure leaves `attributes` untouched.
    SftpAttributes read;
    if (flags & hasSize) {
        quint64 size = 0;
        if (!reader.readUint64(size))
            return false;
        read.size = size;
    }
    if (flags & hasOwner) {
        quint32 uid = 0;
        quint32 gid = 0;
        if (!reader.readUint32(uid) || !reader.readUint32(gid))
            return false;
        read.uid = uid;
        read.gid = gid;
    }
    if (flags & hasPermissions) {
        quint32 permissions = 0;
        if (!reader.readUint32(permissions))
            return false;
        read.permissions = permissions;
    }
    if (flags & hasTimes) {
        quint32 accessed = 0;
        quint32 modified = 0;
        if (!reader.readUint32(accessed) || !reader.readUint32(modified))
            return false;
        read.accessed = accessed;
        read.modified = modified;
    }
    if (flags & hasExtended) {
        quint32 count = 0;
        if (!reader.readUint32(count))
            return false;
        // Each pair takes two lengths at least: a count the bytes cannot hold is damage.
        if (quint64(count) > quint64(reader.remaining()) / 8)
            return false;
        // The pairs are not kept, but they must be read past because the next item starts right
        // behind them.
        for (quint32 i = 0; i < count; ++i) {
            QByteArrayView type;
            QByteArrayView data;
            if (!reader.readString(type) || !reader.readString(data))
                return false;
        }
    }
    attributes = read;
    return true;
}

std::optional<SftpReply> readSftpReply(const SftpPacket &packet)
{
    SftpFieldReader reader(packet.body);
    SftpReply reply;
    reply.type = packet.type;
    if (!reader.readUint32(reply.id))
        return std::nullopt;
    // The id was just read, so four bytes are there to skip. `rest` points into packet.body.
    reply.rest = QByteArrayView(packet.body).sliced(4);
    return reply;
}

std::optional<SftpStatus> readSftpStatus(QByteArrayView rest)
{
    SftpFieldReader reader(rest);
    SftpStatus status;
    if (!reader.readUint32(status.code))
        return std::nullopt;
    // Servers of the first protocol versions end the reply after the code.
    QByteArrayView message;
    // A missing message is no error; it stays empty.
    if (reader.readString(message))
        status.message = message.toByteArray();
    return status;
}

std::optional<QByteArray> readSftpHandle(QByteArrayView rest)
{
    SftpFieldReader reader(rest);
    QByteArrayView handle;
    // A handle that is empty or longer than maxSftpHandleBytes is refused, since every later read
    // request would have to carry it.
    if (!reader.readString(handle) || handle.isEmpty() || handle.size() > maxSftpHandleBytes)
        return std::nullopt;
    return handle.toByteArray();
}

SftpNameResult readSftpNames(QByteArrayView rest, qsizetype room, QList<SftpNameItem> &items)
{
    SftpFieldReader reader(rest);
    quint32 count = 0;
    if (!reader.readUint32(count))
        return SftpNameResult::Damaged;
    // Stops a false count before the loop: with 600 bytes left, at most 600 / 12 = 50 items can
    // follow, so 100 is damage.
    if (quint64(count) > quint64(reader.remaining()) / smallestNameItemBytes)
        return SftpNameResult::Damaged;
    // Nothing has been added to `items` yet when this returns.
    if (qsizetype(count) > room)
        return SftpNameResult::TooMany;
    const qsizetype before = items.size();
    for (quint32 i = 0; i < count; ++i) {
        QByteArrayView name;
        QByteArrayView longName;
        SftpNameItem item;
        if (!reader.readString(name) || !reader.readString(longName)
            || !readSftpAttributes(reader, item.attributes)) {
            // Takes back what this reply added; items from earlier replies stay.
            items.resize(before);
            return SftpNameResult::Damaged;
        }
        item.name = name.toByteArray();
        items.append(std::move(item));
    }
    return SftpNameResult::Read;
}

QByteArray sftpInitPacket()
{
    // The greeting has no request id: a type byte and the version make 5 bytes, 9 with the length
    // in front.
    QByteArray body;
    body.append(char(SftpType::init));
    appendUint32(body, 3);
    return framed(body);
}

QByteArray sftpPathRequest(quint8 type, quint32 id, QByteArrayView path)
{
    QByteArray body;
    body.append(char(type));
    appendUint32(body, id);
    appendString(body, path);
    return framed(body);
}

QByteArray sftpHandleRequest(quint8 type, quint32 id, QByteArrayView handle)
{
    // A handle is sent just as a path is, as one string after the type and id, so the same layout
    // serves both.
    return sftpPathRequest(type, id, handle);
}

QByteArray sftpExtendedRequest(quint32 id, QByteArrayView name, QByteArrayView fields)
{
    QByteArray body;
    body.append(char(SftpType::extended));
    appendUint32(body, id);
    appendString(body, name);
    // `fields` goes in without a length of its own, so the caller must have encoded it already, as
    // sftpUserNamesFields does.
    body.append(fields.data(), fields.size());
    return framed(body);
}

std::optional<QList<QByteArray>> readSftpVersionExtensions(QByteArrayView body)
{
    SftpFieldReader reader(body);
    quint32 version = 0;
    if (!reader.readUint32(version))
        return std::nullopt;
    QList<QByteArray> names;
    // Each extension takes at least its two lengths: the count is bounded by the bytes.
    while (!reader.atEnd()) {
        QByteArrayView name;
        QByteArrayView data;
        if (!reader.readString(name) || !reader.readString(data))
            return std::nullopt;
        // Only the name is kept; the data is read to reach the next pair.
        names.append(name.toByteArray());
    }
    return names;
}

QByteArray sftpUserNamesFields(const QList<quint32> &uids)
{
    // The ids are packed without a count, and the string's length tells how many there are: 1000
    // and 0 give 00 00 03 E8 00 00 00 00, length 8.
    QByteArray packed;
    for (const quint32 uid : uids)
        appendUint32(packed, uid);
    QByteArray fields;
    appendString(fields, packed);
    // The second string is the list of group ids, left empty here.
    appendString(fields, QByteArrayView());
    return fields;
}

std::optional<QList<QByteArray>> readSftpUserNames(QByteArrayView rest, qsizetype count)
{
    SftpFieldReader reader(rest);
    QByteArrayView users;
    QByteArrayView groups;
    if (!reader.readString(users) || !reader.readString(groups))
        return std::nullopt;
    // The names are strings packed inside the one string `users`, so they need a reader of their
    // own.
    SftpFieldReader names(users);
    QList<QByteArray> read;
    while (!names.atEnd() && read.size() < count) {
        QByteArrayView name;
        if (!names.readString(name))
            return std::nullopt;
        read.append(name.toByteArray());
    }
    // Names are matched to the ids asked for by position alone, so the number must be exact. Too
    // few fail the first test; too many leave bytes behind and fail the second.
    if (read.size() != count || !names.atEnd())
        return std::nullopt;
    return read;
}

} // namespace Vorel
