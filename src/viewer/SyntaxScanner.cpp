/*
 * Colours text one line at a time: scanLine() builds a Scanner for the line, which appends spans
 * to the caller's list and returns the state the next line starts from. Lines therefore have to be
 * scanned in order, each with the state returned for the line before. That state packs a mode and
 * a 16-bit detail into an int, with a string carry for what does not fit, such as a raw string's
 * terminator or a hunk's line counts. run() picks a reader by the language's mode. Plain code goes
 * through scanCode(), which first resumes what was left open and then takes token after token;
 * several of the other readers pass the code parts of their lines to it.
 */
#include "viewer/SyntaxScanner.h"

#include <QHashFunctions>
#include <utility>
#include <vector>

namespace Vorel {

namespace {

using enum TokenClass;

// What is open at a line end; the upper bits hold the detail (a quote, a depth).
enum Mode : int
{
    // closeState() assigns {} and the readers then compare the mode with this value, so it has to
    // stay the one a default LineState holds.
    normal = 0,
    blockComment = 1,
    // The detail is the quote's code unit, so the next line knows which character ends the string.
    openString = 2,
    tripleString = 3,
    templateString = 4,
    rawString = 5,
    // The carry holds the closing word, with a "-" in front if leading tabs are to be ignored
    // before it.
    hereDocument = 6,
    macroLine = 7,
    insideTag = 8,
    markupComment = 9,
    characterData = 10,
    fencedCode = 11,
    // The detail is the indent of the line that opened the scalar, plus one.
    blockScalar = 12,
    continuedValue = 13,
    defineBlock = 14,
    // The carry holds the old and new lines still to come, as "old,new".
    diffHunk = 15,
};

// The low eight bits are the mode and the next sixteen the detail. An open string in double quotes
// (code 0x22) is 0x2202: mode 2, detail 0x22.
constexpr int modeOf(int state) { return state & 0xFF; }
constexpr int detailOf(int state) { return (state >> 8) & 0xFFFF; }
// A detail wider than 16 bits is cut, so anything longer has to travel in the carry.
constexpr int makeState(int mode, int detail = 0) { return mode | ((detail & 0xFFFF) << 8); }

// Puts part of the carry's hash into the detail, so that states with different carries usually
// differ in their int too. The readers here do not use the hash; they go by the carry itself.
int carryHash(const QString &carry) { return int(qHash(carry) & 0xFFFF); }

bool isWordStart(QChar c) { return c.isLetter() || c == u'_'; }

// "|", ">", "|-", ">+2" and the like, optionally followed by a comment.
bool isBlockScalarHeader(QStringView rest)
{
    // Takes up to two signs or digits, in either order. For ">+2 # x" the text passed in is "+2 #
    // x": two characters go, "# x" is left, and it counts as a header. For "|x" the "x" is left
    // over, and it does not.
    qsizetype i = 0;
    while (i < rest.size() && i < 2 && (rest[i] == u'-' || rest[i] == u'+' || rest[i].isDigit()))
        ++i;
    const QStringView tail = rest.sliced(i).trimmed();
    return tail.isEmpty() || tail.startsWith(u'#');
}

// Works on a single line and is then thrown away. It keeps references to the rules and the span
// list and a view of the line, so all three must outlive it.
class Scanner
{
public:
    Scanner(const SyntaxRules &rules, QStringView line, QList<TokenSpan> &spans)
        : m_rules(rules)
        , m_line(line)
        , m_size(int(line.size()))
        , m_spans(spans)
    {
    }

    // The readers change m_state as they go, and whatever it holds at the end is the result. A
    // reader that leaves it alone, as hereDocumentLine() does on a body line, thereby keeps the
    // construct open.
    LineState run(LineState start)
    {
        m_state = start;
        switch (m_rules.mode) {
        case SyntaxMode::markup:
            markup();
            break;
        case SyntaxMode::markdown:
            markdown();
            break;
        case SyntaxMode::yaml:
            yaml();
            break;
        // Both formats share a reader, which checks the mode where they differ.
        case SyntaxMode::ini:
        case SyntaxMode::properties:
            ini();
            break;
        case SyntaxMode::diff:
            diff();
            break;
        case SyntaxMode::makefile:
            makefile();
            break;
        case SyntaxMode::dockerfile:
            dockerfile();
            break;
        case SyntaxMode::code:
            scanCode(0);
            break;
        }
        return m_state;
    }

private:
    // Gives a null character outside the line, so callers may look ahead or behind without
    // checking bounds first.
    QChar at(int i) const { return i >= 0 && i < m_size ? m_line[i] : QChar(); }
    // `i` may equal the line's length but not exceed it. The check for an empty `s` matters
    // because a view starts with the empty string everywhere: without it a language with no line
    // comment would read every position as one.
    bool startsWith(int i, QStringView s) const
    {
        return !s.isEmpty() && m_line.sliced(i).startsWith(s);
    }
    // Drops empty and reversed ranges, which callers rely on at line ends. It does not clip, so
    // `end` must not lie past the line.
    void add(int start, int end, TokenClass c)
    {
        if (end > start)
            m_spans.append({start, end - start, c});
    }
    void closeState() { m_state = {}; }
    // Gives the line's length for an empty or blank line, so test the result before indexing with
    // it.
    int firstNonSpace() const
    {
        int i = 0;
        while (i < m_size && m_line[i].isSpace())
            ++i;
        return i;
    }

    bool isWordChar(QChar c) const
    {
        return c.isLetterOrNumber() || c == u'_' || m_rules.identifierExtra.contains(c);
    }
    // Returns `i` itself if no word character stands there.
    int wordEnd(int i) const
    {
        while (i < m_size && isWordChar(m_line[i]))
            ++i;
        return i;
    }

    // ---- states that run on from the previous line ----

    // Returns the position after what the open state covered on this line.
    int resume(int pos)
    {
        // If the construct closes on this line, the state is normal afterwards and the result is
        // where ordinary scanning goes on. If not, the line is used up and the state stays open.
        const int mode = modeOf(m_state.state);
        switch (mode) {
        case blockComment:
            return blockCommentFrom(pos, pos, detailOf(m_state.state));
        case openString:
            return stringFrom(pos, pos, QChar(char16_t(detailOf(m_state.state))));
        case tripleString:
            return tripleFrom(pos, pos, QChar(char16_t(detailOf(m_state.state))));
        case templateString:
            return templateFrom(pos, pos);
        case rawString:
            return rawFrom(pos, pos, m_state.carry);
        case hereDocument:
            return hereDocumentLine();
        case macroLine:
            return macro(pos);
        default:
            return pos;
        }
    }

    // `start` is where the span begins and `pos` where the search does. A new comment passes the
    // position after its opener as `pos` with depth 1, so the opener is not counted twice; a
    // resumed one passes the same position for both.
    int blockCommentFrom(int start, int pos, int depth)
    {
        const QString &open = m_rules.blockCommentOpen;
        const QString &close = m_rules.blockCommentClose;
        while (pos < m_size) {
            if (m_rules.nestedComments && startsWith(pos, open)) {
                ++depth;
                pos += int(open.size());
            } else if (startsWith(pos, close)) {
                pos += int(close.size());
                if (--depth == 0) {
                    add(start, pos, comment);
                    closeState();
                    return pos;
                }
            } else {
                ++pos;
            }
        }
        add(start, m_size, comment);
        // The depth goes along, so the next line knows how many closers are still owed.
        m_state = {makeState(blockComment, depth), {}};
        return m_size;
    }

