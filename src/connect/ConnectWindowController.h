#pragma once

#include "connect/ConnectView.h"

#include <QDialog>

namespace Vorel {

// The "Connect to Server" window: a fixed 660 by 500 window, centred, holding only the
// connect form. It closes itself once the form's connection succeeded; closing only
// hides it, and the connector keeps it until the next one replaces it. A dialog shown
// without a loop of its own, so that it stays modeless yet Return in any field (the
// spin boxes and pickers too) presses Connect, nothing while Connect is disabled, and
// Escape hides it as closing does.
class ConnectWindowController final : public QDialog
{
    Q_OBJECT
public:
    ConnectWindowController(const RemoteServer &server,
                            ConnectViewServices services,
                            QWidget *parent = nullptr);
    ~ConnectWindowController() override;

    ConnectView &view() { return *m_view; }

private:
    ConnectView *m_view = nullptr;
};

} // namespace Vorel
