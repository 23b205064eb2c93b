#include "model/PlainNameKey.h"

#include "model/Parallel.h"
#include "model/SortOrder.h"

#include <QLocale>
#include <algorithm>
#include <array>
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

} // namespace Vorel
