/*
 * Drives the connect form with simulated clicks and keystrokes and checks the record, the secret
 * and the button state that result. The views run over a store that init() empties before each
 * test. makeView() replaces the connection with a promise the test completes itself, while the
 * last test wires in a RemoteConnector. The keyring, its daemon and the S3 server start once in
 * initTestCase() and are shared, so a saved keyring item can outlive its test; the tests therefore
 * use different hosts and key ids. Secrets are read in the background, so a test has to wait for
 * the answer before checking it.
 */
#include "connect/ConnectView.h"

#include "connect/RemoteConnector.h"
#include "desktop/Keyring.h"
#include "model/Settings.h"
#include "remote/PasswordKeychain.h"
#include "remote/ServerStore.h"
#include "support/IsolatedHome.h"
#include "support/KeyringDaemon.h"
#include "support/MotoServer.h"
#include "support/SshServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPromise>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <condition_variable>
#include <mutex>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// The real keyring, with the reads of one user's items held back until released: a
// slow unlock or a busy bus, on demand.
class HeldBackKeyring final : public Keyring
{
public:
    explicit HeldBackKeyring(std::shared_ptr<Keyring> inner)
        : m_inner(std::move(inner))
    {
    }

    // Holds one user at a time: a second call replaces the first. It affects reads that reach the
    // wait after it, not one that has already passed.
    void holdReadsOf(const QString &user)
    {
        std::lock_guard lock(m_mutex);
        m_heldUser = user;
    }
    // An empty name satisfies the wait for every user, so held reads go on and later ones pass
    // freely until the next holdReadsOf().
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_heldUser.clear();
        }
        // Notified after the lock is dropped, so a woken reader can take the mutex at once; all
        // are woken because several reads may be waiting.
        m_released.notify_all();
    }

    // Blocks the calling thread while its user is held, so it must not run on the thread that is
    // to call release().
    Result<std::optional<QByteArray>> readSecret(const KeyringQuery &query) override
    {
        {
            // The lock covers the wait only. Were it kept during the inner read, a slow keyring
            // would also block holdReadsOf(), release() and other readers.
            std::unique_lock lock(m_mutex);
            // With "AKIDALPHA" held, a query for "AKIDBRAVO" passes at once and one for
            // "AKIDALPHA" sleeps. The condition is checked again on each wake-up, so a spurious
            // one lets nothing through.
            m_released.wait(lock, [&] { return m_heldUser.isEmpty() || query.user != m_heldUser; });
        }
        return m_inner->readSecret(query);
    }
    // Stores and removals are passed on without waiting; only reads can be held.
    Result<void>
    storeSecret(const KeyringQuery &query, const QByteArray &secret, const QString &label) override
    {
        return m_inner->storeSecret(query, secret, label);
    }
    Result<void> removeSecret(const KeyringQuery &query) override
    {
        return m_inner->removeSecret(query);
    }

private:
    std::shared_ptr<Keyring> m_inner;
    std::mutex m_mutex;
    std::condition_variable m_released;
    // Guarded by m_mutex; empty means that no read is held.
    QString m_heldUser;
};

// Taken from a fresh record instead of being written out, so the expected value fits whichever
// account runs the tests.
QString loginName() { return RemoteServer::makeNew().user; }

// Each call starts from its own makeNew(), so two records with the same address are still separate
// entries. removeAndReload() relies on that: removing one leaves the other in the list.
RemoteServer sftpServer(const QString &host, qint64 port = 22, const QString &user = u"ada"_s)
{
    RemoteServer server = RemoteServer::makeNew();
    server.host = host;
    server.port = port;
    server.user = user;
    return server;
}

// The key id is stored as the record's user, which is the value HeldBackKeyring compares when it
// holds reads back.
RemoteServer s3Server(const QString &endpoint, const QString &bucket, const QString &keyId)
{
    RemoteServer server = RemoteServer::makeNew();
    server.kind = RemoteServer::Kind::S3;
    server.host = endpoint;
    server.port = 443;
    server.bucket = bucket;
    server.user = keyId;
    return server;
}

