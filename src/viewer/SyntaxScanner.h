#pragma once

#include "viewer/SyntaxRules.h"

#include <QList>
#include <QString>

namespace Vorel {

struct TokenSpan
{
    int start;
    int length;
    TokenClass tokenClass;
};

// The state that crosses a line end: `state` is 0 at the start of a text and
// otherwise what the previous line returned; `carry` holds the text a construct
// waits for when a number cannot say it (a here-document's word, a raw string's
// closing delimiter).
struct LineState
{
    int state = 0;
    QString carry;
    bool operator==(const LineState &) const = default;
};

// Colours one line (without its line break) of a language: appends the coloured
// spans to `spans` and returns the state at the line's end.
LineState scanLine(const SyntaxRules &rules,
                   QStringView line,
                   const LineState &start,
                   QList<TokenSpan> &spans);

} // namespace Vorel