    // As in blockCommentFrom(), `start` is where the span begins and `pos` where the search does.
    // Reaching the line's end also returns the line's length, so callers must look at the state to
    // learn whether the string runs on.
    int stringFrom(int start, int pos, QChar quote)
    {
        const bool raw = m_rules.rawQuotes.contains(quote);
        while (pos < m_size) {
            const QChar c = m_line[pos];
            if (c == u'\\' && !raw) {
                // Steps over the escaped character, so \" does not close the string. After a
                // backslash at the line's end `pos` is one past the length, which is why the code
                // below the loop uses m_size.
                pos += 2;
                continue;
            }
            if (c == quote) {
                add(start, pos + 1, string);
                closeState();
                return pos + 1;
            }
            // Strings in single quotes take no variables, and a "$" with neither a word nor a
            // brace after it is plain text.
            if (c == u'$' && quote != u'\'' && m_rules.variablePrefixes.contains(u'$')
                && (isWordStart(at(pos + 1)) || at(pos + 1) == u'{')) {
                // "…$name…": the variable stands out inside the string.
                add(start, pos, string);
                // scanVariable() adds its own span, so the string is coloured in pieces around it:
                // the text before, the variable, then a new piece from here on.
                pos = scanVariable(pos);
                start = pos;
                continue;
            }
            ++pos;
        }
        add(start, m_size, string);
        // On an empty line there is no backslash to find, so a string kept open by one ends there,
        // while one in a multiline quote goes on.
        const bool runsOn = m_rules.multilineQuotes.contains(quote)
                            || (m_size > 0 && m_line[m_size - 1] == u'\\' && !raw);
        m_state = runsOn ? LineState{makeState(openString, quote.unicode()), {}} : LineState{};
        return m_size;
    }

    // Stays open over line ends until three quotes in a row are found. A backslash takes the next
    // character with it, so an escaped quote does not count towards the three.
    int tripleFrom(int start, int pos, QChar quote)
    {
        const QString close(3, quote);
        while (pos < m_size) {
            if (m_line[pos] == u'\\') {
                pos += 2;
                continue;
            }
            if (startsWith(pos, close)) {
                add(start, pos + 3, string);
                closeState();
                return pos + 3;
            }
            ++pos;
        }
        add(start, m_size, string);
        m_state = {makeState(tripleString, quote.unicode()), {}};
        return m_size;
    }

    // A template inside a substitution inside a template (`${`${`…`}`}`) nests without
    // limit: each open template is a frame here rather than a call, so a long line of
    // them takes heap, not stack. A substitution ends at the brace that closes it,
    // found while its code is scanned, counting the braces of that code (strings,
    // comments and nested templates skip their own): one pass over the line, never a
    // search ahead per substitution, which made a line of nested templates quadratic.
    int templateFrom(int start, int pos)
    {
        struct Frame
        {
            // Start of the piece of template text not yet coloured; it moves past each
            // substitution.
            int start;
            int pos;
            bool inCode = false; // the substitution's code is being scanned
            // Where the substitution's code starts, or where the nested template in it was found.
            int codePos = -1;
            int depth = 0; // braces open in the substitution's code
        };
        // For `a${`b`}c` the outer frame colours "`a" and "${" and meets a backtick at 4. A second
        // frame colours 4 to 7 and ends with 7, the outer one goes on there, finds its closing
        // brace at 7, and colours "c`" from 8.
        std::vector<Frame> frames{Frame{start, pos}};
        // Resumed from the line before, the state still says "template": the frames
        // decide the state the line ends in.
        closeState();
        const bool wasDeferring = m_deferTemplates;
        // While this is set, token() reports a nested backtick instead of calling this method
        // again.
        m_deferTemplates = true;
        int finished = -1; // what the frame just ended returned to its parent
        for (;;) {
            Frame &frame = frames.back();
            int result = -1;
            if (frame.inCode) {
                // This local hides the at() method inside the block.
                int at = frame.codePos;
                bool codeDone = false;
                if (finished >= 0) {
                    // Back from a nested template, as a token that ended at `finished`.
                    at = finished;
                    finished = -1;
                    // The nested template ran to the line's end still open, so no code is left
                    // here and the substitution around it is open as well.
                    if (modeOf(m_state.state) != normal)
                        codeDone = true;
                    else
                        tokenEnded(at);
                }
                int close = -1;
                if (!codeDone) {
                    // Moves `at` along as it scans, so when the closing brace stops it, `at` is
                    // the position of that brace.
                    const int nested = scanCodeUntilTemplate(at, m_size, &frame.depth);
                    if (nested >= 0) {
                        frame.codePos = nested;
                        // push_back() may move the frames, which leaves `frame` dangling. So
                        // codePos is set first and the loop starts over at once to fetch the new
                        // top frame.
                        frames.push_back(Frame{nested, nested + 1});
                        continue;
                    }
                    if (nested == closingBrace)
                        close = at;
                }
                frame.inCode = false;
                if (close < 0) {
                    // The substitution runs on past the line's end.
                    m_state = {makeState(templateString), {}};
                    result = m_size;
                } else {
                    // The brace is coloured like the "${" that it closes, and the template's text
                    // starts again after it.
                    add(close, close + 1, variable);
                    frame.pos = frame.start = close + 1;
                }
            }
            while (result < 0 && frame.pos < m_size) {
                const QChar c = m_line[frame.pos];
                if (c == u'\\') {
                    // This may go past the line's end; the loop then stops, and the rest is
                    // coloured up to m_size.
                    frame.pos += 2;
                } else if (c == u'`') {
                    add(frame.start, frame.pos + 1, string);
                    closeState();
                    result = frame.pos + 1;
                } else if (c == u'$' && at(frame.pos + 1) == u'{') {
                    // The substitution is code, up to the brace that closes it.
                    add(frame.start, frame.pos, string);
                    add(frame.pos, frame.pos + 2, variable);
                    frame.inCode = true;
                    frame.depth = 0;
                    frame.codePos = frame.pos + 2;
                    break;
                } else {
                    ++frame.pos;
                }
            }
            // A substitution has just started, so the next round scans its code before any more
            // text of this template.
            if (frame.inCode)
                continue;
            // No closing backtick on this line: the text left over is coloured and the template
            // goes on with the next line.
            if (result < 0) {
                add(frame.start, m_size, string);
                m_state = {makeState(templateString), {}};
                result = m_size;
            }
            // `frame` is gone after this, so `result` has to be a variable of its own.
            frames.pop_back();
            if (frames.empty()) {
                m_deferTemplates = wasDeferring;
                return result;
            }
            // The frame below goes on from here, in the middle of its substitution's code.
            finished = result;
        }
    }

    // Knows no escapes: the first place where the whole terminator stands ends the string.
    int rawFrom(int start, int pos, const QString &terminator)
    {
        const int found = int(m_line.indexOf(terminator, pos));
        if (found >= 0) {
            // Worked out before closeState(), because on a resumed line `terminator` refers to
            // m_state.carry, which closeState() clears.
            const int end = found + int(terminator.size());
            add(start, end, string);
            closeState();
            return end;
        }
        add(start, m_size, string);
        m_state = {makeState(rawString, carryHash(terminator)), terminator};
        return m_size;
    }

    // The leading "-" cannot be part of the word, since hereDocumentStart() accepts letters,
    // digits and underscores there. With a carry of "-EOF", a line of two tabs and "EOF" ends the
    // document; with "EOF" it has to stand at the very start.
    int hereDocumentLine()
    {
        const bool stripTabs = m_state.carry.startsWith(u'-');
        const QStringView word = QStringView(m_state.carry).sliced(stripTabs ? 1 : 0);
        QStringView line = m_line;
        if (stripTabs)
            while (line.startsWith(u'\t'))
                line = line.sliced(1);
        // The whole line has to match, so a word followed by a space is still body text. On a body
        // line the state is left as it is.
        if (line == word) {
            add(0, m_size, meta);
            closeState();
        } else {
            add(0, m_size, string);
        }
        return m_size;
    }

