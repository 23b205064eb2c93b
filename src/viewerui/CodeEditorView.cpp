/*
 * Stacks a text editor over a thin rule and a status line, and keeps the two labels of that line
 * in step with the editor. The constructor builds the widgets and connects the editor's
 * cursorChanged and loaded signals to updateStatus, which reads the caret and file details back
 * from the editor and rewrites both labels. positionText and detailsText return the texts as the
 * last update left them.
 */
#include "viewerui/CodeEditorView.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Vorel {

CodeEditorView::CodeEditorView(const QUrl &url, TextEditorView::Mode mode, QWidget *parent)
    : QWidget(parent)
    , m_editor(new TextEditorView(url, mode, this))
{
    // Focus given to this widget goes on to the editor, so that typing lands in the text.
    setFocusProxy(m_editor);
    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("statusLine"));
    m_position = new QLabel(bar);
    m_position->setObjectName(QStringLiteral("position"));
    m_details = new QLabel(bar);
    m_details->setObjectName(QStringLiteral("details"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont);
    // The smallest system font is held to no less than one point under the default: 7 against a
    // default of 10 becomes 9.
    font.setPointSizeF(std::max<qreal>(font.pointSizeF(), QFont().pointSizeF() - 1));
    for (QLabel *label : {m_position, m_details}) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 4, 12, 4);
    barLayout->addWidget(m_position);
    barLayout->addStretch(1);
    barLayout->addWidget(m_details);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_editor, 1);
    layout->addWidget(separator);
    layout->addWidget(bar);

    connect(m_editor, &TextEditorView::cursorChanged, this, &CodeEditorView::updateStatus);
    connect(m_editor, &TextEditorView::loaded, this, &CodeEditorView::updateStatus);
    // Fills the labels at once, before either signal has come.
    updateStatus();
}

QString CodeEditorView::positionText() const { return m_position->text(); }

QString CodeEditorView::detailsText() const { return m_details->text(); }

void CodeEditorView::updateStatus()
{
    m_position->setText(
        tr("Line %1, Col %2").arg(m_editor->caretLine()).arg(m_editor->caretColumn()));
    QStringList parts{m_editor->language() ? m_editor->language()->displayName : tr("Plain Text"),
                      m_editor->indentationStatusText(), m_editor->encodingStatusText(),
                      m_editor->lineEndingStatusText()};
    // A null string equals an empty one, so empty parts drop out and leave no doubled gap.
    parts.removeAll(QString());
    m_details->setText(parts.join(QStringLiteral("   ")));
}

} // namespace Vorel
