/*
 * Runs a window that shows one file of a list at a time and replaces the view when the user steps.
 * openViewer() classifies the files on a worker and then makes the window; showCurrentItem() tears
 * down the old view and builds the next. Stepping, closing and quitting first wait for a running
 * save, then ask about unsaved edits, and carry on through continuations instead of blocking. The
 * windows share one set of services and a list of the open ones, which cascading and quitting
 * read. Commands go through a responder chain, while plain keys are caught by an event filter on
 * the application.
 */
#include "viewerui/ViewerWindowController.h"

#include "desktop/Applications.h"
#include "guimodel/CommandResponder.h"
#include "guimodel/Icon.h"
#include "guimodel/SymbolIconEngine.h"
#include "model/Settings.h"
#include "platform/LocalPath.h"
#include "viewerui/DocumentFile.h"
#include "viewerui/LargeTextView.h"
#include "viewerui/SourceEditingView.h"
#include "viewerui/TextEditorView.h"
#include "viewerui/ViewerErrors.h"
#include "viewerui/ViewerProtocols.h"
#include "widgets/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace Vorel {

namespace {

// One key for all viewer windows: each that closes overwrites the geometry from which the next one
// starts.
const QString geometryKey = QStringLiteral("ViewerWindow");

// Hands out a reference to the one set. The windows ask for it at each use rather than keep a
// copy, so a later setServices() also reaches windows that are already open.
ViewerWindowServices &sharedServices()
{
    static ViewerWindowServices services;
    return services;
}

// The services shared by every window live for the process, so an archive view's
// extraction may still open its folder after the window has closed.
ViewerContext viewerContext()
{
    // Without a revealer both callbacks stay empty, which the views have to test for. With one,
    // they capture the revealer itself and no window.
    ViewerContext context{sharedServices().thumbnails, {}, {}};
    if (FolderRevealer *revealer = sharedServices().revealer) {
        context.openFolder = [revealer](const QUrl &folder) {
            revealer->revealInNewBrowserWindow(folder, {});
        };
        context.revealItems = [revealer](const QUrl &folder, const QSet<QUrl> &items) {
            revealer->revealInNewBrowserWindow(folder, items);
        };
    }
    return context;
}

// Main thread only, like the windows themselves.
QList<ViewerWindowController *> &openWindows()
{
    static QList<ViewerWindowController *> windows;
    return windows;
}

// What the text commands need to know of a text field.
struct TextState
{
    bool readOnly = true;
    bool hasSelection = false;
    bool canUndo = false;
    bool canRedo = false;
};

// The supported classes are tried in turn, since these queries have no common base. No value means
// that the widget is not a text field; null gives that too, because qobject_cast passes null
// through. focusedText() and the text commands rely on both.
std::optional<TextState> textStateOf(QWidget *widget)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return TextState{line->isReadOnly(), line->hasSelectedText(), line->isUndoAvailable(),
                         line->isRedoAvailable()};
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return TextState{plain->isReadOnly(), plain->textCursor().hasSelection(),
                         plain->document()->isUndoAvailable(),
                         plain->document()->isRedoAvailable()};
    if (auto *rich = qobject_cast<QTextEdit *>(widget))
        return TextState{rich->isReadOnly(), rich->textCursor().hasSelection(),
                         rich->document()->isUndoAvailable(), rich->document()->isRedoAvailable()};
    if (auto *large = qobject_cast<LargeTextView *>(widget))
        return TextState{large->isReadOnly(), large->hasSelection(), large->isUndoAvailable(),
                         large->isRedoAvailable()};
    return std::nullopt;
}

// Tells handleViewerKey() whether the focused widget needs plain keys for itself. Read-only text
// does not count, so arrows pressed there still step through the files, and neither does null,
// when nothing has the focus.
bool isEditableText(QWidget *widget)
{
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return !line->isReadOnly();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (auto *rich = qobject_cast<QTextEdit *>(widget))
        return !rich->isReadOnly();
    if (auto *large = qobject_cast<LargeTextView *>(widget))
        return !large->isReadOnly();
    // A table's arrows go from cell to cell, as a text's move the caret.
    if (qobject_cast<QTableView *>(widget) != nullptr)
        return true;
    return false;
}

// The theme's magnifier, else one drawn here: the command icons bundled with the
// program have no zoom pair, and a desktop without an icon theme shows nothing.
QIcon zoomIcon(bool in)
{
    const QString name = in ? QStringLiteral("zoom-in") : QStringLiteral("zoom-out");
    // Symbols, the theme's and ours, take the palette's text colour when drawn, so they
    // follow a dark window.
    const QString symbolic = name + QStringLiteral("-symbolic");
    if (QIcon::hasThemeIcon(symbolic))
        return QIcon(new SymbolIconEngine(QIcon::fromTheme(symbolic)));
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    QIcon drawn;
    // Each size is drawn on its own, as scaling one would blur it. The measures are fractions of
    // the size: at 48 the pen is 4 wide, the lens has a radius of 13.44 and its centre lies at
    // 20.16.
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QApplication::palette().color(QPalette::WindowText), size / 12.0);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const double r = size * 0.28;
        const QPointF centre(size * 0.42, size * 0.42);
        painter.drawEllipse(centre, r, r);
        // The handle starts at the rim of the lens: 0.72 of the radius both across and down is
        // about 1.02 radii from the centre.
        painter.drawLine(centre + QPointF(r * 0.72, r * 0.72), QPointF(size * 0.9, size * 0.9));
        painter.drawLine(centre - QPointF(r * 0.5, 0), centre + QPointF(r * 0.5, 0));
        if (in)
            painter.drawLine(centre - QPointF(0, r * 0.5), centre + QPointF(0, r * 0.5));
        // The painter has to let go of the pixmap before the icon takes it.
        painter.end();
        drawn.addPixmap(pixmap);
    }
    return QIcon(new SymbolIconEngine(drawn));
}

} // namespace

