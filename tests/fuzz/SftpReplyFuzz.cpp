#include "FuzzSupport.h"
#include "remote/SftpDirectoryReader.h"
#include "remote/SftpPacketReader.h"

#include <QDateTime>

// The replies of an SFTP server to a listing, as one byte stream: split into packets in
// pieces of the first byte's size, every packet read as each kind of reply, and the
// names that read turned into entries.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Vorel::Fuzz::bytesOf(data, size);
    const qsizetype piece = bytes.isEmpty() ? 1 : qsizetype(quint8(bytes.at(0))) + 1;
    Vorel::SftpPacketReader reader;
    QList<Vorel::SftpNameItem> items;
    Vorel::SftpPacket packet;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        reader.append(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
        while (reader.next(packet) == Vorel::SftpPacketReader::State::Ready) {
            const auto reply = Vorel::readSftpReply(packet);
            if (!reply)
                continue;
            (void)Vorel::readSftpStatus(reply->rest);
            (void)Vorel::readSftpHandle(reply->rest);
            (void)Vorel::readSftpNames(reply->rest, 100000 - items.size(), items);
        }
    }
    const QDateTime now(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);
    (void)Vorel::remoteEntriesFromSftpNames(items, QStringLiteral("/home/user"), now);
    return 0;
}
