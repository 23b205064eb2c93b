/*
 * Puts a window around a RemoteBrowserModel: what the user does becomes a call on the model, and
 * the model's signals come back to slots that read its state afresh and redraw the bar, the table,
 * the status line and the alerts. Entries go from the model through m_rows to the table; the
 * selection travels both ways, with m_syncingSelection keeping one direction from setting off the
 * other. Questions are asked in dialogs that open without blocking, and their answers reach the
 * model through handlers that hold copies of any entries concerned. The first listing waits for
 * the first show event.
 */
#include "remoteui/RemoteBrowserView.h"

#include "guimodel/Icon.h"
#include "model/TextFormatters.h"
#include "platform/LocalPath.h"
#include "remote/RemoteNames.h"
#include "remoteui/RemoteEntryTableModel.h"
#include "widgets/PlainText.h"
#include "widgets/TextPrompt.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The folder's path on one line; when it does not fit, its start gives way, so the
// folder shown stays readable.
class PathLabel final : public QLabel
{
public:
    explicit PathLabel(QWidget *parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        // With the width ignored, a long path cannot force the window wider: the layout gives the
        // label whatever the buttons leave, and paintEvent shortens the text to fit.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QFont headline = font();
        headline.setBold(true);
        setFont(headline);
    }

protected:
    // QLabel cuts off text that is too long instead of eliding it, so the text is drawn here. The
    // shortening is worked out at each paint and follows every resize, while text() keeps the
    // whole path. In a narrow bar, /srv/www/projects/site may read …/projects/site.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QString shown =
            fontMetrics().elidedText(text(), Qt::ElideLeft, contentsRect().width());
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         shown);
    }
};

// The highlight over the table while files are dragged over it: a rounded frame,
// 3 points wide in the accent colour, inset 2 points.
class DropFrame final : public QWidget
{
public:
    explicit DropFrame(QWidget *parent)
        : QWidget(parent)
    {
        // The frame appears under the pointer in the middle of a drag. If it took part in hit
        // testing, it would become the drag's target in place of the table's viewport, whose
        // events show and hide it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Highlight), 3);
        painter.setPen(pen);
        // The line lies inside the shape: half its width further in.
        const QRectF shape = QRectF(rect()).adjusted(2, 2, -2, -2);
        // A pen is centred on its path. The path runs 2 + 1.5 = 3.5 points from the edge, so the
        // 3-point line covers 2 to 5 points and nothing is clipped by the widget's border.
        painter.drawRoundedRect(shape.adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }
};

// Qt's own file dialog picks files or folders, not both; its accept here also takes
// the folders selected in its list, so one panel uploads either.
class UploadDialog final : public QFileDialog
{
public:
    explicit UploadDialog(QWidget *parent)
        : QFileDialog(parent, QObject::tr("Upload"))
    {
        // accept() finds the list and tree by their object names inside the dialog; a native
        // dialog has no such child widgets to look at.
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFiles);
        setLabelText(QFileDialog::Accept, QObject::tr("Upload"));
    }

    QList<QUrl> chosen() const { return m_chosen; }

    // Reads the selected rows straight from the view on show. QFileDialog's own accept would, in
    // this file mode, enter a selected folder instead of returning it, so a selection found here
    // finishes the dialog through QDialog::accept.
    void accept() override
    {
        QList<QUrl> urls;
        QSet<QString> seen;
        const auto addFrom = [&](QAbstractItemView *view) {
            // The dialog shows either its list or its detail tree, so the hidden one is passed
            // over; a view that was not found comes in as null.
            if (!view || !view->isVisible() || !view->selectionModel())
                return;
            for (const QModelIndex &index : view->selectionModel()->selectedRows()) {
                const QString path = index.data(QFileSystemModel::FilePathRole).toString();
                // A path already taken is left out, so a file or folder reported by both views is
                // uploaded once.
                if (!path.isEmpty() && !seen.contains(path)) {
                    seen.insert(path);
                    urls.append(urlFromLocalPath(QFile::encodeName(path)));
                }
            }
        };
        addFrom(findChild<QListView *>(u"listView"_s));
        addFrom(findChild<QTreeView *>(u"treeView"_s));
        if (urls.isEmpty()) {
            QFileDialog::accept();
            for (const QString &file : selectedFiles())
                m_chosen.append(urlFromLocalPath(QFile::encodeName(file)));
            return;
        }
        // Set before the dialog is accepted: QDialog::accept emits accepted at once, and the
        // handler in chooseUploads reads chosen() from within that call.
        m_chosen = urls;
        QDialog::accept();
    }

private:
    QList<QUrl> m_chosen;
};

