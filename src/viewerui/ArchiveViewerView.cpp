/*
 * Shows an archive's listing and turns clicks into calls on the shared model. The constructor
 * builds the widgets first, then the model, because refresh touches nearly every one of them. From
 * then on the model's changed signal leads to refresh, which redraws the page, bar and buttons
 * from the model's state and opens or closes the password prompt. In the other direction,
 * selection, extraction and password input go straight to the model. The row tree is replaced only
 * when the model's listing count moves, and a flag keeps that replacement from being taken for a
 * user's selection.
 */
#include "viewerui/ArchiveViewerView.h"

#include "model/ByteCountFormatter.h"
#include "platform/LocalPath.h"
#include "viewerui/ArchiveTreeModel.h"
#include "views/FileIcons.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace Vorel {

QString ArchiveViewerView::promptMessage(const QUrl &archive)
{
    // The escapes are curly quotation marks around the name, which is taken from the file name's
    // bytes and made displayable by displayName.
    return QStringLiteral("\u201c%1\u201d is protected with a password.")
        .arg(displayName(fileNameBytes(archive)));
}

ArchiveViewerView::ArchiveViewerView(const QUrl &archive,
                                     ArchiveViewerModel::FolderOpener opener,
                                     QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Page 0 is the tree and page 1 the problem message. refresh selects them by these numbers, so
    // the order of the two addWidget calls matters.
    m_content = new QStackedWidget(this);
    m_tree = new QTreeView(m_content);
    m_rows = new ArchiveTreeModel(this);
    m_tree->setModel(m_rows);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setAlternatingRowColors(true);
    // Lets the view measure one row and reuse its height, which keeps long listings fast. It holds
    // only while every row is equally tall.
    m_tree->setUniformRowHeights(true);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setHeaderHidden(true);
    // The header is hidden but still sizes the columns: the first takes the spare width and the
    // second fits its contents. Its sections come from the model, so setModel has to run before
    // these calls.
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_content->addWidget(m_tree);

    auto *unavailable = new QWidget(m_content);
    auto *unavailableLayout = new QVBoxLayout(unavailable);
    unavailableLayout->addStretch();
    auto *icon = new QLabel(unavailable);
    QIcon archiveIcon = QIcon::fromTheme(QStringLiteral("package-x-generic"));
    // An icon theme may lack this name; the icon for a made-up zip item then stands in.
    if (archiveIcon.isNull()) {
        FileItem item;
        item.setContentType(QStringLiteral("application/zip"));
        archiveIcon = iconForItem(item);
    }
    icon->setPixmap(archiveIcon.pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(QStringLiteral("Can\u2019t open this archive"), unavailable);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    m_problemText = new QLabel(unavailable);
    m_problemText->setTextFormat(Qt::PlainText); // the reader's message names entries
    m_problemText->setAlignment(Qt::AlignCenter);
    m_problemText->setWordWrap(true);
    m_problemText->setForegroundRole(QPalette::PlaceholderText);
    unavailableLayout->addWidget(icon);
    unavailableLayout->addWidget(title);
    unavailableLayout->addWidget(m_problemText);
    unavailableLayout->addStretch();
    m_content->addWidget(unavailable);
    layout->addWidget(m_content, 1);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(44);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(14, 0, 14, 0);
    barLayout->setSpacing(10);
    m_progress = new QProgressBar(bar);
    // An empty range makes Qt draw a busy indicator rather than a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(60, 12);
    m_summary = new QLabel(bar);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setForegroundRole(QPalette::PlaceholderText);
    m_extractSelected = new QPushButton(tr("Extract Selected"), bar);
    m_extractAll = new QPushButton(tr("Extract All"), bar);
    m_extractAll->setDefault(true);
    m_extractAll->setAutoDefault(true);
    barLayout->addWidget(m_progress);
    barLayout->addWidget(m_summary);
    barLayout->addStretch();
    barLayout->addWidget(m_extractSelected);
    barLayout->addWidget(m_extractAll);
    layout->addWidget(bar);

    m_model = ArchiveViewerModel::create(archive, std::move(opener));
    // The model may have changed before this connection exists, so the refresh call at the end of
    // the constructor draws the first state.
    connect(m_model.get(), &ArchiveViewerModel::changed, this, &ArchiveViewerView::refresh);
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ArchiveViewerView::selectionChanged);
    connect(m_extractSelected, &QPushButton::clicked, this,
            [this] { m_model->extract(m_model->selectedPaths()); });
    // Extract All passes an empty list instead of naming the entries. refresh disables Extract
    // Selected while nothing is selected, which keeps the two requests apart.
    connect(m_extractAll, &QPushButton::clicked, this, [this] { m_model->extract({}); });
    // A default button answers Return only inside a dialog; the viewer lives in a window.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(key, this);
        // The shortcut works only while focus is in this view or its children, so Return elsewhere
        // in the window starts no extraction. animateClick does nothing on a disabled button, so
        // the key obeys the same conditions as the mouse.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, m_extractAll, &QPushButton::animateClick);
    }
    // Focus given to the view lands in the tree, so the arrow keys work at once.
    setFocusProxy(m_tree);
    refresh();
}