// T is the pointer type itself, such as QLineEdit *. A missing name ends the whole run through
// qFatal, so callers can use the result without a null check.
template <typename T> T field(QWidget &view, const QString &name)
{
    auto *found = view.findChild<T>(name);
    if (!found)
        qFatal("no field %s", qPrintable(name));
    return found;
}

void clickRow(QListWidget *list, int row)
{
    // visualRect() gives viewport coordinates, so the click must go to the viewport and not to the
    // list widget. The row has to be visible, as nothing scrolls to it.
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Replaces the whole text. It sends key events because setText() would skip the validator and
// would not emit textEdited, so the form would not see a user's edit.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    if (!edit->text().isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

// The connect form against a real keyring on a private session bus; the road is
// the real one where a connection has to succeed (an S3 test server on loopback).
class ConnectViewTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void newFormValues();
    void kindSwitch_data();
    void kindSwitch();
    void endpointFollowsRegion();
    void canConnect_data();
    void canConnect();
    void connectTrimsAndHandsOver_data();
    void connectTrimsAndHandsOver();
    void savedServerKeepsItsValuesAndSecret();
    void removeAndReload();
    void heldBackReadNeverReachesAnotherServer();

private:
    std::unique_ptr<ConnectView> makeView(const RemoteServer &server,
                                          PasswordKeychain *keychain = nullptr);

    // Members are destroyed in reverse order: the store goes before the settings it was built on,
    // the keychain before its keyring, and the daemon before the home directory it was started
    // with.
    Test::MotoServer m_moto;
    // Empty when the S3 server can run; otherwise the reason, shown when the last test skips its
    // connecting part.
    QString m_motoWhyNot;
    std::unique_ptr<Test::IsolatedHome> m_home;
    Test::KeyringDaemon m_daemon;
    std::shared_ptr<Keyring> m_keyring;
    std::unique_ptr<PasswordKeychain> m_keychain;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ServerStore> m_store;

    // One connection request as the form made it. A missing secret means none was sent, which
    // differs from a secret that is an empty string.
    struct Handed
    {
        RemoteServer server;
        std::optional<QString> secret;
        bool remember = false;
    };
    QList<Handed> m_handed;
    std::unique_ptr<QPromise<bool>> m_road; // the connection the form waits for
    // Counts the onConnected calls, so a test can tell a successful connection from one that
    // merely ended.
    int m_connected = 0;
};

void ConnectViewTest::initTestCase()
{
    // The S3 server starts from the PATH, before the isolated home empties it.
    m_motoWhyNot = Test::MotoServer::unavailableReason();
    // A missing S3 server does not skip the run here, because only the end of the last test
    // connects to it.
    if (m_motoWhyNot.isEmpty()) {
        QString error;
        QVERIFY2(m_moto.start(&error), qPrintable(error));
        // Creates the bucket "bravo", the one the last test connects to. raise_for_status() turns
        // an HTTP error into a failed script, so setup stops here and not later in a test.
        const QString script = uR"(
import os, requests
requests.put(os.environ['VOREL_ENDPOINT'] + '/bravo').raise_for_status()
)"_s;
        QVERIFY2(m_moto.runScript(script, &error), qPrintable(error));
    }
    m_home = std::make_unique<Test::IsolatedHome>();
    QVERIFY(m_home->isValid());
    // A skip inside initTestCase() skips every test of the class, so no test has to check for the
    // daemon itself.
    if (const QString why = Test::KeyringDaemon::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QString error;
    QVERIFY2(m_daemon.start(m_home->home(), &error), qPrintable(error));
    // Made only after the daemon has started, so that the private keyring is there to be found.
    m_keyring = Keyring::makeDefault();
    m_keychain = std::make_unique<PasswordKeychain>(m_keyring);
}

// Runs before every test function and again before every data row.
void ConnectViewTest::init()
{
    m_settings = std::make_unique<Settings>();
    m_store = std::make_unique<ServerStore>(*m_settings);
    // The settings live in the home directory shared by the whole run, so entries saved by an
    // earlier test would otherwise show up in the next form.
    m_store->save({});
    m_handed.clear();
    m_connected = 0;
}

