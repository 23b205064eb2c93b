#pragma once

#include "remote/RemoteError.h"
#include "remote/RemoteFileSystem.h"
#include "remote/RemoteServer.h"

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace Vorel {

class ConnectWindowController;
class PasswordKeychain;
class ServerStore;

// The one road from a server record and its secret to an open session: the connect
// window's Connect button and the sidebar's saved servers both take it. It checks an
// SFTP host's key against the user's known-hosts file and asks once before trusting a
// new one, signs in or tests S3 access, picks the start folder, remembers the server
// when asked to and hands the session on. Every failure ends in one warning alert.
//
// Main thread only. The road waits for its blocking steps (known-hosts lookup, key
// scan, known-hosts append, sign-in) on worker threads through futures; the prompts
// are application-modal but never block the event loop.
class RemoteConnector final : public QObject
{
    Q_OBJECT
public:
    // Where an open session goes: the remote browser window, starting in the folder.
    using BrowserOpener =
        std::function<void(std::shared_ptr<RemoteFileSystem> session, const QString &startFolder)>;

    RemoteConnector(ServerStore &servers, PasswordKeychain &keychain, QObject *parent = nullptr);
    ~RemoteConnector() override;

    void setBrowserOpener(BrowserOpener opener) { m_openBrowser = std::move(opener); }

    // True once the session went to the browser opener; false after the failure alert
    // was dismissed. An absent secret means key sign-in; an empty one is a secret.
    // With `remember` the record is saved and a present secret stored in the keyring
    // (only after a successful connection).
    QFuture<bool>
    connectAndOpen(const RemoteServer &server, const std::optional<QString> &secret, bool remember);

    // Closes the connect window that is open and shows a fresh one for `server`, or for
    // a new SFTP server when none is given.
    void showConnectWindow(const std::optional<RemoteServer> &server = std::nullopt);
    // A saved server chosen in the sidebar: connects at once (remember off) when its
    // secret is in the keyring or it signs in with keys; otherwise opens the connect
    // window on it so the user can type the secret.
    void connectToSavedServer(const RemoteServer &server);

    // The connect window shown last, until the next one replaces it; none before.
    ConnectWindowController *currentConnectWindow() const { return m_currentWindow.get(); }

    // The start folder for a typed path: "/" put in front when missing; none when the
    // path is empty (the session's home folder).
    static std::optional<QString> startFolderForPath(const QString &path);

private:
    ServerStore &m_servers;
    PasswordKeychain &m_keychain;
    BrowserOpener m_openBrowser;
    std::unique_ptr<ConnectWindowController> m_currentWindow;
};

} // namespace Vorel
