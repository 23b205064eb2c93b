#include "connect/RemoteConnector.h"

#include "connect/ConnectWindowController.h"
#include "platform/IoExecutor.h"
#include "platform/WhenFinished.h"
#include "remote/HostKeys.h"
#include "remote/PasswordKeychain.h"
#include "remote/S3Session.h"
#include "remote/ServerStore.h"
#include "remote/SshAddress.h"
#include "remote/SshNames.h"
#include "remote/SshSession.h"
#include "widgets/PlainText.h"

#include <QApplication>
#include <QMessageBox>
#include <QPromise>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

using SessionResult = RemoteResult<std::shared_ptr<RemoteFileSystem>>;

QString trText(const char *text)
{
    return QCoreApplication::translate("Vorel::RemoteConnector", text);
}

// An application-modal box that does not block the event loop: the road goes on
// from `finished`. It has no parent, so closing or replacing the window that was
// active cannot take it (and the waiting road) away.
QMessageBox *makeAlert(QObject &owner, const QString &objectName)
{
    auto *box = new QMessageBox;
    box->setObjectName(objectName);
    box->setWindowTitle(trText("Connect to Server"));
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(&owner, &QObject::destroyed, box, &QObject::deleteLater);
    return box;
}

// One run of the road. It lives until the road ends, as a child of the connector, so
// quitting mid-way drops it and cancels the future.
class ConnectAttempt final : public QObject
{
public:
    ConnectAttempt(const RemoteServer &server,
                   const std::optional<QString> &secret,
                   bool remember,
                   ServerStore &servers,
                   PasswordKeychain &keychain,
                   RemoteConnector::BrowserOpener opener,
                   QObject *parent)
        : QObject(parent)
        , m_server(server)
        , m_secret(secret)
        , m_remember(remember)
        , m_servers(servers)
        , m_keychain(keychain)
        , m_openBrowser(std::move(opener))
    {
        m_promise.start();
    }

    QFuture<bool> future() { return m_promise.future(); }

    void start()
    {
        if (m_server.kind == RemoteServer::Kind::S3)
            openS3();
        else
            checkSftpAddress();
    }

private:
    void openS3()
    {
        auto session = std::make_shared<S3Session>(m_server, m_secret.value_or(QString()));
        whenFinished(this, session->verifyAccess(),
                     [this, session](const RemoteResult<void> &verified) {
                         if (!verified)
                             fail(verified.error());
                         else
                             opened(session);
                     });
    }

    // Values that would reach an OpenSSH tool are checked before any tool runs, so a
    // refused one appends nothing and saves nothing.
    void checkSftpAddress()
    {
        for (const auto &check : {checkSshHost(m_server.host), checkSshUser(m_server.user),
                                  checkSshPort(m_server.port)}) {
            if (!check) {
                fail(check.error());
                return;
            }
        }
        const QString host = m_server.host;
        const qint64 port = m_server.port;
        const QString user = m_server.user;
        // The names are ssh's own (the user's configuration may rename the host or give
        // it a key alias), so the lookup finds what ssh will check.
        using Lookup = RemoteResult<std::pair<SshNames, bool>>;
        IoExecutor::shared().run(
            IoExecutor::Lane::Remote, this,
            [host, port, user](const IoExecutor::Token &) -> Lookup {
                auto names = readSshNames(host, port, user);
                if (!names)
                    return RemoteUnexpected(names.error());
                const auto known = HostKeys::isKnownHost(*names);
                if (!known)
                    return RemoteUnexpected(known.error());
                return std::pair(*names, *known);
            },
            [this](const Lookup &lookup) {
                if (!lookup) {
                    fail(lookup.error());
                    return;
                }
                m_names = lookup->first;
                if (lookup->second)
                    signIn();
                else
                    scanKeys();
            });
    }

    void scanKeys()
    {
        const QString host = m_names.hostname;
        const qint64 port = m_names.port;
        IoExecutor::shared().run(
            IoExecutor::Lane::Remote, this,
            [host, port](const IoExecutor::Token &) { return HostKeys::scanHostKeys(host, port); },
            [this](const RemoteResult<HostKeys::Scan> &scan) {
                if (!scan) {
                    fail(scan.error());
                } else if (scan->shownLines.isEmpty()) {
                    // Without a fingerprint the user has nothing to compare: trusting
                    // would be blind, so no trust is offered.
                    fail(RemoteError::failed(
                        trText("The key of \u201C%1\u201D couldn\u2019t be read, so it "
                               "can\u2019t be checked.")
                            .arg(m_server.host)));
                } else {
                    askTrust(*scan);
                }
            });
    }