// The buttons show an icon without text, so the tooltip is where their purpose is spelled out. The
// parent owns the button.
QToolButton *barButton(const QIcon &icon, const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setIcon(icon);
    button->setToolTip(help);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// Builds the widgets from top to bottom, then connects them, then fills them from the model's
// present state. The slots use widgets from several sections, so the model's signals are connected
// after the last widget exists.
RemoteBrowserView::RemoteBrowserView(std::shared_ptr<RemoteBrowserModel> model, QWidget *parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_rows(new RemoteEntryTableModel(this))
{
    setMinimumSize(640, 420);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(14, 10, 14, 10);
    barLayout->setSpacing(10);
    m_back = barButton(iconImage(Icon::Back), tr("Back"), bar);
    m_back->setObjectName(u"back"_s);
    m_up = barButton(iconImage(Icon::EnclosingFolder), tr("Enclosing folder"), bar);
    m_up->setObjectName(u"up"_s);
    auto *serverSymbol = new QLabel(bar);
    // The server's kind is read once, here: the symbol stays the same for the life of the view.
    const bool isBucket = m_model->remote().server().kind == RemoteServer::Kind::S3;
    serverSymbol->setPixmap(
        iconImage(isBucket ? Icon::ExternalDrive : Icon::Server).pixmap(QSize(16, 16)));
    serverSymbol->setEnabled(false); // the secondary colour of a symbol
    m_location = new PathLabel(bar);
    m_location->setObjectName(u"location"_s);
    auto *newFolder = barButton(iconImage(Icon::NewFolder), tr("New folder"), bar);
    newFolder->setObjectName(u"newFolder"_s);
    auto *upload = barButton(iconImage(Icon::Share), tr("Upload…"), bar);
    upload->setObjectName(u"upload"_s);
    auto *refresh = barButton(QIcon::fromTheme(u"view-refresh"_s, bundledIconImage(Icon::Sync)),
                              tr("Refresh"), bar);
    refresh->setObjectName(u"refresh"_s);
    barLayout->addWidget(m_back);
    barLayout->addWidget(m_up);
    barLayout->addWidget(serverSymbol);
    barLayout->addWidget(m_location, 1);
    barLayout->addWidget(newFolder);
    barLayout->addWidget(upload);
    barLayout->addWidget(refresh);
    layout->addWidget(bar);

    const auto divider = [this] {
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setForegroundRole(QPalette::Mid);
        return line;
    };
    layout->addWidget(divider());

    // Shown in the window itself, where the user is looking, when the connection is
    // lost: an alert for every request cut short would say the same thing many times.
    m_connectionBar = new QFrame(this);
    m_connectionBar->setObjectName(u"connectionBar"_s);
    m_connectionBar->setAutoFillBackground(true);
    m_connectionBar->setBackgroundRole(QPalette::AlternateBase);
    auto *connectionLayout = new QHBoxLayout(m_connectionBar);
    connectionLayout->setContentsMargins(14, 6, 14, 6);
    connectionLayout->setSpacing(8);
    auto *warning = new QLabel(m_connectionBar);
    warning->setPixmap(
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(QSize(16, 16)));
    m_connectionText = new QLabel(m_connectionBar);
    m_connectionText->setObjectName(u"connectionText"_s);
    m_connectionText->setTextFormat(Qt::PlainText);
    m_connectionText->setWordWrap(true);
    m_reconnect = new QPushButton(tr("Reconnect"), m_connectionBar);
    m_reconnect->setObjectName(u"reconnect"_s);
    m_reconnect->setAutoDefault(false);
    connectionLayout->addWidget(warning);
    connectionLayout->addWidget(m_connectionText, 1);
    connectionLayout->addWidget(m_reconnect);
    m_connectionBar->hide();
    layout->addWidget(m_connectionBar);

    m_table = new QTableView(this);
    m_table->setObjectName(u"entries"_s);
    // There is no sorting proxy in between, so a table row is also the index into
    // m_rows->entries(), which the selection code and entriesConcerned rely on. Setting the model
    // also creates the header's sections and a new selection model, so the code that uses either
    // comes later.
    m_table->setModel(m_rows);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setSortingEnabled(false);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A double click opens the entry instead of editing its cell; a new name is asked for in a
    // dialog of its own.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setIconSize(QSize(16, 16));
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->verticalHeader()->hide();
    m_table->setAcceptDrops(true);
    m_table->viewport()->setAcceptDrops(true);
    // Drag events arrive at the viewport and key presses at the table itself, so eventFilter has
    // to watch both.
    m_table->viewport()->installEventFilter(this);
    m_table->installEventFilter(this);
    QHeaderView *header = m_table->horizontalHeader();
    // The name column takes the width the other two leave, so the table fills the window at any
    // size.
    header->setSectionResizeMode(RemoteEntryTableModel::NameColumn, QHeaderView::Stretch);
    header->setMinimumSectionSize(70);
    header->resizeSection(RemoteEntryTableModel::DateColumn, 170);
    header->resizeSection(RemoteEntryTableModel::SizeColumn, 90);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A child of the table, not of its viewport, so the frame can go around the column headers as
    // well. It is in no layout: setDropTargeted gives it its size.
    m_dropFrame = new DropFrame(m_table);
    // Over the empty list while the folder shown is read: a large folder on a slow server
    // takes seconds, and an empty list alone would say the folder is empty.
    m_loading = new QLabel(tr("Loading…"), m_table->viewport());
    m_loading->setObjectName(u"loadingPlaceholder"_s);
    m_loading->setTextFormat(Qt::PlainText);
    m_loading->setForegroundRole(QPalette::PlaceholderText);
    m_loading->hide();
    // A layout on the viewport keeps the placeholder centred when the table is resized, with no
    // resize handling here.
    auto *overlay = new QVBoxLayout(m_table->viewport());
    overlay->addWidget(m_loading, 0, Qt::AlignCenter);
    layout->addWidget(m_table, 1);
    layout->addWidget(divider());

    auto *status = new QWidget(this);
    status->setFixedHeight(30);
    auto *statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(14, 0, 14, 0);
    statusLayout->setSpacing(8);
    m_busy = new QProgressBar(status);
    // An empty range makes the bar a moving busy indicator, since no measure of progress is
    // available to show.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(48, 10);
    m_status = new QLabel(status);
    m_status->setObjectName(u"status"_s);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    auto *hint = new QLabel(tr("Drop files here to upload"), status);
    hint->setTextFormat(Qt::PlainText);
    hint->setEnabled(false); // the tertiary colour
    statusLayout->addWidget(m_busy);
    statusLayout->addWidget(m_status);
    statusLayout->addStretch(1);
    statusLayout->addWidget(hint);
    layout->addWidget(status);

    connect(m_back, &QToolButton::clicked, this, [this] { m_model->goBack(); });
    connect(m_up, &QToolButton::clicked, this, [this] { m_model->goUp(); });
    connect(newFolder, &QToolButton::clicked, this, &RemoteBrowserView::askFolderName);
    connect(upload, &QToolButton::clicked, this, &RemoteBrowserView::chooseUploads);
    connect(refresh, &QToolButton::clicked, this, [this] { m_model->listCurrentFolder(); });
    connect(m_reconnect, &QPushButton::clicked, this, [this] { m_model->reconnect(); });
    connect(m_table, &QTableView::customContextMenuRequested, this, [this](const QPoint &pos) {
        // Popped up, not waited for: its actions hold the rows they act on.
        QMenu *menu = makeContextMenu(pos).release();
        if (!menu)
            return;
        // Released from its unique_ptr, the menu has no other owner than its parent view. Without
        // this, each menu opened would stay in memory until the window went.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_table->viewport()->mapToGlobal(pos));
    });
    connect(m_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { openFirst(entriesConcerned(index.row())); });
    // This is the selection model that setModel installed. Giving the table another model later
    // would replace it and leave this connection on the old one.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RemoteBrowserView::takeSelection);

    // The view is the receiver of these connections, so they end with it even if others still hold
    // the model.
    RemoteBrowserModel *observed = m_model.get();
    connect(observed, &RemoteBrowserModel::pathChanged, this, &RemoteBrowserView::updateBar);
    // The rows of the folder left are not the new one's: none show until its listing.
    connect(observed, &RemoteBrowserModel::pathChanged, this, &RemoteBrowserView::showEntries);
    connect(observed, &RemoteBrowserModel::historyChanged, this, &RemoteBrowserView::updateBar);
    connect(observed, &RemoteBrowserModel::entriesChanged, this, &RemoteBrowserView::showEntries);
    connect(observed, &RemoteBrowserModel::selectionChanged, this,
            &RemoteBrowserView::showSelection);
    connect(observed, &RemoteBrowserModel::busyMessageChanged, this,
            &RemoteBrowserView::updateStatus);
    connect(observed, &RemoteBrowserModel::failureChanged, this, &RemoteBrowserView::showFailure);
    connect(observed, &RemoteBrowserModel::connectionLostChanged, this,
            &RemoteBrowserView::showConnection);
    connect(observed, &RemoteBrowserModel::noticeChanged, this, &RemoteBrowserView::showConnection);
    m_model->setReplacePrompt(
        [guarded = QPointer(this)](const QString &name,
                                   const RemoteBrowserModel::ReplaceFacts &facts,
                                   RemoteBrowserModel::ReplaceAnswered answered) {
            // Both branches call answered: a request that asks after the view has gone gets an
            // answer instead of waiting for one, and the answer keeps the server's copy.
            if (guarded)
                guarded->askReplace(name, facts, std::move(answered));
            else
                answered(RemoteBrowserModel::ReplaceAnswer::Skip, false);
        });

    // A model that already holds a listing shows it at once. While the folder is still being read
    // its entries may belong to the folder before, so the table starts empty, as in showEntries.
    m_rows->setEntries(m_model->isLoadingShownFolder() ? QList<RemoteEntry>() : m_model->entries());
    updateBar();
    updateStatus();
}

RemoteBrowserView::~RemoteBrowserView()
{
    // The model may outlive the window while a request ends; it must not ask a
    // question on a view that is gone.
    m_model->setReplacePrompt({});
}

// Show events come again whenever a hidden window returns, so the flag limits this listing to the
// first. It is set before the call, so a show event arriving during the call cannot start a second
// listing.
void RemoteBrowserView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_listedOnce) {
        m_listedOnce = true;
        m_model->listCurrentFolder();
    }
}

