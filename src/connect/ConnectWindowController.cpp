/*
 * Sets up the window around a single ConnectView and hooks the form's success callback to closing
 * it, before the services are moved into the form.
 */
#include "connect/ConnectWindowController.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace Vorel {

ConnectWindowController::ConnectWindowController(const RemoteServer &server,
                                                 ConnectViewServices services,
                                                 QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("connectWindow"));
    setWindowTitle(tr("Connect to Server"));
    // The callback leaves with the services, so it holds a guarded pointer and does nothing once
    // the window is deleted.
    QPointer<ConnectWindowController> self(this);
    services.onConnected = [self] {
        if (self)
            self->close();
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new ConnectView(server, std::move(services), this);
    layout->addWidget(m_view);
    setFixedSize(660, 500);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // Needs the fixed size set above: in a 1920 by 1040 area at the origin, the top left lands
        // at (630, 270).
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

ConnectWindowController::~ConnectWindowController() = default;

} // namespace Vorel
