#pragma once

#include "viewer/SyntaxScanner.h"
#include "viewer/SyntaxTheme.h"

#include <QElapsedTimer>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTimer>


namespace Vorel {

// Lines longer than this many UTF-16 code units are shown plain.
inline constexpr int colouredLineLimit = 20'000;

// Colours a text document by a language's table in a theme. The state that
// crosses a line end is the block state, so an edit re-colours only the lines
// whose state changes. A long text never stalls the event loop: each pass colours
// for a few milliseconds, the visible lines first, and the rest follows in slices
// from the event loop; until then a line keeps the colours it had. A line past
// `colouredLineLimit` is shown plain.
class SyntaxHighlighter final : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    // Starts with no language (nothing coloured) and the "xcode" theme.
    explicit SyntaxHighlighter(QTextDocument *document);
    ~SyntaxHighlighter() override;

    // The language by its highlighter name ("cpp", "yaml"…); an empty or unknown
    // name colours nothing.
    void setLanguage(const QString &name);
    QString language() const { return m_language; }

    // Switches to a theme by name and re-colours; false, changing nothing, for a
    // name no theme has.
    bool setTheme(const QString &name);
    const SyntaxTheme &theme() const { return m_theme; }
    // Adopts `theme` (its code font included, which becomes the document's font)
    // and re-colours.
    void themeChanged(const SyntaxTheme &theme);

    // Colours `document` (which the caller owns) by the language named, instead of the
    // document it coloured before. A document with nothing to colour is not followed
    // at all: a pass over every line of a large text would only stall the window.
    void adoptDocument(QTextDocument *document, const QString &language);

    // The block numbers on screen, coloured ahead of the rest.
    void setVisibleBlocks(int first, int last);

    // Whether every line has its final colours.
    bool isColouringDone() const { return m_sweepFrom < 0; }
    // Lines run through the language's table since the last reset: tells how far
    // an edit's re-colouring reached.
    int colouredLineCount() const { return m_colouredLines; }
    void resetColouredLineCount() { m_colouredLines = 0; }

Q_SIGNALS:
    // The last slice has coloured the last waiting line.
    void colouringFinished();

protected:
    void highlightBlock(const QString &text) override;

private:
    bool passOverBudget();
    void keepFormats();
    void scheduleSweep(int blockNumber);
    void sweep();
    void colourSlice(QTextBlock block);
    void recolourAll();

    const SyntaxRules *m_rules = nullptr;
    QString m_language;
    SyntaxTheme m_theme;
    QList<TokenSpan> m_spans;

    QElapsedTimer m_passClock;
    bool m_passActive = false;
    QTimer m_sweepTimer;
    int m_sweepFrom = -1;
    int m_visibleFirst = 0;
    int m_visibleLast = -1;
    int m_colouredLines = 0;
};

} // namespace Vorel
