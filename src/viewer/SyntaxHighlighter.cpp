#include "viewer/SyntaxHighlighter.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace Vorel {

namespace {

// Block states: the scanner's state in the low bits; a line not coloured yet is
// `pendingState`; a line coloured from a guessed start (the lines above it were
// still waiting) carries `guessedBit` until the sweep reaches it.
constexpr int pendingState = 1 << 30;
constexpr int guessedBit = 1 << 29;

// Colouring time per pass, in nanoseconds. A slice from the event loop stays well
// inside one 16 ms frame with the layout that follows it; an edit colours little
// more than the lines it touches before handing the rest to the slices, so typing
// stays quick even when a keystroke opens a comment.
constexpr qint64 sliceBudgetNs = 4'000'000;
constexpr qint64 editBudgetNs = 1'000'000;

// Lines a slice colours whatever its clock says, so that a busy machine (a slice
// preempted before its first line) still moves the colouring on and shows the top.
constexpr int minSliceLines = 16;

// The most lines coloured ahead as visible, whatever the viewport claims.
constexpr int maxVisibleLines = 400;

// A line longer than this (minified code, a generated or hostile file) is shown
// plain: one line is scanned in one go, and this keeps that go within a slice's
// budget whatever the line holds. The line after it starts afresh.
constexpr int maxColouredLineLength = colouredLineLimit;

// What a line keeps beside its state: the text a construct waits for, and whether
// a pass stopped here (over its budget) with the line's state and colours as they
// were, for the sweep to resume from.
class LineData final : public QTextBlockUserData
{
public:
    QString carry;
    bool isStale = false;
};

bool isWaiting(const QTextBlock &block)
{
    const int state = block.userState();
    if (state == pendingState || (state >= 0 && (state & guessedBit)))
        return true;
    const auto *data = static_cast<const LineData *>(block.userData());
    return data && data->isStale;
}

} // namespace

SyntaxHighlighter::SyntaxHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
    , m_theme(*SyntaxTheme::named(QStringLiteral("xcode")))
{
    m_sweepTimer.setSingleShot(true);
    m_sweepTimer.setInterval(0);
    connect(&m_sweepTimer, &QTimer::timeout, this, &SyntaxHighlighter::sweep);
    // Given a document with text, the base class waits for the event loop to colour
    // it all at once and ignores edits until then; one pass now (with no language,
    // nothing to colour) ends that wait, so colouring is ours from the start.
    if (document && !document->isEmpty())
        rehighlight();
}

SyntaxHighlighter::~SyntaxHighlighter() = default;

void SyntaxHighlighter::setLanguage(const QString &name)
{
    if (name == m_language)
        return;
    m_language = name;
    m_rules = syntaxRules(name);
    recolourAll();
}

void SyntaxHighlighter::adoptDocument(QTextDocument *document, const QString &language)
{
    m_sweepTimer.stop();
    m_sweepFrom = -1;
    m_language = language;
    m_rules = syntaxRules(language);
    setDocument(m_rules ? document : nullptr);
    if (!m_rules || !document)
        return;
    document->setDefaultFont(m_theme.codeFont());
    // Given a document with text, the base class waits for the event loop to colour it
    // all at once; one line now ends that wait, and the slices colour the rest.
    rehighlightBlock(document->firstBlock());
    recolourAll();
}

bool SyntaxHighlighter::setTheme(const QString &name)
{
    auto theme = SyntaxTheme::named(name);
    if (!theme)
        return false;
    // The code font is the editor's choice, not the theme file's.
    theme->setCodeFont(m_theme.codeFont());
    themeChanged(*theme);
    return true;
}

void SyntaxHighlighter::themeChanged(const SyntaxTheme &theme)
{
    m_theme = theme;
    if (document())
        document()->setDefaultFont(m_theme.codeFont());
    recolourAll();
}

void SyntaxHighlighter::setVisibleBlocks(int first, int last)
{
    m_visibleFirst = first;
    m_visibleLast = std::min(last, first + maxVisibleLines);
    if (!m_rules || !document())
        return;
    for (QTextBlock block = document()->findBlockByNumber(first);
         block.isValid() && block.blockNumber() <= m_visibleLast; block = block.next()) {
        if (block.userState() == pendingState)
            rehighlightBlock(block);
    }
}

