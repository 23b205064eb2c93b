#include "model/PlainNameKey.h"

#include "model/FileItem.h"
#include "model/Parallel.h"
#include "model/SortOrder.h"
#include "platform/LocalPath.h"

#include <QLocale>
#include <QMutex>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace Vorel {

namespace {

// The collation's primary order of the ASCII spaces and punctuation.
constexpr char punctuationOrder[] = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";

// Byte values: punctuation 1..33, a number's marker, then the letters.
constexpr char numberMarker = 0x40;
constexpr char firstLetter = 0x41;
// Longer runs of digits are left to the collation (which splits very long ones).
constexpr qsizetype longestNumber = 200;

constexpr std::array<char, 128> makePunctuationRanks()
{
    std::array<char, 128> ranks{};
    for (std::size_t i = 0; i + 1 < sizeof(punctuationOrder); ++i)
        ranks[std::size_t(punctuationOrder[i])] = char(i + 1);
    return ranks;
}

constexpr std::array<char, 128> punctuationRanks = makePunctuationRanks();

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

} // namespace

std::optional<QByteArray> plainNameSortKey(QStringView name)
{
    QByteArray key;
    key.reserve(name.size() + 4);
    const char16_t *text = reinterpret_cast<const char16_t *>(name.constData());
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size;) {
        const char16_t c = text[i];
        if (isDigit(c)) {
            // A number compares by value: leading zeros go, a shorter number is smaller.
            qsizetype end = i;
            while (end < size && isDigit(text[end]))
                ++end;
            qsizetype start = i;
            while (start + 1 < end && text[start] == u'0')
                ++start;
            if (end - start > longestNumber)
                return std::nullopt;
            key.append(numberMarker);
            key.append(char(end - start));
            for (qsizetype d = start; d < end; ++d)
                key.append(char(text[d]));
            i = end;
            continue;
        }
        if (c >= u'a' && c <= u'z')
            key.append(char(firstLetter + (c - u'a')));
        else if (c >= u'A' && c <= u'Z')
            key.append(char(firstLetter + (c - u'A')));
        else if (c < 128 && punctuationRanks[c] != 0)
            key.append(punctuationRanks[c]);
        else
            return std::nullopt; // control characters and everything beyond ASCII
        ++i;
    }
    return key;
}

bool plainNameKeysApply()
{
    // English has no tailoring of its own; the C locale collates as American English
    // here. Other languages reorder or join ASCII letters ("ch", "aa", "y").
    const QLocale::Language language = QLocale().language();
    return language == QLocale::English || language == QLocale::C;
}

NameSortKeys::NameSortKeys(qsizetype count, const std::function<QStringView(qsizetype)> &nameAt)
    : m_nameAt(nameAt)
    , m_plain(static_cast<size_t>(count))
    , m_collation(static_cast<size_t>(count))
{
    const bool plainApplies = plainNameKeysApply();
    parallelFor(count, 1024, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const QStringView name = nameAt(i);
            if (plainApplies)
                m_plain[size_t(i)] = plainNameSortKey(name);
            if (!m_plain[size_t(i)])
                m_collation[size_t(i)].emplace(nameSortKey(name.toString()));
        }
    });
}

