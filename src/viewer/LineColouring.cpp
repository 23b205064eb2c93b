#include "viewer/LineColouring.h"

#include "viewer/SyntaxHighlighter.h"

#include <QElapsedTimer>
#include <QObject>
#include <algorithm>
#include <iterator>

namespace Vorel {

LineColouring::LineColouring(const IndexedText &text,
                             QObject &context,
                             std::function<void()> settled)
    : m_text(text)
    , m_context(context)
    , m_settled(std::move(settled))
{
}

LineColouring::~LineColouring() { m_pass.cancel(); }

void LineColouring::setRules(const SyntaxRules *rules)
{
    m_pass.cancel();
    m_isPassing = false;
    m_rules = rules;
    m_states.clear();
    m_settledLines = 0;
    ++m_generation;
    if (m_rules)
        passFrom(0);
}

bool LineColouring::isDone() const
{
    return !m_rules || (!m_isPassing && m_settledLines >= m_text.lineCount());
}

bool LineColouring::scan(qsizetype line, QStringView shown, QList<TokenSpan> &spans) const
{
    if (!m_rules || line < 0 || line >= qsizetype(m_states.size())
        || shown.size() > colouredLineLimit)
        return false;
    scanLine(*m_rules, shown, m_states[size_t(line)], spans);
    return true;
}

void LineColouring::textChanged(const TextChange &change)
{
    ++m_generation;
    if (!m_rules)
        return;
    const qsizetype firstLine = change.firstLine;
    const qsizetype added = change.insertedLines;
    if (qsizetype(m_states.size()) > firstLine + 1) {
        // The states kept follow their lines; the edited lines' are found again below.
        const auto keptFrom = m_states.begin() + firstLine + 1;
        m_states.erase(keptFrom,
                       keptFrom
                           + std::min<qsizetype>(change.removedLines, m_states.end() - keptFrom));
        m_states.insert(m_states.begin() + firstLine + 1, size_t(added), LineState());
    }
    if (firstLine < qsizetype(m_states.size()))
        recolourFrom(firstLine, firstLine + added + 1);
    else // the first pass has not come this far: it starts again with this text
        passFrom(std::max<qsizetype>(0, qsizetype(m_states.size()) - 1));
}

void LineColouring::passFrom(qsizetype line)
{
    m_pass.cancel();
    m_isPassing = true;
    line = std::min(line, m_text.lineCount() - 1);
    const LineState start =
        line < qsizetype(m_states.size()) ? m_states[size_t(line)] : LineState();
    // The text and its line table are shared, not copied, until the next edit.
    m_pass = IoExecutor::shared().run(
        IoExecutor::Lane::Compute, &m_context,
        [rules = m_rules, text = m_text.text(), starts = m_text.lineStarts(), line,
         start](const IoExecutor::Token &token) {
            std::vector<LineState> states;
            states.reserve(size_t(starts.size() - line));
            LineState state = start;
            QList<TokenSpan> spans;
            for (qsizetype at = line; at < starts.size(); ++at) {
                if ((at & 1023) == 0 && token.isCancelled())
                    return std::vector<LineState>();
                states.push_back(state);
                const qsizetype from = starts.at(at);
                qsizetype to = at + 1 < starts.size() ? starts.at(at + 1) - 1 : text.size();
                if (to > from && text.at(to - 1) == u'\r')
                    --to;
                if (to - from > colouredLineLimit) {
                    state = LineState(); // shown plain, as the small view does
                    continue;
                }
                spans.clear();
                state = scanLine(*rules, QStringView(text).mid(from, to - from), state, spans);
            }
            return states;
        },
        [this, line, generation = m_generation](std::vector<LineState> states) {
            if (generation != m_generation || states.empty())
                return; // an edit started a pass of its own
            if (line == 0) {
                m_states.swap(states); // the old states go with the worker's vector
            } else {
                m_states.resize(size_t(line));
                m_states.insert(m_states.end(), std::make_move_iterator(states.begin()),
                                std::make_move_iterator(states.end()));
            }
            m_settledLines = m_text.lineCount();
            m_isPassing = false;
            m_settled();
        });
}

void LineColouring::recolourFrom(qsizetype line, qsizetype keptFrom)
{
    // The edited lines again, on the spot, until one ends in the state that the line
    // after it had: the lines from there on are as they were. A few milliseconds at
    // most; an edit that changes what follows (an opened comment) hands the rest to
    // a pass.
    const qsizetype lineCount = m_text.lineCount();
    m_settledLines = std::min(m_settledLines, line + 1);
    if (m_isPassing) {
        // The pass under way read the text before this edit: it starts again.
        passFrom(std::max<qsizetype>(0, m_settledLines - 1));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    QList<TokenSpan> spans;
    for (qsizetype at = line; at + 1 < lineCount; ++at) {
        if (at >= qsizetype(m_states.size()))
            break;
        const qsizetype from = m_text.lineStart(at);
        const qsizetype length = m_text.lineEnd(at) - from;
        LineState end;
        if (length <= colouredLineLimit) {
            spans.clear();
            end = scanLine(*m_rules, QStringView(m_text.text()).mid(from, length),
                           m_states[size_t(at)], spans);
        }
        if (at + 1 >= keptFrom && at + 1 < qsizetype(m_states.size())
            && m_states[size_t(at) + 1] == end) {
            m_settledLines = lineCount;
            return;
        }
        if (at + 1 < qsizetype(m_states.size()))
            m_states[size_t(at) + 1] = end;
        else
            m_states.push_back(end);
        m_settledLines = at + 2;
        if (clock.elapsed() >= 4)
            break;
    }
    if (m_settledLines < lineCount)
        passFrom(m_settledLines - 1);
}

} // namespace Vorel
