/*
 * Lets the user pick an installed application from a list that is read in the background and
 * filtered as they type. Each row stores the index of its entry in m_entries, and filtering only
 * hides rows, so the indices stay valid. Every change of filter or current row ends in
 * updateOpenButton, and every way of confirming ends in accept, which closes the dialog and then
 * emits the chosen entry.
 */
#include "browser/OpenWithChooser.h"

#include "desktop/Applications.h"
#include "platform/IoExecutor.h"
#include "platform/PlainToolTip.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

constexpr int entryRole = Qt::UserRole + 1; // index into m_entries

QString titleOf(const DesktopEntry &app) { return app.name.isEmpty() ? app.id : app.name; }

} // namespace

OpenWithChooser::OpenWithChooser(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"openWithChooser"_s);
    setWindowTitle(tr("Open With"));
    // The dialog deletes itself once closed, so a caller must not keep using its pointer after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    resize(420, 460);

    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(tr("Filter"));
    m_filter->setClearButtonEnabled(true);
    m_list = new QListWidget(this);
    m_list->setIconSize(QSize(24, 24));
    m_list->setUniformItemSizes(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_open = buttons->addButton(tr("Open"), QDialogButtonBox::AcceptRole);
    m_open->setDefault(true);
    // Nothing can be opened until a visible row is current, which can't happen before the entries
    // arrive.
    m_open->setEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Choose an application to open the selected items."), this));
    layout->addWidget(m_filter);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);

    connect(m_filter, &QLineEdit::textChanged, this, &OpenWithChooser::applyFilter);
    // Return in the filter opens the one application left, or the one chosen.
    connect(m_filter, &QLineEdit::returnPressed, this, &OpenWithChooser::accept);
    connect(m_list, &QListWidget::currentItemChanged, this, &OpenWithChooser::updateOpenButton);
    connect(m_list, &QListWidget::itemActivated, this, &OpenWithChooser::accept);
    connect(buttons, &QDialogButtonBox::accepted, this, &OpenWithChooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OpenWithChooser::reject);

    // The reading step captures nothing of the dialog, as it runs on another thread. Only the
    // second function touches widgets, and `this` is handed over as the object the result is for.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [](const IoExecutor::Token &) { return Applications::create()->installedApplications(); },
        [this](QList<DesktopEntry> entries) { showEntries(std::move(entries)); });
    m_filter->setFocus(Qt::OtherFocusReason);
}

void OpenWithChooser::showEntries(QList<DesktopEntry> entries)
{
    // The rows built below hold positions in this list, so it must not be reordered or shortened
    // while they exist.
    m_entries = std::move(entries);
    m_list->clear();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const DesktopEntry &app = m_entries.at(i);
        auto *row = new QListWidgetItem(
            QIcon::fromTheme(app.icon, QIcon::fromTheme(u"application-x-executable"_s)),
            titleOf(app), m_list);
        row->setData(entryRole, int(i));
        row->setToolTip(plainToolTip(app.id));
    }
    m_loaded = true;
    // The user may have typed while the entries were being read; this applies that text to the new
    // rows.
    applyFilter();
}

void OpenWithChooser::applyFilter()
{
    const QString text = m_filter->text().trimmed();
    QListWidgetItem *firstShown = nullptr;
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *row = m_list->item(i);
        const DesktopEntry &app = m_entries.at(row->data(entryRole).toInt());
        const bool shown = text.isEmpty() || titleOf(app).contains(text, Qt::CaseInsensitive)
                           || app.id.contains(text, Qt::CaseInsensitive);
        row->setHidden(!shown);
        if (shown && !firstShown)
            firstShown = row;
    }
    // Typing narrows to a choice at once; a hidden row must never stay chosen.
    QListWidgetItem *current = m_list->currentItem();
    // A current row that still matches is kept. If it was hidden, the first match takes its place;
    // with no match, or with an empty filter and nothing chosen, no row is current and Open is
    // disabled.
    if (!current || current->isHidden())
        m_list->setCurrentItem(text.isEmpty() ? nullptr : firstShown);
    updateOpenButton();
}

void OpenWithChooser::updateOpenButton()
{
    QListWidgetItem *current = m_list->currentItem();
    m_open->setEnabled(current && !current->isHidden());
}

void OpenWithChooser::accept()
{
    QListWidgetItem *current = m_list->currentItem();
    // Return in the filter and activating a row come here without passing through the Open button,
    // so its disabled state does not protect this path and the test is repeated.
    if (!current || current->isHidden())
        return;
    // Copied before the dialog closes, so the entry sent with `chosen` does not depend on the list
    // any more. Receivers run after the dialog has been accepted.
    const DesktopEntry app = m_entries.at(current->data(entryRole).toInt());
    QDialog::accept();
    Q_EMIT chosen(app);
}

} // namespace Vorel
