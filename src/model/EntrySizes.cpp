#include "model/EntrySizes.h"

#include <QHashFunctions>
#include <cstring>

namespace Vorel {

namespace {

// Records and names go into blocks of these sizes, which never move once filled:
// a table growing to a million entries copies none of them, and a copy of the
// table shares them.
constexpr qsizetype RecordsPerBlock = 4096;
constexpr qsizetype NameBlockBytes = 256 * 1024;
// What the first block of each starts with before it grows.
constexpr qsizetype FirstRecordBlock = 16;
constexpr qsizetype FirstNameBlockBytes = 512;
// A name's length goes before its bytes: one byte below this, else this byte and
// four more.
constexpr unsigned char LongName = 0xff;

size_t hashOf(std::string_view name)
{
    return qHash(QByteArrayView(name.data(), qsizetype(name.size())), 0);
}

} // namespace

struct EntrySizes::Record
{
    qint64 bytes;
    quint32 block;  // the name's block
    quint32 offset; // where its length starts in the block
};

struct EntrySizes::Data : QSharedData
{
    std::vector<QList<Record>> records;
    std::vector<QByteArray> names;
    // Record index + 1 by hash, 0 for a free slot; a power of two in size, at
    // most three quarters full. Linear probing.
    std::vector<quint32> slots;
    qsizetype count = 0;
};

EntrySizes::EntrySizes() = default;
EntrySizes::~EntrySizes() = default;
EntrySizes::EntrySizes(const EntrySizes &other) = default;
EntrySizes &EntrySizes::operator=(const EntrySizes &other) = default;
EntrySizes::EntrySizes(EntrySizes &&other) noexcept = default;
EntrySizes &EntrySizes::operator=(EntrySizes &&other) noexcept = default;

qsizetype EntrySizes::size() const { return d ? d->count : 0; }

std::string_view EntrySizes::nameAt(qsizetype index) const
{
    const Record &r = d->records[size_t(index / RecordsPerBlock)].at(index % RecordsPerBlock);
    const char *at = d->names[r.block].constData() + r.offset;
    size_t length = static_cast<unsigned char>(*at++);
    if (length == LongName) {
        quint32 longLength;
        std::memcpy(&longLength, at, sizeof longLength);
        length = longLength;
        at += sizeof longLength;
    }
    return std::string_view(at, length);
}

qint64 EntrySizes::bytesAt(qsizetype index) const
{
    return d->records[size_t(index / RecordsPerBlock)].at(index % RecordsPerBlock).bytes;
}

qsizetype EntrySizes::findUtf8(std::string_view name) const
{
    if (!d || d->slots.empty())
        return -1;
    const size_t mask = d->slots.size() - 1;
    for (size_t slot = hashOf(name) & mask;; slot = (slot + 1) & mask) {
        const quint32 held = d->slots[slot];
        if (held == 0)
            return -1;
        if (nameAt(qsizetype(held) - 1) == name)
            return qsizetype(held) - 1;
    }
}

void EntrySizes::insert(const QString &name, qint64 bytes)
{
    const QByteArray utf8 = name.toUtf8();
    insertUtf8(std::string_view(utf8.constData(), size_t(utf8.size())), bytes);
}

void EntrySizes::insertUtf8(std::string_view name, qint64 bytes)
{
    if (!d)
        d = new Data;
    else
        d.detach();
    if (const qsizetype found = findUtf8(name); found >= 0) {
        d->records[size_t(found / RecordsPerBlock)][found % RecordsPerBlock].bytes = bytes;
        return;
    }

    Data &data = *d;
    if (size_t(data.count + 1) * 4 > data.slots.size() * 3) {
        std::vector<quint32> slots(std::max<size_t>(16, data.slots.size() * 2));
        const size_t mask = slots.size() - 1;
        for (qsizetype i = 0; i < data.count; ++i) {
            size_t slot = hashOf(nameAt(i)) & mask;
            while (slots[slot] != 0)
                slot = (slot + 1) & mask;
            slots[slot] = quint32(i + 1);
        }
        data.slots = std::move(slots);
    }

    const bool isLong = name.size() >= LongName;
    const qsizetype stored = qsizetype(name.size()) + (isLong ? 1 + sizeof(quint32) : 1);
    if (data.names.empty() || data.names.back().size() + stored > NameBlockBytes) {
        data.names.emplace_back();
        // The first block grows as names come: most folders hold a few dozen names, and
        // their tables stay cached. A folder that fills one gets whole blocks after it.
        data.names.back().reserve(
            std::max(stored, data.names.size() == 1 ? FirstNameBlockBytes : NameBlockBytes));
    }
    QByteArray &block = data.names.back();
    if (block.size() + stored > block.capacity())
        block.reserve(
            std::min(NameBlockBytes, std::max(block.size() + stored, block.capacity() * 2)));
    const Record record{bytes, quint32(data.names.size() - 1), quint32(block.size())};
    if (isLong) {
        const quint32 length = quint32(name.size());
        block.append(char(LongName));
        block.append(reinterpret_cast<const char *>(&length), sizeof length);
    } else {
        block.append(char(name.size()));
    }
    block.append(name.data(), qsizetype(name.size()));

    if (data.records.empty() || data.records.back().size() == RecordsPerBlock) {
        data.records.emplace_back();
        data.records.back().reserve(data.records.size() == 1 ? FirstRecordBlock : RecordsPerBlock);
    }
    QList<Record> &records = data.records.back();
    if (records.size() == records.capacity())
        records.reserve(std::min(RecordsPerBlock, records.capacity() * 2));
    records.append(record);
    ++data.count;

    const size_t mask = data.slots.size() - 1;
    size_t slot = hashOf(name) & mask;
    while (data.slots[slot] != 0)
        slot = (slot + 1) & mask;
    data.slots[slot] = quint32(data.count);
}

EntrySizes::const_iterator EntrySizes::constFind(const QString &name) const
{
    const QByteArray utf8 = name.toUtf8();
    const qsizetype found = findUtf8(std::string_view(utf8.constData(), size_t(utf8.size())));
    return found >= 0 ? const_iterator(this, found) : cend();
}

qint64 EntrySizes::value(const QString &name, qint64 fallback) const
{
    const auto it = constFind(name);
    return it != cend() ? it.value() : fallback;
}

QList<QString> EntrySizes::keys() const
{
    QList<QString> names;
    names.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        const std::string_view name = nameAt(i);
        names.append(QString::fromUtf8(name.data(), qsizetype(name.size())));
    }
    return names;
}

QString EntrySizes::const_iterator::key() const
{
    const std::string_view name = m_table->nameAt(m_index);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

qint64 EntrySizes::const_iterator::value() const { return m_table->bytesAt(m_index); }

} // namespace Vorel