// Back needs a folder in the history, and the root has no enclosing folder. Called for changes of
// path and of history, since either can change what the buttons allow.
void RemoteBrowserView::updateBar()
{
    m_back->setEnabled(!m_model->history().isEmpty());
    m_up->setEnabled(m_model->path() != u"/"_s);
    m_location->setText(m_model->path());
    m_location->update();
}

void RemoteBrowserView::updateStatus()
{
    const std::optional<QString> busy = m_model->busyMessage();
    m_busy->setVisible(busy.has_value());
    // Asked separately from the busy message: an upload, for instance, may keep the model busy
    // while the rows of the folder remain on show, and the placeholder must not cover them.
    m_loading->setVisible(m_model->isLoadingShownFolder());
    if (busy) {
        m_status->setText(*busy);
        return;
    }
    // The count goes in first and the address last. Text put in by the last arg is not searched
    // for markers again, so a percent sign in an address stays as it is.
    m_status->setText(tr("%1 items · %2")
                          .arg(m_model->entries().size())
                          .arg(m_model->remote().server().address()));
}

// The rows are set first because showSelection walks them to find the selected paths. Runs for a
// new listing and for a change of path.
void RemoteBrowserView::showEntries()
{
    m_rows->setEntries(m_model->isLoadingShownFolder() ? QList<RemoteEntry>() : m_model->entries());
    showSelection();
    updateStatus();
}