// Drops the items without a kind, keeps items and kinds in step, and finds the opened item's place
// in what remains. For A, B and C with the kinds image, none and text, opening C gives A and C
// with index 1.
ViewableItems selectViewableItems(const FileItem &item,
                                  std::optional<ViewerKind> itemKind,
                                  const QList<FileItem> &items,
                                  const QList<std::optional<ViewerKind>> &kinds)
{
    ViewableItems viewable;
    // The shorter list ends the loop, so items beyond the end of `kinds` are left out as if they
    // had no kind.
    for (qsizetype i = 0; i < items.size() && i < kinds.size(); ++i) {
        if (kinds[i]) {
            viewable.items.append(items[i]);
            viewable.kinds.append(*kinds[i]);
        }
    }
    // An item that is listed but has no kind was dropped above and is not found either. It is then
    // shown alone, without its neighbours.
    const qsizetype position = viewable.items.indexOf(item);
    if (position < 0) {
        // The pane did not list it (or it changed since): the opened file alone. A file
        // the fuller classification takes no kind for is still described.
        viewable.items = {item};
        viewable.kinds = {itemKind.value_or(ViewerKind::quickLook)};
        viewable.index = 0;
    } else {
        viewable.index = int(position);
    }
    return viewable;
}

void ViewerWindowController::setServices(const ViewerWindowServices &services)
{
    sharedServices() = services;
}

const ViewerWindowServices &ViewerWindowController::services() { return sharedServices(); }

// Returns a copy, which a caller can walk while windows close and take themselves off the shared
// list.
QList<ViewerWindowController *> ViewerWindowController::openViewerWindows()
{
    return openWindows();
}

// Returns before there is a window. `opened` receives it once the files are classified and the
// window has been shown; an empty `opened` is allowed. The application serves as the context of
// the answer, since the window does not exist yet, and the worker gets its own copies of the
// items.
void ViewerWindowController::openViewer(const FileItem &item,
                                        const QList<FileItem> &items,
                                        std::function<void(ViewerWindowController *)> opened)
{
    struct Classified
    {
        std::optional<ViewerKind> itemKind;
        QList<std::optional<ViewerKind>> kinds;
    };
    // Classifying reads the first bytes of some files: never on the main thread.
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, qApp,
        [item, items](const IoExecutor::Token &) {
            return Classified{viewerKind(item), viewerKinds(items)};
        },
        [item, items, opened = std::move(opened)](Classified classified) {
            const ViewableItems viewable =
                selectViewableItems(item, classified.itemKind, items, classified.kinds);
            // Nobody here keeps the window: it has no parent and deletes itself on closing, as its
            // constructor asks.
            auto *window =
                new ViewerWindowController(viewable.items, viewable.kinds, viewable.index);
            window->show();
            window->raise();
            window->activateWindow();
            if (opened)
                opened(window);
        });
}

ViewerWindowController::ViewerWindowController(const QList<FileItem> &items,
                                               const QList<ViewerKind> &kinds,
                                               int index,
                                               QWidget *parent)
    : QMainWindow(parent)
    , m_items(items)
    , m_kinds(kinds)
    , m_index(std::clamp(index, 0, int(items.size()) - 1))
    , m_container(new QWidget(this))
    , m_containerLayout(new QVBoxLayout(m_container))
    , m_cannotShow(new QLabel(tr("This file can\u2019t be shown."), m_container))
    , m_toolbar(new QToolBar(this))
    , m_shareMenu(new QMenu(this))
{
    // The code below reads m_items[m_index] without a check, so the list must not be empty and
    // each item needs its kind. An index out of range has already been clamped: 7 with three items
    // becomes 2.
    Q_ASSERT(!items.isEmpty() && items.size() == kinds.size());
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ViewerWindow"));
    setMinimumSize(360, 260);
    resize(960, 680);
    m_containerLayout->setContentsMargins(0, 0, 0, 0);
    m_cannotShow->setObjectName(QStringLiteral("cannotShow"));
    m_cannotShow->setAlignment(Qt::AlignCenter);
    m_cannotShow->setForegroundRole(QPalette::PlaceholderText);
    m_cannotShow->hide();
    m_containerLayout->addWidget(m_cannotShow);
    setCentralWidget(m_container);

    // The commands and the toolbar have to exist before showCurrentItem(), which ends in
    // updateActions(). That looks actions and buttons up by name and uses them without testing for
    // null.
    addCommands();

    if (Settings *settings = services().settings) {
        if (const auto geometry = settings->dataValue(geometryKey))
            restoreGeometry(*geometry);
    }
    setupToolbar();
    showCurrentItem();
    // Comes after the geometry is restored, so that it moves a window of the final size, and
    // before this window joins openWindows(), so that last() there is still the previous one.
    cascadeWindow();
    // Keys reach the focused view first, which would scroll on an arrow; the window
    // decides before it, as long as it lives.
    qApp->installEventFilter(this);
    // The hook gets a window whose toolbar, commands and first view are in place, though it is not
    // yet in the list of open windows.
    if (services().windowSetup)
        services().windowSetup(*this);
    openWindows().append(this);
}

ViewerWindowController::~ViewerWindowController()
{
    // closeEvent() does this as well; here it covers a window that is deleted without having been
    // closed. Removing it twice does no harm, whereas a pointer left in the list would be followed
    // by the next cascade or quit.
    openWindows().removeAll(this);
    m_appLookup.cancel();
}

std::optional<ViewerKind> ViewerWindowController::currentKind() const
{
    return m_kinds.value(m_index);
}

QToolButton *ViewerWindowController::toolbarButton(const QString &identifier) const
{
    return m_buttons.value(identifier);
}

