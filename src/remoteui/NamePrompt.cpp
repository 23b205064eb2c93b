/*
 * Builds the dialog in its constructor and chains its signals: a button press goes through the
 * button box to accept or reject, and acceptance sends the field's text on as nameAccepted.
 */
#include "remoteui/NamePrompt.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Vorel {

NamePrompt::NamePrompt(const QString &title, const QString &acceptTitle, QWidget *parent)
    : QDialog(parent)
    , m_field(new QLineEdit(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(title, this);
    // A title with markup in it is shown as typed instead of being rendered.
    heading->setTextFormat(Qt::PlainText);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    m_field->setPlaceholderText(tr("Name"));
    m_field->setMinimumWidth(260);
    layout->addWidget(m_field);
    auto *buttons = new QDialogButtonBox(this);
    m_accept = buttons->addButton(acceptTitle, QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_accept->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Tied to the dialog's acceptance, so Return on the default button and a click take the same
    // path, while Cancel and Escape emit nothing.
    connect(this, &QDialog::accepted, this, [this] { Q_EMIT nameAccepted(m_field->text()); });
    m_field->setFocus(Qt::OtherFocusReason);
}

} // namespace Vorel
