#include "remoteui/RemoteBrowserWindow.h"

#include "model/Settings.h"
#include "remoteui/RemoteBrowserView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Every remote window, whatever its server, shares this one saved size.
const QString frameKey = u"VorelServerWindow"_s;

RemoteBrowserServices &services()
{
    static RemoteBrowserServices s_services;
    return s_services;
}

QList<RemoteBrowserWindowController *> &openWindows()
{
    static QList<RemoteBrowserWindowController *> s_windows;
    return s_windows;
}

} // namespace

void setRemoteBrowserServices(const RemoteBrowserServices &given) { services() = given; }

RemoteBrowserWindowController::RemoteBrowserWindowController(
    std::shared_ptr<RemoteBrowserModel> model)
    : QWidget(nullptr, Qt::Window)
    , m_model(std::move(model))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // Linux windows have no subtitle: the address joins the title.
    setWindowTitle(tr("%1 — %2").arg(m_model->remote().server().displayName(),
                                     m_model->remote().server().address()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new RemoteBrowserView(m_model, this);
    layout->addWidget(m_view);
    // The keys go to the list once the window is up, not to the first button.
    m_view->table()->setFocus(Qt::OtherFocusReason);
    setMinimumSize(640, 420);

    QSize size(820, 560);
    if (services().settings) {
        const QSize saved = services().settings->value(frameKey).toSize();
        if (saved.isValid())
            size = saved.expandedTo(minimumSize());
    }
    resize(size);
    // Always centred, whatever the saved size.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

RemoteBrowserWindowController::~RemoteBrowserWindowController() { openWindows().removeAll(this); }

QList<RemoteBrowserWindowController *> RemoteBrowserWindowController::openRemoteBrowserWindows()
{
    return openWindows();
}

void RemoteBrowserWindowController::closeEvent(QCloseEvent *event)
{
    if (services().settings)
        services().settings->setValue(frameKey, size());
    // Nothing is waited for: requests under way end against a closed session.
    m_model->remote().close();
    openWindows().removeAll(this);
    QWidget::closeEvent(event);
}

void showRemoteBrowserWindow(std::shared_ptr<RemoteFileSystem> session, const QString &startFolder)
{
    auto model = RemoteBrowserModel::create(std::move(session), startFolder, services().settings);
    model->setReveal(services().reveal);
    model->setSecretReader(services().readSecret);
    auto *window = new RemoteBrowserWindowController(std::move(model));
    openWindows().append(window);
    window->show();
}

} // namespace Vorel
