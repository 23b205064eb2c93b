/*
 * Runs a text search from a small bar over an editor it reaches only through the closures of a
 * `FindTarget`. Typing, Return, the arrow buttons and Shift+Return all end in `find`, which reads
 * the target's selection, searches from one of its ends, wraps once and selects the match. The bar
 * keeps no search position: the selection is the position, so moving the caret in the text moves
 * the next search too.
 */
#include "viewerui/FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>

namespace Vorel {

namespace {

// A text document's editor as a find target; its find is the document's own.
template <typename Editor> FindTarget documentTarget(Editor *text)
{
    FindTarget target;
    target.selection = [text] {
        const QTextCursor cursor = text->textCursor();
        return FindTarget::Range{cursor.selectionStart(), cursor.selectionEnd()};
    };
    target.selectedText = [text] { return text->textCursor().selectedText(); };
    target.find = [text](const QString &needle, qsizetype from,
                         bool backwards) -> std::optional<FindTarget::Range> {
        QTextDocument *document = text->document();
        QTextCursor at(document);
        // The count includes the closing paragraph separator, so "abc" counts 4 and its last valid
        // position is 3.
        at.setPosition(int(std::clamp<qsizetype>(from, 0, document->characterCount() - 1)));
        // With no case flag set, the search ignores case.
        const QTextCursor found = document->find(
            needle, at, backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags());
        if (found.isNull())
            return std::nullopt;
        return FindTarget::Range{found.selectionStart(), found.selectionEnd()};
    };
    target.length = [text] { return qsizetype(text->document()->characterCount() - 1); };
    // Equal arguments leave a bare caret, which `find` uses to clear a selection.
    target.select = [text](qsizetype anchor, qsizetype position) {
        QTextCursor cursor(text->document());
        cursor.setPosition(int(anchor));
        cursor.setPosition(int(position), QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
        text->ensureCursorVisible();
    };
    return target;
}

} // namespace

FindTarget findTargetOf(QPlainTextEdit *text) { return documentTarget(text); }

FindBar::FindBar(QPlainTextEdit *text, QWidget *parent)
    : FindBar(text, documentTarget(text), parent)
{
}

FindBar::FindBar(QTextEdit *text, QWidget *parent)
    : FindBar(text, documentTarget(text), parent)
{
}

// The other constructors delegate here. The closures they pass hold the editor as a plain pointer,
// so it must outlive their use.
FindBar::FindBar(QWidget *text, FindTarget target, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_target(std::move(target))
    , m_field(new QLineEdit(this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("findBar"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setPlaceholderText(tr("Find"));
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);
    auto *previous = new QToolButton(this);
    previous->setArrowType(Qt::UpArrow);
    previous->setToolTip(tr("Previous"));
    auto *next = new QToolButton(this);
    next->setArrowType(Qt::DownArrow);
    next->setToolTip(tr("Next"));
    auto *done = new QToolButton(this);
    done->setText(tr("Done"));
    m_status->setObjectName(QStringLiteral("findStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_field, 1);
    layout->addWidget(m_status);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(done);
    hide();

    // `textEdited` fires for the user's typing but not for `setText`, so filling the field in
    // `open` starts no search.
    connect(m_field, &QLineEdit::textEdited, this, [this] { find(false, true); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { find(false, false); });
    connect(next, &QToolButton::clicked, this, [this] { find(false, false); });
    connect(previous, &QToolButton::clicked, this, [this] { find(true, false); });
    connect(done, &QToolButton::clicked, this, &FindBar::dismiss);
}

void FindBar::open()
{
    show();
    const QString selected = m_target.selectedText();
    // The field holds one line, so a selection across lines is not taken and the previous needle
    // stays. `QTextCursor` marks block breaks with the paragraph separator, not a newline.
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator)
        && !selected.contains(u'\n') && !selected.contains(u'\r'))
        m_field->setText(selected);
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void FindBar::dismiss()
{
    hide();
    m_text->setFocus();
}

void FindBar::find(bool backwards, bool fromSelectionStart)
{
    const QString needle = m_field->text();
    m_status->clear();
    if (needle.isEmpty())
        return;
    const auto [start, end] = m_target.selection();
    // Forwards from the selection's end (or its start, as the field grows), backwards
    // from its start.
    const qsizetype from = backwards || fromSelectionStart ? start : end;
    std::optional<FindTarget::Range> found = m_target.find(needle, from, backwards);
    if (!found) {
        // Round the end to the other side.
        found = m_target.find(needle, backwards ? m_target.length() : 0, backwards);
    }
    if (found) {
        m_target.select(found->first, found->second);
        return;
    }
    // The last match must not stay selected as if it were this one.
    m_target.select(start, start);
    m_status->setText(m_searchesPart ? tr("Not found in the part shown") : tr("Not found"));
}

QString FindBar::status() const { return m_status->text(); }

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            dismiss();
            return true;
        }
        // Consumed here, as the field would otherwise emit `returnPressed` and search forwards as
        // well.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & Qt::ShiftModifier)) {
            find(true, false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Vorel
