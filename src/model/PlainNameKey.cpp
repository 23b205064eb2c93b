#include "model/PlainNameKey.h"

#include "model/FileItem.h"
#include "model/HugePageAllocator.h"
#include "model/Parallel.h"
#include "model/SortOrder.h"
#include "platform/AsciiText.h"
#include "platform/LocalPath.h"

#include <QLocale>
#include <QMutex>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <atomic>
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

} // namespace

namespace {

// Appends the plain key of `name` to `key`, a QByteArray or a vector; false,
// with `key` as it was, when the name has none.
template <typename Key> bool appendPlainNameSortKey(QStringView name, Key &key)
{
    const auto was = key.size();
    const char16_t *text = reinterpret_cast<const char16_t *>(name.constData());
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size;) {
        const char16_t c = text[i];
        if (isAsciiDigit(c)) {
            // A number compares by value: leading zeros go, a shorter number is smaller.
            qsizetype end = i;
            while (end < size && isAsciiDigit(text[end]))
                ++end;
            qsizetype start = i;
            while (start + 1 < end && text[start] == u'0')
                ++start;
            if (end - start > longestNumber) {
                key.resize(was);
                return false;
            }
            key.push_back(numberMarker);
            key.push_back(char(end - start));
            for (qsizetype d = start; d < end; ++d)
                key.push_back(char(text[d]));
            i = end;
            continue;
        }
        if (c >= u'a' && c <= u'z')
            key.push_back(char(firstLetter + (c - u'a')));
        else if (c >= u'A' && c <= u'Z')
            key.push_back(char(firstLetter + (c - u'A')));
        else if (c < 128 && punctuationRanks[c] != 0)
            key.push_back(punctuationRanks[c]);
        else {
            key.resize(was);
            return false; // control characters and everything beyond ASCII
        }
        ++i;
    }
    return true;
}

} // namespace

