#include "web/MarkdownPage.h"

#include <QFontDatabase>
#include <QPalette>
#include <algorithm>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

namespace Vorel {

namespace {

// What a colour mixed into the background at `share` looks like; the page's
// engine has no color-mix() to do it there.
QByteArray mixed(const QColor &color, const QColor &background, double share)
{
    const auto channel = [share](int over, int under) {
        return qBound(0, qRound(under + (over - under) * share), 255);
    };
    const QColor result(channel(color.red(), background.red()),
                        channel(color.green(), background.green()),
                        channel(color.blue(), background.blue()));
    return result.name(QColor::HexRgb).toLatin1();
}

QByteArray hex(const QColor &color) { return color.name(QColor::HexRgb).toLatin1(); }

// A font name as a quoted CSS string. Anything but plain letters is escaped, so a
// name can neither end the string nor the style element.
QByteArray cssString(const QString &text)
{
    QByteArray out("\"");
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_')
            out += QString(c).toUtf8();
        else
            out += '\\' + QByteArray::number(c.unicode(), 16) + ' ';
    }
    return out + '"';
}

QByteArray styleSheet(const MarkdownPageStyle &style)
{
    const QColor &text = style.text;
    const QColor &back = style.background;
    const QByteArray sans = style.fontFamily.isEmpty()
                                ? QByteArray("sans-serif")
                                : cssString(style.fontFamily) + ", sans-serif";
    const QByteArray mono = style.monoFamily.isEmpty()
                                ? QByteArray("monospace")
                                : cssString(style.monoFamily) + ", monospace";
    QByteArray css;
    css += "html { color: " + hex(text) + "; background: " + hex(back) + "; }\n";
    css += "body { font: 15px/1.6 " + sans
           + "; max-width: 760px; margin: 32px auto; padding: 0 28px; }\n";
    css += "h1, h2, h3 { line-height: 1.25; }\n";
    css += "h1 { font-size: 2em; }\n";
    css += "h2 { font-size: 1.5em; }\n";
    css += "h1, h2 { border-bottom: 1px solid " + mixed(text, back, 0.15)
           + "; padding-bottom: .3em; }\n";
    css += "code { font: 13px " + mono + "; background: " + mixed(text, back, 0.08)
           + "; padding: .15em .35em; border-radius: 4px; }\n";
    css += "pre { background: " + mixed(text, back, 0.06)
           + "; padding: 14px 16px; border-radius: 8px; overflow: auto; }\n";
    css += "pre code { background: none; padding: 0; }\n";
    css += "blockquote { margin: 0; padding: 0 1em; color: " + mixed(text, back, 0.65)
           + "; border-left: 3px solid " + mixed(text, back, 0.20) + "; }\n";
    css += "table { border-collapse: collapse; }\n";
    css += "td, th { border: 1px solid " + mixed(text, back, 0.18) + "; padding: 6px 12px; }\n";
    css += "img { max-width: 100%; }\n";
    css += "a { color: " + hex(style.link) + "; }\n";
    return css;
}

struct ParserDeleter
{
    void operator()(cmark_parser *parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter
{
    void operator()(cmark_node *node) const { cmark_node_free(node); }
};

// The text is handed to the parser in pieces of this size, with a look at the stop
// between them: a view closed while a large document renders stops its work.
constexpr qsizetype feedBytes = 64 * 1024;

std::optional<QByteArray> renderFragment(const QByteArray &utf8, const std::function<bool()> &isCancelled)
{
    // The registry of extensions is process-wide and filled without a lock.
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

    const int options = CMARK_OPT_DEFAULT | CMARK_OPT_SMART;
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(options));
    for (const char *name : {"table", "strikethrough", "tasklist"}) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    for (qsizetype at = 0; at < utf8.size(); at += feedBytes) {
        if (isCancelled && isCancelled())
            return std::nullopt;
        const qsizetype piece = std::min(feedBytes, utf8.size() - at);
        cmark_parser_feed(parser.get(), utf8.constData() + at, std::size_t(piece));
    }
    if (isCancelled && isCancelled())
        return std::nullopt;
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    if (!document)
        return QByteArray();
    if (isCancelled && isCancelled())
        return std::nullopt;
    char *html = cmark_render_html(document.get(), options,
                                   cmark_parser_get_syntax_extensions(parser.get()));
    if (html == nullptr)
        return QByteArray();
    QByteArray fragment(html);
    std::free(html);
    return fragment;
}

// The line without the up to three spaces a block's start may have; none when it is
// indented further (then it goes on the paragraph before it, whatever it holds).
std::optional<QByteArrayView> blockStart(QByteArrayView line)
{
    qsizetype indent = 0;
    while (indent < line.size() && line[indent] == ' ')
        ++indent;
    if (indent > 3 || (indent < line.size() && line[indent] == '\t'))
        return std::nullopt;
    return line.sliced(indent);
}

// A line the renderer takes for blank: spaces and tabs only (a form feed or a vertical
// tab is text to it), before a carriage return that ends the line.
bool isBlankLine(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Whether the line begins a block that a paragraph line before it cannot swallow: a
// heading, or a list item with text (whose text is parsed apart from its neighbours').
// An item with nothing after its marker cannot break a paragraph.
bool startsInlineBlock(QByteArrayView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] == '#')
        ++i;
    if (i >= 1 && i <= 6)
        return i == line.size() || line[i] == ' ' || line[i] == '\t';
    const auto hasText = [line](qsizetype from) {
        return !isBlankLine(line.sliced(std::min(from, line.size())));
    };
    if (line.size() >= 3 && (line[0] == '-' || line[0] == '*' || line[0] == '+')
        && line[1] == ' ')
        return hasText(2);
    // Only an ordered list starting at 1 may break a paragraph.
    return line.size() >= 4 && line[0] == '1' && (line[1] == '.' || line[1] == ')')
           && line[2] == ' ' && hasText(3);
}

// The end of a raw HTML block that blank lines do not end (a comment, a processing
// instruction, a declaration, CDATA, or a script, pre, style or textarea element) begun
// in `line` and not ended in it; empty when none is left open. Looked for anywhere in
// the line, not only where such a block may begin: a stray opening only keeps fences
// from being trusted, which overcounts.
QByteArray openRawHtmlEnd(QByteArrayView line)
{
    if (!line.contains('<'))
        return {};
    // Longer openings first: "<!--" is no "<!" declaration.
    static const std::pair<QByteArrayView, QByteArrayView> kinds[] = {
        {"<!--", "-->"},
        {"<![cdata[", "]]>"},
        {"<?", "?>"},
        {"<script", "</script>"},
        {"<pre", "</pre>"},
        {"<style", "</style>"},
        {"<textarea", "</textarea>"},
        {"<!", ">"},
    };
    const QByteArray lower = line.toByteArray().toLower();
    qsizetype at = 0;
    while ((at = lower.indexOf('<', at)) >= 0) {
        const QByteArrayView rest = QByteArrayView(lower).sliced(at);
        const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                       [rest](const auto &k) { return rest.startsWith(k.first); });
        if (kind == std::end(kinds)) {
            ++at;
            continue;
        }
        const qsizetype closed = lower.indexOf(kind->second, at + kind->first.size());
        if (closed < 0)
            return kind->second.toByteArray();
        at = closed + kind->second.size();
    }
    return {};
}