bool SyntaxHighlighter::passOverBudget()
{
    if (!m_passActive) {
        // A pass lasts until control returns to the event loop.
        m_passActive = true;
        m_passClock.start();
        QTimer::singleShot(0, this, [this] { m_passActive = false; });
        return false;
    }
    return m_passClock.nsecsElapsed() >= editBudgetNs;
}

void SyntaxHighlighter::keepFormats()
{
    // The line waits for the sweep; until then it shows what it showed before.
    const QTextLayout *layout = currentBlock().layout();
    if (!layout)
        return;
    const QList<QTextLayout::FormatRange> formats = layout->formats();
    for (const QTextLayout::FormatRange &range : formats)
        setFormat(range.start, range.length, range.format);
}

void SyntaxHighlighter::highlightBlock(const QString &text)
{
    if (!m_rules)
        return;
    const QTextBlock block = currentBlock();
    const int number = block.blockNumber();
    const int previous = previousBlockState();
    const bool visible = number >= m_visibleFirst && number <= m_visibleLast;
    const bool overBudget = passOverBudget();
    if (!visible && (previous == pendingState || overBudget)) {
        // The line keeps its state, so the base class stops here instead of
        // walking on through every line below; the sweep resumes from it.
        keepFormats();
        if (currentBlockState() != pendingState) {
            auto *data = static_cast<LineData *>(currentBlockUserData());
            if (!data) {
                data = new LineData;
                setCurrentBlockUserData(data);
            }
            data->isStale = true;
        }
        scheduleSweep(number);
        return;
    }

    if (text.size() > maxColouredLineLength) {
        if (block.userData())
            setCurrentBlockUserData(nullptr);
        setCurrentBlockState(0);
        return;
    }

    LineState start;
    bool guessed = false;
    if (previous == pendingState) {
        guessed = true; // the lines above are still waiting: start as at the top
    } else if (previous >= 0) {
        guessed = previous & guessedBit;
        start.state = previous & ~guessedBit;
        if (const auto *data = static_cast<const LineData *>(block.previous().userData()))
            start.carry = data->carry;
    }
    m_spans.clear();
    const LineState end = scanLine(*m_rules, text, start, m_spans);
    for (const TokenSpan &span : std::as_const(m_spans))
        setFormat(span.start, span.length, m_theme.format(span.tokenClass));
    ++m_colouredLines;

    if (!end.carry.isEmpty()) {
        auto *data = new LineData;
        data->carry = end.carry;
        setCurrentBlockUserData(data);
    } else if (block.userData()) {
        setCurrentBlockUserData(nullptr);
    }
    setCurrentBlockState(end.state | (guessed ? guessedBit : 0));
    if (guessed)
        scheduleSweep(number);
}

void SyntaxHighlighter::scheduleSweep(int blockNumber)
{
    if (m_sweepFrom < 0 || blockNumber < m_sweepFrom)
        m_sweepFrom = blockNumber;
    if (!m_sweepTimer.isActive())
        m_sweepTimer.start();
}

void SyntaxHighlighter::sweep()
{
    if (m_sweepFrom < 0 || !document())
        return;
    QTextBlock block = document()->findBlockByNumber(m_sweepFrom);
    while (block.isValid() && !isWaiting(block))
        block = block.next();
    m_sweepFrom = -1;
    if (!block.isValid() || !m_rules) {
        Q_EMIT colouringFinished();
        return;
    }
    const int from = block.blockNumber();
    colourSlice(block);
    // Whatever the slice left waiting has scheduled the next one; what it fixed
    // before `from` cannot be waiting.
    if (m_sweepFrom < 0) {
        for (block = document()->findBlockByNumber(from); block.isValid(); block = block.next()) {
            if (isWaiting(block)) {
                scheduleSweep(block.blockNumber());
                return;
            }
        }
        Q_EMIT colouringFinished();
    }
}

