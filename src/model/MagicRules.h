#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <memory>
#include <vector>

namespace Vorel {

// The content rules of the MIME database, read from its binary cache, so that a
// listing can tell many files' types by their first bytes on all its threads at once:
// the database's own lookups run one thread at a time. Decides exactly as a lookup by
// content alone does, or is not available at all (`load` gives none).
class MagicRules final
{
public:
    enum class Basis
    {
        empty,   // no bytes at all
        rule,    // a content rule matched
        text,    // no rule matched and the bytes look like text
        unknown, // no rule matched and the bytes do not look like text
    };
    struct Answer
    {
        QByteArrayView type; // the MIME type's name as the rules give it; empty unless `rule`
        Basis basis = Basis::unknown;
    };

    // The rules of the one database directory given, or none when it holds no cache
    // of a layout this reads, or the cache is malformed or implausibly large.
    static std::unique_ptr<const MagicRules> load(const QByteArray &mimeDirectory);
    // Parses a cache's bytes; none when they are malformed.
    static std::unique_ptr<const MagicRules> fromCache(QByteArray cache);

    // The rule-based answer for a file's first bytes (as many as the caller read).
    Answer sniff(QByteArrayView head) const;

private:
    MagicRules() = default;

    struct Matchlet
    {
        quint32 rangeStart = 0;
        quint32 rangeLength = 0;
        quint32 value = 0; // offset of the value in m_bytes
        quint32 valueLength = 0;
        quint32 mask = 0; // offset of the mask in m_bytes, 0 for none
        quint32 firstChild = 0;
        quint32 childCount = 0;
        // The bytes an unmasked value holds, one bit each: data lacking any of them
        // cannot hold the value, which spares most searches.
        std::array<quint64, 4> bytes{};
    };
    using ByteSet = std::array<quint64, 4>;
    struct Rule
    {
        quint32 type = 0; // offset of the NUL-terminated type name in m_bytes
        quint32 firstMatchlet = 0;
        quint32 matchletCount = 0;
    };

    bool matchletMatches(const Matchlet &m, QByteArrayView head, const ByteSet &present) const;
    bool ruleMatches(const Rule &rule, QByteArrayView head, const ByteSet &present) const;

    QByteArray m_bytes;                // the tests' values and masks and the rules' type names
    std::vector<Matchlet> m_matchlets; // in cache order; a node's children are consecutive
    std::vector<Rule> m_rules;         // in the cache's order: highest priority first
    // The rules whose first tests all look for a fixed value at offset 0, by that value's
    // first byte: those of byte b from m_anchoredStart[b] up to m_anchoredStart[b + 1],
    // each group in order. The other rules may match data starting with any byte.
    std::vector<quint32> m_anchoredRules;
    std::array<quint32, 257> m_anchoredStart{};
    std::vector<quint32> m_unanchoredRules; // in order
    qsizetype m_extent = 0; // how many leading bytes any test may look at
};

} // namespace Vorel
