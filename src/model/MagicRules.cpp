#include "model/MagicRules.h"

#include "platform/FileReading.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <cstring>
#include <sys/stat.h>

namespace Vorel {

namespace {

// The database's cache is some 150 KB; anything far larger is not one.
constexpr qint64 MaximumCacheBytes = 64 << 20;
// Rules nest a few levels deep; a deeper tree is a damaged or hostile file.
constexpr int MaximumDepth = 32;
constexpr qsizetype MaximumMatchlets = 1 << 20;
// Some 500 today; each is listed under up to 256 first bytes.
constexpr quint32 MaximumRules = 1 << 14;

// The cache's header: two 16-bit version numbers, then 32-bit offsets of its lists.
constexpr quint32 MagicListField = 24;
constexpr quint32 MatchletBytes = 32;
constexpr quint32 RuleBytes = 16;

class CacheBytes
{
public:
    explicit CacheBytes(const QByteArray &bytes)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData()))
        , m_size(quint64(bytes.size()))
    {
    }
    bool has(quint64 offset, quint64 length) const
    {
        return offset <= m_size && length <= m_size - offset;
    }
    // A big-endian number; the caller has checked the range.
    quint32 u32(quint64 offset) const
    {
        const uchar *p = m_data + offset;
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    }
    quint16 u16(quint64 offset) const
    {
        return quint16(quint16(m_data[offset]) << 8 | m_data[offset + 1]);
    }
    bool hasString(quint64 offset) const
    {
        return offset < m_size && std::memchr(m_data + offset, 0, size_t(m_size - offset));
    }

private:
    const uchar *m_data;
    quint64 m_size;
};

