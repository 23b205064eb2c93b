#include "model/NameGlob.h"

#include "platform/AsciiText.h"

#include <QChar>
#include <algorithm>

namespace Vorel {

namespace {

constexpr char32_t NoCharacter = 0xFFFFFFFF; // half a surrogate pair

// The code point at `at` and how many UTF-16 units it takes.
char32_t codePointAt(QStringView text, qsizetype at, qsizetype &units)
{
    const char16_t c = text[at].unicode();
    units = 1;
    if (!QChar::isSurrogate(c))
        return c;
    if (QChar::isHighSurrogate(c) && at + 1 < text.size()
        && QChar::isLowSurrogate(text[at + 1].unicode())) {
        units = 2;
        return QChar::surrogateToUcs4(c, text[at + 1].unicode());
    }
    return NoCharacter;
}

// The code point that ends `text` (not empty) and how many UTF-16 units it takes.
char32_t lastCodePoint(QStringView text, qsizetype &units)
{
    const qsizetype last = text.size() - 1;
    const char16_t c = text[last].unicode();
    units = 1;
    if (!QChar::isSurrogate(c))
        return c;
    if (QChar::isLowSurrogate(c) && last > 0 && QChar::isHighSurrogate(text[last - 1].unicode())) {
        units = 2;
        return QChar::surrogateToUcs4(text[last - 1].unicode(), c);
    }
    return NoCharacter;
}

char32_t folded(char32_t c)
{
    if (c < 0x80)
        return asciiLower(c);
    return QChar::toCaseFolded(c);
}

// Every character whose case folding is another one, found once per process.
const std::vector<char32_t> &foldingCharacters()
{
    static const std::vector<char32_t> characters = [] {
        std::vector<char32_t> found;
        for (char32_t c = 0; c <= QChar::LastValidCodePoint; ++c) {
            if (!QChar::isSurrogate(c) && folded(c) != c)
                found.push_back(c);
        }
        return found;
    }();
    return characters;
}

} // namespace

NameGlob::NameGlob(QStringView pattern)
{
    const qsizetype size = pattern.size();
    qsizetype units = 0;
    for (qsizetype at = 0; at < size;) {
        const char32_t c = codePointAt(pattern, at, units);
        at += units;
        if (c == NoCharacter) {
            m_matchesNothing = true;
            return;
        }
        Token token;
        if (c == U'*') {
            m_hasStar = true;
            if (!m_tokens.empty() && m_tokens.back().kind == Kind::star)
                continue;
            token.kind = Kind::star;
            m_tokens.push_back(token);
            continue;
        }
        ++m_leastLength;
        if (c == U'?') {
            token.kind = Kind::any;
        } else if (c != U'[') {
            token.kind = Kind::literal;
            token.value = c;
            token.folded = folded(c);
        } else {
            token.kind = Kind::set;
            token.first = unsigned(m_ranges.size());
            // "[!" negates as "[^" does; a "]" right after either is one of the set.
            // After "[^" the database reads the rest of such a set as pattern again: a
            // "*", "?", "[" or "/" there means something else than here.
            bool caretThenBracket = false;
            if (at < size && (pattern[at] == u'!' || pattern[at] == u'^')) {
                token.negated = true;
                m_hasNegatedSet = true;
                caretThenBracket = pattern[at] == u'^' && at + 1 < size && pattern[at + 1] == u']';
                ++at;
            }
            bool first = true;
            for (;;) {
                if (at >= size) {
                    m_matchesNothing = true; // never closed
                    return;
                }
                char32_t low = codePointAt(pattern, at, units);
                if (low == U']' && !first) {
                    ++at;
                    break;
                }
                first = false;
                const auto isSpecial = [&](char32_t x, qsizetype next) {
                    if (caretThenBracket && (x == U'*' || x == U'?' || x == U'[' || x == U'/'))
                        return true;
                    // A character class by name ("[:alpha:]") or its like.
                    return x == U'[' && next < size
                           && (pattern[next] == u':' || pattern[next] == u'.'
                               || pattern[next] == u'=');
                };
                if (isSpecial(low, at + units))
                    m_understood = false;
                if (low == NoCharacter || low == U'/') {
                    m_matchesNothing = true;
                    return;
                }
                at += units;
                char32_t high = low;
                if (at + 1 < size && pattern[at] == u'-' && pattern[at + 1] != u']') {
                    high = codePointAt(pattern, at + 1, units);
                    if (isSpecial(high, at + 1 + units))
                        m_understood = false;
                    if (high == NoCharacter || high == U'/' || high < low) {
                        m_matchesNothing = true;
                        return;
                    }
                    at += 1 + units;
                }
                m_ranges.push_back(Range{low, high});
            }
            token.count = unsigned(m_ranges.size()) - token.first;
            // What the set's characters fold to, where that is another character.
            token.firstFold = unsigned(m_folds.size());
            for (unsigned i = token.first; i < token.first + token.count; ++i) {
                const Range range = m_ranges[i];
                const auto add = [this, range](char32_t d) {
                    if (d >= range.low && d <= range.high && folded(d) != d)
                        m_folds.push_back(folded(d));
                };
                if (range.high - range.low < 4096) {
                    for (char32_t d = range.low; d <= range.high; ++d)
                        add(d);
                } else {
                    for (const char32_t d : foldingCharacters())
                        add(d);
                }
            }
            std::sort(m_folds.begin() + token.firstFold, m_folds.end());
            m_folds.erase(std::unique(m_folds.begin() + token.firstFold, m_folds.end()),
                          m_folds.end());
            token.foldCount = unsigned(m_folds.size()) - token.firstFold;
        }
        m_tokens.push_back(token);
    }
}

bool NameGlob::setHolds(const Token &token, char32_t c, bool fold) const
{
    const Range *begin = m_ranges.data() + token.first;
    const Range *end = begin + token.count;
    for (const Range *r = begin; r != end; ++r) {
        if (c >= r->low && c <= r->high)
            return true;
    }
    if (!fold)
        return false;
    // A character of the same folding as one of the set: its folding is one of the
    // set, or one of the set's characters folds to it.
    const char32_t f = folded(c);
    for (const Range *r = begin; r != end; ++r) {
        if (f >= r->low && f <= r->high)
            return true;
    }
    const auto foldsBegin = m_folds.begin() + token.firstFold;
    const auto foldsEnd = foldsBegin + token.foldCount;
    return std::binary_search(foldsBegin, foldsEnd, f);
}

bool NameGlob::tokenMatches(const Token &token, char32_t c, bool fold) const
{
    switch (token.kind) {
    case Kind::any:
        return true;
    case Kind::literal:
        return fold ? folded(c) == token.folded : c == token.value;
    case Kind::set:
        return setHolds(token, c, fold) != token.negated;
    case Kind::star:
        break;
    }
    return false;
}

bool NameGlob::matchIn(QStringView name, bool fold) const
{
    // Each character takes one or two units.
    if (m_matchesNothing || name.size() < m_leastLength
        || (!m_hasStar && name.size() > 2 * m_leastLength))
        return false;
    size_t tokenCount = m_tokens.size();
    if (tokenCount == 0)
        return name.isEmpty();
    qsizetype units = 0;
    qsizetype size = name.size();
    if (m_hasStar) {
        // The tokens after the last "*" take the name's last characters, one each: most
        // names fail there ("*.[1-9]"), and the rest is matched without them.
        for (; m_tokens[tokenCount - 1].kind != Kind::star; --tokenCount) {
            if (size == 0)
                return false;
            const char32_t c = lastCodePoint(name.first(size), units);
            if (c == NoCharacter || !tokenMatches(m_tokens[tokenCount - 1], c, fold))
                return false;
            size -= units;
        }
        name = name.first(size);
    }
    size_t token = 0;
    qsizetype at = 0;
    // Where the last "*" met resumes: the token after it, and the name from which it
    // takes one character more.
    bool starMet = false;
    size_t starToken = 0;
    qsizetype starAt = 0;
    while (at < size) {
        if (token < tokenCount) {
            const Token &t = m_tokens[token];
            if (t.kind == Kind::star) {
                starMet = true;
                starToken = ++token;
                starAt = at;
                continue;
            }
            const char32_t c = codePointAt(name, at, units);
            if (c == NoCharacter)
                return false;
            if (tokenMatches(t, c, fold)) {
                ++token;
                at += units;
                continue;
            }
        }
        // The last "*" takes one character more and the rest is tried again.
        if (!starMet || codePointAt(name, starAt, units) == NoCharacter)
            return false;
        starAt += units;
        at = starAt;
        token = starToken;
    }
    while (token < tokenCount && m_tokens[token].kind == Kind::star)
        ++token;
    return token == tokenCount;
}

} // namespace Vorel
