/*
 * Builds the two lists and lets the user edit the right one, which is the only record of the
 * choice. Every row carries its item identifier next to the shown label, so reading the result is
 * a walk down the right list. Adding copies a row from the left list, which keeps its full set;
 * removing drops the row on the right. Nothing is stored here: the caller reads the result after
 * the dialog closes.
 */
#include "browser/ToolbarCustomizeDialog.h"

#include "browser/BrowserToolbar.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The new row belongs to no list yet; the list it is added to takes ownership. The label is for
// display only, and the identifier under UserRole is what gets read back.
QListWidgetItem *makeItem(const QString &identifier)
{
    auto *item = new QListWidgetItem(toolbarItemLabel(identifier));
    item->setData(Qt::UserRole, identifier);
    return item;
}

} // namespace

ToolbarCustomizeDialog::ToolbarCustomizeDialog(const QStringList &current, QWidget *parent)
    : QDialog(parent)
    , m_available(new QListWidget(this))
    , m_chosen(new QListWidget(this))
{
    setWindowTitle(tr("Customize Toolbar"));
    for (const QString &identifier : toolbarAllowedItems())
        m_available->addItem(makeItem(identifier));
    m_available->setObjectName(u"available"_s);
    m_chosen->setObjectName(u"chosen"_s);

    auto *add = new QPushButton(tr("Add →"), this);
    auto *remove = new QPushButton(tr("← Remove"), this);
    auto *up = new QPushButton(tr("Move Up"), this);
    auto *down = new QPushButton(tr("Move Down"), this);
    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    for (QPushButton *button : {add, remove, up, down})
        buttons->addWidget(button);
    buttons->addStretch();

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Available items:"), this), 0, 0);
    grid->addWidget(new QLabel(tr("Toolbar:"), this), 0, 2);
    grid->addWidget(m_available, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(m_chosen, 1, 2);

    auto *box = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    box->button(QDialogButtonBox::RestoreDefaults)->setText(tr("Use Default Set"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(box);

    connect(add, &QPushButton::clicked, this, &ToolbarCustomizeDialog::addSelected);
    connect(m_available, &QListWidget::itemDoubleClicked, this,
            &ToolbarCustomizeDialog::addSelected);
    connect(remove, &QPushButton::clicked, this, &ToolbarCustomizeDialog::removeSelected);
    connect(m_chosen, &QListWidget::itemDoubleClicked, this,
            &ToolbarCustomizeDialog::removeSelected);
    connect(up, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // This button has the reset role, so it neither accepts nor rejects: the list is refilled, the
    // dialog stays open and Cancel still drops the change.
    connect(box->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            [this] { setItems(toolbarDefaultItems()); });
    setItems(current);
}

QStringList ToolbarCustomizeDialog::items() const
{
    QStringList identifiers;
    for (int row = 0; row < m_chosen->count(); ++row)
        identifiers.append(m_chosen->item(row)->data(Qt::UserRole).toString());
    return identifiers;
}

void ToolbarCustomizeDialog::setItems(const QStringList &items)
{
    m_chosen->clear();
    for (const QString &identifier : items)
        m_chosen->addItem(makeItem(identifier));
}

void ToolbarCustomizeDialog::addSelected()
{
    QListWidgetItem *item = m_available->currentItem();
    if (!item)
        return;
    const QString identifier = item->data(Qt::UserRole).toString();
    // Spaces and separators may appear several times; any other item is added once at most.
    const bool repeats = identifier == ToolbarItem::space
                         || identifier == ToolbarItem::flexibleSpace
                         || identifier.endsWith(u"Separator");
    if (!repeats && items().contains(identifier))
        return;
    // The new row goes below the current one, or at the end when none is current (-1). With row 1
    // current it lands at 2, and becoming current makes the next addition follow at 3.
    const int row = m_chosen->currentRow() < 0 ? m_chosen->count() : m_chosen->currentRow() + 1;
    m_chosen->insertItem(row, makeItem(identifier));
    m_chosen->setCurrentRow(row);
}

// With no current row takeItem(-1) gives null, and deleting null does nothing. A taken item no
// longer belongs to the list, so it must be deleted here.
void ToolbarCustomizeDialog::removeSelected() { delete m_chosen->takeItem(m_chosen->currentRow()); }

void ToolbarCustomizeDialog::moveSelected(int by)
{
    const int row = m_chosen->currentRow();
    const int target = row + by;
    if (row < 0 || target < 0 || target >= m_chosen->count())
        return;
    // The row is taken out before the insertion, so `target` counts in the shortened list: moving
    // row 1 down in a list of three takes it out, leaves two, and inserts at 2, the end.
    m_chosen->insertItem(target, m_chosen->takeItem(row));
    // Taking the row out moved the current row elsewhere; setting it back lets repeated clicks
    // keep moving the same item.
    m_chosen->setCurrentRow(target);
}

} // namespace Vorel