    void askTrust(const HostKeys::Scan &scan)
    {
        QMessageBox *box = makeAlert(*this, u"trustHostPrompt"_s);
        box->setIcon(QMessageBox::Question);
        box->setText(trText("Trust \u201C%1\u201D?").arg(m_server.host));
        box->setInformativeText(
            trText("Vorel hasn\u2019t connected to this server before. Check that this "
                   "fingerprint matches the one your server\u2019s owner gave you:")
            + u"\n\n"_s + scan.keyType + u' ' + scan.fingerprint + u"\n\n"_s
            + trText("Once trusted, Vorel will refuse to connect if it ever changes."));
        QPushButton *trust = box->addButton(trText("Trust and Connect"), QMessageBox::AcceptRole);
        QPushButton *cancel = box->addButton(trText("Cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(trust);
        box->setEscapeButton(cancel);
        usePlainText(*box);
        // Wide enough that the fingerprint, which the user compares character by
        // character, stays on one line.
        box->setStyleSheet(u"QLabel#qt_msgbox_informativelabel { min-width: 440px; }"_s);
        const QStringList lines = scan.shownLines;
        connect(box, &QMessageBox::finished, this, [this, box, trust, lines] {
            if (box->clickedButton() != trust)
                fail(RemoteError::notTrusted());
            else
                trustKeys(lines);
        });
        box->open();
    }

    // Only the lines of the key the user saw are appended. The known-hosts file lives
    // in the home folder, which may be a network mount: written off the main thread.
    void trustKeys(const QStringList &lines)
    {
        const QString host = m_names.hostname;
        const qint64 port = m_names.port;
        const QString alias = m_names.hostKeyAlias;
        IoExecutor::shared().run(
            IoExecutor::Lane::Remote, this,
            [host, port, lines, alias](const IoExecutor::Token &) {
                return HostKeys::trustHostKeys(host, port, lines, alias);
            },
            [this](const RemoteResult<void> &trusted) {
                if (!trusted)
                    fail(trusted.error());
                else
                    signIn();
            });
    }

    void signIn()
    {
        const RemoteServer server = m_server;
        const std::optional<QString> secret = m_secret;
        // The work folder and the sign-in both touch the file system and wait for ssh.
        IoExecutor::shared().run(
            IoExecutor::Lane::Remote, this,
            [server, secret](const IoExecutor::Token &) -> SessionResult {
                auto made = SshSession::create(server);
                if (!made)
                    return RemoteUnexpected(RemoteError::fromError(made.error()));
                std::shared_ptr<SshSession> session = std::move(*made);
                if (auto started = session->startMaster(secret); !started)
                    return RemoteUnexpected(started.error());
                return std::shared_ptr<RemoteFileSystem>(session);
            },
            [this](const SessionResult &session) {
                if (!session)
                    fail(session.error());
                else
                    opened(*session);
            });
    }

    void opened(const std::shared_ptr<RemoteFileSystem> &session)
    {
        if (const auto folder = RemoteConnector::startFolderForPath(m_server.path)) {
            openBrowser(session, *folder);
            return;
        }
        whenFinished(this, session->homeFolder(),
                     [this, session](const RemoteResult<QString> &home) {
                         // No home folder is no reason to fail: browsing starts at the top.
                         openBrowser(session, home && !home->isEmpty() ? *home : u"/"_s);
                     });
    }

    void openBrowser(const std::shared_ptr<RemoteFileSystem> &session, const QString &folder)
    {
        if (m_remember) {
            m_servers.upsert(m_server);
            if (m_secret)
                rememberSecret(*m_secret);
        }
        if (m_openBrowser)
            m_openBrowser(session, folder);
        finish(true);
    }

    // The keyring may wait on an unlock prompt or a service that is restarting: its
    // answer comes back to the connector, which outlives this road and the connect
    // window. A secret that could not be stored is dropped (it is never kept elsewhere),
    // and the user learns it now rather than when the next connection asks again.
    void rememberSecret(const QString &secret)
    {
        QObject *connector = parent();
        const RemoteServer server = m_server;
        whenFinished(connector, m_keychain.savePassword(secret, server),
                     [connector, server](const Result<void> &saved) {
                         if (!saved)
                             showSecretNotSaved(*connector, server, saved.error());
                     });
    }

    static void showSecretNotSaved(QObject &owner, const RemoteServer &server, const Error &error)
    {
        QMessageBox *box = makeAlert(owner, u"secretNotSavedAlert"_s);
        box->setIcon(QMessageBox::Warning);
        if (server.kind == RemoteServer::Kind::S3)
            box->setText(trText("The secret key for \u201C%1\u201D couldn\u2019t be saved in the "
                                "keyring.")
                             .arg(server.displayName()));
        else
            box->setText(
                trText("The password for \u201C%1\u201D couldn\u2019t be saved in the keyring.")
                    .arg(server.user + u'@' + server.host));
        // The keyring's own words, shown as plain text like every text from outside.
        QStringList reason{error.message};
        if (!error.detail.isEmpty())
            reason.append(error.detail);
        reason.append(trText("Vorel will ask for it again the next time you connect."));
        box->setInformativeText(reason.join(u"\n\n"_s));
        box->setStandardButtons(QMessageBox::Ok);
        usePlainText(*box);
        box->open();
    }

    void fail(const RemoteError &error)
    {
        QMessageBox *box = makeAlert(*this, u"connectFailureAlert"_s);
        box->setIcon(QMessageBox::Warning);
        box->setText(error.errorText());
        box->setInformativeText(error.recoverySuggestion().value_or(QString()));
        box->setStandardButtons(QMessageBox::Ok);
        usePlainText(*box);
        connect(box, &QMessageBox::finished, this, [this] { finish(false); });
        box->open();
    }

    void finish(bool connected)
    {
        m_secret.reset();
        m_promise.addResult(connected);
        m_promise.finish();
        deleteLater();
    }

    const RemoteServer m_server;
    SshNames m_names; // ssh's names for the server, once looked up
    std::optional<QString> m_secret;
    const bool m_remember;
    ServerStore &m_servers;
    PasswordKeychain &m_keychain;
    RemoteConnector::BrowserOpener m_openBrowser;
    QPromise<bool> m_promise;
};

} // namespace

RemoteConnector::RemoteConnector(ServerStore &servers, PasswordKeychain &keychain, QObject *parent)
    : QObject(parent)
    , m_servers(servers)
    , m_keychain(keychain)
{
}

RemoteConnector::~RemoteConnector() = default;

QFuture<bool> RemoteConnector::connectAndOpen(const RemoteServer &server,
                                              const std::optional<QString> &secret,
                                              bool remember)
{
    auto *attempt =
        new ConnectAttempt(server, secret, remember, m_servers, m_keychain, m_openBrowser, this);
    QFuture<bool> future = attempt->future();
    attempt->start();
    return future;
}

void RemoteConnector::showConnectWindow(const std::optional<RemoteServer> &server)
{
    if (m_currentWindow) {
        m_currentWindow->close();
        // Later: the old window's own signal handlers may still be on the stack.
        m_currentWindow.release()->deleteLater();
    }
    ConnectViewServices services;
    services.servers = &m_servers;
    services.keychain = &m_keychain;
    services.connectAndOpen = [this](const RemoteServer &record,
                                     const std::optional<QString> &secret, bool remember) {
        return connectAndOpen(record, secret, remember);
    };
    m_currentWindow = std::make_unique<ConnectWindowController>(
        server.value_or(RemoteServer::makeNew()), std::move(services));
    m_currentWindow->show();
    m_currentWindow->raise();
    m_currentWindow->activateWindow();
}

void RemoteConnector::connectToSavedServer(const RemoteServer &server)
{
    if (server.kind == RemoteServer::Kind::Sftp && !server.usesPassword) {
        connectAndOpen(server, std::nullopt, false);
        return;
    }
    // The keyring may wait on an unlock prompt: the answer comes back here.
    whenFinished(this, m_keychain.readPassword(server),
                 [this, server](const std::optional<QString> &secret) {
                     if (!secret)
                         showConnectWindow(server);
                     else
                         connectAndOpen(server, secret, false);
                 });
}

std::optional<QString> RemoteConnector::startFolderForPath(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    return path.startsWith(u'/') ? path : u'/' + path;
}

} // namespace Vorel
