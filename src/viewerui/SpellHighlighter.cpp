/*
 * Looks up the words of each line near the screen in the answers gathered so far and underlines
 * those known to be wrong. A word without an answer joins a waiting set and its line is noted; the
 * set goes to the dictionary on a worker, one batch at a time. When a batch returns, the noted
 * lines are highlighted again and now find their answers. Worker code uses captured copies only,
 * so the sets, the answers and the running flag need no lock.
 */
#include "viewerui/SpellHighlighter.h"

#include "viewer/SpellDictionary.h"
#include "viewerui/EditorViewport.h"

#include <QContextMenuEvent>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>

namespace Vorel {

namespace {

// Kept as the block's user state, which Qt starts at -1, so a line never highlighted differs from
// both values and checkVisibleBlocks can pick out just the lines that were passed over.
enum BlockState
{
    checkedState = 1,
    offScreenState = 2, // passed over while off screen; checked when it scrolls in
};

// Lines around the screen checked with it, so a short scroll shows no unchecked words.
constexpr int screenMargin = 50;
// Words asked of the dictionary in one job.
constexpr qsizetype wordsPerJob = 2000;

// An apostrophe counts only between letters: "don't" is one word, while "dogs'" yields "dogs".
// Digits split words, so "ab12cd" yields "ab" and "cd".
const QRegularExpression &wordPattern()
{
    // Letters, with apostrophes inside ("don't", "l’eau").
    static const QRegularExpression pattern(QStringLiteral("\\p{L}+(?:['’]\\p{L}+)*"));
    return pattern;
}

QTextCharFormat misspeltFormat()
{
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    format.setUnderlineColor(QColor(220, 40, 40));
    return format;
}

} // namespace

SpellHighlighter::SpellHighlighter(QPlainTextEdit *editor)
    : QSyntaxHighlighter(editor->document())
    , m_editor(editor)
{
    // A scroll area gets its context menu events on the viewport, so the filter has to sit there
    // and not on the editor.
    editor->viewport()->installEventFilter(this);
    followVisibleBlocks(editor, this,
                        [this](int first, int last) { checkVisibleBlocks(first, last); });
    // Reading the dictionary takes a moment and its files: on a worker.
    m_loading = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [](const IoExecutor::Token &) {
            std::shared_ptr<SpellDictionary> dictionary = SpellDictionary::shared();
            return std::pair{dictionary, dictionary ? QString()
                                                    : SpellDictionary::unavailableMessage(
                                                          QLocale::system())};
        },
        [this](std::pair<std::shared_ptr<SpellDictionary>, QString> loaded) {
            m_dictionary = std::move(loaded.first);
            if (!m_dictionary) {
                m_unavailable = std::move(loaded.second);
                Q_EMIT unavailable(m_unavailable);
                return;
            }
            // Lines highlighted during loading have left their words in m_pending, where
            // checkPending turned back for want of a dictionary; this call starts on them.
            checkPending();
        });
}

SpellHighlighter::~SpellHighlighter()
{
    m_loading.cancel();
    m_checking.cancel();
}

bool SpellHighlighter::isMisspelt(const QString &word) const { return !m_known.value(word, true); }

void SpellHighlighter::highlightBlock(const QString &text)
{
    const int number = currentBlock().blockNumber();
    if (number < m_visibleFirst - screenMargin || number > m_visibleLast + screenMargin) {
        setCurrentBlockState(offScreenState);
        return;
    }
    setCurrentBlockState(checkedState);
    const QTextCharFormat format = misspeltFormat();
    bool isWaiting = false;
    QRegularExpressionMatchIterator words = wordPattern().globalMatch(text);
    while (words.hasNext()) {
        const QRegularExpressionMatch match = words.next();
        // A single letter is neither asked about nor underlined.
        if (match.capturedLength() < 2)
            continue;
        const QString word = match.captured();
        const auto known = m_known.constFind(word);
        if (known == m_known.cend()) {
            m_pending.insert(word);
            isWaiting = true;
        } else if (!*known) {
            setFormat(int(match.capturedStart()), int(match.capturedLength()), format);
        }
    }
    if (isWaiting) {
        m_waitingBlocks.insert(number);
        // Queued rather than called, so that lines highlighted in one go first gather their words
        // and share a batch; the surplus calls find a batch running or nothing pending and return.
        QMetaObject::invokeMethod(this, &SpellHighlighter::checkPending, Qt::QueuedConnection);
    }
}

