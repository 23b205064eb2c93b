#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>
#include <optional>

namespace Vorel {

// The SFTP protocol, version 3, as far as a folder listing and the removal of an
// upload's own items need it: the packets a
// client sends and the replies it reads. Everything a server sends is taken as
// hostile: every length is checked against the bytes left, and nothing is allocated
// from a count the server gives.

// The largest packet, length field excluded, that a listing accepts. Servers split a
// folder into replies far smaller than this.
constexpr qsizetype maxSftpPacketBytes = 256 * 1024;
// The longest handle a server may give (the protocol's own bound).
constexpr qsizetype maxSftpHandleBytes = 256;

namespace SftpType {
constexpr quint8 init = 1;
constexpr quint8 version = 2;
constexpr quint8 close = 4;
constexpr quint8 lstat = 7;
constexpr quint8 openDir = 11;
constexpr quint8 readDir = 12;
constexpr quint8 remove = 13;
constexpr quint8 removeDir = 15;
constexpr quint8 realPath = 16;
constexpr quint8 status = 101;
constexpr quint8 handle = 102;
constexpr quint8 name = 104;
constexpr quint8 attributes = 105;
constexpr quint8 extended = 200;
constexpr quint8 extendedReply = 201;
} // namespace SftpType

namespace SftpStatusCode {
constexpr quint32 ok = 0;
constexpr quint32 endOfFile = 1;
constexpr quint32 noSuchFile = 2;
constexpr quint32 permissionDenied = 3;
} // namespace SftpStatusCode

// One packet as it arrived: its type and what follows the type.
struct SftpPacket
{
    quint8 type = 0;
    QByteArray body;
};

// Splits the bytes a server sends into packets. It holds at most one unfinished packet
// and what the last `append` brought beyond it.
class SftpPacketReader final
{
public:
    enum class State
    {
        NeedMore, // no whole packet yet
        Ready,    // `next` filled in a packet
        Damaged,  // a length of 0 or above maxSftpPacketBytes: nothing after it can be read
    };

    void append(QByteArrayView bytes);
    State next(SftpPacket &packet);
    qsizetype bufferedBytes() const { return m_buffer.size() - m_at; }

private:
    QByteArray m_buffer;
    qsizetype m_at = 0;
    bool m_isDamaged = false;
};

// Reads the fields of one packet's body in order; a read that would pass the end fails
// and leaves the position where it was.
class SftpFieldReader final
{
public:
    explicit SftpFieldReader(QByteArrayView data)
        : m_data(data)
    {
    }

    bool readByte(quint8 &value);
    bool readUint32(quint32 &value);
    bool readUint64(quint64 &value);
    // A string: its 32-bit length and that many bytes, as a view into the body.
    bool readString(QByteArrayView &value);
    qsizetype remaining() const { return m_data.size() - m_at; }
    bool atEnd() const { return remaining() == 0; }

private:
    QByteArrayView m_data;
    qsizetype m_at = 0;
};

// What a server says of a file, each field only when it sent it.
struct SftpAttributes
{
    std::optional<quint64> size;
    std::optional<quint32> uid;
    std::optional<quint32> gid;
    std::optional<quint32> permissions; // the mode, file type bits included
    std::optional<quint32> accessed;    // seconds since 1970
    std::optional<quint32> modified;
};

bool readSftpAttributes(SftpFieldReader &reader, SftpAttributes &attributes);

// A reply's request id and the body after it, a view into the packet's body (which must
// outlive it); none when the body has no id.
struct SftpReply
{
    quint8 type = 0;
    quint32 id = 0;
    QByteArrayView rest;
};
std::optional<SftpReply> readSftpReply(const SftpPacket &packet);

struct SftpStatus
{
    quint32 code = 0;
    QByteArray message;
};
std::optional<SftpStatus> readSftpStatus(QByteArrayView rest);

// A HANDLE reply's handle: none when damaged, empty or longer than the protocol allows.
std::optional<QByteArray> readSftpHandle(QByteArrayView rest);

struct SftpNameItem
{
    QByteArray name; // as the server sent it, not decoded
    SftpAttributes attributes;
};

// The items of a NAME reply, appended to `items` when the whole reply reads and holds
// no more than `room` items; false otherwise, with `items` as it was. The count the
// server gives is checked against the bytes left before anything is read.
enum class SftpNameResult
{
    Read,
    Damaged,
    TooMany,
};
SftpNameResult readSftpNames(QByteArrayView rest, qsizetype room, QList<SftpNameItem> &items);

// The packets a client sends, length field included.
QByteArray sftpInitPacket();
QByteArray sftpPathRequest(quint8 type, quint32 id, QByteArrayView path);
QByteArray sftpHandleRequest(quint8 type, quint32 id, QByteArrayView handle);
// An OpenSSH extension's request: its name, then `fields` as they are.
QByteArray sftpExtendedRequest(quint32 id, QByteArrayView name, QByteArrayView fields);

// The extensions a VERSION reply's body names after the version: none when damaged.
std::optional<QList<QByteArray>> readSftpVersionExtensions(QByteArrayView body);

// "users-groups-by-id@openssh.com": the request's fields for these user ids (no group
// ids), and the user names of its reply, in the order asked (an empty name for an id the
// server does not know); none when damaged or not one per id.
QByteArray sftpUserNamesFields(const QList<quint32> &uids);
std::optional<QList<QByteArray>> readSftpUserNames(QByteArrayView rest, qsizetype count);

} // namespace Vorel