    // Uses up the whole line, whether it starts a directive or continues one. The backslash is
    // looked for at the very end of the line, even if a comment stands there, and an empty line
    // ends the directive.
    int macro(int pos)
    {
        // To the end of the line, comments excepted; a trailing backslash continues it.
        int end = m_size;
        const int slash = int(m_line.indexOf(u"//", pos));
        if (slash >= 0)
            end = slash;
        add(pos, end, meta);
        if (slash >= 0)
            add(slash, m_size, comment);
        m_state = (m_size > 0 && m_line[m_size - 1] == u'\\') ? LineState{makeState(macroLine), {}}
                                                              : LineState{};
        return m_size;
    }

    // ---- code ----

    int scanVariable(int pos)
    {
        // `pos` is at the prefix character. The callers have checked that a name, an opening
        // bracket or a special character follows.
        const QChar next = at(pos + 1);
        int end;
        if (next == u'{' || next == u'(') {
            const QChar close = next == u'{' ? u'}' : u')';
            // Runs to the first closing bracket of the same kind, or to the line's end if there is
            // none.
            const int found = int(m_line.indexOf(close, pos + 2));
            end = found < 0 ? m_size : found + 1;
        } else if (isWordStart(next)) {
            end = wordEnd(pos + 1);
        } else {
            end = pos + 2; // $1, $?, $@
        }
        add(pos, std::min(end, m_size), variable);
        return std::min(end, m_size);
    }

    // Takes letters along with digits, so hex digits, exponents and suffixes stay in one span.
    // "1.5e-3" goes in as "1", ".5", "e-" and "3". In "1..5" the dot has no digit after it, so the
    // number ends at "1".
    int scanNumber(int pos)
    {
        int end = pos;
        while (end < m_size) {
            const QChar c = m_line[end];
            if (c.isLetterOrNumber() || c == u'_' || (c == u'\'' && m_digitSeparators)) {
                const QChar lower = c.toLower();
                ++end;
                // A sign after an exponent letter belongs to the number. After "0x" the "e" is a
                // digit, so "0x1e+2" stops before the plus and reads as a sum.
                if ((lower == u'e' || lower == u'p') && (at(end) == u'+' || at(end) == u'-')
                    && !m_line.sliced(pos, end - pos).startsWith(u"0x"))
                    ++end;
            } else if (c == u'.' && at(end + 1).isDigit()) {
                end += 2;
            } else {
                break;
            }
        }
        add(pos, end, number);
        return end;
    }

    // Tells a regular expression from a division by what came before. At the line's start, or
    // after an operator, a comma or an opening bracket, an operand is due; in "a / b" the slash
    // follows "a", so it divides.
    bool regexMayStart() const
    {
        if (m_lastSignificant.isNull())
            return true;
        return QStringView(u"(,=:[!&|?{};+-*%<>~^").contains(m_lastSignificant);
    }

    // Adds a span only if the closing slash is on this line; otherwise it returns -1 and leaves
    // spans and state untouched.
    int regex(int pos)
    {
        int i = pos + 1;
        // A slash inside a character class does not end the expression: /[/]/ is one literal.
        bool inClass = false;
        while (i < m_size) {
            const QChar c = m_line[i];
            if (c == u'\\') {
                i += 2;
                continue;
            }
            if (c == u'[')
                inClass = true;
            else if (c == u']')
                inClass = false;
            else if (c == u'/' && !inClass)
                break;
            ++i;
        }
        if (i >= m_size)
            return -1; // no closing slash: a division after all
        // Letters right after the closing slash are flags, as in /ab/gi, and join the span.
        i = wordEnd(i + 1);
        add(pos, i, regexp);
        return i;
    }

    // Returns where the here-document word was found, recording it for the next line.
    int hereDocumentStart(int pos)
    {
        // `pos` is at the first "<". If no word follows, nothing is coloured or recorded and the
        // result is -1, so the caller tries its other readings.
        int i = pos + 2;
        bool stripTabs = false;
        // Both markers are recorded as "-", since hereDocumentLine() knows one way of stripping
        // tabs.
        if (at(i) == u'-' || at(i) == u'~') {
            stripTabs = true;
            ++i;
        }
        while (at(i) == u' ')
            ++i;
        QChar quote;
        if (at(i) == u'\'' || at(i) == u'"') {
            quote = at(i);
            ++i;
        }
        const int wordStart = i;
        while (i < m_size && (m_line[i].isLetterOrNumber() || m_line[i] == u'_'))
            ++i;
        if (i == wordStart)
            return -1;
        // Kept aside rather than put in m_state, because the rest of this line is still code, as
        // in "cat <<EOF | sort". A state set here would stop the scan.
        m_pendingHereDocument = (stripTabs ? QStringLiteral("-") : QString())
                                + m_line.sliced(wordStart, i - wordStart).toString();
        // Colours the closing quote with the word; the word was recorded without its quotes.
        if (!quote.isNull() && at(i) == quote)
            ++i;
        add(pos, i, meta);
        return i;
    }

    // Colours code from `pos` to `end` (the line's end unless given).
    void scanCode(int pos, int end = -1)
    {
        // With no `end` given, the whole line is this method's business: the open state, a
        // directive, and a here-document to enter afterwards. Callers that pass an `end` have
        // dealt with the line's start themselves.
        const bool wholeLine = end < 0;
        if (wholeLine) {
            end = m_size;
            pos = resume(pos);
            // What was open is still open, so it covered the whole line.
            if (modeOf(m_state.state) != normal)
                return;
            // The position has to be checked as well: a "#" that opens the line but lies in a
            // comment or string resumed from the line before is no directive.
            if (m_rules.preprocessor && firstNonSpace() < m_size && m_line[firstNonSpace()] == u'#'
                && pos <= firstNonSpace()) {
                macro(firstNonSpace());
                return;
            }
        }
        // Outside a template no template is deferred, so this runs to the end.
        scanCodeUntilTemplate(pos, end);
        // Now that the line's code is done, the recorded word becomes the state, and the next line
        // is read as the document's body.
        if (wholeLine && !m_pendingHereDocument.isEmpty()) {
            m_state = {makeState(hereDocument, carryHash(m_pendingHereDocument)),
                       m_pendingHereDocument};
        }
    }

    // Colours code from `pos` to `end`. Inside a template's substitution a template that
    // starts is left to the caller: returns where it starts, else -1. With `braceDepth`
    // (a substitution's code), a closing brace with none open stops the scan there and
    // returns `closingBrace`.
    static constexpr int closingBrace = -2;
    // `pos` is moved along for the caller. Comments are taken before braces and strings are taken
    // whole by token(), so braces inside either do not count.
    int scanCodeUntilTemplate(int &pos, int end, int *braceDepth = nullptr)
    {
        while (pos < end) {
            const QChar c = m_line[pos];
            if (c.isSpace()) {
                ++pos;
                continue;
            }
            if (!m_rules.blockCommentOpen.isEmpty() && startsWith(pos, m_rules.blockCommentOpen)) {
                // Comments and spaces skip tokenEnded(), so a slash after them is still judged by
                // the token before them.
                pos = blockCommentFrom(pos, pos + int(m_rules.blockCommentOpen.size()), 1);
                continue;
            }
            if (startsWith(pos, m_rules.lineComment) || startsWith(pos, m_rules.lineComment2)) {
                // In bash a "#" in the middle of a word, as in "a#b", is ordinary text; it starts
                // a comment at the line's start or after a space.
                if (c != u'#' || pos == 0 || m_line[pos - 1].isSpace() || m_rules.name != u"bash") {
                    add(pos, m_size, comment);
                    pos = m_size;
                    return -1;
                }
            }
            if (braceDepth && c == u'}') {
                // `pos` stays at the brace, which the caller colours. In "{a}.b}" the depth goes
                // to 1 and back to 0, so the last brace is the one that stops the scan.
                if (*braceDepth == 0)
                    return closingBrace;
                --*braceDepth;
            } else if (braceDepth && c == u'{') {
                ++*braceDepth;
            }
            const int before = pos;
            pos = token(pos, end);
            // token() has returned the same position, so it must be checked before the step
            // forward below. Reading the mark also clears it for the next template.
            if (m_deferredTemplate >= 0)
                return std::exchange(m_deferredTemplate, -1);
            // The token ran to the line's end and is still open; its state must go out unchanged.
            if (modeOf(m_state.state) != normal)
                return -1;
            // A token that covered nothing would otherwise keep this loop going for ever.
            if (pos == before)
                ++pos;
            tokenEnded(pos);
        }
        return -1;
    }