void NameSortKeys::sort(std::vector<qsizetype> &order, const std::vector<qint64> &firstKeys) const
{
    // One record per name, compared with no call through a function and no lookup:
    // the first key, the name's key, then the place the name came in, which gives
    // the stable sort's order whatever sorts them.
    struct Plain
    {
        qint64 first;
        std::string_view key;
        qsizetype position;
        qsizetype index;
    };
    struct Other
    {
        qint64 first;
        const QCollatorSortKey *key;
        qsizetype position;
        qsizetype index;
    };
    std::vector<Plain> plain;
    std::vector<Other> other;
    for (std::size_t position = 0; position < order.size(); ++position) {
        const qsizetype i = order[position];
        const qint64 first = firstKeys[size_t(i)];
        if (const auto &key = m_plain[size_t(i)])
            plain.push_back({first, std::string_view(key->constData(), std::size_t(key->size())),
                             qsizetype(position), i});
        else
            other.push_back({first, &*m_collation[size_t(i)], qsizetype(position), i});
    }
    parallelStableSort(plain, [](const Plain &a, const Plain &b) {
        if (a.first != b.first)
            return a.first < b.first;
        const int byName = a.key.compare(b.key);
        return byName != 0 ? byName < 0 : a.position < b.position;
    });
    parallelStableSort(other, [](const Other &a, const Other &b) {
        if (a.first != b.first)
            return a.first < b.first;
        const int byName = a.key->compare(*b.key);
        return byName != 0 ? byName < 0 : a.position < b.position;
    });
    // The plain and the other names merged: names of the two kinds are compared
    // directly only here.
    order.clear();
    std::size_t p = 0;
    std::size_t o = 0;
    while (p < plain.size() && o < other.size()) {
        const Plain &a = plain[p];
        const Other &b = other[o];
        int c = a.first < b.first ? -1 : (a.first > b.first ? 1 : 0);
        if (c == 0)
            c = compareNames(m_nameAt(a.index).toString(), m_nameAt(b.index).toString());
        if (c == 0)
            c = a.position < b.position ? -1 : 1;
        order.push_back(c < 0 ? plain[p++].index : other[o++].index);
    }
    for (; p < plain.size(); ++p)
        order.push_back(plain[p].index);
    for (; o < other.size(); ++o)
        order.push_back(other[o].index);
}

namespace {

// The keys of one slice of the names: plain keys one after another, each after its
// length in two bytes, and the collation keys of the names without one.
struct KeySlice
{
    qsizetype begin = 0;
    qsizetype end = 0;
    std::string plain;
    std::vector<QCollatorSortKey> collation;
    // Per name of the slice: where its plain key starts, or the index of its
    // collation key with the top bit set.
    std::vector<quint32> where;
};

constexpr quint32 CollationBit = 0x80000000u;

struct PlainRecord
{
    const char *key; // length in two bytes, then the key
    quint32 index;
    bool isFolder;
};

struct OtherRecord
{
    const QCollatorSortKey *key;
    quint32 index;
    bool isFolder;
};

std::string_view plainKeyAt(const char *at)
{
    quint16 length;
    std::memcpy(&length, at, sizeof length);
    return std::string_view(at + sizeof length, length);
}

} // namespace