// Where `end` (lower case) ends in `line`, letters in any case; -1 when it is not there.
qsizetype endOf(QByteArrayView line, const QByteArray &end)
{
    const qsizetype at = line.toByteArray().toLower().indexOf(end);
    return at < 0 ? -1 : at + end.size();
}

// What the renderer will parse inline, as counted ahead of it.
struct InlineLoad
{
    // The longest stretch of text one inline parse may get.
    qsizetype longestRun = 0;
    // Each stretch's bytes times the characters in it that open or close inline parts
    // (brackets, emphasis, code spans, raw HTML), summed: the renderer's slow patterns
    // take time in proportion to such pairs, and many stretches just within the longest
    // add up.
    qint64 work = 0;
};

bool isInlineMark(char c)
{
    switch (c) {
    case '[':
    case ']':
    case '!':
    case '*':
    case '_':
    case '`':
    case '~':
    case '<':
        return true;
    default:
        return false;
    }
}

// The stretches of text inline parses may get: runs of lines that no blank line,
// heading or list item breaks, fenced code left out. Debian's cmark-gfm takes time in
// the square of such a stretch for some bracket patterns (240 KB of "![[]()" in one
// paragraph took 9 s); nothing else it does grows faster than the text. Where a line's
// part is unclear it counts on: overcounting only shows a document plain, undercounting
// would let such a stretch through.
//
// Fenced code is left out only where the renderer certainly sees it: a fence at the
// line's start, outside any list item or quote (a line at column 0 ends them, as code is
// no paragraph's continuation), and not within raw HTML or a table, which would take the
// fence line as theirs. A fence within a list item ends where the item does, which this
// count does not follow: its lines count as text.
InlineLoad inlineLoad(QByteArrayView text)
{
    InlineLoad load;
    qsizetype run = 0;
    qint64 marks = 0;
    const auto endRun = [&] {
        load.work += qint64(run) * marks;
        run = 0;
        marks = 0;
    };
    QByteArray fence;      // the open fence's characters, as long as its opening
    QByteArray rawHtmlEnd; // what ends the raw HTML block that may be open
    // Since the last blank line, a line that may begin raw HTML or a table.
    bool blockMayTakeFence = false;
    while (!text.isEmpty()) {
        const qsizetype end = text.indexOf('\n');
        const QByteArrayView line = end < 0 ? text : text.first(end);
        text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
        const std::optional<QByteArrayView> start = blockStart(line);
        if (!fence.isEmpty()) {
            if (start && start->trimmed().startsWith(fence)
                && start->trimmed().count(fence.front()) == start->trimmed().size())
                fence.clear();
            continue;
        }
        if (rawHtmlEnd.isEmpty() && !blockMayTakeFence
            && (line.startsWith("```") || line.startsWith("~~~"))) {
            const char mark = line.front();
            qsizetype length = 0;
            while (length < line.size() && line[length] == mark)
                ++length;
            // A backtick fence's info string holds no backtick: else it is inline code.
            if (mark == '~' || !line.sliced(length).contains('`')) {
                fence = QByteArray(length, mark);
                endRun();
                continue;
            }
        }
        if (rawHtmlEnd.isEmpty())
            rawHtmlEnd = openRawHtmlEnd(line);
        else if (const qsizetype after = endOf(line, rawHtmlEnd); after >= 0)
            rawHtmlEnd = openRawHtmlEnd(line.sliced(after));
        const bool blank = isBlankLine(line);
        if (blank)
            blockMayTakeFence = false;
        else if ((start && start->startsWith('<')) || line.contains('|'))
            blockMayTakeFence = true;
        if (blank || (start && startsInlineBlock(*start)))
            endRun();
        run += line.size();
        marks += std::count_if(line.begin(), line.end(), isInlineMark);
        load.longestRun = std::max(load.longestRun, run);
    }
    endRun();
    return load;
}

} // namespace