// Knows just the commands that own a QAction, those made by withAction in addCommands(). Others,
// such as zoomIn, give null here and are reached through perform().
QAction *ViewerWindowController::command(const QString &name) const
{
    return m_commands.value(name);
}

void ViewerWindowController::setupToolbar()
{
    m_toolbar->setObjectName(QStringLiteral("ViewerToolbar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    addToolBar(Qt::TopToolBarArea, m_toolbar);
    // Makes a button and files it in m_buttons under its identifier, by which updateActions() and
    // the commands tied to a button find it again. An empty tool tip falls back to the label.
    const auto button = [this](const QString &identifier, const QIcon &icon, const QString &label,
                               const QString &toolTip, auto slot) {
        auto *tool = new QToolButton(m_toolbar);
        tool->setObjectName(identifier);
        tool->setIcon(icon);
        tool->setText(label);
        tool->setToolTip(toolTip.isEmpty() ? label : toolTip);
        tool->setAutoRaise(true);
        connect(tool, &QToolButton::clicked, this, slot);
        m_buttons.insert(identifier, tool);
        m_toolbar->addWidget(tool);
        return tool;
    };
    // The Previous/Next group stays enabled with one item, and beeps.
    const QString navigateTip = tr("Previous or next file in the folder (\u2190 \u2192)");
    button(QStringLiteral("viewer.previous"), iconImage(Icon::Back), tr("Previous"), navigateTip,
           &ViewerWindowController::showPrevious);
    button(QStringLiteral("viewer.next"), iconImage(Icon::Forward), tr("Next"), navigateTip,
           &ViewerWindowController::showNext);
    // The empty widget takes up the free width and so pushes the buttons after it to the far end.
    auto *space = new QWidget(m_toolbar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(space);
    button(QStringLiteral("viewer.zoomOut"), zoomIcon(false), tr("Zoom Out"), QString(),
           &ViewerWindowController::zoomOut);
    button(QStringLiteral("viewer.zoomIn"), zoomIcon(true), tr("Zoom In"), QString(),
           &ViewerWindowController::zoomIn);
    m_toolbar->addSeparator();
    button(QStringLiteral("viewer.rotate"), iconImage(Icon::RotateLeft), tr("Rotate"), tr("Rotate"),
           &ViewerWindowController::rotateImage);
    // The slot is empty because a click opens the menu instead, through InstantPopup.
    QToolButton *share = button(QStringLiteral("viewer.share"), iconImage(Icon::Share), tr("Share"),
                                tr("Share"), [] {});
    share->setPopupMode(QToolButton::InstantPopup);
    share->setMenu(m_shareMenu);
    // The menu is filled anew each time it opens, so its entries are for the file shown at that
    // moment.
    connect(m_shareMenu, &QMenu::aboutToShow, this, [this] {
        m_shareMenu->clear();
        if (services().buildShareMenu)
            services().buildShareMenu(*m_shareMenu, {m_items[m_index].url()});
    });
    button(QStringLiteral("viewer.info"), iconImage(Icon::GetInfo), tr("Get Info"), tr("Get Info"),
           &ViewerWindowController::getInfo);
    QToolButton *openIn = button(QStringLiteral("viewer.openIn"), QIcon(), tr("Open in App"),
                                 tr("Open in the app your desktop normally uses, for editing"),
                                 &ViewerWindowController::openInDefaultApp);
    openIn->setToolButtonStyle(Qt::ToolButtonTextOnly);
}

// Replaces the view by one for m_index; used for the first file, after a step and after a
// rotation. It takes the old view down without asking about edits, so a caller has to settle those
// first, as stepItem() does.
void ViewerWindowController::showCurrentItem()
{
    if (m_current) {
        tearDownPreviewView(m_current);
        // The old view is deleted only later, so without this m_current would still lead to it if
        // no new view is made.
        m_current = nullptr;
    }
    const FileItem &item = m_items[m_index];
    updateTitle();
    setWindowFilePath(displayPath(item.url()));
    QWidget *view = nullptr;
    // A makeViewer service takes the place of the built-in factory. A null view from either one
    // brings up the label that the file can't be shown.
    if (const auto kind = currentKind())
        view = services().makeViewer ? services().makeViewer(item, *kind, m_container)
                                     : makeViewer(item, *kind, viewerContext(), m_container);
    m_cannotShow->setVisible(view == nullptr);
    if (view != nullptr) {
        m_containerLayout->addWidget(view);
        view->show();
        m_current = view;
        if (EditableViewer *editable = editableViewer()) {
            // The view holds on to this callback, so it goes through a guarded pointer and does
            // nothing once the window is gone.
            QPointer<ViewerWindowController> self(this);
            editable->setOnChange([self] {
                if (self)
                    self->updateEditedMark();
            });
        }
        // The document follows its file when another program renames it; so does the
        // title, and the item a step away and back shows again.
        if (auto *document = findFirst<DocumentFile>(view))
            connect(document, &DocumentFile::followedRename, this,
                    &ViewerWindowController::followRename);
        view->setFocus(Qt::OtherFocusReason);
    }
    // Has to follow the change of m_current, because it asks the new view. This also clears a mark
    // that the previous view left.
    updateEditedMark();
    lookUpDefaultApp();
    updateActions();
    Q_EMIT itemShown();
}

void ViewerWindowController::updateTitle()
{
    const FileItem &item = m_items[m_index];
    // "[*]" is where the edited mark goes. No subtitle on this platform: the position
    // follows the name.
    QString title = item.displayName() + QStringLiteral("[*]");
    // The index counts from 0 and the title from 1: index 0 of three files reads "1 of 3". A
    // single file gets no position.
    if (m_items.size() > 1)
        title += QStringLiteral(" \u2014 ") + tr("%1 of %2").arg(m_index + 1).arg(m_items.size());
    setWindowTitle(title);
}

void ViewerWindowController::followRename(const QUrl &from, const QUrl &to)
{
    // The record of the file under its new name is read off the main thread; the name
    // is shown at once.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].url() != from)
            continue;
        // Items are matched by address, since the renamed file need not be the one on show. The
        // title and the file path change just for the shown one.
        m_items[i].setUrl(to);
        m_items[i].name = displayName(fileNameBytes(to));
        if (i == m_index) {
            updateTitle();
            setWindowFilePath(displayPath(to));
        }
    }
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [to](const IoExecutor::Token &) {
            auto item = readFileItem(to);
            return item ? std::optional<FileItem>(*item) : std::nullopt;
        },
        [this, to](const std::optional<FileItem> &item) {
            // A failed read leaves the new address and name set above, next to the rest of the old
            // record.
            if (!item)
                return;
            // Searched again by address, not by a remembered place: if the file was renamed once
            // more in the meantime, no item matches and this outdated record is dropped.
            for (qsizetype i = 0; i < m_items.size(); ++i) {
                if (m_items[i].url() == to) {
                    m_items[i] = *item;
                    if (i == m_index)
                        updateTitle();
                }
            }
        });
}

void ViewerWindowController::lookUpDefaultApp()
{
    // A lookup for the previous file must not answer late and put that file's application on the
    // button.
    m_appLookup.cancel();
    const QUrl url = m_items[m_index].url();
    // Desktop entries and mimeapps.list are read from disk.
    m_appLookup = IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &) {
            const auto app = Applications::create()->defaultApplicationForFile(url);
            // An empty name stands for no default application; updateActions() then writes a
            // general label.
            return app ? app->name : QString();
        },
        [this](QString name) {
            m_defaultAppName = name;
            updateActions();
        });
}

