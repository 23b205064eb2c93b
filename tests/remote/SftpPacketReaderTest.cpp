/*
 * Checks the path from raw SFTP bytes to directory entries, one stage at a time. Bytes are cut
 * into packets, packets into an id and the rest, the rest into names, a status or a handle, and
 * names into entries for display. Helper functions build replies by hand in the wire format, so
 * the expected bytes do not come from the code under test. Many rows damage a length or a count,
 * and the reader must report this without reading past the data or keeping half a reply. Requests
 * are compared byte for byte.
 */
#include "remote/SftpPacketReader.h"

#include "remote/SftpDirectoryReader.h"

#include <QtTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;

// The SFTP replies a listing reads, whole and damaged, and what becomes of their items.
class SftpPacketReaderTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void framing_data();
    void framing();
    void packetsInPieces();
    void names_data();
    void names();
    void statusAndHandle_data();
    void statusAndHandle();
    void requests();
    void shownNames_data();
    void shownNames();
    void entries();
};

namespace {

// SFTP sends integers with the highest byte first: 5 becomes 00 00 00 05.
QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray be64(quint64 value)
{
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A wire string is its length and then its bytes, without a terminator: "h1" becomes 00 00 00 02
// 68 31.
QByteArray str(const QByteArray &value) { return be32(quint32(value.size())) + value; }

QByteArray packet(quint8 type, const QByteArray &body)
{
    // The length counts the type byte and the body but not itself. A body of "first" gives a
    // length of 6 and 10 bytes in all.
    return be32(quint32(body.size() + 1)) + char(type) + body;
}

// Attributes with every field of version 3 but extensions.
QByteArray fullAttributes(quint64 size, quint32 mode, quint32 mtime)
{
    // The flags announce size, owner and group, permissions, and times, and the fields must follow
    // in that order. The access time comes first and is 5 seconds earlier, so a reader that mixed
    // up the two times would be caught.
    return be32(0x1 | 0x2 | 0x4 | 0x8) + be64(size) + be32(1000) + be32(100) + be32(mode)
           + be32(mtime - 5) + be32(mtime);
}

QByteArray nameItem(const QByteArray &name, const QByteArray &attributes)
{
    // An item is the name, a long name made for people, and the attributes. The reader has to step
    // over the long name to reach the attributes.
    return str(name) + str("-rw-r--r-- long name " + name) + attributes;
}

} // namespace

void SftpPacketReaderTest::initTestCase()
{
    // Names are shown as the environment's locale prints them; the tests use UTF-8.
    qputenv("LC_ALL", "C.UTF-8");
}

void SftpPacketReaderTest::framing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("state"); // of the first `next`
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("body");
    using State = SftpPacketReader::State;
    QTest::newRow("nothing") << QByteArray() << int(State::NeedMore) << 0 << QByteArray();
    // The explicit size is needed because the constructor would otherwise stop at the first NUL
    // and give an empty array.
    QTest::newRow("three bytes of the length")
        << QByteArray("\0\0\0", 3) << int(State::NeedMore) << 0 << QByteArray();
    // The length promises 10 bytes and 4 are there. The literal is split because "abc" would
    // otherwise be read as more hex digits of the escape.
    QTest::newRow("body shorter than its length")
        << be32(10) + "\x68" "abc" << int(State::NeedMore) << 0 << QByteArray();
    // A packet has at least its type byte, so a length of 0 is an error and not an empty packet.
    QTest::newRow("length of zero") << be32(0) + "xyz" << int(State::Damaged) << 0 << QByteArray();
    // The length alone condemns the packet. Waiting for the body would mean buffering whatever
    // amount the other side announces.
    QTest::newRow("length above the cap")
        << be32(quint32(maxSftpPacketBytes) + 1) + "\x68" << int(State::Damaged) << 0
        << QByteArray();
    // Read as a signed 32-bit number this would be -1 and slip under the cap.
    QTest::newRow("length of four gigabytes")
        << be32(0xffffffffU) + "\x68" << int(State::Damaged) << 0 << QByteArray();
    QTest::newRow("type alone") << be32(1) + "\x65" << int(State::Ready) << 0x65 << QByteArray();
    // The cap includes the type byte, so the largest body is one byte smaller than the cap.
    QTest::newRow("at the cap")
        << packet(0x68, QByteArray(maxSftpPacketBytes - 1, 'n')) << int(State::Ready) << 0x68
        << QByteArray(maxSftpPacketBytes - 1, 'n');
}

