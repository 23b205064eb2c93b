/*
 * Builds the rename dialog and offers a function that opens it without blocking. The text travels
 * from the field through renameRequested to the caller's callback when the dialog is accepted;
 * rejecting it emits nothing. The field is public through nameField() so that the opening function
 * can restore focus and selection once the dialog is on screen.
 */
#include "browser/RenamePrompt.h"

#include "model/FreeNames.h"
#include "widgets/FocusReturn.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace Vorel {

RenamePrompt::RenamePrompt(const FileItem &item, QWidget *window)
    : QDialog(window)
    , m_field(new QLineEdit(item.displayName(), this))
{
    setWindowTitle(tr("Rename"));
    FocusReturn::whenFinished(*this, window);
    auto *icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()
                        ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this)
                        .pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);
    auto *message = new QLabel(tr("Rename “%1”").arg(item.displayName()), this);
    // Without this, a file name holding tags could be drawn as rich text.
    message->setTextFormat(Qt::PlainText);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    m_field->setFixedSize(280, 24);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *rename = buttons->addButton(tr("Rename"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    // Return in the field presses this button.
    rename->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The text is read at the moment of acceptance, so the signal carries the last edit, even when
    // it is empty or equal to the old name.
    connect(this, &QDialog::accepted, this, [this] { Q_EMIT renameRequested(m_field->text()); });

    auto *text = new QVBoxLayout;
    text->addWidget(message);
    text->addWidget(m_field);
    auto *row = new QHBoxLayout;
    row->addWidget(icon);
    row->addLayout(text);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);

    m_field->setFocus();
    // Only the base name is selected, so typing replaces it and keeps the extension: with a base
    // length of 5, "photo.jpg" has "photo" selected.
    m_field->setSelection(0, baseNameLength(item.displayName()));
}

RenamePrompt *presentRenamePrompt(const FileItem &item,
                                  QWidget *window,
                                  std::function<void(const QString &)> onRename)
{
    auto *prompt = new RenamePrompt(item, window);
    // The prompt frees itself on closing, so the returned pointer must not be kept past that.
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(prompt, &RenamePrompt::renameRequested, prompt,
                     [onRename = std::move(onRename)](const QString &name) {
                         // Calling an empty std::function would throw, so a caller may pass none.
                         if (onRename)
                             onRename(name);
                     });
    prompt->open(); // window-modal on `window`, application-modal without one
    // Showing may move the focus and reset the selection; select the base name again.
    prompt->nameField()->setFocus();
    prompt->nameField()->setSelection(0, baseNameLength(item.displayName()));
    return prompt;
}

} // namespace Vorel