void ViewerWindowController::moveIndex(int step)
{
    const int count = int(m_items.size());
    // Wraps around at both ends. In C++ -1 % 3 is -1, so count is added to keep the sum from going
    // below zero: from index 0 of three, a step of -1 gives (0 - 1 + 3) % 3 = 2.
    m_index = (m_index + step % count + count) % count;
    showCurrentItem();
}

// Reads the current item's record and kind again after its file was written. The view itself
// stays; a caller that wants a new one passes that as `then`, as rotateImage() does. `then` is
// called whether or not the record could be read.
void ViewerWindowController::refreshCurrentItem(std::function<void()> then)
{
    const QUrl url = m_items[m_index].url();
    // The index is kept along with the address because the user may step while the file is read.
    // The answer is stored at this index, not at the current one, and just if the same file is
    // still there.
    const int index = m_index;
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &) {
            auto item = readFileItem(url);
            std::optional<ViewerKind> kind;
            if (item) {
                decideTypeByContent(*item); // the viewer shows the content's kind
                kind = viewerKind(*item);
            }
            return std::pair{item ? std::optional<FileItem>(*item) : std::nullopt, kind};
        },
        [this, index, then = std::move(then)](
            std::pair<std::optional<FileItem>, std::optional<ViewerKind>> result) {
            // A record that cannot be read again keeps the old one.
            if (result.first && index < m_items.size()
                && m_items[index].url() == result.first->url()) {
                m_items[index] = *result.first;
                if (result.second)
                    m_kinds[index] = *result.second;
            }
            if (then)
                then();
        });
}