// Carries the model's selection to the table. The flag holds off takeSelection meanwhile: it would
// write back just the paths that have a row, and so drop selected paths the table does not show at
// the moment, as when it is empty during loading.
void RemoteBrowserView::showSelection()
{
    if (m_syncingSelection)
        return;
    m_syncingSelection = true;
    QItemSelection selection;
    const QSet<QString> &paths = m_model->selection();
    const int lastColumn = RemoteEntryTableModel::ColumnCount - 1;
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        if (paths.contains(m_rows->entries().at(row).path))
            selection.select(m_rows->index(row, 0), m_rows->index(row, lastColumn));
    }
    // One call replaces the old selection, so the table is not changed row by row; an empty
    // selection clears it.
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncingSelection = false;
}

// The other direction: the table's selected rows become paths in the model. Paths, unlike row
// numbers, still name the same entries after a new listing. The flag keeps the model's own signal
// from setting the table again in the middle of the user's change.
void RemoteBrowserView::takeSelection()
{
    if (m_syncingSelection)
        return;
    QSet<QString> paths;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        paths.insert(m_rows->entries().at(index.row()).path);
    m_syncingSelection = true;
    m_model->setSelection(paths);
    m_syncingSelection = false;
}

// Decides what a click acts on. With A and C selected out of A, B and C, a click on C concerns A
// and C, while a click on B concerns B alone. A row outside the table gives an empty list. The
// entries are copies, so a menu or dialog can keep them while the listing changes.
QList<RemoteEntry> RemoteBrowserView::entriesConcerned(int row) const
{
    if (row < 0 || row >= m_rows->rowCount())
        return {};
    const QString clicked = m_rows->entries().at(row).path;
    QSet<QString> identities{clicked};
    if (m_model->selection().contains(clicked))
        identities = m_model->selection();
    // In the model's order, whatever order the selection was made in.
    QList<RemoteEntry> concerned;
    for (const RemoteEntry &entry : m_model->entries()) {
        if (identities.contains(entry.path))
            concerned.append(entry);
    }
    return concerned;
}

