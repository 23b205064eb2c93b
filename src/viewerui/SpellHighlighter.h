#pragma once

#include "platform/IoExecutor.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSyntaxHighlighter>
#include <memory>

class QPlainTextEdit;

namespace Vorel {

class SpellDictionary;

// Underlines misspelt words in a plain-text editor as the user types, and offers the
// dictionary's suggestions and "Add to Dictionary" in the editor's context menu. Only
// the lines on screen are checked, and words go to the dictionary on a worker, so an
// edit costs the main thread a lookup per word in what is already known.
class SpellHighlighter final : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit SpellHighlighter(QPlainTextEdit *editor);
    ~SpellHighlighter() override;

    // Whether the word is known to be misspelt by now; false while it is still asked.
    bool isMisspelt(const QString &word) const;
    // Words on screen whose answer is still awaited.
    bool isChecking() const { return !m_pending.isEmpty() || m_isChecking || !m_dictionary; }

    // Why no word is checked, once that is known: the package to install; empty while
    // the dictionary loads and once it has.
    QString unavailableMessage() const { return m_unavailable; }

Q_SIGNALS:
    // No dictionary could be loaded; `message` says which package to install.
    void unavailable(const QString &message);
    // Answers came in and the lines holding their words were underlined anew.
    void checked();

protected:
    void highlightBlock(const QString &text) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkPending();
    // Checks the lines coming on screen that were passed over while off it.
    void checkVisibleBlocks(int first, int last);
    void showMenu(const QPoint &position, const QPoint &globalPosition);

    QPointer<QPlainTextEdit> m_editor;
    std::shared_ptr<SpellDictionary> m_dictionary;
    QString m_unavailable;
    QHash<QString, bool> m_known; // word → spelt right
    QSet<QString> m_pending;
    QSet<int> m_waitingBlocks;
    bool m_isChecking = false;
    int m_visibleFirst = 0;
    int m_visibleLast = 200;
    IoExecutor::Request m_loading;
    IoExecutor::Request m_checking;
};

} // namespace Vorel
