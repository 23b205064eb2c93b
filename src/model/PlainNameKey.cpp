#include "model/PlainNameKey.h"

#include "model/Parallel.h"
#include "model/SortOrder.h"

#include <QHash>
#include <QLocale>
#include <array>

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

void NameSortKeys::sort(std::vector<qsizetype> &order,
                        const std::function<int(qsizetype, qsizetype)> &compareFirst) const
{
    std::vector<qsizetype> plain;
    std::vector<qsizetype> other;
    for (const qsizetype i : order)
        (m_plain[size_t(i)] ? plain : other).push_back(i);
    std::stable_sort(plain.begin(), plain.end(), [&](qsizetype a, qsizetype b) {
        const int first = compareFirst(a, b);
        return first != 0 ? first < 0 : *m_plain[size_t(a)] < *m_plain[size_t(b)];
    });
    std::stable_sort(other.begin(), other.end(), [&](qsizetype a, qsizetype b) {
        const int first = compareFirst(a, b);
        return first != 0 ? first < 0
                          : m_collation[size_t(a)]->compare(*m_collation[size_t(b)]) < 0;
    });
    // Equal names keep the order they came in, as in one stable sort.
    const std::vector<qsizetype> incoming = order;
    QHash<qsizetype, qsizetype> position;
    if (!plain.empty() && !other.empty()) {
        position.reserve(qsizetype(incoming.size()));
        for (size_t i = 0; i < incoming.size(); ++i)
            position.insert(incoming[i], qsizetype(i));
    }
    order.clear();
    size_t p = 0;
    size_t o = 0;
    while (p < plain.size() && o < other.size()) {
        int c = compareFirst(plain[p], other[o]);
        if (c == 0)
            c = compareNames(m_nameAt(plain[p]).toString(), m_nameAt(other[o]).toString());
        if (c == 0)
            c = position.value(plain[p]) < position.value(other[o]) ? -1 : 1;
        order.push_back(c < 0 ? plain[p++] : other[o++]);
    }
    order.insert(order.end(), plain.begin() + qsizetype(p), plain.end());
    order.insert(order.end(), other.begin() + qsizetype(o), other.end());
}

} // namespace Vorel