void SftpPacketReaderTest::framing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, state);
    QFETCH(int, type);
    QFETCH(QByteArray, body);
    SftpPacketReader reader;
    reader.append(bytes);
    SftpPacket read;
    QCOMPARE(int(reader.next(read)), state);
    if (state == int(SftpPacketReader::State::Ready)) {
        QCOMPARE(int(read.type), type);
        QCOMPARE(read.body, body);
        // The packet has been taken out of the buffer, so a second call finds nothing.
        QCOMPARE(int(reader.next(read)), int(SftpPacketReader::State::NeedMore));
    }
    if (state == int(SftpPacketReader::State::Damaged)) {
        // Nothing after a damaged length can be trusted, whatever arrives later.
        reader.append(packet(0x65, "ok"));
        QCOMPARE(int(reader.next(read)), int(SftpPacketReader::State::Damaged));
    }
}

void SftpPacketReaderTest::packetsInPieces()
{
    // The packets take 10, 70,005 and 9 bytes, 70,024 together. The middle one is longer than the
    // 65,536-byte piece, so it spans two appends even there.
    const QByteArray stream =
        packet(0x66, "first") + packet(0x68, QByteArray(70000, 'x')) + packet(0x65, "last");
    // Byte by byte, in odd pieces, and all at once: the same three packets.
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(65536), stream.size()}) {
        SftpPacketReader reader;
        QList<SftpPacket> packets;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            // The last piece is usually shorter: in steps of 7 it has 3 bytes, and after 65,536
            // there are 4,488 left. Without the minimum, sliced would run past the end.
            reader.append(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at)));
            SftpPacket read;
            // One append may complete several packets, so the reader is drained before the next
            // piece. With the whole stream at once, this loop returns all three.
            while (reader.next(read) == SftpPacketReader::State::Ready)
                packets.append(read);
            // Never more held than one packet and the piece just added.
            QVERIFY(reader.bufferedBytes() <= 70005 + piece);
        }
        // Checked before the indexing below, since a failed QCOMPARE leaves the function.
        QCOMPARE(packets.size(), 3);
        QCOMPARE(packets[0].type, quint8(0x66));
        QCOMPARE(packets[0].body, QByteArray("first"));
        QCOMPARE(packets[1].body, QByteArray(70000, 'x'));
        QCOMPARE(packets[2].body, QByteArray("last"));
        // Nothing may remain after the last packet, or the next reply would be read from the wrong
        // place.
        QCOMPARE(reader.bufferedBytes(), 0);
    }
}

