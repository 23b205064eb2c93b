#pragma once

#include <QStringView>

namespace Vorel {

// Tests and case of ASCII characters alone, for text compared as it is whatever the
// locale: extensions, schemes, host names, identifiers, the fast paths of names. Each
// takes a character of any width (char, char16_t, char32_t); one outside ASCII is none
// of these and keeps its case.

template <typename Char> constexpr bool isAsciiUpper(Char c)
{
    return c >= Char('A') && c <= Char('Z');
}

template <typename Char> constexpr bool isAsciiLetter(Char c)
{
    return isAsciiUpper(c) || (c >= Char('a') && c <= Char('z'));
}

template <typename Char> constexpr bool isAsciiDigit(Char c)
{
    return c >= Char('0') && c <= Char('9');
}

template <typename Char> constexpr bool isAsciiLetterOrDigit(Char c)
{
    return isAsciiLetter(c) || isAsciiDigit(c);
}

template <typename Char> constexpr bool isAsciiHexDigit(Char c)
{
    return isAsciiDigit(c) || (c >= Char('a') && c <= Char('f'))
           || (c >= Char('A') && c <= Char('F'));
}

template <typename Char> constexpr Char asciiLower(Char c)
{
    return isAsciiUpper(c) ? Char(c + ('a' - 'A')) : c;
}

inline bool isAsciiText(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace Vorel
