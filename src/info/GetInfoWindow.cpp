#include "info/GetInfoWindow.h"

#include "info/GetInfoView.h"
#include "platform/LocalPath.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace Vorel {

namespace {

constexpr int WindowWidth = 320;
constexpr int WindowHeight = 640;
constexpr int CascadeOffset = 22;

GetInfoServices &sharedServices()
{
    static GetInfoServices services;
    return services;
}

// Insertion order, so that the cascade follows the window opened last.
QList<GetInfoWindow *> &registry()
{
    static QList<GetInfoWindow *> windows;
    return windows;
}

} // namespace

void GetInfoWindow::setServices(const GetInfoServices &services) { sharedServices() = services; }

const GetInfoServices &GetInfoWindow::services() { return sharedServices(); }

QByteArray GetInfoWindow::registryKey(const QUrl &url)
{
    QByteArray path = localPathBytes(url);
    if (!path.startsWith('/'))
        path = QDir::currentPath().toLocal8Bit() + '/' + path;
    return cleanLocalPath(path);
}

GetInfoWindow *GetInfoWindow::windowFor(const QUrl &url)
{
    const QByteArray key = registryKey(url);
    for (GetInfoWindow *window : registry()) {
        if (window->m_key == key)
            return window;
    }
    return nullptr;
}

QList<GetInfoWindow *> GetInfoWindow::openWindows() { return registry(); }

void GetInfoWindow::showGetInfo(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls.mid(0, MaxWindows))
        showWindow(url, true);
}

void GetInfoWindow::showWindow(const QUrl &url, bool activates)
{
    if (GetInfoWindow *open = windowFor(url)) {
        open->m_model->loadInfo();
        open->show();
        if (activates) {
            open->raise();
            open->activateWindow();
        }
        return;
    }
    auto *window = new GetInfoWindow(url);
    window->place();
    registry().append(window);
    window->setAttribute(Qt::WA_ShowWithoutActivating, !activates);
    window->show();
    if (!activates)
        return;
    window->raise();
    window->activateWindow();
    // No control, the name field included, holds the focus at first.
    QTimer::singleShot(0, window, [window] {
        if (QWidget *focused = window->focusWidget())
            focused->clearFocus();
        window->setFocus(Qt::OtherFocusReason);
    });
}

namespace {

// A plain widget is a "panel" to a screen reader, even as a window of its own; this one
// is a window, named by its title.
QAccessibleInterface *makeWindowInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String(GetInfoWindow::staticMetaObject.className())
        && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

GetInfoWindow::GetInfoWindow(const QUrl &url)
    : QWidget(nullptr, Qt::Window)
    , m_model(new GetInfoModel(url, sharedServices().model, this))
    , m_key(registryKey(url))
{
    static const bool accessible = [] {
        QAccessible::installFactory(makeWindowInterface);
        return true;
    }();
    Q_UNUSED(accessible);
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    GetInfoView::Actions actions;
    QPointer<GetInfoWindow> self(this);
    GetInfoModel *model = m_model;
    actions.commitName = [self, model] { commitName(*model, self.data()); };
    actions.reveal = [](const QUrl &item) {
        if (sharedServices().reveal)
            sharedServices().reveal({item});
    };
    actions.makePlayer = sharedServices().animationPlayer;
    m_view = new GetInfoView(*m_model, sharedServices().thumbnails, actions, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setFixedWidth(WindowWidth);
    resize(WindowWidth, WindowHeight);
    setWindowFilePath(displayPath(urlFromLocalPath(m_key)));
    // Escape and Ctrl+W close it, as they close the desktop's other small windows.
    // Closing keeps a typed name, as the other fields keep their changes; Escape is the
    // one way to drop it.
    auto *closeWindow = new QAction(tr("Close"), this);
    closeWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    closeWindow->setShortcutContext(Qt::WindowShortcut);
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    addAction(closeWindow);
    auto *cancel = new QAction(tr("Cancel"), this);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    cancel->setShortcutContext(Qt::WindowShortcut);
    connect(cancel, &QAction::triggered, this, [this] {
        m_view->dropNameEdit();
        close();
    });
    addAction(cancel);
    updateTitle();
    connect(m_model, &GetInfoModel::changed, this, &GetInfoWindow::updateTitle);
}

GetInfoWindow::~GetInfoWindow() { registry().removeAll(this); }

void GetInfoWindow::updateTitle()
{
    const QString name =
        m_model->item() ? m_model->item()->displayName() : displayName(localFileName(m_key));
    setWindowTitle(tr("%1 Info").arg(name));
}

void GetInfoWindow::place()
{
    // The window system may ignore a position; where it takes one, cascade from
    // the window opened last, else centre on the screen.
    const QList<GetInfoWindow *> &open = registry();
    if (!open.isEmpty()) {
        const QRect last = open.constLast()->frameGeometry();
        move(last.topLeft() + QPoint(CascadeOffset, CascadeOffset));
        return;
    }
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(WindowWidth / 2, WindowHeight / 2));
    }
}

void GetInfoWindow::closeEvent(QCloseEvent *event)
{
    m_model->cancelSize();
    registry().removeAll(this);
    // A typed name is kept: the item is renamed, with no window to replace this one.
    m_isClosing = true;
    m_view->commitNameEdit();
    QWidget::closeEvent(event);
}

void GetInfoWindow::commitName(GetInfoModel &model, GetInfoWindow *window)
{
    const std::optional<FileItem> &item = model.item();
    if (!item || model.name() == item->displayName())
        return;
    if (!sharedServices().rename) {
        model.setName(item->displayName());
        return;
    }
    const bool hadWindow = window != nullptr;
    // A window closing is no place for the rename's alert, and nothing replaces it.
    if (window && window->m_isClosing)
        window = nullptr;
    const QPointer<GetInfoModel> renaming(&model);
    const QPointer<GetInfoWindow> asker(window);
    const QString shownName = item->displayName();
    // No hidden extensions here: the typed name is the whole new name. The rename waits
    // on the disk in the background; the window answers meanwhile.
    sharedServices().rename(
        model.url(), model.name(), window,
        [renaming, asker, hadWindow, shownName](const std::optional<QUrl> &renamed) {
            if (!renamed) {
                if (renaming)
                    renaming->setName(shownName);
                return;
            }
            // Closed meanwhile (it left the registry then): nothing to replace.
            if (hadWindow && (!asker || !registry().contains(asker.data())))
                return;
            // The old window leaves the registry before the new one looks for a
            // window to cascade from.
            // A name kept as the user went to another window leaves that one in front.
            const bool activates = asker && asker->isActiveWindow();
            if (asker) {
                registry().removeAll(asker.data());
                asker->close();
            }
            showWindow(*renamed, activates);
        });
}

} // namespace Vorel