void SftpPacketReaderTest::names_data()
{
    QTest::addColumn<QByteArray>("rest"); // the NAME reply after its id
    // How many items this reply may add. Items already in the list do not count against it.
    QTest::addColumn<qsizetype>("room");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArrayList>("names");
    using Result = SftpNameResult;
    const QByteArray file = fullAttributes(7, S_IFREG | 0644, 1700000000);
    // The second item's flags are 0, so its attributes are just those four bytes and its fields
    // must stay unset.
    const QByteArray two = be32(2) + nameItem("a", file) + nameItem("b b", be32(0));
    QTest::newRow("two items") << two << qsizetype(10) << int(Result::Read)
                               << QByteArrayList{"a", "b b"};
    QTest::newRow("none") << be32(0) << qsizetype(10) << int(Result::Read) << QByteArrayList{};
    QTest::newRow("no count") << QByteArray("\0\0", 2) << qsizetype(10) << int(Result::Damaged)
                              << QByteArrayList{};
    // The count exceeds the room as well as the data, and the expected answer is Damaged, not
    // TooMany.
    QTest::newRow("huge count, few bytes")
        << be32(0xffffffffU) + nameItem("a", file) << qsizetype(10) << int(Result::Damaged)
        << QByteArrayList{};
    // An item needs at least 12 bytes: two string lengths and the flags. The 8 zero bytes pass for
    // two empty strings and then end where the third item's flags should be. The two sound items
    // are dropped with it.
    QTest::newRow("count one past the items")
        << be32(3) + nameItem("a", file) + nameItem("b", be32(0)) + QByteArray(8, '\0')
        << qsizetype(10) << int(Result::Damaged) << QByteArrayList{};
    // The 12 spare bytes make room for one minimal item, so the count looks plausible and the
    // name's own length has to be checked.
    QTest::newRow("name length past the end")
        << be32(1) + be32(1000) + "abc" + QByteArray(12, '\0') << qsizetype(10)
        << int(Result::Damaged) << QByteArrayList{};
    // The largest signed 32-bit number: adding it to an offset in 32 bits would overflow and could
    // pass a bounds check.
    QTest::newRow("long name length past the end")
        << be32(1) + str("a") + be32(0x7fffffff) + be32(0) + QByteArray(8, '\0') << qsizetype(10)
        << int(Result::Damaged) << QByteArrayList{};
    // The size field takes 8 bytes and 7 are left.
    QTest::newRow("size cut short")
        << be32(1) + str("a") + str("") + be32(0x1) + QByteArray(7, '\0') << qsizetype(10)
        << int(Result::Damaged) << QByteArrayList{};
    // The times flag promises two numbers of 4 bytes, and one is there.
    QTest::newRow("times cut short")
        << be32(1) + str("a") + str("") + be32(0x8) + be32(1) << qsizetype(10)
        << int(Result::Damaged) << QByteArrayList{};
    // At 8 bytes or more per extension, this count asks for at least 2,147,483,648 bytes, one more
    // than a signed 32-bit number holds. The data has one pair.
    QTest::newRow("huge extension count")
        << be32(1) + str("a") + str("") + be32(0x80000000U) + be32(0x10000000) + str("x")
               + str("y")
        << qsizetype(10) << int(Result::Damaged) << QByteArrayList{};
    QTest::newRow("extension data past the end")
        << be32(1) + str("a") + str("") + be32(0x80000000U) + be32(1) + str("x") + be32(99) + "y"
        << qsizetype(10) << int(Result::Damaged) << QByteArrayList{};
    // Each extension is a pair of strings. They are stepped over, so that an item after them would
    // start at the right place.
    QTest::newRow("extensions read over")
        << be32(1) + str("a") + str("") + be32(0x80000000U) + be32(2) + str("x") + str("1")
               + str("y") + str("22")
        << qsizetype(10) << int(Result::Read) << QByteArrayList{"a"};
    // Nothing is added when the room runs out, not even the one item that would fit.
    QTest::newRow("more items than room")
        << two << qsizetype(1) << int(Result::TooMany) << QByteArrayList{};
    // At this stage a name is plain bytes, so control characters, a slash and invalid UTF-8 come
    // through unchanged. Unusable names are dropped later, in remoteEntriesFromSftpNames.
    QTest::newRow("name with every byte")
        << be32(1) + nameItem(QByteArray("\x01\n\r\xff/ \\", 7), be32(0)) << qsizetype(1)
        << int(Result::Read) << QByteArrayList{QByteArray("\x01\n\r\xff/ \\", 7)};
}

void SftpPacketReaderTest::names()
{
    QFETCH(QByteArray, rest);
    QFETCH(qsizetype, room);
    QFETCH(int, result);
    QFETCH(QByteArrayList, names);
    // A reply read earlier stays as it was whatever this one holds.
    QList<SftpNameItem> items{SftpNameItem{"earlier", {}}};
    QCOMPARE(int(readSftpNames(rest, room, items)), result);
    QByteArrayList read;
    for (const SftpNameItem &item : std::as_const(items))
        read.append(item.name);
    // After Damaged or TooMany the expected names are empty, so the list must hold the earlier
    // item alone.
    QCOMPARE(read, QByteArrayList{"earlier"} + names);
    // Just the row "two items" has two names. Item 0 is the earlier one, so the reply's items are
    // at 1 and 2.
    if (result == int(SftpNameResult::Read) && names.size() == 2) {
        const SftpAttributes &full = items[1].attributes;
        QCOMPARE(full.size, std::optional<quint64>(7));
        QCOMPARE(full.uid, std::optional<quint32>(1000));
        QCOMPARE(full.gid, std::optional<quint32>(100));
        QCOMPARE(full.permissions, std::optional<quint32>(S_IFREG | 0644));
        QCOMPARE(full.modified, std::optional<quint32>(1700000000));
        const SftpAttributes &bare = items[2].attributes;
        QVERIFY(!bare.size && !bare.permissions && !bare.modified && !bare.uid);
    }
}