std::optional<std::vector<qsizetype>> sortedByPlainNames(const QList<FileItem> &items,
                                                         const FileSortOrder &order)
{
    if (order.key != SortKey::Name || !plainNameKeysApply())
        return std::nullopt;
    const qsizetype n = items.size();
    const FileItem *const records = items.constData();

    QMutex mutex;
    std::vector<std::unique_ptr<KeySlice>> slices;
    parallelFor(n, 4096, [&](qsizetype begin, qsizetype end) {
        auto slice = std::make_unique<KeySlice>();
        slice->begin = begin;
        slice->end = end;
        slice->where.resize(size_t(end - begin));
        slice->plain.reserve(size_t(end - begin) * 24);
        for (qsizetype i = begin; i < end; ++i) {
            const QString &name = records[i].displayName();
            std::optional<QByteArray> key = plainNameSortKey(name);
            if (key && key->size() <= 0xffff && slice->plain.size() < CollationBit) {
                slice->where[size_t(i - begin)] = quint32(slice->plain.size());
                const quint16 length = quint16(key->size());
                slice->plain.append(reinterpret_cast<const char *>(&length), sizeof length);
                slice->plain.append(key->constData(), size_t(key->size()));
            } else {
                slice->where[size_t(i - begin)] = CollationBit | quint32(slice->collation.size());
                slice->collation.push_back(nameSortKey(name));
            }
        }
        const QMutexLocker lock(&mutex);
        slices.push_back(std::move(slice));
    });
    std::sort(slices.begin(), slices.end(),
              [](const auto &a, const auto &b) { return a->begin < b->begin; });

    std::vector<PlainRecord> plain;
    std::vector<OtherRecord> other;
    {
        qsizetype plainCount = 0;
        for (const auto &slice : slices)
            plainCount += (slice->end - slice->begin) - qsizetype(slice->collation.size());
        plain.reserve(size_t(plainCount));
        other.reserve(size_t(n - plainCount));
    }
    for (auto &slice : slices) {
        for (qsizetype i = slice->begin; i < slice->end; ++i) {
            const quint32 where = slice->where[size_t(i - slice->begin)];
            if (where & CollationBit)
                other.push_back(
                    {&slice->collation[where & ~CollationBit], quint32(i), records[i].isFolder});
            else
                plain.push_back({slice->plain.data() + where, quint32(i), records[i].isFolder});
        }
        slice->where = {};
    }

    // Names that compare equal take the order of their path bytes, whatever the
    // direction, as in every other sort of records.
    const auto pathBytesBefore = [records](quint32 a, quint32 b) {
        return localPathBytes(records[a].url()) < localPathBytes(records[b].url());
    };
    const auto before = [&](bool aIsFolder, bool bIsFolder, int byName, quint32 a, quint32 b) {
        if (order.foldersFirst && aIsFolder != bIsFolder)
            return aIsFolder;
        if (byName != 0)
            return order.ascending ? byName < 0 : byName > 0;
        return pathBytesBefore(a, b);
    };
    parallelStableSort(plain, [&](const PlainRecord &a, const PlainRecord &b) {
        return before(a.isFolder, b.isFolder, plainKeyAt(a.key).compare(plainKeyAt(b.key)), a.index,
                      b.index);
    });
    parallelStableSort(other, [&](const OtherRecord &a, const OtherRecord &b) {
        return before(a.isFolder, b.isFolder, a.key->compare(*b.key), a.index, b.index);
    });
    // Names of the two kinds are compared by their text only here, along the merge.
    const auto plainBefore = [&](const PlainRecord &a, const OtherRecord &b) {
        if (order.foldersFirst && a.isFolder != b.isFolder)
            return a.isFolder;
        return before(a.isFolder, b.isFolder,
                      compareNames(records[a.index].displayName(), records[b.index].displayName()),
                      a.index, b.index);
    };

    // The merge in parallel: each part finds where its share of the output begins
    // in either list by a binary search along its diagonal.
    std::vector<qsizetype> sorted(static_cast<size_t>(n));
    const qsizetype plainCount = qsizetype(plain.size());
    const qsizetype otherCount = qsizetype(other.size());
    const auto plainTakenAt = [&](qsizetype diagonal) {
        qsizetype low = std::max<qsizetype>(0, diagonal - otherCount);
        qsizetype high = std::min(diagonal, plainCount);
        while (low < high) {
            const qsizetype mid = (low + high) / 2;
            // Whether plain[mid] comes before other[diagonal - mid - 1].
            if (plainBefore(plain[size_t(mid)], other[size_t(diagonal - mid - 1)]))
                low = mid + 1;
            else
                high = mid;
        }
        return low;
    };
    constexpr qsizetype Parts = 64;
    // Shared out only where each helper gets thousands of names: a small folder's merge
    // runs here, rather than starting the lane's threads to wait for them.
    constexpr qsizetype MinimumPerHelper = 4096;
    const qsizetype partsPerHelper =
        std::max<qsizetype>(1, Parts * MinimumPerHelper / std::max<qsizetype>(n, 1));
    parallelFor(Parts, partsPerHelper, [&](qsizetype firstPart, qsizetype endPart) {
        for (qsizetype part = firstPart; part < endPart; ++part) {
            const qsizetype from = n * part / Parts;
            const qsizetype to = n * (part + 1) / Parts;
            qsizetype p = plainTakenAt(from);
            qsizetype o = from - p;
            const qsizetype pEnd = plainTakenAt(to);
            const qsizetype oEnd = to - pEnd;
            for (qsizetype out = from; out < to; ++out) {
                const bool takePlain =
                    o >= oEnd || (p < pEnd && plainBefore(plain[size_t(p)], other[size_t(o)]));
                sorted[size_t(out)] = takePlain ? qsizetype(plain[size_t(p++)].index)
                                                : qsizetype(other[size_t(o++)].index);
            }
        }
    });
    return sorted;
}

} // namespace Vorel