void ViewerWindowController::cascadeWindow()
{
    const QList<ViewerWindowController *> &windows = openWindows();
    if (!windows.isEmpty()) {
        // One step below and to the right of the last viewer window; Wayland places
        // windows itself and ignores this.
        const QRect last = windows.last()->frameGeometry();
        // With the last window's corner at (100, 100), this one goes to (128, 128).
        move(last.topLeft() + QPoint(28, 28));
        return;
    }
    // The first window keeps the place that was restored from the settings; it is centred on the
    // primary screen just when nothing was saved.
    if (services().settings && services().settings->dataValue(geometryKey))
        return;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

// The signal goes out with the sound, so that a refused command can be noticed by other code as
// well.
void ViewerWindowController::beep()
{
    QApplication::beep();
    Q_EMIT beeped();
}

// Works out the enabled states afresh from the shown view and the services. The commands call it
// just before they read such a state, so a change that nobody announced still counts.
void ViewerWindowController::updateActions()
{
    const bool hasEdits = hasUnsavedChanges();
    const bool several = m_items.size() > 1;
    // value() gives null for an unknown name, so the names used here must match those registered
    // in addCommands() and setupToolbar().
    m_commands.value(QStringLiteral("saveDocument"))->setEnabled(hasEdits);
    m_commands.value(QStringLiteral("revertDocumentToSaved"))->setEnabled(hasEdits);
    m_commands.value(QStringLiteral("focusFilter"))->setEnabled(findTextView(m_current) != nullptr);
    // With a single file these two actions are off, while the toolbar's pair stays enabled and
    // answers with a beep.
    m_commands.value(QStringLiteral("showPrevious"))->setEnabled(several);
    m_commands.value(QStringLiteral("showNext"))->setEnabled(several);
    const bool isImage = currentKind() == ViewerKind::image;
    // Rotating needs both an image on show and a service that can do it; the same two tests stand
    // at the start of rotateImage().
    m_buttons.value(QStringLiteral("viewer.rotate"))
        ->setEnabled(isImage && bool(services().rotateImages));
    m_buttons.value(QStringLiteral("viewer.info"))->setEnabled(bool(services().showGetInfo));
    m_buttons.value(QStringLiteral("viewer.share"))->setEnabled(bool(services().buildShareMenu));
    const bool zoomable = zoomTarget() != nullptr;
    m_buttons.value(QStringLiteral("viewer.zoomIn"))->setEnabled(zoomable);
    m_buttons.value(QStringLiteral("viewer.zoomOut"))->setEnabled(zoomable);
    m_buttons.value(QStringLiteral("viewer.openIn"))
        ->setText(tr("Open in ")
                  + (m_defaultAppName.isEmpty() ? tr("Default App") : m_defaultAppName));
}

QWidget *ViewerWindowController::focusedText() const
{
    QWidget *focus = QApplication::focusWidget();
    // The focus can lie in another window of the application, even in an alert of this one. The
    // text commands act just on fields whose top-level window is this one.
    if (focus == nullptr || focus->window() != this || !textStateOf(focus))
        return nullptr;
    return focus;
}

void ViewerWindowController::addCommands()
{
    // The Edit menu's text commands, each named as the text fields' slot it calls.
    const auto text = [this](const QString &name, std::function<bool(const TextState &)> enabled) {
        m_textCommands.add(
            name,
            [this, name] {
                // The field is looked up when the command runs, because the focus moves between
                // registering and use. The command's name doubles as the name of the slot, so a
                // new text command has to be named exactly like a slot of the text widgets.
                if (QWidget *field = focusedText())
                    QMetaObject::invokeMethod(field, name.toLatin1().constData());
            },
            [this, enabled = std::move(enabled)] {
                // Without a focused text field textStateOf() gets null and gives no state, which
                // disables the command.
                const std::optional<TextState> state = textStateOf(focusedText());
                return state && enabled(*state);
            });
    };
    text(QStringLiteral("undo"), [](const TextState &s) { return !s.readOnly && s.canUndo; });
    text(QStringLiteral("redo"), [](const TextState &s) { return !s.readOnly && s.canRedo; });
    text(QStringLiteral("cut"), [](const TextState &s) { return !s.readOnly && s.hasSelection; });
    // Copying needs just a selection and so works in read-only text, unlike cut, which also
    // changes the text.
    text(QStringLiteral("copy"), [](const TextState &s) { return s.hasSelection; });
    text(QStringLiteral("paste"), [](const TextState &s) { return !s.readOnly; });
    text(QStringLiteral("selectAll"), [](const TextState &) { return true; });

    using Slot = void (ViewerWindowController::*)();
    // A command with an action of its own, whose enabled state updateActions() keeps.
    const auto withAction = [this](const QString &name, const QString &title, Slot slot) {
        // The command can be started in two ways, by its QAction and by name through the chain,
        // and both end in the same slot.
        auto *action = new QAction(title, this);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        m_commands.insert(name, action);
        m_ownCommands.add(
            name, [this, slot] { (this->*slot)(); },
            [this, action] {
                // Brings the action up to date first, so that the chain does not answer with a
                // state from before the last change.
                updateActions();
                return action->isEnabled();
            });
    };
    // A command enabled with its toolbar button.
    const auto withButton = [this](const QString &name, const QString &button, Slot slot) {
        m_ownCommands.add(
            name, [this, slot] { (this->*slot)(); },
            [this, button] {
                updateActions();
                return m_buttons.value(button)->isEnabled();
            });
    };
    // Registered without a test of its own. The zoom commands are therefore offered for views that
    // cannot zoom too, where they do nothing.
    const auto always = [this](const QString &name, Slot slot) {
        m_ownCommands.add(name, [this, slot] { (this->*slot)(); });
    };
    const auto canReveal = [this] { return services().revealer != nullptr; };

    withAction(QStringLiteral("saveDocument"), tr("Save"), &ViewerWindowController::saveDocument);
    withAction(QStringLiteral("revertDocumentToSaved"), tr("Revert to Saved"),
               &ViewerWindowController::revertDocumentToSaved);
    withAction(QStringLiteral("focusFilter"), tr("Find\u2026"),
               &ViewerWindowController::focusFilter);
    withAction(QStringLiteral("showPrevious"), tr("Previous File"),
               &ViewerWindowController::showPrevious);
    withAction(QStringLiteral("showNext"), tr("Next File"), &ViewerWindowController::showNext);
    always(QStringLiteral("zoomIn"), &ViewerWindowController::zoomIn);
    // A second name for the same slot: a command meant for icon sizes zooms the shown file while
    // this window answers it. smallerIcons below does the same for zooming out.
    always(QStringLiteral("biggerIcons"), &ViewerWindowController::zoomIn);
    always(QStringLiteral("zoomOut"), &ViewerWindowController::zoomOut);
    always(QStringLiteral("smallerIcons"), &ViewerWindowController::zoomOut);
    always(QStringLiteral("actualSize"), &ViewerWindowController::actualSize);
    always(QStringLiteral("fitToWindow"), &ViewerWindowController::fitToWindow);
    always(QStringLiteral("openInDefaultApp"), &ViewerWindowController::openInDefaultApp);
    withButton(QStringLiteral("rotateImage"), QStringLiteral("viewer.rotate"),
               &ViewerWindowController::rotateImage);
    withButton(QStringLiteral("getInfo"), QStringLiteral("viewer.info"),
               &ViewerWindowController::getInfo);
    m_ownCommands
        .add(
            QStringLiteral("showInFiles"), [this] { showInFiles(); }, canReveal)
        // The menu's "Show in File Manager" shows the file in a browser window here.
        .add(
            QStringLiteral("revealInFinder"), [this] { showInFiles(); }, canReveal)
        .add(QStringLiteral("performClose"), [this] { close(); });

    // Undo, Cut, Copy and Paste act on the text field the user is typing in: the
    // editor, its find field, a path or name field.
    m_chain.append(m_textCommands, {}, [this] { return focusedText() != nullptr; })
        .append(m_ownCommands);
}

bool ViewerWindowController::respondsTo(const QString &action) const
{
    return m_chain.respondsTo(action);
}

void ViewerWindowController::validate(QAction &item) { m_chain.validate(item); }

void ViewerWindowController::perform(const QString &action, const QVariant &argument)
{
    m_chain.perform(action, argument);
}

// The toolbar, the command and the left arrow key all arrive here. A single file makes it beep,
// since stepping would wrap around to the same file and build its view again.
void ViewerWindowController::showPrevious()
{
    if (m_items.size() < 2)
        beep();
    else
        stepItem(-1);
}

void ViewerWindowController::showNext()
{
    if (m_items.size() < 2)
        beep();
    else
        stepItem(+1);
}

ZoomableViewer *ViewerWindowController::zoomTarget() const
{
    // The shown view itself, else the text editor inside it (formatted JSON, a
    // document's source side): a drawing inside a larger view keeps its size. The
    // rendered and source switcher zooms the side it shows, when that side zooms.
    if (auto *sides = qobject_cast<SourceEditingView *>(m_current.data()))
        return sides->shownZoomable() ? sides : nullptr;
    // The switcher had to be tested before this cast, which would accept it as zoomable even while
    // the side it shows does not zoom.
    if (auto *zoomable = dynamic_cast<ZoomableViewer *>(m_current.data()))
        return zoomable;
    // When no editor is found either, the result is null, and updateActions() turns the zoom
    // buttons off.
    return findFirst<TextEditorView>(m_current.data());
}

void ViewerWindowController::zoomCurrent(bool in)
{
    ZoomableViewer *zoomable = zoomTarget();
    // Does nothing, without a beep, because the zoom commands stay enabled for views that cannot
    // zoom.
    if (zoomable == nullptr)
        return;
    if (in)
        zoomable->zoomIn();
    else
        zoomable->zoomOut();
}

void ViewerWindowController::zoomIn() { zoomCurrent(true); }

void ViewerWindowController::zoomOut() { zoomCurrent(false); }

// Asks the shown view itself, not zoomTarget(), so a text editor inside a larger view is not
// reached. fitToWindow() works the same way.
void ViewerWindowController::actualSize()
{
    if (auto *zoomable = dynamic_cast<ZoomableViewer *>(m_current.data()))
        zoomable->zoomToActualSize();
}

void ViewerWindowController::fitToWindow()
{
    if (auto *zoomable = dynamic_cast<ZoomableViewer *>(m_current.data()))
        zoomable->zoomToFit();
}

void ViewerWindowController::rotateImage()
{
    // Animations and multi-page files are not still images: rotating would keep one frame.
    if (currentKind() != ViewerKind::image || !services().rotateImages) {
        beep();
        return;
    }
    QPointer<ViewerWindowController> self(this);
    const QUrl url = m_items[m_index].url();
    // The answer can come after the window has closed or moved on to another file. The address is
    // compared because in that case the view on show is not of the rotated file and must stay.
    services().rotateImages({url}, false, this, [self, url](bool ok) {
        // The view is renewed once the file has been written, however long that took.
        if (!self || !ok || self->m_items[self->m_index].url() != url)
            return;
        // The record is read first and the view built in the continuation, so that
        // showCurrentItem() works with the data of the rewritten file.
        self->refreshCurrentItem([self] {
            if (self)
                self->showCurrentItem();
        });
    });
}

void ViewerWindowController::openInDefaultApp()
{
    const QUrl url = m_items[m_index].url();
    IoExecutor::shared().run(
        IoExecutor::Lane::Metadata, this,
        [url](const IoExecutor::Token &) {
            return Applications::create()->openWithDefaultApplications({url});
        },
        [this](const Result<void> &opened) {
            // An application that could not start (one that runs in a terminal, with no
            // terminal installed) would otherwise leave the command doing nothing at all.
            if (opened)
                return;
            // The box is opened without blocking and deletes itself on closing; as its parent, the
            // window takes it along if it goes first.
            auto *box = new QMessageBox(QMessageBox::Warning, QString(), opened.error().message,
                                        QMessageBox::Ok, this);
            box->setObjectName(QStringLiteral("openInAppAlert"));
            box->setTextFormat(Qt::PlainText);
            box->setInformativeText(opened.error().detail);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::WindowModal);
            box->open();
        });
}