std::optional<QByteArray> plainNameSortKey(QStringView name)
{
    QByteArray key;
    key.reserve(name.size() + 4);
    if (!appendPlainNameSortKey(name, key))
        return std::nullopt;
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

// Runs `work(begin, end)` over [0, count) in pieces of `piece`, each taken by
// whichever thread is free next: on a busy machine, a thread held back leaves its
// share to the others rather than keeping them all waiting for it.
void forEachPiece(qsizetype count,
                  qsizetype piece,
                  const std::function<void(qsizetype begin, qsizetype end)> &work)
{
    const qsizetype pieces = (count + piece - 1) / piece;
    std::atomic<qsizetype> next{0};
    parallelFor(pieces, 1, [&](qsizetype, qsizetype) {
        for (qsizetype p = next.fetch_add(1); p < pieces; p = next.fetch_add(1))
            work(p * piece, std::min(count, (p + 1) * piece));
    });
}

// A name's plain key as a slice keeps it: the record's place in the list (four
// bytes), whether it is a folder (one), the key's length (two), then the key.
constexpr size_t EntryHeader = 7;

quint32 entryIndex(const char *entry)
{
    quint32 index;
    std::memcpy(&index, entry, sizeof index);
    return index;
}

bool entryIsFolder(const char *entry) { return entry[4] != 0; }

std::string_view entryKey(const char *entry)
{
    quint16 length;
    std::memcpy(&length, entry + 5, sizeof length);
    return std::string_view(entry + EntryHeader, length);
}

// Eight bytes of `key` from `depth` on, zeros past its end, as a number that
// compares as those bytes do. No key holds a zero byte, so a key that ends within
// the eight compares before any that goes on.
quint64 wordAt(std::string_view key, size_t depth)
{
    if (depth + 8 <= key.size()) {
        quint64 word;
        std::memcpy(&word, key.data() + depth, sizeof word);
        return qFromBigEndian(word);
    }
    quint64 word = 0;
    for (size_t k = 0; k < 8; ++k)
        word = (word << 8) | (depth + k < key.size() ? quint8(key[depth + k]) : 0u);
    return word;
}

// A name with a plain key as it is sorted: eight bytes of its key, from a depth
// that all the names it is still compared with share, and its entry.
struct PlainRecord
{
    quint64 word;
    const char *entry;
};

struct OtherRecord
{
    const QCollatorSortKey *key;
    quint32 index;
    bool isFolder;
};

// The keys of one slice of the names: plain keys, entry after entry, and the
// collation keys of the names without one.
struct KeySlice
{
    qsizetype begin = 0;
    HugePageVector<char> plain;
    std::vector<QCollatorSortKey> collation;
    // Where each plain entry starts, and the first word of its key, folders and
    // other records apart.
    HugePageVector<quint32> plainAt[2];
    HugePageVector<quint64> words[2];
    std::vector<OtherRecord> other; // `key` holds the index into `collation` until fixed up
};

struct WordBefore
{
    bool ascending;
    bool operator()(const PlainRecord &a, const PlainRecord &b) const
    {
        return ascending ? a.word < b.word : a.word > b.word;
    }
};

// A run of records that share their keys' bytes before `depth`, ordered by their
// words at `depth`.
struct Run
{
    PlainRecord *first;
    PlainRecord *last;
    size_t depth;
};

// Orders plain records by their keys as sorting words of eight bytes: a whole key
// is read only once for each eight bytes that ties, rather than once a comparison.
// Records whose keys are equal take the order of their path bytes, then of their
// places, whatever the direction.
class PlainSort
{
public:
    PlainSort(const FileItem *records, bool ascending)
        : m_records(records)
        , m_ascending(ascending)
    {
    }

    // Sorts the records, which hold their words at depth 0.
    void sort(PlainRecord *first, PlainRecord *last) const
    {
        const qsizetype n = last - first;
        if (n < 2)
            return;
        parallelStableSort(first, last, WordBefore{m_ascending});
        // Runs too long for one thread are sorted in parallel, level after level;
        // the rest are shared out at the end.
        const qsizetype longRun = std::max<qsizetype>(65536, n / 8);
        std::vector<Run> wide{{first, last, 0}};
        std::vector<Run> narrow;
        while (!wide.empty()) {
            const Run run = wide.back();
            wide.pop_back();
            forEachTie(run, [&](PlainRecord *from, PlainRecord *to) {
                if (to - from < longRun || endsAtWord(*from)) {
                    narrow.push_back({from, to, run.depth});
                    return;
                }
                const size_t depth = run.depth + 8;
                parallelFor(to - from, 8192, [&](qsizetype begin, qsizetype end) {
                    for (PlainRecord *r = from + begin; r != from + end; ++r)
                        r->word = wordAt(entryKey(r->entry), depth);
                });
                parallelStableSort(from, to, WordBefore{m_ascending});
                wide.push_back({from, to, depth});
            });
        }
        // Shared out in parts of about the same number of records.
        constexpr qsizetype Parts = 64;
        qsizetype total = 0;
        for (const Run &run : narrow)
            total += run.last - run.first;
        std::vector<size_t> partStarts{0};
        qsizetype sum = 0;
        for (size_t i = 0; i < narrow.size(); ++i) {
            sum += narrow[i].last - narrow[i].first;
            if (sum * Parts >= total * qsizetype(partStarts.size()) && i + 1 < narrow.size())
                partStarts.push_back(i + 1);
        }
        partStarts.push_back(narrow.size());
        forEachPiece(qsizetype(partStarts.size()) - 1, 1, [&](qsizetype begin, qsizetype end) {
            for (qsizetype part = begin; part < end; ++part) {
                for (size_t i = partStarts[size_t(part)]; i < partStarts[size_t(part) + 1]; ++i)
                    sortTies(narrow[i]);
            }
        });
    }

private:
    // Whether the key ended within the record's word: records with equal words
    // then have equal keys.
    static bool endsAtWord(const PlainRecord &record) { return (record.word & 0xff) == 0; }

    // Calls `tie(from, to)` for each stretch of two or more records of `run` with
    // equal words.
    template <typename Tie> static void forEachTie(const Run &run, Tie tie)
    {
        for (PlainRecord *from = run.first; from != run.last;) {
            PlainRecord *to = from + 1;
            while (to != run.last && to->word == from->word)
                ++to;
            if (to - from > 1)
                tie(from, to);
            from = to;
        }
    }

    // Puts a stretch of records with equal words at `tied.depth` in order, on this
    // thread, a level of eight more bytes at a time.
    void sortTies(const Run &tied) const
    {
        std::vector<Run> pending{tied};
        while (!pending.empty()) {
            const Run run = pending.back();
            pending.pop_back();
            if (endsAtWord(*run.first)) {
                sortEqualKeys(run.first, run.last);
                continue;
            }
            const size_t depth = run.depth + 8;
            for (PlainRecord *r = run.first; r != run.last; ++r)
                r->word = wordAt(entryKey(r->entry), depth);
            std::sort(run.first, run.last, WordBefore{m_ascending});
            forEachTie(Run{run.first, run.last, depth}, [&](PlainRecord *from, PlainRecord *to) {
                pending.push_back({from, to, depth});
            });
        }
    }

    // Each record's path bytes are made once, not at every comparison: a search may
    // find thousands of files of one name.
    void sortEqualKeys(PlainRecord *first, PlainRecord *last) const
    {
        struct Tied
        {
            QByteArray path;
            quint32 index;
            PlainRecord record;
        };
        std::vector<Tied> tied;
        tied.reserve(size_t(last - first));
        for (PlainRecord *r = first; r != last; ++r) {
            const quint32 index = entryIndex(r->entry);
            tied.push_back({localPathBytes(m_records[index].url()), index, *r});
        }
        std::sort(tied.begin(), tied.end(), [](const Tied &a, const Tied &b) {
            return a.path != b.path ? a.path < b.path : a.index < b.index;
        });
        for (size_t i = 0; i < tied.size(); ++i)
            first[i] = tied[i].record;
    }

    const FileItem *m_records;
    bool m_ascending;
};

} // namespace