// Runs after a failed test too. The views are local to the tests and already gone, so nothing uses
// the store any more; it is dropped before the settings it refers to.
void ConnectViewTest::cleanup()
{
    m_road.reset();
    m_store.reset();
    m_settings.reset();
}

// Builds and shows a form on the fixture's store. The form uses the store and the callbacks
// capture the fixture, so the view must be gone before cleanup(). Without a keychain the form has
// no saved secrets to read.
std::unique_ptr<ConnectView> ConnectViewTest::makeView(const RemoteServer &server,
                                                       PasswordKeychain *keychain)
{
    ConnectViewServices services;
    services.servers = m_store.get();
    services.keychain = keychain;
    services.connectAndOpen = [this](const RemoteServer &record,
                                     const std::optional<QString> &secret, bool remember) {
        // Recorded before the future is returned, so a test can inspect the request right after
        // the click.
        m_handed.append({record, secret, remember});
        m_road = std::make_unique<QPromise<bool>>();
        // The future is now running but has no result: the form stays in its connecting state
        // until the test calls addResult() and finish() on m_road.
        m_road->start();
        return m_road->future();
    };
    services.onConnected = [this] { ++m_connected; };
    auto view = std::make_unique<ConnectView>(server, std::move(services));
    view->show();
    // Only a warning, because QVERIFY returns without a value and cannot be used in a function
    // that returns the view.
    if (!QTest::qWaitForWindowExposed(view.get()))
        qWarning("the form was never shown");
    return view;
}

void ConnectViewTest::newFormValues()
{
    auto view = makeView(RemoteServer::makeNew());
    const RemoteServer &server = view->server();
    QCOMPARE(server.kind, RemoteServer::Kind::Sftp);
    QCOMPARE(server.port, 22);
    QCOMPARE(server.user, loginName());
    QVERIFY(server.usesPassword);
    QCOMPARE(server.region, u"us-east-1"_s);
    QVERIFY(view->remember());
    QVERIFY(view->password().isEmpty());
    QVERIFY(!view->isConnecting());
    QCOMPARE(field<QLineEdit *>(*view, u"port"_s)->text(), u"22"_s);
    QCOMPARE(field<QLineEdit *>(*view, u"sftpUser"_s)->text(), loginName());
    QCOMPARE(field<QLineEdit *>(*view, u"sftpPassword"_s)->echoMode(), QLineEdit::Password);
    QVERIFY(field<QLabel *>(*view, u"savedServersHint"_s)->isVisible());

    auto *connect = field<QPushButton *>(*view, u"connect"_s);
    QVERIFY(!connect->isEnabled());
    // User and port are already filled in and an empty password is allowed, so one letter in the
    // host field is enough to enable the button.
    typeInto(field<QLineEdit *>(*view, u"sftpHost"_s), u"h"_s);
    QVERIFY(connect->isEnabled());

    // Show and Hide switch both secret fields between masked and plain.
    auto *show = field<QPushButton *>(*view, u"sftpShowPassword"_s);
    QCOMPARE(show->text(), u"Show"_s);
    // The button sits with the SFTP password, yet the check below looks at the S3 secret field,
    // which shows that the two share one state.
    show->click();
    QCOMPARE(show->text(), u"Hide"_s);
    QCOMPARE(field<QLineEdit *>(*view, u"secretAccessKey"_s)->echoMode(), QLineEdit::Normal);

    // The port takes digits only.
    auto *port = field<QLineEdit *>(*view, u"port"_s);
    // The letter and the dash are refused key by key, so "2a2-2" leaves "222", and the record
    // follows with the number 222.
    typeInto(port, u"2a2-2"_s);
    QCOMPARE(port->text(), u"222"_s);
    QCOMPARE(view->server().port, 222);
}