    // `pos` is the position after the token and so at least 1, which the look back by one
    // character needs.
    void tokenEnded(int pos)
    {
        // After a keyword (return, typeof) an operand may follow: a slash there
        // starts a regular expression, not a division.
        m_lastSignificant = m_keywordEnded ? QChar(u'(') : m_line[pos - 1];
        // The flag counts for one token: after the next one, a slash is judged by its character
        // again.
        m_keywordEnded = false;
    }

    // One token at `pos`; returns the position after it.
    int token(int pos, int end)
    {
        // The order of the checks decides the result: each takes the position if it matches, and
        // otherwise falls through to the next, down to a single uncoloured character.
        const QChar c = m_line[pos];
        // Raw strings before plain ones: their prefix would read as a word.
        switch (m_rules.rawStrings) {
        case RawStrings::cpp:
            // The prefix must not be the tail of a longer word, or a name ending in R before a
            // quote would open a raw string.
            if ((c == u'R'
                 || (pos + 1 < m_size && m_line[pos + 1] == u'R'
                     && QStringView(u"uUL8").contains(c)))
                && (pos == 0 || !isWordChar(m_line[pos - 1]))) {
                const int r = c == u'R' ? pos : pos + 1 + (at(pos + 1) == u'8');
                if (at(r) == u'R' && at(r + 1) == u'"') {
                    const int paren = int(m_line.indexOf(u'(', r + 2));
                    // C++ allows at most 16 characters between the quote and the parenthesis. For
                    // R"ab(x)ab" the terminator is )ab", which rawFrom() looks for from behind the
                    // parenthesis.
                    if (paren > 0 && paren - r - 2 <= 16) {
                        const QString terminator =
                            u')' + m_line.sliced(r + 2, paren - r - 2).toString() + u'"';
                        return rawFrom(pos, paren + 1, terminator);
                    }
                }
            }
            break;
        case RawStrings::rust:
            // The closing quote needs as many hashes as the opening one: br##"x"## has two, so the
            // terminator is "##. If no quote follows the hashes, as in r#type, the text is read as
            // ordinary tokens.
            if ((c == u'r' || (c == u'b' && at(pos + 1) == u'r'))
                && (pos == 0 || !isWordChar(m_line[pos - 1]))) {
                int i = pos + (c == u'b' ? 2 : 1);
                int hashes = 0;
                while (at(i) == u'#')
                    ++hashes, ++i;
                if (at(i) == u'"')
                    return rawFrom(pos, i + 1, u'"' + QString(hashes, u'#'));
            }
            break;
        case RawStrings::hashes:
            // Counts the hashes and expects the same number after the closing quote. With no quote
            // behind them the "#" is left to the checks below.
            if (c == u'#') {
                int i = pos;
                while (at(i) == u'#')
                    ++i;
                if (at(i) == u'"')
                    return rawFrom(pos, i + 1, u'"' + QString(i - pos, u'#'));
            }
            break;
        case RawStrings::verbatim:
            // Ends at the next quote. In @"a""b" the doubled quote ends this string and opens a
            // plain one right away, so the text is coloured through in two spans.
            if (c == u'@' && at(pos + 1) == u'"')
                return rawFrom(pos, pos + 2, QStringLiteral("\""));
            break;
        case RawStrings::none:
            break;
        }
        // Has to come before plain quotes, which would read the first two as an empty string and
        // the third as the start of another.
        if (m_rules.tripleQuotes && (c == u'"' || c == u'\'') && at(pos + 1) == c
            && at(pos + 2) == c)
            return tripleFrom(pos, pos + 3, c);
        if (m_rules.templateStrings && c == u'`') {
            // Returning the position unmoved, with the mark set, tells scanCodeUntilTemplate() to
            // stop and hand the template to templateFrom().
            if (m_deferTemplates) {
                m_deferredTemplate = pos;
                return pos;
            }
            return templateFrom(pos, pos + 1);
        }
        if (m_rules.quotes.contains(c)) {
            const int after = stringFrom(pos, pos + 1, c);
            // In {"a": 1} the string has just been added as a string; the colon after it shows it
            // is a key, so the span added last gets its class changed.
            if (m_rules.propertyKeys && modeOf(m_state.state) == normal) {
                int k = after;
                while (k < m_size && m_line[k].isSpace())
                    ++k;
                if (at(k) == u':' && !m_spans.isEmpty())
                    m_spans.last().tokenClass = attr;
            }
            return after;
        }
        if (m_rules.heredocs && c == u'<' && at(pos + 1) == u'<' && at(pos + 2) != u'<') {
            const int after = hereDocumentStart(pos);
            if (after > 0)
                return after;
        }
        if (c.isDigit() || (c == u'.' && at(pos + 1).isDigit()))
            return scanNumber(pos);
        if (m_rules.hexColours && c == u'#' && at(pos + 1).isLetterOrNumber()) {
            const int e = wordEnd(pos + 1);
            add(pos, e, number);
            return e;
        }
        if (!m_rules.attributePrefix.isNull() && c == m_rules.attributePrefix) {
            // Runs to the first closing bracket, or to the line's end without one. Both #[…] and
            // #![…] are taken here.
            if (c == u'#'
                && (at(pos + 1) == u'[' || (at(pos + 1) == u'!' && at(pos + 2) == u'['))) {
                const int close = int(m_line.indexOf(u']', pos));
                const int e = close < 0 ? m_size : close + 1;
                add(pos, e, meta);
                return e;
            }
            // Dots are included, so a qualified name such as @org.Foo is one span. The word is
            // looked up without its prefix, and a listed one is coloured as a keyword.
            if (isWordStart(at(pos + 1))) {
                int e = pos + 1;
                while (e < m_size && (isWordChar(m_line[e]) || m_line[e] == u'.'))
                    ++e;
                const TokenClass *known = m_rules.classOf(m_line.sliced(pos + 1, e - pos - 1));
                add(pos, e, known ? keyword : meta);
                return e;
            }
        }
        if (c == u'@' && m_rules.variablePrefixes.contains(c) && isWordStart(at(pos + 1))) {
            // At-rules (@media, @import) share the prefix of variables.
            const int e = wordEnd(pos + 1);
            const TokenClass *known = m_rules.classOf(m_line.sliced(pos + 1, e - pos - 1));
            if (known && *known == keyword) {
                add(pos, e, keyword);
                return e;
            }
        }
        // Digits and the special characters follow "$" and no other prefix, so "$1" is a variable
        // while "@1" is not.
        if (m_rules.variablePrefixes.contains(c)
            && (isWordStart(at(pos + 1)) || at(pos + 1) == u'{' || at(pos + 1) == u'('
                || (c == u'$'
                    && (at(pos + 1).isDigit() || QStringView(u"?@#*!$").contains(at(pos + 1))))))
            return scanVariable(pos);
        // The checks on what comes before keep the colon in "a:b" and the second one in "Foo::bar"
        // from starting a symbol.
        if (m_rules.symbols && c == u':' && isWordStart(at(pos + 1))
            && (pos == 0 || !isWordChar(m_line[pos - 1])) && at(pos - 1) != u':') {
            const int e = wordEnd(pos + 1);
            add(pos, e, symbol);
            return e;
        }
        if (m_rules.backslashCommands && c == u'\\') {
            int e = pos + 1;
            while (e < m_size && m_line[e].isLetter())
                ++e;
            // A backslash before something other than a letter takes that one character, as in
            // "\%"; at the line's end it stands alone.
            if (e == pos + 1)
                e = std::min(pos + 2, m_size);
            add(pos, e, keyword);
            const QStringView command = m_line.sliced(pos + 1, e - pos - 1);
            // In \begin{itemize} the command is a keyword and the text between the braces a name.
            // If the brace is not closed on this line, the scan goes on right after the command.
            if ((command == u"begin" || command == u"end") && at(e) == u'{') {
                const int close = int(m_line.indexOf(u'}', e));
                if (close > 0) {
                    add(e + 1, close, name);
                    return close + 1;
                }
            }
            if ((command.startsWith(u"section") || command.startsWith(u"subsection")
                 || command == u"chapter" || command == u"title")
                && at(e) == u'{') {
                const int close = int(m_line.indexOf(u'}', e));
                if (close > 0) {
                    add(e + 1, close, section);
                    return close + 1;
                }
            }
            return e;
        }
        // If no closing slash is found, the slash falls through to the end and is passed over as
        // an operator.
        if (m_rules.regexLiterals && c == u'/' && regexMayStart()) {
            const int e = regex(pos);
            if (e > 0)
                return e;
        }
        // Lets a language's extra characters start a word too, such as the hyphen in "-webkit" or
        // "--main" where hyphens belong to words. In "a - b" a space follows, so it stays an
        // operator.
        if (isWordStart(c)
            || (m_rules.identifierExtra.contains(c) && !QStringView(u"'?!").contains(c)
                && (isWordStart(at(pos + 1)) || at(pos + 1) == u'-')))
            return word(pos, end);
        return pos + 1;
    }