void ViewerWindowController::showInFiles()
{
    if (services().revealer == nullptr) {
        beep();
        return;
    }
    const QUrl url = m_items[m_index].url();
    // Opens the file's folder with the file selected: for /a/b.txt that is /a with b.txt.
    services().revealer->revealInNewBrowserWindow(
        urlFromLocalPath(parentLocalPath(localPathBytes(url))), {url});
}

void ViewerWindowController::getInfo()
{
    if (services().showGetInfo)
        services().showGetInfo({m_items[m_index].url()});
    else
        beep();
}

// Searches the shown view and everything below it, so an editor inside a larger view is found.
// Without a view the result is null, which the callers take as nothing to save.
EditableViewer *ViewerWindowController::editableViewer() const
{
    return findEditableViewer(m_current.data());
}

bool ViewerWindowController::hasUnsavedChanges() const
{
    EditableViewer *viewer = editableViewer();
    return viewer != nullptr && viewer->hasUnsavedChanges();
}

void ViewerWindowController::updateEditedMark()
{
    const bool edited = hasUnsavedChanges();
    // Has to be compared before the mark is set, or the difference would be gone. The signal goes
    // out just when the state flips, while the actions are refreshed on each call, for instance
    // after every edit the view reports.
    const bool changed = edited != isWindowModified();
    setWindowModified(edited);
    updateActions();
    if (changed)
        Q_EMIT editedStateChanged();
}

