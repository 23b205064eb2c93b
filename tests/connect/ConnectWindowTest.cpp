/*
 * Drives RemoteConnector through the connect window and through a saved server's entry, then
 * checks what is shown, opened and stored. The keyring daemon, the S3 server and the home folder
 * are set up once for the run, while settings, store, connector and prompt answerer are rebuilt
 * around each test row. Sessions handed to the browser opener collect in m_opened and message
 * boxes in m_prompts->seen, so a test reads its outcome from these two lists, the store, the
 * keychain and the current window.
 */
#include "PromptAnswerer.h"
#include "connect/ConnectWindowController.h"
#include "connect/RemoteConnector.h"
#include "desktop/Keyring.h"
#include "model/Settings.h"
#include "remote/PasswordKeychain.h"
#include "remote/ServerStore.h"
#include "support/IsolatedHome.h"
#include "support/KeyringDaemon.h"
#include "support/MotoServer.h"
#include "support/SshServer.h"
#include "support/Waiting.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

// The connect window and the sidebar's entry, with a real keyring on a private session
// bus and, where a connection must succeed, an S3 test server on loopback.
class ConnectWindowTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void secondOpenReplacesFirst();
    void successClosesWindow();
    void savedServerEntry_data();
    void savedServerEntry();
    void returnPressesConnect_data();
    void returnPressesConnect();

private:
    Test::MotoServer m_moto;
    // Empty when the S3 server can be used. Otherwise it holds the reason, which the one test that
    // needs the server passes to QSKIP while the others still run.
    QString m_motoWhyNot;
    // Declared before the daemon that is started on this folder: members are destroyed in reverse
    // order, so the daemon goes first.
    std::unique_ptr<Test::IsolatedHome> m_home;
    Test::KeyringDaemon m_daemon;
    std::shared_ptr<Keyring> m_keyring;
    std::unique_ptr<PasswordKeychain> m_keychain;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ServerStore> m_store;
    std::unique_ptr<RemoteConnector> m_connector;
    std::unique_ptr<PromptAnswerer> m_prompts;
    // The shared pointers keep opened sessions alive until cleanup() clears the list.
    QList<std::shared_ptr<RemoteFileSystem>> m_opened;
};

// A missing keyring daemon skips the whole class, because QSKIP in initTestCase() does so for
// every test. A missing S3 server only leaves its reason in m_motoWhyNot.
void ConnectWindowTest::initTestCase()
{
    m_motoWhyNot = Test::MotoServer::unavailableReason();
    if (m_motoWhyNot.isEmpty()) {
        QString error;
        QVERIFY2(m_moto.start(&error), qPrintable(error));
        // The script creates the bucket "open" with one unsigned PUT; successClosesWindow()
        // connects to it. raise_for_status() turns an HTTP error into a Python exception.
        QVERIFY2(m_moto.runScript(uR"(
import os, requests
requests.put(os.environ['VOREL_ENDPOINT'] + '/open').raise_for_status()
)"_s,
                                  &error),
                 qPrintable(error));
    }
    m_home = std::make_unique<Test::IsolatedHome>();
    QVERIFY(m_home->isValid());
    if (const QString why = Test::KeyringDaemon::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QString error;
    QVERIFY2(m_daemon.start(m_home->home(), &error), qPrintable(error));
    m_keyring = Keyring::makeDefault();
    m_keychain = std::make_unique<PasswordKeychain>(m_keyring);
}

void ConnectWindowTest::init()
{
    m_settings = std::make_unique<Settings>();
    m_store = std::make_unique<ServerStore>(*m_settings);
    // The home folder is shared by all rows, so the list is emptied here instead of being taken as
    // empty.
    m_store->save({});
    m_connector = std::make_unique<RemoteConnector>(*m_store, *m_keychain);
    // Takes the place of the browser window: it keeps the session and ignores the folder.
    m_connector->setBrowserOpener([this](std::shared_ptr<RemoteFileSystem> session,
                                         const QString &) { m_opened.append(std::move(session)); });
    m_prompts = std::make_unique<PromptAnswerer>();
}

// Takes things down in the reverse order of their use: the connector was built on the store, and
// the store on the settings.
void ConnectWindowTest::cleanup()
{
    m_prompts.reset();
    m_opened.clear();
    m_connector.reset();
    m_store.reset();
    m_settings.reset();
}

