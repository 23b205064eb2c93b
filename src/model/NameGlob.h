#pragma once

#include <QStringView>
#include <vector>

namespace Vorel {

// One whole-name pattern of the MIME database's lists ("README*", "*.[1-9]",
// "[0-9][0-9][0-9].vdr"), matched against file names as the database matches it:
// "*" any run of characters, "?" any one, "[...]" one of a set with ranges, negated by
// a leading "!" or "^"; a backslash is an ordinary character. A pattern whose set is
// never closed, holds a "/" or a range running backwards matches nothing. Characters
// are Unicode code points; a name holding half a surrogate pair matches nothing.
// Names are single file names: they hold no "/".
//
// Matching allocates nothing and backtracks only to the last "*" met.
class NameGlob final
{
public:
    explicit NameGlob(QStringView pattern);

    // False for the few forms ("[[:alpha:]]", "[^]*]") that the database reads otherwise
    // than this does: whether a name meets such a pattern is not known here.
    bool isUnderstood() const { return m_understood; }
    // Whether a set of the pattern is negated ("[!0-9]"): a character that folds to one
    // of the set is not of it in another case, so a name may meet the pattern in its
    // own case only.
    bool hasNegatedSet() const { return m_hasNegatedSet; }

    // Whether `name` meets the pattern in its own case.
    bool matches(QStringView name) const { return matchIn(name, false); }
    // Whether `name` meets the pattern in some case: characters are compared by their
    // case folding (the Kelvin sign meets "k", "ſ" meets "s").
    bool matchesFolded(QStringView name) const { return matchIn(name, true); }

private:
    enum class Kind : unsigned char
    {
        star,    // any run of characters
        any,     // one character
        literal, // one given character
        set,     // one character of m_ranges[first, first + count), or of none when negated
    };
    struct Token
    {
        Kind kind = Kind::literal;
        bool negated = false;
        char32_t value = 0;         // a literal's character
        char32_t folded = 0;        // a literal's character case-folded
        unsigned int first = 0;     // a set's first range
        unsigned int count = 0;     // a set's number of ranges
        unsigned int firstFold = 0; // a set's first in m_folds
        unsigned int foldCount = 0;
    };
    struct Range
    {
        char32_t low;
        char32_t high;
    };

    bool matchIn(QStringView name, bool folded) const;
    bool tokenMatches(const Token &token, char32_t c, bool folded) const;
    bool setHolds(const Token &token, char32_t c, bool folded) const;

    std::vector<Token> m_tokens;
    std::vector<Range> m_ranges;
    // For each set, sorted: the foldings of its characters that fold to another one.
    std::vector<char32_t> m_folds;
    qsizetype m_leastLength = 0; // characters the pattern needs at least
    bool m_hasStar = false;
    bool m_understood = true;
    bool m_hasNegatedSet = false;
    bool m_matchesNothing = false;
};

} // namespace Vorel