// Starts a save, or joins the one that is running. `continuation` gets true when the edits were
// written or the view has nothing to edit, and false when the write failed or was called off. It
// may be empty.
void ViewerWindowController::saveCurrentDocument(std::function<void(bool)> continuation)
{
    EditableViewer *viewer = editableViewer();
    if (viewer == nullptr) {
        if (continuation)
            continuation(true);
        return;
    }
    // Queued before the test for a running save, so that a caller who joins one is answered along
    // with the first.
    if (continuation)
        m_saveWaiters.append(std::move(continuation));
    if (m_saveInFlight) {
        // No second write starts beside the first. The flag makes saveAnswered() write once more
        // if edits are left by then.
        m_saveAgain = true;
        return;
    }
    // Has to be set before saveChanges(), which may answer at once when there is nothing to write.
    // Set afterwards, it would undo the reset in saveAnswered(), and the window would wait for
    // good.
    m_saveInFlight = true;
    m_saveAgain = false;
    QPointer<ViewerWindowController> self(this);
    viewer->saveChanges([self](Result<void> saved) {
        if (self)
            self->saveAnswered(saved);
    });
}

// Takes the answer of a write and passes it on to all who waited for it, unless another write has
// to follow first.
void ViewerWindowController::saveAnswered(const Result<void> &saved)
{
    // Cleared first, because both the repeated save below and a waiter that closes the window
    // would otherwise find a save still running.
    m_saveInFlight = false;
    updateEditedMark();
    if (saved) {
        refreshCurrentItem();
        // Both conditions are needed: the user saves, types and saves again while the first write
        // runs, so a second write starts and the waiters stay queued for its result. Typing
        // without a second request leaves the edits unsaved and the waiters are answered now.
        if (m_saveAgain && hasUnsavedChanges()) {
            // Typed into while the bytes were written: those edits go too, and the
            // waiting step, close or quit waits for them.
            saveCurrentDocument();
            return;
        }
    } else if (saved.error().code != Error::Code::UserCancelled) {
        // A save the user called off shows no error, yet the waiters still get false, so a step or
        // close does not go ahead.
        showViewerError(saved.error(), this);
    }
    m_saveAgain = false;
    // The list is emptied before the calls, because a waiter can start a save that queues new
    // ones. Those belong to the next answer and must not be called in this round.
    const QList<std::function<void(bool)>> waiters = std::exchange(m_saveWaiters, {});
    for (const auto &waiter : waiters)
        waiter(saved.has_value());
}

// Calls `then` at once with true when no save runs, else with the result of the running one.
// Unlike saveCurrentDocument() it asks for no further write; edits that remain are left to the
// question about unsaved changes.
void ViewerWindowController::whenSaveAnswered(std::function<void(bool)> then)
{
    if (m_saveInFlight)
        m_saveWaiters.append(std::move(then));
    else
        then(true);
}

void ViewerWindowController::revertCurrentDocument()
{
    if (EditableViewer *viewer = editableViewer())
        viewer->revertChanges();
    // Done here as well, so that the mark is right even if the view reports no change on
    // reverting.
    updateEditedMark();
}

void ViewerWindowController::saveDocument() { saveCurrentDocument(); }

void ViewerWindowController::revertDocumentToSaved() { revertCurrentDocument(); }

// Asks the text view for its find bar by the name of a slot. The call gives false when the view
// has no such slot, and the view then just gets the focus.
void ViewerWindowController::focusFilter()
{
    QWidget *text = findTextView(m_current.data());
    if (text == nullptr) {
        beep();
        return;
    }
    // The text views bring their own find bar; asking for it is their command.
    if (!QMetaObject::invokeMethod(text, "showFindBar"))
        text->setFocus(Qt::ShortcutFocusReason);
}

// Calls `continuation` with true when there is nothing to lose, after a successful save or once
// the edits are dropped, and with false on Cancel or a failed save. With unsaved edits it returns
// before the answer, as the box is opened and not run, so callers must put what follows into the
// continuation.
void ViewerWindowController::askAboutUnsavedChanges(std::function<void(bool)> continuation)
{
    if (!hasUnsavedChanges()) {
        continuation(true);
        return;
    }
    if (m_alert && m_alert->isVisible())
        return; // one question at a time per window
    const QString name = displayName(fileNameBytes(m_items[m_index].url()));
    auto *box =
        new QMessageBox(QMessageBox::Warning, QString(),
                        tr("Do you want to save the changes you made to \u201C%1\u201D?").arg(name),
                        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("unsavedChangesAlert"));
    usePlainText(*box);
    box->setInformativeText(tr("Your changes will be lost if you don\u2019t save them."));
    QPushButton *save = box->addButton(tr("Save"), QMessageBox::AcceptRole);
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QPushButton *discard = box->addButton(tr("Don\u2019t Save"), QMessageBox::DestructiveRole);
    box->setDefaultButton(save);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Remembered so that handleViewerKey() leaves the keys to the box while it is visible.
    m_alert = box;
    QPointer<ViewerWindowController> self(this);
    connect(box, &QMessageBox::finished, this,
            [self, box, save, discard, continuation = std::move(continuation)](int) mutable {
                if (!self)
                    return;
                // Whatever is not one of the two buttons kept above counts as Cancel, and so keeps
                // the edits and the window.
                QAbstractButton *answer = box->clickedButton();
                if (answer == save) {
                    // The save answers the continuation itself, so a failed write holds back the
                    // step, close or quit that asked.
                    self->saveCurrentDocument(std::move(continuation));
                } else if (answer == discard) {
                    // The edits are really dropped, not just passed over. Otherwise confirmQuit(),
                    // which looks for windows with unsaved changes, would find this one again and
                    // repeat the question.
                    if (EditableViewer *viewer = self->editableViewer())
                        viewer->revertChanges();
                    self->updateEditedMark();
                    continuation(true);
                } else {
                    continuation(false);
                }
            });
    box->open();
}