MarkdownPageStyle MarkdownPageStyle::fromPalette(const QPalette &palette)
{
    MarkdownPageStyle style;
    style.text = palette.color(QPalette::Active, QPalette::Text);
    style.background = palette.color(QPalette::Active, QPalette::Base);
    style.link = palette.color(QPalette::Active, QPalette::Link);
    style.isDark = style.background.lightnessF() < style.text.lightnessF();
    style.fontFamily = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    style.monoFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return style;
}

QByteArray renderMarkdownPage(const QString &markdown,
                              const MarkdownPageStyle &style,
                              const std::function<bool()> &isCancelled)
{
    const QByteArray utf8 = markdown.toUtf8();
    // Past what the renderer takes in good time, in one stretch or in all, the text is
    // shown as it is.
    std::optional<QByteArray> fragment;
    const auto tooMuch = [&utf8] {
        if (utf8.size() > maximumMarkdownRenderBytes)
            return true;
        const InlineLoad load = inlineLoad(utf8);
        return load.longestRun > maximumMarkdownInlineRun || load.work > maximumMarkdownInlineWork;
    };
    if (tooMuch())
        fragment = "<pre class=\"plain\">" + markdown.toHtmlEscaped().toUtf8() + "</pre>\n";
    else
        fragment = renderFragment(utf8, isCancelled);
    if (!fragment)
        return {};
    QByteArray page;
    page.reserve(2048 + fragment->size());
    page += "<!doctype html><meta charset=\"utf-8\"><meta name=\"color-scheme\" content=\"";
    page += style.isDark ? "dark" : "light";
    page += "\">\n<style>\n";
    page += styleSheet(style);
    page += "</style>\n";
    page += *fragment;
    return page;
}

} // namespace Vorel
