/*
 * Runs a dialog that yields the path of one program, either an installed application picked from a
 * list or a file picked through a file dialog. The constructor builds the window at once and asks
 * a worker for the applications, so the list starts empty and fills when the answer comes back.
 * Both routes end in accept(): list picks through the OK button or a double click, browsed files
 * once browse() has stored their path. choose() then reads chosenPath() and hands the result to
 * its callback.
 */
#include "app/ApplicationChooser.h"

#include "desktop/Applications.h"
#include "platform/IoExecutor.h"
#include "platform/PlainToolTip.h"
#include "widgets/FocusReturn.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorel {

ApplicationChooser::ApplicationChooser(const QString &title, QWidget *parent)
    : QDialog(parent)
    , m_list(new QListWidget(this))
{
    setObjectName(u"applicationChooser"_s);
    setWindowTitle(title);
    m_list->setObjectName(u"applicationList"_s);
    m_list->setIconSize(QSize(24, 24));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *browse = buttons->addButton(tr("Browse…"), QDialogButtonBox::ActionRole);
    connect(browse, &QPushButton::clicked, this, &ApplicationChooser::browse);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    // Disabled while the list has no current row. The handler below enables it when a row becomes
    // current and disables it again when the current item turns null.
    ok->setEnabled(false);
    connect(m_list, &QListWidget::currentItemChanged, this,
            [ok](QListWidgetItem *current) { ok->setEnabled(current != nullptr); });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Choose an application:"), this));
    layout->addWidget(m_list);
    layout->addWidget(buttons);
    resize(420, 480);

    // The data folders may be slow to read; the list fills when they have been.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [](const IoExecutor::Token &) { return Applications::create()->installedApplications(); },
        [this](const QList<DesktopEntry> &apps) {
            for (const DesktopEntry &app : apps) {
                auto *item = new QListWidgetItem(QIcon::fromTheme(app.icon),
                                                 app.shownName(), m_list);
                // The path travels with the row itself, so chosenPath() needs no separate table of
                // applications.
                item->setData(Qt::UserRole, app.filePath);
                item->setToolTip(plainToolTip(app.filePath));
            }
        });
}

std::optional<QString> ApplicationChooser::chosenPath() const
{
    // A browsed file wins over the list, where a row may still be current from before the file
    // dialog was opened.
    if (!m_browsedPath.isEmpty())
        return m_browsedPath;
    if (QListWidgetItem *item = m_list->currentItem())
        return item->data(Qt::UserRole).toString();
    return std::nullopt;
}

void ApplicationChooser::browse()
{
    auto *dialog = new QFileDialog(this, tr("Choose a Program"), u"/usr/bin"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (path.isEmpty())
            return;
        // Stored before accept(), which emits accepted: the handler set up in choose() reads
        // chosenPath() at that moment.
        m_browsedPath = path;
        accept();
    });
    dialog->open();
}

void ApplicationChooser::choose(const QString &title,
                                QWidget *parent,
                                std::function<void(const QString &)> chosen)
{
    auto *chooser = new ApplicationChooser(title, parent);
    chooser->setWindowModality(Qt::ApplicationModal);
    connect(chooser, &QDialog::accepted, chooser, [chooser, chosen = std::move(chosen)] {
        if (const std::optional<QString> path = chooser->chosenPath())
            chosen(*path);
    });
    FocusReturn::show(*chooser);
}

} // namespace Vorel