// The first two columns are the starting record, the s3 columns are expected after switching to
// S3, and sftpUser after switching back. A login name makes no key id, so it is cleared for S3 and
// returns for SFTP; any other user is kept. An empty host becomes the default endpoint of the
// region.
void ConnectViewTest::kindSwitch_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("s3User");
    QTest::addColumn<QString>("s3Host");
    QTest::addColumn<QString>("sftpUser");
    const QString login = loginName();
    const QString endpoint = ConnectView::defaultS3Endpoint(u"us-east-1"_s);
    QTest::newRow("new form") << login << QString() << QString() << endpoint << login;
    QTest::newRow("another user stays the key id")
        << u"AKID"_s << QString() << u"AKID"_s << endpoint << u"AKID"_s;
    QTest::newRow("a host stays") << login << u"files.example.org"_s << QString()
                                  << u"files.example.org"_s << login;
}

void ConnectViewTest::kindSwitch()
{
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(QString, s3User);
    QFETCH(QString, s3Host);
    QFETCH(QString, sftpUser);
    RemoteServer start = RemoteServer::makeNew();
    start.user = user;
    start.host = host;
    // Neither type's default, so the checks prove that each switch sets the port anew: 2222
    // becomes 443, then 22.
    start.port = 2222;
    auto view = makeView(start);
    auto *kind = field<QComboBox *>(*view, u"serverType"_s);

    // The picker as the user works it.
    kind->setFocus();
    // Relies on S3 being the entry right after SFTP in the picker.
    QTest::keyClick(kind, Qt::Key_Down);
    QCOMPARE(view->server().kind, RemoteServer::Kind::S3);
    QCOMPARE(view->server().port, 443);
    QCOMPARE(view->server().user, s3User);
    QCOMPARE(view->server().host, s3Host);
    QCOMPARE(field<QLineEdit *>(*view, u"endpoint"_s)->text(), s3Host);
    QCOMPARE(field<QLineEdit *>(*view, u"accessKeyId"_s)->text(), s3User);

    QTest::keyClick(kind, Qt::Key_Up);
    QCOMPARE(view->server().kind, RemoteServer::Kind::Sftp);
    QCOMPARE(view->server().port, 22);
    QCOMPARE(view->server().user, sftpUser);
    QCOMPARE(view->server().host, s3Host); // the endpoint stays in "Server"
    QCOMPARE(field<QLineEdit *>(*view, u"sftpHost"_s)->text(), s3Host);
}

void ConnectViewTest::endpointFollowsRegion()
{
    auto view = makeView(RemoteServer::makeNew());
    view->chooseKind(RemoteServer::Kind::S3);
    auto *region = field<QLineEdit *>(*view, u"region"_s);
    auto *endpoint = field<QLineEdit *>(*view, u"endpoint"_s);
    QCOMPARE(endpoint->text(), u"s3.us-east-1.amazonaws.com"_s);

    region->setFocus();
    region->selectAll();
    QTest::keyClick(region, Qt::Key_Backspace);
    // An empty region leaves both dots standing. The endpoint still counts as derived in this
    // state, so the next key updates it again.
    QCOMPARE(endpoint->text(), u"s3..amazonaws.com"_s);
    // Every keystroke moves it on.
    QTest::keyClick(region, Qt::Key_E);
    QCOMPARE(view->server().host, u"s3.e.amazonaws.com"_s);
    // Continues after the "e" already typed, which makes the region "eu-west-2".
    QTest::keyClicks(region, u"u-west-2"_s);
    QCOMPARE(view->server().host, u"s3.eu-west-2.amazonaws.com"_s);
    QCOMPARE(endpoint->text(), view->server().host);

    // Once typed by hand, the endpoint stays.
    typeInto(endpoint, u"http://127.0.0.1:9000"_s);
    // The new region reaches the record, but the host no longer changes with it.
    typeInto(region, u"auto"_s);
    QCOMPARE(view->server().host, u"http://127.0.0.1:9000"_s);
    QCOMPARE(view->server().region, u"auto"_s);
}

