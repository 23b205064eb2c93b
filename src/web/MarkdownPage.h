#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <functional>

class QPalette;

namespace Vorel {

// The look of a rendered Markdown page. The page's engine knows neither mixed colours
// nor the desktop's accent or font by keyword, so the colours are taken from the
// window's palette when the page is made and written into its style sheet.
struct MarkdownPageStyle
{
    QColor text = Qt::black;
    QColor background = Qt::white;
    QColor link = QColor(0, 0, 238);
    QString fontFamily;  // the desktop's; empty: the engine's sans-serif
    QString monoFamily;  // the desktop's fixed-width font; empty: monospace
    bool isDark = false; // which scrollbars and form controls the page asks for

    static MarkdownPageStyle fromPalette(const QPalette &palette);
    bool operator==(const MarkdownPageStyle &other) const = default;
};

// Markdown with a paragraph (or another stretch of text parsed as one) longer than
// this many bytes is shown as plain text: the renderer's time grows with the square
// of such a stretch for some patterns.
inline constexpr qsizetype maximumMarkdownInlineRun = 16 * 1024;
// Markdown whose stretches hold more than this many pairs of a byte and a character that
// opens or closes an inline part (a bracket, an emphasis mark, a backtick), summed over
// the stretches, is shown as plain text: many stretches just within the limit above
// would still take the renderer seconds in all, work that a closed view cannot stop.
inline constexpr qint64 maximumMarkdownInlineWork = qint64(1) << 31;
// Markdown longer than this in all is shown as plain text too: the stretches add up.
inline constexpr qsizetype maximumMarkdownRenderBytes = 4 * 1024 * 1024;

// The complete HTML page for Markdown text: the style sheet followed directly by the
// rendered blocks. Tables, strikethrough, task lists and smart punctuation are on;
// raw HTML in the text is left out and links to scripts are emptied, so a page made
// from a downloaded file carries nothing to run. Past `maximumMarkdownInlineRun` or
// `maximumMarkdownRenderBytes` the text is shown as it is, in a preformatted block.
// Empty when `isCancelled` said stop before the page was made.
QByteArray renderMarkdownPage(const QString &markdown,
                              const MarkdownPageStyle &style = {},
                              const std::function<bool()> &isCancelled = {});

} // namespace Vorel