// The draft differs from a new record in host, port, user and path, so whatever leaks from the
// first window into the second shows in the comparisons. The port, for example, must go from 2222
// back to 22.
void ConnectWindowTest::secondOpenReplacesFirst()
{
    QVERIFY(!m_connector->currentConnectWindow());
    RemoteServer draft = RemoteServer::makeNew();
    draft.host = u"files.example.org"_s;
    draft.port = 2222;
    draft.user = u"ada"_s;
    draft.path = u"/srv"_s;
    m_connector->showConnectWindow(draft);
    // A QPointer turns null when the window is deleted, which lets the checks below tell a hidden
    // window from a released one.
    QPointer<ConnectWindowController> first = m_connector->currentConnectWindow();
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->windowTitle(), u"Connect to Server"_s);
    QCOMPARE(first->size(), QSize(660, 500));
    QCOMPARE(first->view().server(), draft);
    QCOMPARE(first->findChild<QLineEdit *>(u"port"_s)->text(), u"2222"_s);
    // Gives the check for an empty password in the second window something to catch.
    QTest::keyClicks(first->findChild<QLineEdit *>(u"sftpPassword"_s), u"typed"_s);

    // Saved meanwhile: the fresh window reads the list again.
    m_store->save({draft});
    m_connector->showConnectWindow();
    ConnectWindowController *second = m_connector->currentConnectWindow();
    QVERIFY(second != first);
    QVERIFY(second->isVisible());
    // Both states pass here, already deleted or still alive but hidden; the next line then waits
    // for the deletion.
    QVERIFY(!first || !first->isVisible());
    QTRY_VERIFY(!first); // released once the event loop turns
    const RemoteServer &fresh = second->view().server();
    QCOMPARE(fresh.kind, RemoteServer::Kind::Sftp);
    QCOMPARE(fresh.port, 22);
    QCOMPARE(fresh.user, RemoteServer::makeNew().user);
    QCOMPARE(fresh.region, u"us-east-1"_s);
    QVERIFY(fresh.host.isEmpty());
    // A different id shows that the window edits a new record and not the saved draft, which
    // appears only in the list of saved servers.
    QVERIFY(fresh.id != draft.id);
    QVERIFY(second->view().password().isEmpty());
    QVERIFY(second->view().remember());
    QCOMPARE(second->view().savedServers().size(), 1);
}

void ConnectWindowTest::successClosesWindow()
{
    if (!m_motoWhyNot.isEmpty())
        QSKIP(qPrintable(m_motoWhyNot));
    RemoteServer bucket = RemoteServer::makeNew();
    bucket.kind = RemoteServer::Kind::S3;
    bucket.host = m_moto.endpoint();
    bucket.port = 443;
    bucket.user = u"AKIDWINDOW"_s;
    bucket.bucket = u"open"_s;
    m_connector->showConnectWindow(bucket);
    // A raw pointer is enough: the connector keeps the window after it closes, as the last check
    // confirms.
    ConnectWindowController *window = m_connector->currentConnectWindow();
    // The record carries no secret, so it has to be typed into the field.
    QTest::keyClicks(window->findChild<QLineEdit *>(u"secretAccessKey"_s), u"secret"_s);
    window->findChild<QPushButton *>(u"connect"_s)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 60000);
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first()->server().bucket, u"open"_s);
    QVERIFY(m_prompts->seen.isEmpty());
    QCOMPARE(m_connector->currentConnectWindow(), window); // kept until the next one
}

void ConnectWindowTest::returnPressesConnect_data()
{
    QTest::addColumn<QString>("user"); // none leaves Connect disabled
    QTest::newRow("connect enabled") << u"ada"_s;
    QTest::newRow("connect disabled") << QString();
}