// Most rows take a working record and spoil one value. SFTP needs a host, a user and a port from 1
// to 65535, but no password. S3 needs endpoint, key id, bucket and secret.
void ConnectViewTest::canConnect_data()
{
    QTest::addColumn<bool>("isS3");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<qint64>("port");
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<bool>("can");
    QTest::newRow("sftp") << false << u"h"_s << u"u"_s << qint64(22) << QString() << QString()
                          << true;
    QTest::newRow("sftp without server")
        << false << QString() << u"u"_s << qint64(22) << QString() << u"pw"_s << false;
    QTest::newRow("sftp without user")
        << false << u"h"_s << QString() << qint64(22) << QString() << u"pw"_s << false;
    QTest::newRow("port 0") << false << u"h"_s << u"u"_s << qint64(0) << QString() << QString()
                            << false;
    QTest::newRow("port 65536") << false << u"h"_s << u"u"_s << qint64(65536) << QString()
                                << QString() << false;
    QTest::newRow("port 1") << false << u"h"_s << u"u"_s << qint64(1) << QString() << QString()
                            << true;
    QTest::newRow("port 65535") << false << u"h"_s << u"u"_s << qint64(65535) << QString()
                                << QString() << true;
    // The check is for emptiness only, so a single space counts as a host here; trimming happens
    // when connecting.
    QTest::newRow("blank server") << false << u" "_s << u"u"_s << qint64(22) << QString()
                                  << QString() << true;
    // Port 0 is deliberate: unlike for SFTP, the port does not decide whether an S3 form can
    // connect.
    QTest::newRow("s3") << true << u"e"_s << u"k"_s << qint64(0) << u"b"_s << u"s"_s << true;
    QTest::newRow("s3 without secret")
        << true << u"e"_s << u"k"_s << qint64(443) << u"b"_s << QString() << false;
    QTest::newRow("s3 without bucket")
        << true << u"e"_s << u"k"_s << qint64(443) << QString() << u"s"_s << false;
    QTest::newRow("s3 without endpoint")
        << true << QString() << u"k"_s << qint64(443) << u"b"_s << u"s"_s << false;
    QTest::newRow("s3 without key id")
        << true << u"e"_s << QString() << qint64(443) << u"b"_s << u"s"_s << false;
}

void ConnectViewTest::canConnect()
{
    QFETCH(bool, isS3);
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(qint64, port);
    QFETCH(QString, bucket);
    QFETCH(QString, secret);
    QFETCH(bool, can);
    RemoteServer server = RemoteServer::makeNew();
    server.kind = isS3 ? RemoteServer::Kind::S3 : RemoteServer::Kind::Sftp;
    server.host = host;
    server.user = user;
    server.port = port;
    server.bucket = bucket;
    auto view = makeView(server);
    // The record carries no secret, so it has to be typed into the field that belongs to the
    // chosen kind.
    if (!secret.isEmpty())
        typeInto(field<QLineEdit *>(*view, isS3 ? u"secretAccessKey"_s : u"sftpPassword"_s),
                 secret);
    QCOMPARE(view->canConnect(), can);
    QCOMPARE(field<QPushButton *>(*view, u"connect"_s)->isEnabled(), can);
}

// "connected" is the answer the test gives to the form's request, and "secret" is what the form
// must have handed over.
void ConnectViewTest::connectTrimsAndHandsOver_data()
{
    QTest::addColumn<bool>("isS3");
    QTest::addColumn<bool>("usesPassword");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<std::optional<QString>>("secret");
    QTest::newRow("password") << false << true << u"pw"_s << true << true << std::optional(u"pw"_s);
    // An empty password is handed over as a present but empty value, unlike sign-in with keys,
    // which hands over no value at all.
    QTest::newRow("empty password is a secret")
        << false << true << QString() << true << false << std::optional(QString());
    QTest::newRow("keys send none")
        << false << false << u"typed before"_s << false << true << std::optional<QString>();
    QTest::newRow("s3 secret key")
        << true << true << u"sk"_s << true << true << std::optional(u"sk"_s);
}