void SftpPacketReaderTest::statusAndHandle_data()
{
    QTest::addColumn<bool>("isStatus"); // else a HANDLE reply
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<bool>("isRead");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("value"); // the message or the handle
    // After the code come the message and a language tag, which is empty here.
    QTest::newRow("status with message")
        << true << be32(3) + str("Permission denied") + str("") << true << 3
        << QByteArray("Permission denied");
    QTest::newRow("status, code only") << true << be32(1) << true << 1 << QByteArray();
    QTest::newRow("status cut short") << true << QByteArray("\0\0", 2) << false << 0
                                      << QByteArray();
    // The code arrived whole, so the status is still usable; the broken message is left empty.
    QTest::newRow("status message past the end")
        << true << be32(2) + be32(500) + "no" << true << 2 << QByteArray();
    QTest::newRow("handle") << false << str("h1") << true << 0 << QByteArray("h1");
    // The string is well formed, but a handle without bytes is refused.
    QTest::newRow("empty handle") << false << str("") << false << 0 << QByteArray();
    QTest::newRow("handle past the end") << false << be32(300) + "h" << false << 0
                                         << QByteArray();
    // One byte past the bound is refused, and the row after next shows that the bound itself is
    // allowed.
    QTest::newRow("handle above the protocol's bound")
        << false << str(QByteArray(maxSftpHandleBytes + 1, 'h')) << false << 0 << QByteArray();
    QTest::newRow("handle at the bound")
        << false << str(QByteArray(maxSftpHandleBytes, 'h')) << true << 0
        << QByteArray(maxSftpHandleBytes, 'h');
}

void SftpPacketReaderTest::statusAndHandle()
{
    QFETCH(bool, isStatus);
    QFETCH(QByteArray, rest);
    QFETCH(bool, isRead);
    QFETCH(int, code);
    QFETCH(QByteArray, value);
    if (isStatus) {
        const auto status = readSftpStatus(rest);
        QCOMPARE(status.has_value(), isRead);
        if (status) {
            QCOMPARE(int(status->code), code);
            QCOMPARE(status->message, value);
        }
    } else {
        const auto handle = readSftpHandle(rest);
        QCOMPARE(handle.has_value(), isRead);
        if (handle)
            QCOMPARE(*handle, value);
    }
}

void SftpPacketReaderTest::requests()
{
    // The opening packet carries the protocol version, 3, where other requests carry an id.
    QCOMPARE(sftpInitPacket(), be32(5) + char(1) + be32(3));
    // 1 byte of type, 4 of id, 4 of string length and 4 of path make 13.
    QCOMPARE(sftpPathRequest(SftpType::openDir, 7, "/a b"),
             be32(13) + char(11) + be32(7) + str("/a b"));
    // The handle contains a NUL, so it must be copied by its length and not as a C string. 1 + 4 +
    // 4 + 2 makes 11.
    QCOMPARE(sftpHandleRequest(SftpType::readDir, 0x01020304, QByteArray("\0h", 2)),
             be32(11) + char(12) + be32(0x01020304) + str(QByteArray("\0h", 2)));

    // A reply's id and the rest after it; a reply too short for an id is none.
    // The reply views into the packet, which outlives it.
    const SftpPacket status{SftpType::status, be32(9) + be32(1)};
    const auto reply = readSftpReply(status);
    QVERIFY(reply);
    QCOMPARE(reply->id, quint32(9));
    // The rest begins with the status code, which is the form readSftpStatus takes.
    QCOMPARE(reply->rest.toByteArray(), be32(1));
    QVERIFY(!readSftpReply({SftpType::status, "abc"}));
}

void SftpPacketReaderTest::shownNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("plain") << QByteArray("a b.txt") << QByteArray("a b.txt");
    QTest::newRow("backslash kept single") << QByteArray("back\\slash")
                                           << QByteArray("back\\slash");
    // These three stay raw, while the control characters in the next row become octal escapes.
    QTest::newRow("tab, CR and LF as they are")
        << QByteArray("a\tb\rc\nd") << QByteArray("a\tb\rc\nd");
    // Each byte turns into a backslash and three octal digits: 0x1b is 033 and 0x7f is 177. The
    // literal is split because "b" is a hex digit.
    QTest::newRow("control characters") << QByteArray("a\x01\x1b\x7f" "b")
                                        << QByteArray("a\\001\\033\\177b");
    QTest::newRow("UTF-8 letters") << u"caf\u00e9 \u4e2d\U0001F600"_s.toUtf8()
                                   << u"caf\u00e9 \u4e2d\U0001F600"_s.toUtf8();
    QTest::newRow("byte that is no UTF-8") << QByteArray("bad\xffname")
                                           << QByteArray("bad\\377name");
    // The first two bytes of a three-byte character. Each is escaped by itself, and looking for
    // the third must not run past the end.
    QTest::newRow("cut-off sequence at the end") << QByteArray("a\xe2\x82")
                                                 << QByteArray("a\\342\\202");
    // A lenient decoder would turn these two bytes into a slash. They are not valid UTF-8, so both
    // are escaped.
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf" "b")
                                    << QByteArray("a\\300\\257b");
    QTest::newRow("encoded surrogate") << QByteArray("a\xed\xa0\x80" "b")
                                       << QByteArray("a\\355\\240\\200b");
    // Valid UTF-8 for U+0085, but a control character, so its bytes are escaped like invalid ones.
    QTest::newRow("C1 control") << QByteArray("a\xc2\x85" "b") << QByteArray("a\\302\\205b");
    QTest::newRow("line separator") << QByteArray("a\xe2\x80\xa8" "b")
                                    << QByteArray("a\\342\\200\\250b");
}