void SyntaxHighlighter::colourSlice(QTextBlock block)
{
    // The base class would give each line a format per character, compare them
    // character by character and tell the layout one line at a time; a slice of
    // a long text colours thousands of lines, so it hands each line's ranges to
    // its layout at once and tells the layout about the whole slice in one call.
    QTextDocument *doc = document();
    QElapsedTimer clock;
    clock.start();
    int dirtyFrom = -1;
    QTextBlock dirtyLast;
    QList<QTextLayout::FormatRange> ranges;
    bool forceNext = true;
    int lines = 0;
    while (block.isValid() && (forceNext || isWaiting(block))) {
        if (++lines > minSliceLines && clock.nsecsElapsed() >= sliceBudgetNs) {
            // The next slice resumes here, whatever the line's state says.
            auto *data = static_cast<LineData *>(block.userData());
            if (block.userState() != pendingState && !data) {
                data = new LineData;
                block.setUserData(data);
            }
            if (data)
                data->isStale = true;
            scheduleSweep(block.blockNumber());
            break;
        }
        if (block.length() - 1 > maxColouredLineLength) {
            // Plain, without even copying its text.
            QTextLayout *layout = block.layout();
            if (!layout->formats().isEmpty()) {
                layout->clearFormats();
                if (dirtyFrom < 0)
                    dirtyFrom = block.position();
                dirtyLast = block;
            }
            const int oldState = block.userState();
            if (block.userData())
                block.setUserData(nullptr);
            block.setUserState(0);
            forceNext = oldState != 0;
            block = block.next();
            continue;
        }
        const QTextBlock previousBlock = block.previous();
        const int previous = previousBlock.isValid() ? previousBlock.userState() : -1;
        LineState start;
        bool guessed = false;
        if (previous == pendingState) {
            guessed = true;
        } else if (previous >= 0) {
            guessed = previous & guessedBit;
            start.state = previous & ~guessedBit;
            if (const auto *data = static_cast<const LineData *>(previousBlock.userData()))
                start.carry = data->carry;
        }
        const QString text = block.text();
        m_spans.clear();
        const LineState end = scanLine(*m_rules, text, start, m_spans);
        ++m_colouredLines;

        ranges.clear();
        int covered = 0;
        for (const TokenSpan &span : std::as_const(m_spans)) {
            int from = std::max(span.start, 0);
            const int to = std::min(span.start + span.length, int(text.size()));
            if (from < covered) {
                // A later span overrides an earlier one, as with setFormat.
                while (!ranges.isEmpty() && ranges.last().start >= from)
                    ranges.removeLast();
                if (!ranges.isEmpty() && ranges.last().start + ranges.last().length > from)
                    ranges.last().length = from - ranges.last().start;
            }
            if (to <= from)
                continue;
            const QTextCharFormat &format = m_theme.format(span.tokenClass);
            if (!ranges.isEmpty() && ranges.last().start + ranges.last().length == from
                && ranges.last().format == format) {
                ranges.last().length = to - ranges.last().start;
            } else {
                ranges.append({from, to - from, format});
            }
            covered = to;
            from = to;
        }
        QTextLayout *layout = block.layout();
        if (!ranges.isEmpty() || !layout->formats().isEmpty()) {
            layout->setFormats(ranges);
            if (dirtyFrom < 0)
                dirtyFrom = block.position();
            dirtyLast = block;
        }

        const int oldState = block.userState();
        const int newState = end.state | (guessed ? guessedBit : 0);
        if (!end.carry.isEmpty()) {
            auto *data = new LineData;
            data->carry = end.carry;
            block.setUserData(data);
        } else if (block.userData()) {
            block.setUserData(nullptr);
        }
        block.setUserState(newState);
        if (guessed)
            scheduleSweep(block.blockNumber());
        forceNext = newState != oldState;
        block = block.next();
    }
    if (dirtyFrom >= 0)
        doc->markContentsDirty(dirtyFrom, dirtyLast.position() + dirtyLast.length() - dirtyFrom);
}

void SyntaxHighlighter::recolourAll()
{
    QTextDocument *doc = document();
    if (!doc)
        return;
    if (!m_rules) {
        m_sweepFrom = -1;
        m_sweepTimer.stop();
        rehighlight(); // clears every colour
        return;
    }
    // Every line waits; one slice now colours from the top (usually what is on
    // screen), the visible lines follow, and the rest comes in slices.
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        block.setUserState(pendingState);
    m_sweepFrom = 0;
    m_passActive = false;
    sweep();
    m_passActive = false;
    setVisibleBlocks(m_visibleFirst, m_visibleLast);
}

} // namespace Vorel