    // The table wins over context: a listed word keeps its class even after a definer. Then come
    // the word before it, a colon after it and last its capital letter; a word that fits none of
    // these gets no span.
    int word(int pos, int end)
    {
        const int e = std::min(wordEnd(pos), end);
        const QStringView w = m_line.sliced(pos, e - pos);
        const TokenClass *known = m_rules.classOf(w);
        const QStringView previous = m_lastWord;
        // Recorded before the returns, so the next word sees this one whatever became of it. In
        // "def foo(bar)", with "def" as a definer, "foo" becomes a function title, and "bar"
        // follows "foo", so it does not.
        m_lastWord = w;
        if (known) {
            // tokenEnded() reads this next, so a slash after a keyword can open a regular
            // expression. Listed words of other classes do not set it.
            m_keywordEnded = *known == keyword;
            add(pos, e, *known);
            return e;
        }
        if (!previous.isEmpty() && m_rules.functionDefiners.contains(previous)) {
            add(pos, e, titleFunction);
            return e;
        }
        if (!previous.isEmpty() && m_rules.typeDefiners.contains(previous)) {
            add(pos, e, type);
            return e;
        }
        if (m_rules.propertyKeys) {
            int k = e;
            while (k < m_size && m_line[k] == u' ')
                ++k;
            // A double colon qualifies a name, so the word before it is no key.
            if (at(k) == u':' && at(k + 1) != u':') {
                add(pos, e, attr);
                return e;
            }
        }
        // A single capital letter is not taken for a type.
        if (m_rules.typesByCase && w.front().isUpper() && w.size() > 1) {
            add(pos, e, type);
            return e;
        }
        return e;
    }

    // ---- markup ----

    void markup()
    {
        // Finishes what the line before left open, then goes on after it if it closed. The loop
        // below does not run while something is still open.
        int pos = 0;
        switch (modeOf(m_state.state)) {
        case insideTag:
            pos = tagInside(0);
            break;
        case markupComment:
            pos = delimited(0, 0, u"-->", comment, markupComment);
            break;
        case characterData:
            pos = delimited(0, 0, u"]]>", code, characterData);
            break;
        default:
            break;
        }
        while (pos < m_size && modeOf(m_state.state) == normal) {
            const int lt = int(m_line.indexOf(u'<', pos));
            const int amp = int(m_line.indexOf(u'&', pos));
            // Whichever of "&" and "<" comes first is handled first, which keeps the spans in
            // order.
            if (amp >= 0 && (lt < 0 || amp < lt)) {
                const int semi = int(m_line.indexOf(u';', amp));
                // In "&nbsp;" the semicolon is 5 characters on. One more than 10 away is not taken
                // as the end of an entity, and the "&" is passed over as text.
                if (semi > amp && semi - amp <= 10) {
                    add(amp, semi + 1, symbol);
                    pos = semi + 1;
                } else {
                    pos = amp + 1;
                }
                continue;
            }
            if (lt < 0)
                break;
            // Has to be tested before the general "<!" case, which would end the comment at the
            // first ">".
            if (startsWith(lt, u"<!--")) {
                pos = delimited(lt, lt + 4, u"-->", comment, markupComment);
            } else if (startsWith(lt, u"<![CDATA[")) {
                add(lt, lt + 9, meta);
                pos = delimited(lt + 9, lt + 9, u"]]>", code, characterData);
            } else if (at(lt + 1) == u'!' || at(lt + 1) == u'?') {
                const int gt = int(m_line.indexOf(u'>', lt));
                const int e = gt < 0 ? m_size : gt + 1;
                add(lt, e, meta);
                pos = e;
            } else if (isWordStart(at(lt + 1)) || (at(lt + 1) == u'/' && isWordStart(at(lt + 2)))) {
                // For "</div>" the tag span is "</" and the name span "div"; for "<div>" the tag
                // span is the "<" alone.
                const int nameStart = lt + (at(lt + 1) == u'/' ? 2 : 1);
                int e = nameStart;
                while (
                    e < m_size
                    && (m_line[e].isLetterOrNumber() || QStringView(u"-_:.").contains(m_line[e])))
                    ++e;
                add(lt, nameStart, tag);
                add(nameStart, e, name);
                pos = tagInside(e);
            } else {
                pos = lt + 1;
            }
        }
    }

    // `pos` may lie behind `start`, so the characters of the opener cannot be taken for the
    // closer. If the closer is missing, the line is coloured to its end and `openMode` is left for
    // the next one.
    int delimited(int start, int pos, QStringView close, TokenClass c, int openMode)
    {
        const int found = int(m_line.indexOf(close, pos));
        if (found < 0) {
            add(start, m_size, c);
            m_state = {makeState(openMode), {}};
            return m_size;
        }
        const int e = found + int(close.size());
        // For character data the closer gets the same class as its opener, apart from the text; a
        // comment's closer is part of the comment.
        if (c == code) {
            add(start, found, c);
            add(found, e, meta);
        } else {
            add(start, e, c);
        }
        closeState();
        return e;
    }