void SftpPacketReaderTest::shownNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);
    QCOMPARE(sftpShownName(name), shown);
}

void SftpPacketReaderTest::entries()
{
    // Passed to the conversion below, so that the age of each item is measured from one fixed
    // moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const quint32 recent = quint32(now.toSecsSinceEpoch() - 3600);
    // Built in local time, since the date is expected back as a local day. Its 04:05:06 must
    // vanish from the result.
    const quint32 old = quint32(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)).toSecsSinceEpoch());
    QList<SftpNameItem> items;
    // Mode and time are optional, so that an item can be built for which the server sent neither.
    const auto add = [&](const QByteArray &name, std::optional<quint32> mode, quint64 size,
                         std::optional<quint32> modified) {
        SftpNameItem item;
        item.name = name;
        item.attributes.permissions = mode;
        item.attributes.size = size;
        item.attributes.modified = modified;
        items.append(item);
    };
    add("zeta", S_IFREG | 0644, 12, recent);
    // The folder itself and its parent are listed by servers but must not become entries.
    add(".", S_IFDIR | 0755, 4096, recent);
    add("..", S_IFDIR | 0755, 4096, recent);
    add("dir", S_IFDIR | 0755, 4096, old);
    add("link", S_IFLNK | 0777, 4, recent);
    // This name and the three after it cannot be used as one name on one line, so they are
    // dropped: line feed, carriage return, slash, and empty.
    add("new\nline", S_IFREG | 0644, 1, recent);
    add("carriage\r", S_IFREG | 0644, 1, recent);
    add("slash/in", S_IFREG | 0644, 1, recent);
    add("", S_IFREG | 0644, 1, recent);
    add("bad\xff", S_IFREG | 0644, 3, recent);
    // Without permissions there is no file type, and the size is the largest unsigned 64-bit
    // number, too big for the signed one in an entry.
    add("no type", std::nullopt, 0xffffffffffffffffULL, std::nullopt);

    // The folder already ends in a slash, and the paths must not get a second one. Of the 11
    // items, 5 remain.
    const QList<RemoteEntry> entries = remoteEntriesFromSftpNames(items, u"/srv/x/"_s, now);
    QStringList names;
    for (const RemoteEntry &entry : entries)
        names.append(entry.name);
    // By the names' bytes, as the tool's listing sorts them.
    QCOMPARE(names, (QStringList{u"bad\\377"_s, u"dir"_s, u"link"_s, u"no type"_s, u"zeta"_s}));
    // The path is built from the shown name, escape included, and not from the raw byte.
    QCOMPARE(entries[0].path, u"/srv/x/bad\\377"_s);
    QVERIFY(entries[1].isFolder && !entries[1].isLink);
    // A link is not counted as a folder, because its mode says nothing about its target.
    QVERIFY(entries[2].isLink && !entries[2].isFolder);
    QVERIFY(!entries[3].isFolder && !entries[3].isLink);
    QCOMPARE(entries[3].size, qint64(0)); // beyond what a size holds
    QCOMPARE(entries[3].modified, std::nullopt);
    QCOMPARE(entries[4].size, qint64(12));
    // To the minute in the last half year, to the day before it, in local time.
    const QDateTime recentLocal = QDateTime::fromSecsSinceEpoch(recent);
    // Seconds are cut off, not rounded: 14:37:52 becomes 14:37. The cut is made in local time and
    // the result then converted to UTC.
    QCOMPARE(entries[4].modified,
             QDateTime(recentLocal.date(),
                       QTime(recentLocal.time().hour(), recentLocal.time().minute()))
                 .toUTC());
    // Older than half a year, so the day is all that is left, as local midnight converted to UTC.
    QCOMPARE(entries[1].modified, QDateTime(QDate(2001, 2, 3), QTime(0, 0)).toUTC());
}

// Like the other tests, this is a program of its own with a core application and no GUI.
QTEST_GUILESS_MAIN(SftpPacketReaderTest)
#include "SftpPacketReaderTest.moc"
