#include "model/PlainNameKey.h"

#include "model/Parallel.h"
#include "model/SortOrder.h"

#include <QLocale>
#include <array>
#include <atomic>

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
{
    std::atomic<bool> allPlain = plainNameKeysApply();
    if (allPlain) {
        m_plain.resize(size_t(count));
        parallelFor(count, 4096, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end && allPlain.load(std::memory_order_relaxed); ++i) {
                auto key = plainNameSortKey(nameAt(i));
                if (!key) {
                    allPlain = false;
                    return;
                }
                m_plain[size_t(i)] = std::move(*key);
            }
        });
    }
    if (allPlain)
        return;
    m_plain.clear();
    std::vector<std::optional<QCollatorSortKey>> made(static_cast<size_t>(count));
    parallelFor(count, 1024, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            made[size_t(i)].emplace(nameSortKey(nameAt(i).toString()));
    });
    m_collation.reserve(size_t(count));
    for (auto &key : made)
        m_collation.push_back(std::move(*key));
}

int NameSortKeys::compare(qsizetype a, qsizetype b) const
{
    if (m_collation.empty())
        return m_plain[size_t(a)].compare(m_plain[size_t(b)]);
    return m_collation[size_t(a)].compare(m_collation[size_t(b)]);
}

} // namespace Vorel
