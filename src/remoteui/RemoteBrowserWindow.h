#pragma once

#include "remote/RemoteBrowserModel.h"
#include "remote/RemoteFileSystem.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace Vorel {

class RemoteBrowserView;
class Settings;

// What remote browser windows use of the rest of the program. Without settings hidden
// names stay hidden and the window's size is not kept; without `reveal` a download is
// not shown in a browser window; without `readSecret` a password server cannot
// reconnect.
struct RemoteBrowserServices
{
    Settings *settings = nullptr;
    RemoteBrowserModel::Reveal reveal;
    // The keyring's secret for a server, read when a lost connection is signed in again.
    RemoteBrowserModel::SecretReader readSecret;
};

// Installed once by the application before any remote window opens.
void setRemoteBrowserServices(const RemoteBrowserServices &services);

// One window per connected session: the session's folder as a table with its bar and
// status line. An application-wide list keeps the window until it closes; closing it
// ends the session (for SFTP, the control connection).
class RemoteBrowserWindowController final : public QWidget
{
    Q_OBJECT
public:
    explicit RemoteBrowserWindowController(std::shared_ptr<RemoteBrowserModel> model);
    ~RemoteBrowserWindowController() override;

    RemoteBrowserModel &model() const { return *m_model; }
    RemoteBrowserView *view() const { return m_view; }

    // The open windows, oldest first.
    static QList<RemoteBrowserWindowController *> openRemoteBrowserWindows();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::shared_ptr<RemoteBrowserModel> m_model;
    RemoteBrowserView *m_view = nullptr;
};

// Opens a window on `session`, showing `startFolder`. Main thread only.
void showRemoteBrowserWindow(std::shared_ptr<RemoteFileSystem> session, const QString &startFolder);

} // namespace Vorel
