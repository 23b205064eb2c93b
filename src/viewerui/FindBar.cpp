#include "viewerui/FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

namespace Vorel {

FindBar::FindBar(QPlainTextEdit *text, QWidget *parent)
    : FindBar(
        text,
        [text] { return text->textCursor(); },
        [text](const QTextCursor &cursor) {
            text->setTextCursor(cursor);
            text->ensureCursorVisible();
        },
        parent)
{
}

FindBar::FindBar(QTextEdit *text, QWidget *parent)
    : FindBar(
        text,
        [text] { return text->textCursor(); },
        [text](const QTextCursor &cursor) {
            text->setTextCursor(cursor);
            text->ensureCursorVisible();
        },
        parent)
{
}

FindBar::FindBar(QWidget *text,
                 std::function<QTextCursor()> cursor,
                 std::function<void(const QTextCursor &)> setCursor,
                 QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_cursor(std::move(cursor))
    , m_setCursor(std::move(setCursor))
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

    connect(m_field, &QLineEdit::textEdited, this, [this] { find(false, true); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { find(false, false); });
    connect(next, &QToolButton::clicked, this, [this] { find(false, false); });
    connect(previous, &QToolButton::clicked, this, [this] { find(true, false); });
    connect(done, &QToolButton::clicked, this, &FindBar::dismiss);
}

void FindBar::open()
{
    show();
    const QString selected = m_cursor().selectedText();
    if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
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
    QTextCursor from = m_cursor();
    QTextDocument *document = from.document();
    if (fromSelectionStart)
        from.setPosition(from.selectionStart());
    QTextDocument::FindFlags flags;
    if (backwards)
        flags |= QTextDocument::FindBackward;
    QTextCursor found = document->find(needle, from, flags);
    if (found.isNull()) {
        // Round the end to the other side.
        QTextCursor wrap(document);
        if (backwards)
            wrap.movePosition(QTextCursor::End);
        found = document->find(needle, wrap, flags);
    }
    if (!found.isNull()) {
        m_setCursor(found);
        return;
    }
    // The last match must not stay selected as if it were this one.
    QTextCursor none = m_cursor();
    none.setPosition(none.selectionStart());
    m_setCursor(none);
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
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & Qt::ShiftModifier)) {
            find(true, false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Vorel