// Builds the menu without showing it; the caller owns it. A position below the last row has no
// valid index and becomes row -1, for which entriesConcerned returns nothing, and that selects the
// folder's own menu.
std::unique_ptr<QMenu> RemoteBrowserView::makeContextMenu(const QPoint &viewportPosition)
{
    auto menu = std::make_unique<QMenu>(this);
    const QModelIndex index = m_table->indexAt(viewportPosition);
    const QList<RemoteEntry> entries = entriesConcerned(index.isValid() ? index.row() : -1);
    if (entries.isEmpty()) {
        connect(menu->addAction(tr("New Folder…")), &QAction::triggered, this,
                &RemoteBrowserView::askFolderName);
        connect(menu->addAction(tr("Upload…")), &QAction::triggered, this,
                &RemoteBrowserView::chooseUploads);
        return menu;
    }
    connect(menu->addAction(tr("Download to Downloads")), &QAction::triggered, this,
            [this, entries] {
                m_model->download(entries, RemoteBrowserModel::downloadsFolder(), true);
            });
    connect(menu->addAction(tr("Download To…")), &QAction::triggered, this,
            [this, entries] { chooseDownloadFolder(entries); });
    // A new name fits one entry, so the action is left out when several are concerned.
    if (entries.size() == 1) {
        connect(menu->addAction(tr("Rename…")), &QAction::triggered, this,
                [this, entry = entries.first()] { askNewName(entry); });
    }
    menu->addSeparator();
    QAction *remove = menu->addAction(tr("Delete…"));
    remove->setIcon(iconImage(Icon::Trash));
    connect(remove, &QAction::triggered, this, [this, entries] { confirmDelete(entries); });
    return menu;
}