void ConnectViewTest::connectTrimsAndHandsOver()
{
    QFETCH(bool, isS3);
    QFETCH(bool, usesPassword);
    QFETCH(QString, typed);
    QFETCH(bool, remember);
    QFETCH(bool, connected);
    QFETCH(std::optional<QString>, secret);
    RemoteServer server = RemoteServer::makeNew();
    server.kind = isS3 ? RemoteServer::Kind::S3 : RemoteServer::Kind::Sftp;
    server.host = u" \thost.example \t"_s;
    server.user = u"\tada "_s;
    // Only spaces and tabs are cut from the ends, so trimming stops at the line break and " b\n "
    // becomes "b\n".
    server.bucket = u" b\n "_s;
    server.name = u" Name "_s;
    server.path = u" docs "_s;
    server.region = u" eu "_s;
    server.usesPassword = true;
    auto view = makeView(server);
    if (!typed.isEmpty())
        typeInto(field<QLineEdit *>(*view, isS3 ? u"secretAccessKey"_s : u"sftpPassword"_s), typed);
    // Switched after typing, so the password field already holds text when keys are chosen; that
    // text must not be sent.
    if (!usesPassword) {
        auto *signIn = field<QComboBox *>(*view, u"signInWith"_s);
        signIn->setFocus();
        QTest::keyClick(signIn, Qt::Key_Down);
        QVERIFY(field<QLabel *>(*view, u"keysCaption"_s)->isVisible());
        QVERIFY(!field<QLineEdit *>(*view, u"sftpPassword"_s)->isVisible());
    }
    if (!remember)
        field<QCheckBox *>(*view, u"remember"_s)->click();
    // Created before the click so that it catches both changes, connecting on and off again, which
    // gives the count of 2 below.
    QSignalSpy connecting(view.get(), &ConnectView::connectingChanged);
    field<QPushButton *>(*view, u"connect"_s)->click();

    QCOMPARE(m_handed.size(), 1);
    const Handed &handed = m_handed.first();
    QCOMPARE(handed.server.host, u"host.example"_s);
    QCOMPARE(handed.server.user, u"ada"_s);
    QCOMPARE(handed.server.bucket, u"b\n"_s); // line breaks stay
    QCOMPARE(handed.server.name, u" Name "_s);
    QCOMPARE(handed.server.path, u" docs "_s);
    QCOMPARE(handed.server.region, u" eu "_s);
    QCOMPARE(handed.secret, secret);
    QCOMPARE(handed.remember, remember);
    // Written back into the form.
    QCOMPARE(field<QLineEdit *>(*view, isS3 ? u"endpoint"_s : u"sftpHost"_s)->text(),
             u"host.example"_s);
    QVERIFY(view->isConnecting());
    QVERIFY(!field<QPushButton *>(*view, u"connect"_s)->isEnabled());
    QCOMPARE(m_connected, 0);
    // The result must be added before finish(), since a finished promise takes no more. False
    // stands for a failed attempt: the button comes back, but onConnected is not called.
    m_road->addResult(connected);
    m_road->finish();
    QTRY_VERIFY(!view->isConnecting());
    QCOMPARE(connecting.size(), 2);
    QCOMPARE(m_connected, connected ? 1 : 0);
    QVERIFY(field<QPushButton *>(*view, u"connect"_s)->isEnabled());
}