// Return in a text field must act like Connect. With user "ada" the button is enabled and the
// attempt ends in one alert; with no user the button is disabled and the key must do nothing.
void ConnectWindowTest::returnPressesConnect()
{
    QFETCH(QString, user);
    // Nobody listens there: a connection that starts ends in the unreachable alert.
    RemoteServer server = RemoteServer::makeNew();
    server.host = u"127.0.0.1"_s;
    server.port = Test::freeLoopbackPort();
    server.user = user;
    // Key sign-in needs no password, so the user name alone decides between the two rows.
    server.usesPassword = false;
    m_connector->showConnectWindow(server);
    ConnectWindowController *window = m_connector->currentConnectWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *connectButton = window->findChild<QPushButton *>(u"connect"_s);
    QCOMPARE(connectButton->isEnabled(), !user.isEmpty());
    auto *host = window->findChild<QLineEdit *>(u"sftpHost"_s);
    host->setFocus();
    QTest::keyClick(host, Qt::Key_Return);
    if (user.isEmpty()) {
        // Pressing a disabled Connect starts nothing, and the window stays.
        QVERIFY(!window->findChild<QWidget *>(u"busy"_s)->isVisible());
        QVERIFY(window->isVisible());
        QVERIFY(m_prompts->seen.isEmpty());
        return;
    }
    // Read straight after the key press, with no wait: the button must be disabled as soon as the
    // attempt starts.
    QVERIFY(!connectButton->isEnabled()); // connecting
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts->seen.size(), 1, 60000);
    QCOMPARE(m_prompts->seen.first().name, u"connectFailureAlert"_s);
}

// The window is expected where a secret is needed but none is stored. The third row needs one and
// has it, and the fourth signs in with a key, so both connect without asking.
void ConnectWindowTest::savedServerEntry_data()
{
    QTest::addColumn<bool>("isS3");
    QTest::addColumn<bool>("usesPassword");
    QTest::addColumn<bool>("hasSecret");
    QTest::addColumn<bool>("opensWindow"); // else connects at once
    QTest::newRow("bucket without secret") << true << true << false << true;
    QTest::newRow("password server without secret") << false << true << false << true;
    QTest::newRow("password server with secret") << false << true << true << false;
    QTest::newRow("key server") << false << false << false << false;
}

void ConnectWindowTest::savedServerEntry()
{
    QFETCH(bool, isS3);
    QFETCH(bool, usesPassword);
    QFETCH(bool, hasSecret);
    QFETCH(bool, opensWindow);
    // Nobody listens there: a connection that starts ends in the unreachable alert.
    const quint16 port = Test::freeLoopbackPort();
    RemoteServer server = RemoteServer::makeNew();
    server.kind = isS3 ? RemoteServer::Kind::S3 : RemoteServer::Kind::Sftp;
    server.host = isS3 ? u"http://127.0.0.1:%1"_s.arg(port) : u"127.0.0.1"_s;
    server.port = port;
    server.user = u"saved-entry"_s;
    server.bucket = u"b"_s;
    server.usesPassword = usesPassword;
    // result() blocks until the keyring has answered, so the secret is in place before the entry
    // is used.
    if (hasSecret)
        QVERIFY(m_keychain->savePassword(u"stored"_s, server).result());
    m_store->save({server});
    // Read back from the store, so that the last check compares two loads and does not depend on
    // how a record is written.
    const QList<RemoteServer> before = m_store->load();

    m_connector->connectToSavedServer(server);
    if (opensWindow) {
        QTRY_VERIFY(m_connector->currentConnectWindow());
        ConnectView &view = m_connector->currentConnectWindow()->view();
        QCOMPARE(view.server(), server);
        QVERIFY(view.password().isEmpty());
        // An absence cannot be waited for. In 200 ms the answerer, which polls every 20 ms, has
        // several chances to record an alert.
        Test::watchNothingHappens(200);
        QVERIFY(m_prompts->seen.isEmpty()); // no connection tried
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts->seen.size(), 1, 60000);
        QCOMPARE(m_prompts->seen.first().name, u"connectFailureAlert"_s);
        QCOMPARE(m_prompts->seen.first().text, u"Couldn\u2019t reach \u201C127.0.0.1\u201D."_s);
        QVERIFY(!m_connector->currentConnectWindow());
    }
    // Remember is off on this road: nothing is written.
    QCOMPARE(m_store->load(), before);
    // An empty optional means no item at all. Only the row that stored a secret expects one, and
    // it must still be "stored".
    QCOMPARE(m_keychain->readPassword(server).result(),
             hasSecret ? std::optional(u"stored"_s) : std::optional<QString>());
}

QTEST_MAIN(ConnectWindowTest)
#include "ConnectWindowTest.moc"