// With several entries concerned, the first in the list's order is opened and the others are left
// alone; with none, nothing happens.
void RemoteBrowserView::openFirst(const QList<RemoteEntry> &entries)
{
    if (!entries.isEmpty())
        m_model->open(entries.first());
}

// Returns as soon as the prompt is open. The folder is made later, when the name is accepted, in
// whatever folder the model has open by then.
void RemoteBrowserView::askFolderName()
{
    auto *prompt = new TextPrompt(tr("New Folder"), QString(), tr("Create"), 260, this);
    prompt->setObjectName(u"newFolderPrompt"_s);
    prompt->setWindowTitle(tr("New Folder"));
    prompt->field()->setPlaceholderText(tr("Name"));
    connect(prompt, &TextPrompt::textAccepted, this,
            [this](const QString &name) { m_model->makeFolder(name); });
    prompt->open();
}

void RemoteBrowserView::askNewName(const RemoteEntry &entry)
{
    auto *prompt = new TextPrompt(tr("Rename"), QString(), tr("Rename"), 260, this);
    prompt->setObjectName(u"renamePrompt"_s);
    prompt->setWindowTitle(tr("Rename"));
    prompt->field()->setPlaceholderText(tr("Name"));
    // The field holds the display form of the name, so the accepted text is converted back before
    // it goes to the model. The entry is captured by value: a listing that arrives while the
    // prompt is open cannot change which one is renamed.
    prompt->field()->setText(shownTextName(entry.name));
    prompt->field()->selectAll();
    connect(prompt, &TextPrompt::textAccepted, this, [this, entry](const QString &name) {
        m_model->rename(entry, textNameFromShownText(name));
    });
    prompt->open();
}

// One entry is named, several are counted: three give "Delete 3 items from the server?". An empty
// list would be counted as 0, which confirmDelete rules out before asking.
QString RemoteBrowserView::deleteQuestion(const QList<RemoteEntry> &entries)
{
    if (entries.size() == 1)
        return tr("Delete %1 from the server?")
            .arg(quotedRemoteName(shownTextName(entries.first().name)));
    return tr("Delete %1 items from the server?").arg(entries.size());
}