    // Starts after the tag's name, or at 0 on a resumed line. Names and quoted values are
    // coloured, and other characters such as "=" are passed over.
    int tagInside(int pos)
    {
        while (pos < m_size) {
            const QChar c = m_line[pos];
            if (c == u'>' || (c == u'/' && at(pos + 1) == u'>')
                || (c == u'?' && at(pos + 1) == u'>')) {
                const int e = c == u'>' ? pos + 1 : pos + 2;
                add(pos, e, tag);
                closeState();
                return e;
            }
            // Taken as a whole, so a ">" inside a quoted value does not end the tag.
            if (c == u'"' || c == u'\'') {
                const int close = int(m_line.indexOf(c, pos + 1));
                const int e = close < 0 ? m_size : close + 1;
                add(pos, e, string);
                pos = e;
                continue;
            }
            if (isWordStart(c)) {
                int e = pos;
                while (
                    e < m_size
                    && (m_line[e].isLetterOrNumber() || QStringView(u"-_:.").contains(m_line[e])))
                    ++e;
                add(pos, e, attr);
                pos = e;
                continue;
            }
            ++pos;
        }
        m_state = {makeState(insideTag), {}};
        return m_size;
    }

    // ---- markdown ----

    void markdown()
    {
        const int indent = firstNonSpace();
        const QStringView rest = m_line.sliced(indent);
        if (modeOf(m_state.state) == fencedCode) {
            const int detail = detailOf(m_state.state);
            // The detail holds the fence character in its low byte and the length of its run above
            // that: four backticks (0x60) give 0x0460.
            const QChar fence(char16_t(detail & 0xFF));
            const int length = detail >> 8;
            int run = 0;
            while (run < rest.size() && rest[run] == fence)
                ++run;
            add(0, m_size, code);
            // Closes on a run of the same character at least as long as the opening one with
            // nothing but spaces after it. So "```" does not end a block opened with four, and
            // "```cpp" ends none.
            if (run >= length && rest.sliced(run).trimmed().isEmpty())
                closeState();
            return;
        }
        if (rest.startsWith(u"```") || rest.startsWith(u"~~~")) {
            const QChar fence = rest.front();
            int run = 0;
            while (run < rest.size() && rest[run] == fence)
                ++run;
            add(0, m_size, code);
            // The run is capped at 255 to fit the byte kept for it.
            m_state = {makeState(fencedCode, fence.unicode() | (std::min(run, 255) << 8)), {}};
            return;
        }
        if (indent >= 4 && !rest.isEmpty()) {
            add(0, m_size, code);
            return;
        }
        if (rest.startsWith(u'#')) {
            int level = 0;
            while (level < rest.size() && rest[level] == u'#')
                ++level;
            // One to six hashes with a space or nothing after them make a heading; "#tag" and
            // seven hashes go on as text.
            if (level <= 6 && (level == rest.size() || rest[level] == u' ')) {
                add(indent, m_size, section);
                return;
            }
        }
        if (rest.startsWith(u'>')) {
            add(indent, m_size, comment);
            return;
        }
        const QStringView trimmed = rest.trimmed();
        // Three or more of one character and nothing else, which makes a rule or the underline of
        // a heading.
        if (trimmed.size() >= 3
            && (trimmed.count(u'-') == trimmed.size() || trimmed.count(u'*') == trimmed.size()
                || trimmed.count(u'=') == trimmed.size())) {
            add(indent, m_size, meta);
            return;
        }
        int pos = indent;
        // The marker needs a space after it, so "**bold**" is not taken for a list item.
        if ((rest.startsWith(u"- ") || rest.startsWith(u"* ") || rest.startsWith(u"+ "))) {
            add(indent, indent + 1, symbol);
            pos = indent + 2;
        } else {
            int digits = 0;
            while (digits < rest.size() && rest[digits].isDigit())
                ++digits;
            // For "12. text" there are two digits: the marker span is "12." and the text starts
            // four characters after the indent.
            if (digits > 0 && (at(indent + digits) == u'.' || at(indent + digits) == u')')
                && at(indent + digits + 1) == u' ') {
                add(indent, indent + digits + 1, symbol);
                pos = indent + digits + 2;
            }
        }
        inlineMarkdown(pos);
    }

    // Works within the line and leaves no state: a marker whose partner is missing here is passed
    // over as plain text.
    void inlineMarkdown(int pos)
    {
        while (pos < m_size) {
            const QChar c = m_line[pos];
            if (c == u'\\') {
                pos += 2;
                continue;
            }
            if (c == u'`') {
                // The closer is looked for as a run of the same length, so "``a`b``" is one span
                // with the single backtick inside it.
                int run = 0;
                while (at(pos + run) == u'`')
                    ++run;
                const int close = int(m_line.indexOf(QString(run, u'`'), pos + run));
                if (close > 0) {
                    add(pos, close + run, code);
                    pos = close + run;
                    continue;
                }
                // Skips the whole run, or its remaining backticks would be tried as a shorter
                // opener.
                pos += run;
                continue;
            }
            if ((c == u'*' || c == u'_') && at(pos + 1) == c) {
                const int close = int(m_line.indexOf(QString(2, c), pos + 2));
                // Something has to stand between the markers, so four asterisks in a row are not
                // strong text.
                if (close > pos + 2) {
                    add(pos, close + 2, strong);
                    pos = close + 2;
                    continue;
                }
            }
            // An underscore after a letter or digit is part of a word, as in "snake_case", while
            // an asterisk may start anywhere. With a space after it, as in "2 * 3", neither opens
            // emphasis.
            if ((c == u'*' || c == u'_') && !at(pos + 1).isSpace() && !at(pos + 1).isNull()
                && (c == u'*' || pos == 0 || !m_line[pos - 1].isLetterOrNumber())) {
                const int close = int(m_line.indexOf(c, pos + 1));
                if (close > pos + 1 && !m_line[close - 1].isSpace()) {
                    add(pos, close + 1, emphasis);
                    pos = close + 1;
                    continue;
                }
            }
            // Link and image are read alike: the text and the target each get a span, and the
            // brackets between them stay plain.
            if (c == u'[' || (c == u'!' && at(pos + 1) == u'[')) {
                const int open = c == u'!' ? pos + 1 : pos;
                const int close = int(m_line.indexOf(u"](", open));
                const int paren = close < 0 ? -1 : int(m_line.indexOf(u')', close));
                if (close > open && paren > close) {
                    add(open + 1, close, string);
                    add(close + 2, paren, symbol);
                    pos = paren + 1;
                    continue;
                }
            }
            if (c == u'<' && (startsWith(pos + 1, u"http") || startsWith(pos + 1, u"mailto"))) {
                const int close = int(m_line.indexOf(u'>', pos));
                if (close > 0) {
                    add(pos, close + 1, symbol);
                    pos = close + 1;
                    continue;
                }
            }
            ++pos;
        }
    }

    // ---- yaml ----

    void yaml()
    {
        const int indent = firstNonSpace();
        if (modeOf(m_state.state) == blockScalar) {
            // A scalar opened by "key: |" at indent 2 stores 3, which gives back 2 here. Blank
            // lines and lines indented by more than 2 belong to it; the first other line closes it
            // and is then read as usual.
            const int parentIndent = detailOf(m_state.state) - 1;
            if (indent == m_size || indent > parentIndent) {
                add(0, m_size, string);
                return;
            }
            closeState();
        }
        if (m_line.startsWith(u"---") || m_line.startsWith(u"...")) {
            add(0, 3, meta);
            yamlValue(3, indent);
            return;
        }
        int pos = indent;
        // The loop takes nested items such as "- - a". In "-5" no space follows, so it is a
        // number. After a dash that ends the line `pos` lies one past the length, which the checks
        // below allow for.
        while (at(pos) == u'-' && (at(pos + 1) == u' ' || pos + 1 == m_size)) {
            add(pos, pos + 1, symbol);
            pos += 2;
            while (at(pos) == u' ')
                ++pos;
        }
        // A key: plain or quoted text up to ": " or a final colon.
        int keyEnd = -1;
        if (at(pos) == u'"' || at(pos) == u'\'') {
            const int close = int(m_line.indexOf(at(pos), pos + 1));
            if (close > 0 && at(close + 1) == u':')
                keyEnd = close + 1;
        } else if (pos < m_size && at(pos) != u'#') {
            for (int i = pos; i < m_size; ++i) {
                // The colon counts if a space or the line's end follows, so the one in "12:30"
                // makes no key.
                if (m_line[i] == u':' && (i + 1 == m_size || m_line[i + 1] == u' ')) {
                    keyEnd = i;
                    break;
                }
                if (m_line[i] == u'#' && i > 0 && m_line[i - 1] == u' ')
                    break;
                // A quote or an opening bracket before the colon means the line holds a value,
                // such as a map in braces, and not a plain key.
                if (m_line[i] == u'"' || m_line[i] == u'\'' || m_line[i] == u'{'
                    || m_line[i] == u'[')
                    break;
            }
        }
        if (keyEnd > 0) {
            add(pos, keyEnd, attr);
            pos = keyEnd + 1;
        }
        yamlValue(pos, indent);
    }

