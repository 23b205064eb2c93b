/*
 * Builds a modal question around one line of text and emits that text when the user accepts. Both
 * buttons go through QDialog's accept() and reject(), so the signal follows the dialog's
 * accepted() and cancelling emits nothing.
 */
#include "widgets/TextPrompt.h"

#include "widgets/FocusReturn.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Vorel {

TextPrompt::TextPrompt(const QString &message,
                       const QString &informativeText,
                       const QString &acceptTitle,
                       int fieldWidth,
                       QWidget *parent)
    : QDialog(parent)
    , m_field(new QLineEdit(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    // Reads the current focus right away, so the prompt must be constructed while the widget to
    // return to still has it.
    FocusReturn::whenFinished(*this, parent);
    auto *layout = new QVBoxLayout(this);
    // Prompts name items: their names are never markup.
    auto *title = new QLabel(this);
    title->setTextFormat(Qt::PlainText);
    title->setText(message);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    layout->addWidget(title);
    if (!informativeText.isEmpty()) {
        auto *informative = new QLabel(this);
        informative->setTextFormat(Qt::PlainText);
        informative->setText(informativeText);
        informative->setWordWrap(true);
        layout->addWidget(informative);
    }
    // A reader names the dialog and its field by the question.
    QString question = message;
    // Only one trailing colon goes: "New name:" is read as "New name". The visible title keeps it.
    if (question.endsWith(u':'))
        question.chop(1);
    setAccessibleName(question);
    m_field->setAccessibleName(question);
    title->setBuddy(m_field);
    m_field->setMinimumWidth(fieldWidth);
    layout->addWidget(m_field);
    auto *buttons = new QDialogButtonBox(this);
    m_accept = buttons->addButton(acceptTitle, QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_accept->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The text is read while the dialog is still alive, so a receiver gets the final contents.
    connect(this, &QDialog::accepted, this, [this] { Q_EMIT textAccepted(m_field->text()); });
    // The user can type at once, and Return presses the default button.
    m_field->setFocus(Qt::OtherFocusReason);
}

} // namespace Vorel