void RemoteBrowserView::confirmDelete(const QList<RemoteEntry> &entries)
{
    if (entries.isEmpty())
        return;
    auto *box = new QMessageBox(this);
    box->setObjectName(u"deleteConfirmation"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Delete"));
    box->setText(deleteQuestion(entries));
    box->setInformativeText(tr("This can’t be undone: servers have no Trash."));
    QPushButton *remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Return lands on Cancel, so deleting takes a deliberate choice of the other button.
    box->setDefaultButton(QMessageBox::Cancel);
    usePlainText(*box);
    // The result code of a button added by hand says little, so the clicked button itself is
    // compared. Cancel, Escape and closing the box all fail the comparison and delete nothing. The
    // box can still be read here because WA_DeleteOnClose defers its deletion.
    connect(box, &QMessageBox::finished, this, [this, box, remove, entries] {
        if (box->clickedButton() == remove)
            m_model->deleteEntries(entries);
    });
    box->show();
}

// Keeps to one alert. A failure that comes while it is open replaces its text instead of stacking
// a second box on top, and a failure that has been cleared closes it.
void RemoteBrowserView::showFailure()
{
    const std::optional<RemoteError> failure = m_model->failure();
    if (!failure) {
        if (m_failureAlert)
            m_failureAlert->close();
        return;
    }
    if (!m_failureAlert) {
        m_failureAlert = new QMessageBox(this);
        m_failureAlert->setObjectName(u"failureAlert"_s);
        m_failureAlert->setAttribute(Qt::WA_DeleteOnClose);
        m_failureAlert->setWindowModality(Qt::ApplicationModal);
        m_failureAlert->setIcon(QMessageBox::Warning);
        m_failureAlert->setStandardButtons(QMessageBox::Ok);
        // OK clears the failure, so the same alert does not come back.
        connect(m_failureAlert, &QMessageBox::finished, this, [this] { m_model->clearFailure(); });
    }
    m_failureAlert->setWindowTitle(m_model->remote().server().displayName());
    m_failureAlert->setText(failure->errorText());
    // Set even when there is no suggestion: in a reused alert the one from the previous failure
    // would otherwise stay under the new text.
    m_failureAlert->setInformativeText(failure->recoverySuggestion().value_or(QString()));
    usePlainText(*m_failureAlert);
    m_failureAlert->show();
}

void RemoteBrowserView::showConnection()
{
    // Stores the new state and keeps the old one, so focus moves only when the connection goes or
    // comes back. A repeated call in the same state, such as for a notice, leaves the focus where
    // the user put it.
    const bool wasLost = std::exchange(m_showsLostConnection, m_model->isConnectionLost());
    // A lost connection comes before a notice, as both share one bar. A notice that arrives
    // meanwhile is not shown until the connection is back, when it is read from the model below.
    if (m_model->isConnectionLost()) {
        m_connectionText->setText(
            m_model->isReconnecting()
                ? tr("Reconnecting to %1…")
                      .arg(quotedRemoteName(m_model->remote().server().displayName()))
                : tr("The connection to %1 was lost.")
                      .arg(quotedRemoteName(m_model->remote().server().displayName())));
        m_reconnect->setVisible(true);
        m_connectionBar->setVisible(true);
        // Where the user is looking: Space or Return reconnects. Focus stays on the
        // button while it works, so a failure leaves it there for another try.
        if (!wasLost)
            m_reconnect->setFocus(Qt::OtherFocusReason);
        return;
    }
    // A notice is text to read, so the bar appears without the button. With no notice either, the
    // whole bar goes.
    m_reconnect->setVisible(false);
    if (const std::optional<QString> notice = m_model->notice()) {
        m_connectionText->setText(*notice);
        m_connectionBar->setVisible(true);
    } else {
        m_connectionBar->setVisible(false);
    }
    // Back to the folder, now listed again.
    if (wasLost)
        m_table->setFocus(Qt::OtherFocusReason);
}

// Asks about one name and returns at once; the answer travels through the callback when the box
// finishes. The sizes and dates of both copies are shown so the user can tell which to keep.
void RemoteBrowserView::askReplace(const QString &name,
                                   const RemoteBrowserModel::ReplaceFacts &facts,
                                   RemoteBrowserModel::ReplaceAnswered answered)
{
    auto *box = new QMessageBox(this);
    box->setObjectName(u"replacePrompt"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setText(tr("%1 is already on the server.").arg(quotedRemoteName(name)));
    box->setInformativeText(replaceFactsText(facts.existingSize, facts.existingModified,
                                             facts.newSize, facts.newModified)
                            + u"\n\n"_s
                            + tr("Replacing it can’t be undone: servers have no Trash."));
    QPushButton *replace = box->addButton(tr("Replace"), QMessageBox::DestructiveRole);
    QPushButton *skip = box->addButton(tr("Skip"), QMessageBox::RejectRole);
    // The replace can't be taken back: Return and Escape both keep the server's copy.
    box->setDefaultButton(skip);
    box->setEscapeButton(skip);
    auto *all = new QCheckBox(tr("Apply to all"), box);
    box->setCheckBox(all);
    usePlainText(*box);
    // Answered once, however the question ends (a button, Escape, the window closing).
    connect(box, &QMessageBox::finished, this, [box, replace, all, answered = std::move(answered)] {
        // The check box counts for either answer: ticked with Skip, it asks for the remaining
        // files to be skipped too. Anything but a click on Replace is a Skip.
        answered(box->clickedButton() == replace ? RemoteBrowserModel::ReplaceAnswer::Replace
                                                 : RemoteBrowserModel::ReplaceAnswer::Skip,
                 all->isChecked());
    });
    box->open();
}

void RemoteBrowserView::chooseUploads()
{
    auto *dialog = new UploadDialog(this);
    // Deletion is deferred until control returns to the event loop, so the handler below can still
    // read the dialog when accepted is emitted.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    // The uploads start from the dialog's answer.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const QList<QUrl> chosen = dialog->chosen();
        if (!chosen.isEmpty())
            m_model->upload(chosen);
    });
    dialog->open();
}