void ConnectViewTest::savedServerKeepsItsValuesAndSecret()
{
    // Ports 2222 and 9000 are not the defaults, so a form that reset the port on changing kind
    // would be caught.
    RemoteServer withSecret = sftpServer(u"saved-a.example"_s, 2222);
    withSecret.name = u"With secret"_s;
    RemoteServer bucket = s3Server(u"http://127.0.0.1:9000"_s, u"photos"_s, u"AKIDSAVED"_s);
    bucket.port = 9000;
    // result() blocks until the store is done, so the item exists before the form asks for it.
    QVERIFY(m_keychain->savePassword(u"a-secret"_s, withSecret).result());
    m_store->save({withSecret, bucket});

    // An S3 form: choosing the SFTP entry keeps its port and user as stored.
    auto view = makeView(s3Server(u"e"_s, u"b"_s, u"k"_s), m_keychain.get());
    auto *list = field<QListWidget *>(*view, u"savedServers"_s);
    QCOMPARE(list->count(), 2);
    QVERIFY(!field<QLabel *>(*view, u"savedServersHint"_s)->isVisible());
    clickRow(list, 0);
    // The click only starts the read; the answer comes in later through the event loop, so the
    // form must still be waiting here.
    QVERIFY(view->isReadingSecret());
    QVERIFY(!field<QPushButton *>(*view, u"connect"_s)->isEnabled()); // waits for the answer
    QTRY_VERIFY(!view->isReadingSecret());
    QCOMPARE(view->server(), withSecret);
    QCOMPARE(view->password(), u"a-secret"_s);
    QCOMPARE(field<QLineEdit *>(*view, u"sftpPassword"_s)->text(), u"a-secret"_s);
    QCOMPARE(field<QLineEdit *>(*view, u"port"_s)->text(), u"2222"_s);
    QVERIFY(field<QPushButton *>(*view, u"connect"_s)->isEnabled());

    // A filled-in secret belongs to its server: moving the form to another port drops it.
    typeInto(field<QLineEdit *>(*view, u"port"_s), u"2223"_s);
    QVERIFY(view->password().isEmpty());

    // The bucket has no secret: the field empties, whatever was typed there.
    typeInto(field<QLineEdit *>(*view, u"sftpPassword"_s), u"typed"_s);
    clickRow(list, 1);
    QTRY_VERIFY(!view->isReadingSecret());
    QCOMPARE(view->server(), bucket);
    QCOMPARE(view->server().port, 9000);
    QVERIFY(view->password().isEmpty());
    QVERIFY(field<QLineEdit *>(*view, u"secretAccessKey"_s)->text().isEmpty());
    QVERIFY(view->remember()); // left as it was
}

void ConnectViewTest::removeAndReload()
{
    // The first two records share host, port and user, and so one keyring item, but are separate
    // entries. The twins are copies of one record and share its id.
    const RemoteServer first = sftpServer(u"shared.example"_s, 2200);
    RemoteServer second = sftpServer(u"shared.example"_s, 2200);
    second.name = u"Same item"_s;
    const RemoteServer twin = sftpServer(u"twin.example"_s);
    RemoteServer twinCopy = twin;
    twinCopy.name = u"Twin copy"_s;
    QVERIFY(m_keychain->savePassword(u"shared secret"_s, first).result());
    m_store->save({first, second, twin, twinCopy});
    auto view = makeView(RemoteServer::makeNew(), m_keychain.get());
    auto *list = field<QListWidget *>(*view, u"savedServers"_s);
    QCOMPARE(list->count(), 4);

    // Another entry still uses the item: the secret stays.
    view->removeSavedServer(0);
    QCOMPARE(list->count(), 3);
    QCOMPARE(m_keychain->readPassword(second).result(), std::optional(u"shared secret"_s));
    // The list has moved up, so row 0 is now the second record, the last one to use the item.
    view->removeSavedServer(0);
    // The secret is deleted in the background, as every keyring call is.
    QTRY_COMPARE_WITH_TIMEOUT(m_keychain->readPassword(second).result(), std::optional<QString>(),
                              10000);

    // One Remove takes every entry with that id.
    QCOMPARE(view->savedServers(), (QList<RemoteServer>{twin, twinCopy}));
    // Row 1 is the copy, but both twins carry its id, so the count goes from 2 to 0.
    view->removeSavedServer(1);
    QCOMPARE(list->count(), 0);
    QVERIFY(m_store->load().isEmpty());
    QVERIFY(field<QLabel *>(*view, u"savedServersHint"_s)->isVisible());

    // A write from elsewhere (the sidebar) reloads the list.
    m_store->save({twin});
    // Checked without waiting: the form must have reloaded by the time save() returns.
    QCOMPARE(list->count(), 1);
    QVERIFY(!field<QLabel *>(*view, u"savedServersHint"_s)->isVisible());
}