    // Colours what follows a key, a dash or a document marker, piece by piece. `indent` is that of
    // the line and is needed if a block scalar opens here.
    void yamlValue(int pos, int indent)
    {
        while (pos < m_size) {
            const QChar c = m_line[pos];
            if (c.isSpace()) {
                ++pos;
                continue;
            }
            if (c == u'#' && (pos == 0 || m_line[pos - 1].isSpace())) {
                add(pos, m_size, comment);
                return;
            }
            // The rest of the line decides: with more than signs, digits or a comment after it,
            // the character is not a header.
            if ((c == u'|' || c == u'>') && isBlockScalarHeader(m_line.sliced(pos + 1))) {
                add(pos, m_size, meta);
                m_state = {makeState(blockScalar, indent + 1), {}};
                return;
            }
            if (c == u'"' || c == u'\'') {
                pos = stringFrom(pos, pos + 1, c);
                if (modeOf(m_state.state) != normal)
                    closeState(); // a quoted scalar over several lines: the rest is plain
                continue;
            }
            if (c == u'&' || c == u'*') {
                const int e = wordEnd(pos + 1);
                add(pos, e, variable);
                pos = std::max(e, pos + 1);
                continue;
            }
            if (c == u'!') {
                int e = pos + 1;
                while (e < m_size && !m_line[e].isSpace())
                    ++e;
                add(pos, e, type);
                pos = e;
                continue;
            }
            // A plain scalar: up to a comment or the end.
            int e = pos;
            // Looking back by one is in bounds: a "#" at position 0 has been taken as a comment
            // above. Commas and closing brackets end a scalar, so the items of a list are judged
            // one by one.
            while (e < m_size && !(m_line[e] == u'#' && m_line[e - 1].isSpace())
                   && !QStringView(u",]}").contains(m_line[e]))
                ++e;
            int trimmedEnd = e;
            while (trimmedEnd > pos && m_line[trimmedEnd - 1].isSpace())
                --trimmedEnd;
            const QStringView scalar = m_line.sliced(pos, trimmedEnd - pos);
            // The whole scalar has to be a listed word; one that merely starts with such a word is
            // text.
            if (m_rules.classOf(scalar)) {
                add(pos, trimmedEnd, literal);
            } else if (!scalar.isEmpty()
                       && (scalar.front().isDigit()
                           || (scalar.size() > 1
                               && (scalar.front() == u'-' || scalar.front() == u'.')
                               && scalar[1].isDigit()))) {
                // Starting with a digit is not enough: "2024-01-02" passes and is a number, while
                // "12 apples" fails at the space and is a string.
                bool numeric = true;
                for (QChar d : scalar)
                    numeric = numeric
                              && (d.isDigit() || QStringView(u".-+eExXabcdefABCDEF_:").contains(d));
                add(pos, trimmedEnd, numeric ? number : string);
            } else if (!scalar.isEmpty() && !QStringView(u"[{").contains(scalar.front())) {
                add(pos, trimmedEnd, string);
            }
            // On a comma or a closing bracket `e` has not moved, so the step of one keeps the loop
            // going.
            pos = std::max(e, pos + 1);
        }
    }

    // ---- ini, toml, properties ----

    void ini()
    {
        if (modeOf(m_state.state) == tripleString) {
            const int pos = tripleFrom(0, 0, QChar(char16_t(detailOf(m_state.state))));
            if (modeOf(m_state.state) != normal)
                return;
            // Passing an end keeps scanCode() from resuming a state, which has just been dealt
            // with here.
            scanCode(pos, m_size);
            return;
        }
        const bool continues = m_size > 0 && m_line[m_size - 1] == u'\\';
        if (modeOf(m_state.state) == continuedValue) {
            // A properties value runs on while its lines end in a backslash.
            add(0, m_size, string);
            // The value ends with the first line that has no backslash at its end; an empty line
            // ends it too.
            m_state = continues ? LineState{makeState(continuedValue), {}} : LineState{};
            return;
        }
        const int indent = firstNonSpace();
        if (indent == m_size)
            return;
        const QChar first = m_line[indent];
        if (startsWith(indent, m_rules.lineComment) || startsWith(indent, m_rules.lineComment2)) {
            add(indent, m_size, comment);
            return;
        }
        if (m_rules.mode == SyntaxMode::ini && first == u'[') {
            // Takes the last bracket, so "[[bin]]" is one span. What comes after it is scanned as
            // code, which colours a comment there.
            const int close = int(m_line.lastIndexOf(u']'));
            add(indent, close > indent ? close + 1 : m_size, section);
            if (close > indent)
                scanCode(close + 1, m_size);
            return;
        }
        // In properties files a space can part key and value as well, as in "key value".
        const QStringView separators = m_rules.mode == SyntaxMode::properties ? u"=: " : u"=:";
        int sep = indent;
        // An escaped separator belongs to the key: in "a\=b=c" the backslash skips to index 3 and
        // the separator is found at 4. The skip can overshoot, hence the min() below.
        while (sep < m_size && !separators.contains(m_line[sep]))
            sep += m_line[sep] == u'\\' ? 2 : 1;
        sep = std::min(sep, m_size);
        int keyEnd = sep;
        while (keyEnd > indent && m_line[keyEnd - 1] == u' ')
            --keyEnd;
        add(indent, keyEnd, attr);
        if (sep >= m_size)
            return;
        if (m_rules.mode == SyntaxMode::properties) {
            // In "a = b" the separator found is the space at 1, so this loop also passes the "="
            // and the second space, and the value starts at 4.
            int v = sep + 1;
            while (v < m_size && (m_line[v].isSpace() || m_line[v] == u'=' || m_line[v] == u':'))
                ++v;
            add(v, m_size, string);
            if (continues)
                m_state = {makeState(continuedValue), {}};
            return;
        }
        // The value is scanned as code, and a triple-quoted string left open in it is resumed at
        // the top of this method.
        scanCode(sep + 1, m_size);
    }

    // ---- diff ----

    void diff()
    {
        if (modeOf(m_state.state) == diffHunk) {
            // Inside a hunk its header's line counts decide, so a removed line
            // reading "-- x" is no file header.
            const QStringView counts(m_state.carry);
            const qsizetype comma = counts.indexOf(u',');
            int oldLeft = counts.left(comma).toInt();
            int newLeft = counts.sliced(comma + 1).toInt();
            // An empty line counts as an empty context line, so it uses up one line on both sides.
            const QChar first = m_size > 0 ? m_line[0] : QChar(u' ');
            if (first == u'\\') {
                add(0, m_size, comment); // "\ No newline at end of file"
                // The note is no line of either file, so the counts and the state stay as they
                // are.
                return;
            }
            if (first == u'-') {
                add(0, m_size, deletion);
                --oldLeft;
            } else if (first == u'+') {
                add(0, m_size, addition);
                --newLeft;
            } else if (first == u' ') {
                --oldLeft;
                --newLeft;
            } else {
                // The line is then read as if outside a hunk, and may itself be the header of the
                // next one.
                closeState(); // a hunk cut short
                diffLine();
                return;
            }
            // After "@@ -1,2 +1,3 @@" the carry is "2,3". A context line makes it "1,2", a removed
            // line "0,2", and two added lines bring both to 0, which closes the hunk.
            enterHunk(oldLeft, newLeft);
            return;
        }
        diffLine();
    }

