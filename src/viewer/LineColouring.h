#pragma once

#include "platform/IoExecutor.h"
#include "viewer/IndexedText.h"
#include "viewer/SyntaxScanner.h"

#include <QList>
#include <QStringView>
#include <functional>
#include <vector>

class QObject;

namespace Vorel {

// Where each line of a long text starts in a language's states, so that any line can be
// coloured on its own when it is shown. The states are found by one pass over the text on
// a worker; a line is shown plain until the pass has reached it. After an edit the lines
// below keep their states until they are known again: at once when the edited lines end
// as they did, else from a new pass. Main thread only.
class LineColouring final
{
public:
    // Colours `text`, which outlives this. `settled` is called, on the main thread while
    // `context` lives, each time a pass has reached the end of the text.
    LineColouring(const IndexedText &text, QObject &context, std::function<void()> settled);
    ~LineColouring();
    LineColouring(const LineColouring &) = delete;
    LineColouring &operator=(const LineColouring &) = delete;

    // Colours by `rules` (none: plain), every line found again from the first.
    void setRules(const SyntaxRules *rules);
    const SyntaxRules *rules() const { return m_rules; }
    // The text was replaced whole: every line is found again.
    void restart() { setRules(m_rules); }
    // Every line's state is final.
    bool isDone() const;
    // The spans of line `line`, whose text as shown is `shown`; false where it shows plain:
    // no rules, its state not known yet, or too long a line to colour.
    bool scan(qsizetype line, QStringView shown, QList<TokenSpan> &spans) const;
    // The text changed as `change` says: the states kept follow their lines, and the
    // edited lines' are found again.
    void textChanged(const TextChange &change);

private:
    void passFrom(qsizetype line);
    void recolourFrom(qsizetype line, qsizetype keptFrom);

    const IndexedText &m_text;
    QObject &m_context;
    std::function<void()> m_settled;
    const SyntaxRules *m_rules = nullptr;
    // The state at the start of each line, as far as known; those from `m_settledLines`
    // on are kept from before an edit, until the pass confirms or replaces them.
    std::vector<LineState> m_states;
    qsizetype m_settledLines = 0;
    // Counts the texts and edits: a pass's result for an older one is dropped.
    quint64 m_generation = 0;
    IoExecutor::Request m_pass;
    bool m_isPassing = false;
};

} // namespace Vorel