// Moves up to wordsPerJob words from m_pending into one job. With 4,500 words waiting the batches
// are 2,000, 2,000 and 500, each started by the completion of the one before, and checked() is
// emitted after the last.
void SpellHighlighter::checkPending()
{
    if (m_isChecking || !m_dictionary || m_pending.isEmpty())
        return;
    QStringList words;
    for (auto it = m_pending.cbegin(); it != m_pending.cend() && words.size() < wordsPerJob; ++it)
        words.append(*it);
    for (const QString &word : std::as_const(words))
        m_pending.remove(word);
    m_isChecking = true;
    m_checking = IoExecutor::shared().run(
        IoExecutor::Lane::Compute, this,
        [dictionary = m_dictionary, words](const IoExecutor::Token &token) {
            QHash<QString, bool> answers;
            for (const QString &word : words) {
                if (token.isCancelled())
                    break;
                answers.insert(word, dictionary->isCorrect(word));
            }
            return answers;
        },
        [this](const QHash<QString, bool> &answers) {
            m_isChecking = false;
            for (auto it = answers.cbegin(); it != answers.cend(); ++it)
                m_known.insert(it.key(), it.value());
            // Emptied before the loop because rehighlightBlock calls highlightBlock, which adds a
            // line to this very set again if it still holds an unanswered word.
            const QSet<int> blocks = std::exchange(m_waitingBlocks, {});
            for (int number : blocks) {
                // The line may have been deleted while the batch ran, in which case no valid block
                // comes back.
                const QTextBlock block = document()->findBlockByNumber(number);
                if (block.isValid())
                    rehighlightBlock(block);
            }
            if (m_pending.isEmpty())
                Q_EMIT checked();
            else
                checkPending();
        });
}

void SpellHighlighter::checkVisibleBlocks(int first, int last)
{
    // The range is stored first, since highlightBlock reads it to decide whether the lines
    // rehighlighted below are checked or passed over again.
    m_visibleFirst = first;
    m_visibleLast = last;
    const int to = m_visibleLast + screenMargin;
    for (QTextBlock block = document()->findBlockByNumber(std::max(0, m_visibleFirst - screenMargin));
         block.isValid() && block.blockNumber() <= to; block = block.next()) {
        // A line already checked keeps its state and underlines when it scrolls away, so coming
        // back to it costs nothing.
        if (block.userState() == offScreenState)
            rehighlightBlock(block);
    }
}

bool SpellHighlighter::eventFilter(QObject *watched, QEvent *event)
{
    // Takes over the context menu only on a word known to be misspelt. Any other word, including
    // one still being asked, falls through to the editor's usual menu.
    if (event->type() == QEvent::ContextMenu && m_editor && watched == m_editor->viewport()) {
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        QTextCursor cursor = m_editor->cursorForPosition(menuEvent->pos());
        cursor.select(QTextCursor::WordUnderCursor);
        if (m_dictionary && isMisspelt(cursor.selectedText())) {
            showMenu(menuEvent->pos(), menuEvent->globalPos());
            return true;
        }
    }
    return QSyntaxHighlighter::eventFilter(watched, event);
}

void SpellHighlighter::showMenu(const QPoint &position, const QPoint &globalPosition)
{
    QTextCursor cursor = m_editor->cursorForPosition(position);
    cursor.select(QTextCursor::WordUnderCursor);
    const QString word = cursor.selectedText();
    // Suggestions take the dictionary a moment: the menu opens when they are in.
    IoExecutor::shared().run(
        IoExecutor::Lane::Compute, this,
        [dictionary = m_dictionary, word](const IoExecutor::Token &) {
            return dictionary->suggestions(word).mid(0, 8);
        },
        [this, position, globalPosition, word](const QStringList &suggestions) {
            if (!m_editor)
                return;
            QMenu *menu = m_editor->createStandardContextMenu(position);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // New entries go in front of the first standard one, in the order they are inserted:
            // guesses, "Add to Dictionary", a separator, then the standard actions.
            QAction *first = menu->actions().value(0);
            const bool canEdit = !m_editor->isReadOnly();
            if (suggestions.isEmpty()) {
                auto *none = new QAction(tr("No Guesses Found"), menu);
                none->setEnabled(false);
                menu->insertAction(first, none);
            }
            for (const QString &suggestion : suggestions) {
                auto *replace = new QAction(suggestion, menu);
                replace->setEnabled(canEdit);
                connect(replace, &QAction::triggered, this, [this, position, word, suggestion] {
                    // The text may have changed while the menu was being prepared or was open, so
                    // the word is looked up again and replaced only if it is still the same.
                    QTextCursor at = m_editor->cursorForPosition(position);
                    at.select(QTextCursor::WordUnderCursor);
                    if (at.selectedText() == word)
                        at.insertText(suggestion);
                });
                menu->insertAction(first, replace);
            }
            auto *add = new QAction(tr("Add to Dictionary"), menu);
            connect(add, &QAction::triggered, this, [this, word] {
                // The answer is set here first, so the underline goes at once without waiting for
                // the worker to store the word. The rehighlight visits the whole document; lines
                // off screen are marked as passed over and checked when they scroll in.
                m_known.insert(word, true);
                rehighlight();
                IoExecutor::shared().run(
                    IoExecutor::Lane::Metadata, this,
                    [dictionary = m_dictionary, word](const IoExecutor::Token &) {
                        dictionary->addWord(word);
                        return true;
                    },
                    [](bool) {});
            });
            menu->insertAction(first, add);
            menu->insertSeparator(first);
            menu->popup(globalPosition);
        });
}

} // namespace Vorel