    // Reads a line outside a hunk. File headers are tested before single signs, or "+++" and "---"
    // would count as added and removed lines.
    void diffLine()
    {
        if (m_line.startsWith(u"@@ -")) {
            add(0, m_size, meta);
            // "@@ -start,count +start,count @@"; a count left out is 1.
            int pos = 4;
            // Moves `pos` over one "start,count" and returns the count: for "12,3" it is 3, for
            // "12" it is 1. The next call goes on from where this one stopped.
            const auto count = [&] {
                while (pos < m_size && m_line[pos].isDigit())
                    ++pos;
                if (at(pos) != u',')
                    return 1;
                const int from = ++pos;
                while (pos < m_size && m_line[pos].isDigit())
                    ++pos;
                return m_line.sliced(from, pos - from).toInt();
            };
            const int oldCount = count();
            // Without the second half no counts are known, so the line is coloured as a header but
            // no hunk is entered.
            if (at(pos) != u' ' || at(pos + 1) != u'+')
                return;
            pos += 2;
            enterHunk(oldCount, count());
        } else if (m_line.startsWith(u"+++") || m_line.startsWith(u"---")
                   || m_line.startsWith(u"@@") || m_line.startsWith(u"diff ")
                   || m_line.startsWith(u"index ") || m_line.startsWith(u"***")) {
            add(0, m_size, meta);
        } else if (m_line.startsWith(u'+') || m_line.startsWith(u'>')) {
            add(0, m_size, addition);
        } else if (m_line.startsWith(u'-') || m_line.startsWith(u'<')) {
            add(0, m_size, deletion);
        } else if (m_line.startsWith(u'!')) {
            add(0, m_size, meta);
        } else if (m_line.startsWith(u'\\')) {
            add(0, m_size, comment);
        }
    }

    void enterHunk(int oldLeft, int newLeft)
    {
        // Both sides are used up, so the next line is outside the hunk and may be a file header
        // again.
        if (oldLeft <= 0 && newLeft <= 0) {
            closeState();
            return;
        }
        // One side can fall below zero while the other still has lines to come; it is stored as 0.
        const QString counts =
            QString::number(std::max(oldLeft, 0)) + u',' + QString::number(std::max(newLeft, 0));
        m_state = {makeState(diffHunk, carryHash(counts)), counts};
    }

    // ---- makefile, dockerfile ----

    void makefile()
    {
        const int indent = firstNonSpace();
        if (modeOf(m_state.state) == defineBlock) {
            // define NAME … endef: the body is the variable's text.
            if (m_line.sliced(indent).trimmed() == u"endef") {
                add(indent, m_size, keyword);
                closeState();
            } else {
                add(0, m_size, string);
            }
            return;
        }
        if (startsWith(indent, u"define ") || m_line.sliced(indent).trimmed() == u"define") {
            // The word takes 6 characters and the name starts after the space, at 7. For a bare
            // "define" that lies past the end, and add() drops the span.
            add(indent, indent + 6, keyword);
            add(indent + 7, m_size, variable);
            m_state = {makeState(defineBlock), {}};
            return;
        }
        // A line that starts with a tab is a recipe and goes to scanCode() whole, as does one that
        // resumes something left open.
        if (modeOf(m_state.state) == normal && !m_line.startsWith(u'\t')) {
            // NAME = value, NAME := value, NAME ?= value, NAME += value
            int e = indent;
            while (e < m_size && (isWordChar(m_line[e]) || m_line[e] == u'/'))
                ++e;
            int k = e;
            while (at(k) == u' ')
                ++k;
            // Accepts "=" alone or with one of ":", "?", "+" and "!" before it, with spaces
            // allowed between the name and the operator.
            const bool assignment =
                at(k) == u'=' || ((QStringView(u":?+!").contains(at(k))) && at(k + 1) == u'=');
            if (e > indent && assignment && !m_rules.classOf(m_line.sliced(indent, e - indent))) {
                add(indent, e, variable);
                scanCode(k, m_size);
                return;
            }
            const int colon = int(m_line.indexOf(u':', indent));
            // A colon before "=" is an assignment. A target that holds a "$" is left to scanCode()
            // at the end, which colours the variable in it.
            if (colon > indent && at(colon + 1) != u'='
                && !m_line.sliced(indent, colon - indent).contains(u'$')
                && !startsWith(indent, m_rules.lineComment)) {
                const TokenClass *known =
                    m_rules.classOf(m_line.sliced(indent, colon - indent).trimmed());
                // A listed name before the colon keeps the class the table gives it; other targets
                // are coloured like function titles.
                add(indent, colon, known ? *known : titleFunction);
                scanCode(colon + 1, m_size);
                return;
            }
        }
        scanCode(0);
    }

    void dockerfile()
    {
        // A listed word at the start of a line is an instruction, whatever its class in the table.
        // Other lines, and those that resume something open, go to scanCode() as a whole.
        const int indent = firstNonSpace();
        if (modeOf(m_state.state) == normal && indent < m_size && isWordStart(m_line[indent])) {
            const int e = wordEnd(indent);
            if (m_rules.classOf(m_line.sliced(indent, e - indent))) {
                add(indent, e, keyword);
                scanCode(e, m_size);
                // scanCode() was given an end and so did not enter the here-document itself; this
                // does it, unless something else was left open on the line.
                if (!m_pendingHereDocument.isEmpty() && modeOf(m_state.state) == normal)
                    m_state = {makeState(hereDocument, carryHash(m_pendingHereDocument)),
                               m_pendingHereDocument};
                return;
            }
        }
        scanCode(0);
    }

    const SyntaxRules &m_rules;
    QStringView m_line;
    int m_size;
    // The readers append to it from left to right. token() also changes the class of the last
    // entry, when a string turns out to be a key.
    QList<TokenSpan> &m_spans;
    // Holds the line's starting state at first and the result at the end; in between it tells
    // whether something is open.
    LineState m_state;
    // Null until the first token of the line has ended, which regexMayStart() takes as the place
    // for an operand.
    QChar m_lastSignificant;
    // A view into the line. Punctuation does not clear it, so a definer still counts for the next
    // word after other characters.
    QStringView m_lastWord;
    bool m_keywordEnded = false;
    // While a template is scanned, a template in its substitution is not scanned by a
    // nested call but handed back through `m_deferredTemplate` as a frame of its own.
    bool m_deferTemplates = false;
    // Position of the template handed back, or -1 for none.
    int m_deferredTemplate = -1;
    // Empty if the line has opened no here-document; otherwise in the form hereDocumentLine()
    // expects as its carry.
    QString m_pendingHereDocument;
    // Read from m_rules, so it has to be declared after it: members are initialised in the order
    // of their declaration. With it the apostrophe in 1'000 is part of the number.
    const bool m_digitSeparators = m_rules.name == u"cpp";
};

} // namespace

// Spans are appended and the list is not cleared, so a caller that reuses one has to empty it. A
// document's first line takes a default LineState; if the state returned for a line changes, the
// lines after it have to be scanned again.
LineState scanLine(const SyntaxRules &rules,
                   QStringView line,
                   const LineState &start,
                   QList<TokenSpan> &spans)
{
    return Scanner(rules, line, spans).run(start);
}

} // namespace Vorel