void ConnectViewTest::heldBackReadNeverReachesAnotherServer()
{
    auto held = std::make_shared<HeldBackKeyring>(m_keyring);
    PasswordKeychain keychain(held);
    // Whatever fails below, the keychain must not wait for a held read when it goes.
    const auto releaseAll = qScopeGuard([&] { held->release(); });
    // Without the S3 server the address only fills the records; the test skips before anything
    // connects to it.
    const QString endpoint = m_motoWhyNot.isEmpty() ? m_moto.endpoint() : u"http://127.0.0.1:1"_s;
    const RemoteServer alpha = s3Server(endpoint, u"alpha"_s, u"AKIDALPHA"_s);
    const RemoteServer bravo = s3Server(endpoint, u"bravo"_s, u"AKIDBRAVO"_s);
    QVERIFY(keychain.savePassword(u"alpha secret"_s, alpha).result());
    m_store->save({alpha, bravo});

    RemoteConnector connector(*m_store, keychain);
    QList<QString> opened;
    // Takes the place of opening a browser; the bucket of each session shows which server was
    // really connected.
    connector.setBrowserOpener([&](std::shared_ptr<RemoteFileSystem> session, const QString &) {
        opened.append(session->server().bucket);
    });
    ConnectViewServices services;
    services.servers = m_store.get();
    services.keychain = &keychain;
    services.connectAndOpen = [&](const RemoteServer &server, const std::optional<QString> &secret,
                                  bool remember) {
        return connector.connectAndOpen(server, secret, remember);
    };
    ConnectView view(RemoteServer::makeNew(), services);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *list = field<QListWidget *>(view, u"savedServers"_s);
    auto *secretField = field<QLineEdit *>(view, u"secretAccessKey"_s);
    // Counts every finished read, including those whose answer is dropped. The totals waited for
    // below run on through the test: 2, then 3, then 5.
    QSignalSpy answers(&view, &ConnectView::secretReadFinished);

    // A's answer is held back while the user moves on to B.
    held->holdReadsOf(u"AKIDALPHA"_s);
    clickRow(list, 0);
    clickRow(list, 1);
    QCOMPARE(view.server(), bravo);
    QVERIFY(view.isReadingSecret());
    held->release();
    // Waiting for both reads matters: only then has A's late answer arrived, and the empty
    // password shows that it was ignored.
    QTRY_COMPARE(answers.size(), 2);
    QVERIFY(!view.isReadingSecret());
    QVERIFY(view.password().isEmpty());
    QVERIFY(secretField->text().isEmpty());

    // A secret typed while an answer is out is the user's: the late answer is dropped.
    held->holdReadsOf(u"AKIDALPHA"_s);
    clickRow(list, 0);
    typeInto(secretField, u"mine"_s);
    held->release();
    QTRY_COMPARE(answers.size(), 3);
    QCOMPARE(view.password(), u"mine"_s);

    // Skipped only at this point, so the checks above still run on a machine without the S3
    // server.
    if (!m_motoWhyNot.isEmpty())
        QSKIP(qPrintable(m_motoWhyNot));
    // B connected and remembered stores what was typed for B, never A's secret.
    held->holdReadsOf(u"AKIDALPHA"_s);
    clickRow(list, 0);
    clickRow(list, 1);
    held->release();
    // Two more clicks bring two more answers. Typing starts only after both, so the secret belongs
    // to a settled form on B.
    QTRY_COMPARE(answers.size(), 5);
    typeInto(secretField, u"bravo typed"_s);
    QVERIFY(view.remember());
    field<QPushButton *>(view, u"connect"_s)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!view.isConnecting(), 60000);
    QCOMPARE(opened, QList<QString>{u"bravo"_s});
    // Read while the event loop runs: the keyring layer learns of new items through it.
    QTRY_COMPARE(keychain.readPassword(bravo).result(), std::optional(u"bravo typed"_s));
    // Connecting to B must leave A's item as it was saved.
    QCOMPARE(keychain.readPassword(alpha).result(), std::optional(u"alpha secret"_s));
    // B was already in the list, so remembering it must not add a second entry.
    QCOMPARE(m_store->load().size(), 2);
}

// Supplies main() with the application object that widgets need. The moc file is included because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(ConnectViewTest)
#include "ConnectViewTest.moc"