std::optional<std::vector<qsizetype>> sortedByPlainNames(const QList<FileItem> &items,
                                                         const FileSortOrder &order)
{
    if (order.key != SortKey::Name || !plainNameKeysApply())
        return std::nullopt;
    const qsizetype n = items.size();
    const FileItem *const records = items.constData();

    // Folders and other records apart when folders come first.
    const auto partOf = [&](bool isFolder) { return order.foldersFirst && isFolder ? 0 : 1; };
    QMutex mutex;
    std::vector<std::unique_ptr<KeySlice>> slices;
    // Slices of 65,536 names: their keys' room, 2 MB, is one large page.
    forEachPiece(n, 65536, [&](qsizetype begin, qsizetype end) {
        auto slice = std::make_unique<KeySlice>();
        slice->begin = begin;
        slice->plain.reserve(size_t(end - begin) * 32);
        for (int part = 0; part < 2; ++part) {
            slice->plainAt[part].reserve(size_t(end - begin));
            slice->words[part].reserve(size_t(end - begin));
        }
        for (qsizetype i = begin; i < end; ++i) {
            const QString &name = records[i].displayName();
            const bool isFolder = records[i].isFolder;
            const size_t at = slice->plain.size();
            slice->plain.resize(at + EntryHeader);
            if (at <= 0xffffffffu - 0x10000u - EntryHeader
                && appendPlainNameSortKey(name, slice->plain)
                && slice->plain.size() - at - EntryHeader <= 0xffff) {
                char *entry = slice->plain.data() + at;
                const auto index = quint32(i);
                const auto length = quint16(slice->plain.size() - at - EntryHeader);
                std::memcpy(entry, &index, sizeof index);
                entry[4] = isFolder ? 1 : 0;
                std::memcpy(entry + 5, &length, sizeof length);
                const int part = partOf(isFolder);
                slice->plainAt[part].push_back(quint32(at));
                slice->words[part].push_back(wordAt(entryKey(entry), 0));
            } else {
                slice->plain.resize(at);
                slice->other.push_back({reinterpret_cast<const QCollatorSortKey *>(
                                            static_cast<quintptr>(slice->collation.size())),
                                        quint32(i), isFolder});
                slice->collation.push_back(nameSortKey(name));
            }
        }
        const QMutexLocker lock(&mutex);
        slices.push_back(std::move(slice));
    });
    std::sort(slices.begin(), slices.end(),
              [](const auto &a, const auto &b) { return a->begin < b->begin; });

    // The records of every slice in one list, each slice's copied by a thread of
    // its own into its place.
    HugePageVector<PlainRecord> plain;
    HugePageVector<OtherRecord> other;
    std::vector<std::array<size_t, 3>> startsOf(slices.size());
    {
        size_t sizes[3] = {0, 0, 0};
        for (int part = 0; part < 2; ++part) {
            for (size_t s = 0; s < slices.size(); ++s) {
                startsOf[s][size_t(part)] = sizes[0];
                sizes[0] += slices[s]->plainAt[part].size();
            }
        }
        for (size_t s = 0; s < slices.size(); ++s) {
            startsOf[s][2] = sizes[2];
            sizes[2] += slices[s]->other.size();
        }
        plain.resize(sizes[0]);
        other.resize(sizes[2]);
    }
    const size_t folderCount = slices.empty() ? 0 : startsOf.front()[1];
    parallelFor(qsizetype(slices.size()), 1, [&](qsizetype begin, qsizetype end) {
        for (qsizetype s = begin; s < end; ++s) {
            KeySlice &slice = *slices[size_t(s)];
            for (int part = 0; part < 2; ++part) {
                PlainRecord *out = plain.data() + startsOf[size_t(s)][size_t(part)];
                for (size_t k = 0; k < slice.plainAt[part].size(); ++k)
                    out[k] = {slice.words[part][k], slice.plain.data() + slice.plainAt[part][k]};
                slice.plainAt[part] = {};
                slice.words[part] = {};
            }
            OtherRecord *out = other.data() + startsOf[size_t(s)][2];
            for (size_t k = 0; k < slice.other.size(); ++k) {
                out[k] = slice.other[k];
                out[k].key = &slice.collation[size_t(reinterpret_cast<quintptr>(out[k].key))];
            }
            slice.other = {};
        }
    });

    const PlainSort plainSort(records, order.ascending);
    plainSort.sort(plain.data(), plain.data() + folderCount);
    plainSort.sort(plain.data() + folderCount, plain.data() + plain.size());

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
    parallelStableSort(other, [&](const OtherRecord &a, const OtherRecord &b) {
        return before(a.isFolder, b.isFolder, a.key->compare(*b.key), a.index, b.index);
    });
    // Names of the two kinds are compared by their text only here, along the merge.
    const auto plainBefore = [&](const PlainRecord &a, const OtherRecord &b) {
        const bool aIsFolder = entryIsFolder(a.entry);
        if (order.foldersFirst && aIsFolder != b.isFolder)
            return aIsFolder;
        const quint32 index = entryIndex(a.entry);
        return before(aIsFolder, b.isFolder,
                      compareNames(records[index].displayName(), records[b.index].displayName()),
                      index, b.index);
    };

    // The merge in parallel: each part finds where its share of the output begins
    // in either list by a binary search along its diagonal.
    std::vector<qsizetype> sorted;
    sorted.reserve(size_t(n));
    adviseHugePages(sorted.data(), sorted.capacity() * sizeof(qsizetype));
    sorted.resize(size_t(n));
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
                sorted[size_t(out)] = takePlain ? qsizetype(entryIndex(plain[size_t(p++)].entry))
                                                : qsizetype(other[size_t(o++)].index);
            }
        }
    });
    // The keys are many blocks to free: shared out like their making.
    plain = {};
    other = {};
    parallelFor(qsizetype(slices.size()), 1, [&](qsizetype begin, qsizetype end) {
        for (qsizetype s = begin; s < end; ++s)
            slices[size_t(s)].reset();
    });
    return sorted;
}

} // namespace Vorel