// Joins the parts with a middle dot. With 3 files and 2 entries left out, it gives "3 files", the
// total size and "2 items not listed: …"; with none left out, the last part is dropped.
QString ArchiveViewerView::summaryText() const
{
    const qsizetype files = m_model->fileCount();
    const QString count = files == 1 ? tr("1 file") : tr("%1 files").arg(files);
    QString summary =
        count + QStringLiteral(" \u00b7 ") + byteCountFormatter().format(m_model->totalSize());
    if (const qsizetype left = m_model->notListedCount(); left > 0)
        summary += QStringLiteral(" \u00b7 ")
                   + (left == 1 ? tr("1 item not listed: the archive names too many folders")
                                : tr("%1 items not listed: the archive names too many folders")
                                      .arg(left));
    return summary;
}

void ArchiveViewerView::rebuildRows()
{
    // Selection signals sent while the rows are being replaced make selectionChanged return early,
    // so they cannot overwrite the model's selection.
    m_applyingSelection = true;
    m_rows->setTree(m_model->tree());
    m_applyingSelection = false;
    m_shownListing = m_model->listingCount();
}

// Safe to call repeatedly: each call derives the widgets' state from the model again.
void ArchiveViewerView::refresh()
{
    // Other changes, such as work starting or ending, leave the rows alone, so the tree is not
    // reset under the user.
    if (m_shownListing != m_model->listingCount())
        rebuildRows();
    const auto &problem = m_model->problem();
    // A missing password is no reason to hide the tree, since the prompt opens over it. Other
    // problems switch to the message page.
    const bool showsTree = !problem || problem->kind == ArchiveProblem::Kind::needsPassword;
    m_content->setCurrentIndex(showsTree ? 0 : 1);
    if (!showsTree)
        m_problemText->setText(problem->description());
    m_progress->setVisible(m_model->isWorking());
    m_summary->setText(summaryText());
    m_extractSelected->setEnabled(!m_model->selection().isEmpty() && !m_model->isWorking());
    m_extractAll->setEnabled(!m_model->entries().isEmpty() && !m_model->isWorking());
    // m_prompt is a QPointer that empties itself when the dialog is deleted. Testing it prevents a
    // second prompt while one is open.
    if (m_model->isAskingPassword() && !m_prompt)
        showPrompt();
    else if (!m_model->isAskingPassword() && m_prompt)
        m_prompt->close();
}

void ArchiveViewerView::selectionChanged()
{
    if (m_applyingSelection)
        return;
    // The whole selection is read again rather than the signal's difference, so the model receives
    // a complete set of ids.
    QSet<QString> ids;
    for (const QModelIndex &index : m_tree->selectionModel()->selectedRows(0))
        ids.insert(index.data(ArchiveTreeModel::idRole).toString());
    m_model->setSelection(ids);
}

void ArchiveViewerView::showPrompt()
{
    auto *prompt = new QDialog(this);
    // Deletion on close is what clears m_prompt and lets refresh open a new prompt later.
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setWindowTitle(tr("Password"));
    prompt->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(prompt);
    auto *message = new QLabel(prompt);
    message->setTextFormat(Qt::PlainText);
    message->setText(promptMessage(m_model->url()));
    message->setWordWrap(true);
    auto *field = new QLineEdit(prompt);
    field->setObjectName(QStringLiteral("passwordField"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(tr("Password"));
    // Filled before textChanged is connected, so showing the stored password does not send it back
    // to the model.
    field->setText(m_model->password());
    auto *buttons = new QDialogButtonBox(prompt);
    QPushButton *open = buttons->addButton(tr("Open"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    // Return in the field presses nothing of its own; the default button is Open.
    open->setDefault(true);
    layout->addWidget(message);
    layout->addWidget(field);
    layout->addWidget(buttons);
    connect(field, &QLineEdit::textChanged, m_model.get(), &ArchiveViewerModel::setPassword);
    connect(buttons, &QDialogButtonBox::accepted, prompt, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, prompt, &QDialog::reject);
    // The field has already passed its text to the model, so accepting only submits it.
    connect(prompt, &QDialog::accepted, this, [this] { m_model->submitPassword(); });
    // Cancel, Escape and closing the window all end here. Without this the model would go on
    // asking, and the next refresh would open the prompt again.
    connect(prompt, &QDialog::rejected, this, [this] { m_model->setAskingPassword(false); });
    m_prompt = prompt;
    // open returns at once, unlike exec, so the model's signals keep arriving while the prompt is
    // up.
    prompt->open();
}

} // namespace Vorel