void ViewerWindowController::stepItem(int step)
{
    // Both answers can come much later, so each stage tests that the window still exists before it
    // goes on.
    QPointer<ViewerWindowController> self(this);
    // The view stays until its write has answered; a failed save keeps the window here.
    whenSaveAnswered([self, step](bool saved) {
        if (!self || !saved)
            return;
        self->askAboutUnsavedChanges([self, step](bool proceed) {
            if (self && proceed)
                self->moveIndex(step);
        });
    });
}

void ViewerWindowController::closeAfterConfirming()
{
    QPointer<ViewerWindowController> self(this);
    askAboutUnsavedChanges([self](bool proceed) {
        if (!self || !proceed)
            return;
        // Lets the closeEvent() that close() brings about pass without asking a second time.
        self->m_closeConfirmed = true;
        self->close();
    });
}

// Settles this window for a quit: waits for its save, asks about what is left, then goes on to the
// other windows through confirmQuit(). A failed save or a Cancel ends the round with false, and
// the remaining windows are not asked.
void ViewerWindowController::confirmUnsavedChanges(std::function<void(bool)> completion)
{
    QPointer<ViewerWindowController> self(this);
    whenSaveAnswered([self, completion = std::move(completion)](bool saved) mutable {
        if (!saved) {
            completion(false);
            return;
        }
        // If the window has gone in the meantime there is nothing left to ask here, and the round
        // goes on with the others.
        if (self && self->hasUnsavedChanges()) {
            self->askAboutUnsavedChanges([completion = std::move(completion)](bool proceed) {
                if (!proceed)
                    completion(false);
                else
                    confirmQuit(completion);
            });
            return;
        }
        confirmQuit(std::move(completion));
    });
}

// Handles one window at a time and calls itself again through confirmUnsavedChanges(). With edits
// in A and B, the first pass finds A; once A is settled the next pass finds B; the third finds
// none and answers true. Starting over each time also catches edits made while a question was
// open.
void ViewerWindowController::confirmQuit(std::function<void(bool)> completion)
{
    // The shared list is walked without a copy, so the loop returns right after handing over: that
    // call can close windows and change the list.
    for (ViewerWindowController *window : std::as_const(openWindows())) {
        if (window->hasUnsavedChanges() || window->isSaving()) {
            // Brought to the front so that the user sees which file the question is about.
            window->raise();
            window->activateWindow();
            window->confirmUnsavedChanges(std::move(completion));
            return;
        }
    }
    completion(true);
}

// A close can go three ways: put off while a save runs, put off while the user is asked about
// edits, or carried out. The first two ignore the event and call close() again later, so this
// method may run several times for one close.
void ViewerWindowController::closeEvent(QCloseEvent *event)
{
    if (m_saveInFlight) {
        // Never delete a view whose write has not answered: its result would be lost,
        // and with it the word that the edits did not reach the disk.
        event->ignore();
        // An earlier confirmation is void, because edits may remain after the save; the next
        // attempt has to ask about them.
        m_closeConfirmed = false;
        QPointer<ViewerWindowController> self(this);
        // Closes again just after a successful write. After a failed one the window stays, and
        // saveAnswered() has shown the error.
        whenSaveAnswered([self](bool saved) {
            if (self && saved)
                self->close();
        });
        return;
    }
    if (!m_closeConfirmed && hasUnsavedChanges()) {
        event->ignore();
        closeAfterConfirming();
        return;
    }
    m_closeConfirmed = false;
    // Stored just when the window really closes, not on attempts that were put off.
    if (Settings *settings = services().settings)
        settings->setValue(geometryKey, saveGeometry());
    if (m_current) {
        // Stops the view now; the window itself is deleted only later, and a player could
        // otherwise run on until then.
        tearDownPreviewView(m_current);
        m_current = nullptr;
    }
    qApp->removeEventFilter(this);
    // Taken off the list at once, so that neither a quit nor the placing of a new window meets one
    // that is waiting for its deletion.
    openWindows().removeAll(this);
    // handleViewerKey() reads this and ignores keys from now on, as the window still exists for a
    // while.
    m_isClosed = true;
    QMainWindow::closeEvent(event);
}

// The filter sits on the application and sees the events of all its objects. The tests narrow them
// to key presses on widgets of this window, and isWidgetType() has to come before the cast.
// Returning true keeps the key from the focused widget.
bool ViewerWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == this
        && handleViewerKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

// Returns true when the key was used. Arrows step through the files, but in a media view they move
// within the recording; keys pressed in editable text or while the alert is open are left alone.
bool ViewerWindowController::handleViewerKey(QKeyEvent *event)
{
    if (m_isClosed || (m_alert && m_alert->isVisible()))
        return false;
    // The keypad modifier is not in this list, so arrows that carry it still count as plain ones.
    if (event->modifiers()
        & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (isEditableText(QApplication::focusWidget()))
        return false;
    // With a player the arrows skip 5 seconds and J and L skip 10, so stepping to another file
    // takes the toolbar or a command. A key the player does not use goes on to the focused view.
    if (MediaPlayerControlling *player = findMediaPlayer(m_current.data())) {
        // The letters are compared by the text they produce, so they follow the keyboard layout,
        // and lower case makes them work with Caps Lock on.
        const QString text = event->text().toLower();
        if (event->key() == Qt::Key_Right)
            player->skipSeconds(5);
        else if (event->key() == Qt::Key_Left)
            player->skipSeconds(-5);
        else if (text == u"j")
            player->skipSeconds(-10);
        else if (text == u"l")
            player->skipSeconds(10);
        else if (text == u"k" || event->key() == Qt::Key_Space)
            player->togglePlayPause();
        else
            return false;
        return true;
    }
    if (event->key() == Qt::Key_Right) {
        showNext();
        return true;
    }
    if (event->key() == Qt::Key_Left) {
        showPrevious();
        return true;
    }
    return false;
}

} // namespace Vorel