// The entries are held by value until a folder is chosen, so browsing on does not change what is
// downloaded. Cancelling emits no fileSelected, and nothing starts.
void RemoteBrowserView::chooseDownloadFolder(const QList<RemoteEntry> &entries)
{
    auto *dialog = new QFileDialog(this, tr("Download To"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, tr("Download Here"));
    dialog->setWindowModality(Qt::ApplicationModal);
    // The downloads start from the folder chosen.
    connect(dialog, &QFileDialog::fileSelected, this, [this, entries](const QString &folder) {
        if (!folder.isEmpty())
            m_model->download(entries, urlFromLocalPath(QFile::encodeName(folder)), true);
    });
    dialog->open();
}

// Takes the local files and leaves out other links: two files dropped with a web link give two
// uploads and true. The result tells the Drop handler whether to accept; false means nothing was
// started.
bool RemoteBrowserView::dropURLs(const QList<QUrl> &urls)
{
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files.append(url);
    }
    if (files.isEmpty())
        return false;
    m_model->upload(files);
    return true;
}

void RemoteBrowserView::setDropTargeted(bool targeted)
{
    // The table may have been resized since the last drag, so the frame is fitted again each time.
    m_dropFrame->setGeometry(m_table->rect());
    m_dropFrame->setVisible(targeted);
    if (targeted)
        m_dropFrame->raise();
}

// True ends the event here, false lets the widget handle it as usual. Return and the drag events
// end here; other keys go on to the table, which moves and selects with them.
bool RemoteBrowserView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            const QModelIndex current = m_table->currentIndex();
            QList<RemoteEntry> concerned;
            for (const RemoteEntry &entry : m_model->entries()) {
                if (m_model->selection().contains(entry.path))
                    concerned.append(entry);
            }
            // Rows can be deselected while one remains current, as after a Ctrl-click on a
            // selected row; Return then opens the current one.
            if (concerned.isEmpty() && current.isValid())
                concerned = entriesConcerned(current.row());
            openFirst(concerned);
            return true;
        }
        return false;
    }
    if (watched != m_table->viewport())
        return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *drag = static_cast<QDragEnterEvent *>(event);
        const QList<QUrl> urls = drag->mimeData()->urls();
        // One local file is enough to welcome a mixed drag, since dropURLs picks out the files at
        // the end.
        const bool hasFiles = std::any_of(urls.cbegin(), urls.cend(),
                                          [](const QUrl &url) { return url.isLocalFile(); });
        if (hasFiles) {
            // The source may propose a move, and after a move it could remove its originals.
            // Setting the action to copy before accepting tells it to keep them.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            setDropTargeted(true);
        } else {
            drag->ignore();
        }
        return true;
    }
    // Moves follow only an accepted DragEnter, so the files need no second check. Handled here,
    // they do not reach the table, which would decide by the item under the pointer.
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        setDropTargeted(false);
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        // A drop ends the drag without a DragLeave, so the frame has to be hidden here too.
        setDropTargeted(false);
        if (dropURLs(drop->mimeData()->urls())) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace Vorel