// The test the database's own lookup makes when no rule matched: text has no control
// characters but tab, line feed and carriage return among its first 128 bytes, or
// starts with a UTF-16 byte order mark.
bool looksLikeText(QByteArrayView head)
{
    if (head.startsWith("\xFE\xFF") || head.startsWith("\xFF\xFE"))
        return true;
    const qsizetype end = std::min<qsizetype>(head.size(), 128);
    for (qsizetype i = 0; i < end; ++i) {
        const auto c = uchar(head[i]);
        if (c < 32 && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

} // namespace

std::unique_ptr<const MagicRules> MagicRules::load(const QByteArray &mimeDirectory)
{
    const UniqueFd fd = openForReading(mimeDirectory + "/mime.cache");
    struct stat info
    {
    };
    if (!fd || ::fstat(fd.get(), &info) != 0 || info.st_size <= 0
        || info.st_size > MaximumCacheBytes)
        return nullptr;
    QByteArray cache(qsizetype(info.st_size), Qt::Uninitialized);
    const qint64 count = readAt(fd.get(), 0, cache.data(), cache.size());
    if (count != cache.size())
        return nullptr;
    return fromCache(std::move(cache));
}

std::unique_ptr<const MagicRules> MagicRules::fromCache(QByteArray cache)
{
    std::unique_ptr<MagicRules> rules(new MagicRules);
    const CacheBytes bytes(cache);
    // Version 1.1 and 1.2 share the layout of the rules; another major version may not.
    if (!bytes.has(0, MagicListField + 4) || bytes.u16(0) != 1)
        return nullptr;
    const quint32 list = bytes.u32(MagicListField);
    if (!bytes.has(list, 12))
        return nullptr;
    const quint32 ruleCount = bytes.u32(list);
    const quint32 firstRule = bytes.u32(list + 8);
    if (ruleCount > MaximumRules || !bytes.has(firstRule, quint64(ruleCount) * RuleBytes))
        return nullptr;

    // The matchlet trees are flattened breadth first, a group of siblings at a time, so
    // that each group stays consecutive: no recursion, whatever the nesting.
    struct Group
    {
        quint32 offset;
        quint32 count;
        int depth;
        qsizetype parent; // the matchlet whose children these are, -1 for a rule's own
        quint32 rule;
    };
    std::vector<Group> pending;
    rules->m_rules.reserve(ruleCount);
    for (quint32 i = 0; i < ruleCount; ++i) {
        const quint64 at = firstRule + quint64(i) * RuleBytes;
        Rule rule;
        rule.type = bytes.u32(at + 4);
        if (!bytes.hasString(rule.type))
            return nullptr;
        pending.push_back(Group{bytes.u32(at + 12), bytes.u32(at + 8), 0, -1, i});
        rules->m_rules.push_back(rule);
    }
    for (size_t next = 0; next < pending.size(); ++next) {
        const Group group = pending[next];
        if (group.depth > MaximumDepth
            || !bytes.has(group.offset, quint64(group.count) * MatchletBytes)
            || qsizetype(rules->m_matchlets.size()) + qsizetype(group.count) > MaximumMatchlets)
            return nullptr;
        const auto first = quint32(rules->m_matchlets.size());
        if (group.parent < 0) {
            rules->m_rules[group.rule].firstMatchlet = first;
            rules->m_rules[group.rule].matchletCount = group.count;
        } else {
            rules->m_matchlets[size_t(group.parent)].firstChild = first;
            rules->m_matchlets[size_t(group.parent)].childCount = group.count;
        }
        for (quint32 j = 0; j < group.count; ++j) {
            const quint64 at = group.offset + quint64(j) * MatchletBytes;
            Matchlet m;
            m.rangeStart = bytes.u32(at);
            m.rangeLength = bytes.u32(at + 4);
            m.valueLength = bytes.u32(at + 12);
            m.value = bytes.u32(at + 16);
            m.mask = bytes.u32(at + 20);
            if (!bytes.has(m.value, m.valueLength)
                || (m.mask != 0 && !bytes.has(m.mask, m.valueLength)))
                return nullptr;
            // The furthest byte a test may look at: the cache's own figure is not trusted.
            rules->m_extent = std::max<qsizetype>(
                rules->m_extent,
                qsizetype(std::min<quint64>(quint64(m.rangeStart) + m.rangeLength + m.valueLength,
                                            quint64(MaximumCacheBytes))));
            if (m.mask == 0) {
                for (quint32 k = 0; k < m.valueLength; ++k) {
                    const auto b = uchar(cache[qsizetype(m.value + k)]);
                    m.bytes[b / 64] |= quint64(1) << (b % 64);
                }
            }
            const quint32 children = bytes.u32(at + 24);
            if (children > 0)
                pending.push_back(Group{bytes.u32(at + 28), children, group.depth + 1,
                                        qsizetype(rules->m_matchlets.size()), 0});
            rules->m_matchlets.push_back(m);
        }
    }

    // The tests' values and masks and the rules' type names are some tens of KB of the
    // cache's 150: only they are kept, copied together, the offsets made theirs. The
    // copy starts with a byte no offset names, as offset 0 stands for no mask. A cache
    // whose tests share their bytes so much that the copies would be larger is kept whole.
    quint64 needed = 1;
    for (const Rule &rule : rules->m_rules)
        needed += std::strlen(cache.constData() + rule.type) + 1;
    for (const Matchlet &m : rules->m_matchlets)
        needed += quint64(m.valueLength) * (m.mask != 0 ? 2 : 1);
    if (needed < quint64(cache.size())) {
        QByteArray kept;
        kept.reserve(qsizetype(needed));
        kept.append('\0');
        const auto keep = [&kept, &cache](quint32 offset, qsizetype length) {
            const auto at = quint32(kept.size());
            kept.append(cache.constData() + offset, length);
            return at;
        };
        QHash<quint32, quint32> keptTypes; // a type's rules share its name
        for (Rule &rule : rules->m_rules) {
            auto found = keptTypes.constFind(rule.type);
            if (found == keptTypes.cend()) {
                const auto length = qsizetype(std::strlen(cache.constData() + rule.type));
                found = keptTypes.insert(rule.type, keep(rule.type, length + 1));
            }
            rule.type = *found;
        }
        for (Matchlet &m : rules->m_matchlets) {
            if (m.mask != 0)
                m.mask = keep(m.mask, m.valueLength);
            m.value = keep(m.value, m.valueLength);
        }
        cache = std::move(kept);
    }
    rules->m_bytes = std::move(cache);

    // Most rules look for a fixed value at the very start: a rule all of whose first
    // tests do so can only match data starting with one of their first bytes. The rest
    // are listed once, not under each of the 256 bytes: some hundreds of rules each.
    std::array<std::vector<quint32>, 256> anchoredByByte;
    const char *data = rules->m_bytes.constData();
    for (quint32 i = 0; i < ruleCount; ++i) {
        const Rule &rule = rules->m_rules[i];
        bool anchored = rule.matchletCount > 0;
        std::array<bool, 256> firstBytes{};
        for (quint32 j = 0; j < rule.matchletCount && anchored; ++j) {
            const Matchlet &m = rules->m_matchlets[rule.firstMatchlet + j];
            anchored = m.rangeStart == 0 && m.rangeLength == 1 && m.mask == 0 && m.valueLength > 0;
            if (anchored)
                firstBytes[uchar(data[m.value])] = true;
        }
        if (!anchored) {
            rules->m_unanchoredRules.push_back(i);
            continue;
        }
        for (size_t b = 0; b < 256; ++b) {
            if (firstBytes[b])
                anchoredByByte[b].push_back(i);
        }
    }
    for (size_t b = 0; b < 256; ++b) {
        rules->m_anchoredStart[b] = quint32(rules->m_anchoredRules.size());
        rules->m_anchoredRules.insert(rules->m_anchoredRules.end(), anchoredByByte[b].cbegin(),
                                      anchoredByByte[b].cend());
    }
    rules->m_anchoredStart[256] = quint32(rules->m_anchoredRules.size());
    rules->m_anchoredRules.shrink_to_fit();
    rules->m_unanchoredRules.shrink_to_fit();
    return rules;
}

bool MagicRules::matchletMatches(const Matchlet &m,
                                 QByteArrayView head,
                                 const ByteSet &present) const
{
    const char *data = head.data();
    const qint64 size = head.size();
    const char *value = m_bytes.constData() + m.value;
    const qint64 length = m.valueLength;
    const qint64 start = m.rangeStart;
    if (m.rangeLength == 0 || start + length > size)
        return false;
    if (!m.mask) {
        if (length == 0)
            return true;
        for (size_t w = 0; w < 4; ++w) {
            if ((m.bytes[w] & present[w]) != m.bytes[w])
                return false;
        }
        // The value may begin anywhere in the range, and must end within the data.
        const qint64 windowEnd = std::min(size, start + qint64(m.rangeLength) - 1 + length);
        return ::memmem(data + start, size_t(windowEnd - start), value, size_t(length));
    }
    const char *mask = m_bytes.constData() + m.mask;
    const qint64 end = start + qint64(m.rangeLength);
    for (qint64 at = start; at < end && at + length <= size; ++at) {
        qint64 i = 0;
        while (i < length && ((data[at + i] ^ value[i]) & mask[i]) == 0)
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

bool MagicRules::ruleMatches(const Rule &rule, QByteArrayView head, const ByteSet &present) const
{
    // A rule matches when some chain of tests from one of its first ones down to a test
    // without children all match. Walked with a stack of sibling groups.
    struct Frame
    {
        quint32 next;
        quint32 end;
    };
    std::array<Frame, MaximumDepth + 2> stack;
    int depth = 0;
    stack[0] = Frame{rule.firstMatchlet, rule.firstMatchlet + rule.matchletCount};
    while (depth >= 0) {
        Frame &frame = stack[size_t(depth)];
        if (frame.next == frame.end) {
            --depth;
            continue;
        }
        const Matchlet &m = m_matchlets[frame.next++];
        if (!matchletMatches(m, head, present))
            continue;
        if (m.childCount == 0)
            return true;
        stack[size_t(++depth)] = Frame{m.firstChild, m.firstChild + m.childCount};
    }
    return false;
}

MagicRules::Answer MagicRules::sniff(QByteArrayView head) const
{
    if (head.isEmpty())
        return {{}, Basis::empty};
    // Which byte values the data holds, as far as any rule looks.
    ByteSet present{};
    const auto *data = reinterpret_cast<const uchar *>(head.data());
    const qsizetype end = std::min(head.size(), m_extent);
    for (qsizetype i = 0; i < end; ++i)
        present[data[i] / 64] |= quint64(1) << (data[i] % 64);
    // The rules anchored at the first byte and those that are not, merged in the rules'
    // order.
    const quint32 *anchored = m_anchoredRules.data() + m_anchoredStart[data[0]];
    const quint32 *const anchoredEnd = m_anchoredRules.data() + m_anchoredStart[data[0] + 1];
    auto unanchored = m_unanchoredRules.cbegin();
    const auto unanchoredEnd = m_unanchoredRules.cend();
    while (anchored != anchoredEnd || unanchored != unanchoredEnd) {
        const bool isAnchoredNext =
            unanchored == unanchoredEnd || (anchored != anchoredEnd && *anchored < *unanchored);
        const quint32 i = isAnchoredNext ? *anchored++ : *unanchored++;
        const Rule &rule = m_rules[i];
        if (ruleMatches(rule, head, present))
            return {QByteArrayView(m_bytes.constData() + rule.type), Basis::rule};
    }
    return {{}, looksLikeText(head) ? Basis::text : Basis::unknown};
}

} // namespace Vorel
