/*
 * Runs RemoteConnector::connectAndOpen() end to end and checks the sessions handed to the browser
 * opener, the message boxes, the known_hosts file, the server list and the keyring. initTestCase()
 * starts the servers, the keyring and the SSH agent once; init() gives each row a new home,
 * environment, settings, store and connector. The keyring therefore carries data from row to row,
 * which fixes the order of some rows. Tests connect through connectNow() and read secrets through
 * storedSecret(), both of which keep the event loop turning while they wait.
 */
#include "connect/RemoteConnector.h"

#include "PromptAnswerer.h"
#include "desktop/Keyring.h"
#include "model/Settings.h"
#include "remote/HostKeys.h"
#include "remote/PasswordKeychain.h"
#include "remote/ServerStore.h"
#include "support/IsolatedHome.h"
#include "support/KeyringDaemon.h"
#include "support/MotoServer.h"
#include "support/ScopedEnvironment.h"
#include "support/SshServer.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QtTest>
#include <pwd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Test::HostKeyType;
using Test::SshServer;

namespace {

// Object names of the message boxes, by which PromptAnswerer looks up its answers and the tests
// tell the boxes apart.
const QString trustPrompt = u"trustHostPrompt"_s;
const QString failureAlert = u"connectFailureAlert"_s;
const QString secretAlert = u"secretNotSavedAlert"_s;

struct Opened
{
    std::shared_ptr<RemoteFileSystem> session;
    QString folder;
};

} // namespace

// The whole road against a real sshd and a real S3 test server on loopback, a real
// keyring on a private session bus, and a temporary HOME and XDG_CONFIG_HOME; the
// prompts are answered as a user would.
class RemoteConnectorTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void newHostAsksOnceThenConnects();
    void cancelledTrustChangesNothing();
    void failures_data();
    void failures();
    void keySignInThroughAgent();
    void rememberedSecrets_data();
    void rememberedSecrets();
    void failingHomeFolderOpensTop();
    void s3_data();
    void s3();
    // Last: it restarts the keyring, as a desktop may while the program runs.
    void unsavedSecretIsShown_data();
    void unsavedSecretIsShown();

private:
    // Only reports whether sshd is there. QSKIP returns from the function it stands in, so each
    // test has to skip by itself.
    bool requireSsh();
    RemoteServer sshRecord(quint16 port) const;
    bool
    connectNow(const RemoteServer &server, const std::optional<QString> &secret, bool remember);
    QByteArray knownHosts() const;
    // The keyring's answer, read while the event loop runs: the keyring layer learns of
    // new items through D-Bus signals that the main loop delivers.
    std::optional<QString> storedSecret(const RemoteServer &server);
    bool trust(quint16 port);
    RemoteServer s3Record(const QString &bucket) const;

    // Null unless the whole SSH setup in initTestCase() got as far as a started server;
    // requireSsh() tests just this.
    std::unique_ptr<SshServer> m_sshd;
    std::optional<Test::SshTestUser> m_user;
    // Passed as the error output to the SSH setup steps, so it names the step that stopped the
    // setup.
    QString m_sshWhyNot;
    // Taken from the account's passwd entry. A record without a path is expected to open here.
    QString m_accountHome;
    Test::SshAgent m_agent;

    Test::MotoServer m_moto;
    QString m_motoWhyNot;
    // The key pair is issued by the S3 server itself in initTestCase(). Both stay empty when that
    // server is unavailable.
    QString m_keyId;
    QString m_secret;

    // Kept apart from m_home, which is replaced for each row, so the keyring's files last for the
    // whole run. Declared before the daemon, so the folder outlives it.
    QTemporaryDir m_keyringHome;
    Test::KeyringDaemon m_daemon;
    std::shared_ptr<Keyring> m_keyring;
    std::unique_ptr<PasswordKeychain> m_keychain;

    std::unique_ptr<Test::IsolatedHome> m_home;
    std::unique_ptr<Test::ScopedEnvironment> m_environment;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<ServerStore> m_store;
    std::unique_ptr<RemoteConnector> m_connector;
    std::unique_ptr<PromptAnswerer> m_prompts;
    QList<Opened> m_opened;
};

// Without a keyring daemon the whole class is skipped. Without the S3 server or sshd only a reason
// is kept, and the tests that need them skip themselves.
void RemoteConnectorTest::initTestCase()
{
    if (const QString why = Test::KeyringDaemon::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QString error;
    QVERIFY2(m_daemon.start(m_keyringHome.path(), &error), qPrintable(error));
    m_keyring = Keyring::makeDefault();
    m_keychain = std::make_unique<PasswordKeychain>(m_keyring);

    m_motoWhyNot = Test::MotoServer::unavailableReason();
    if (m_motoWhyNot.isEmpty()) {
        // Signatures are checked after the first three requests (the user, its policy,
        // its key).
        QVERIFY2(m_moto.start(&error, {u"INITIAL_NO_AUTH_ACTION_COUNT=3"_s}), qPrintable(error));
        const QString script = uR"(
import json, os, boto3
endpoint = os.environ['VOREL_ENDPOINT']
iam = boto3.client('iam', endpoint_url=endpoint, region_name='us-east-1',
                   aws_access_key_id='AKIDSETUP', aws_secret_access_key='setup')
iam.create_user(UserName='vorel')
iam.put_user_policy(UserName='vorel', PolicyName='all', PolicyDocument=json.dumps(
    {'Version': '2012-10-17', 'Statement': [{'Effect': 'Allow', 'Action': '*', 'Resource': '*'}]}))
key = iam.create_access_key(UserName='vorel')['AccessKey']
s3 = boto3.client('s3', endpoint_url=endpoint, region_name='us-east-1',
                  aws_access_key_id=key['AccessKeyId'], aws_secret_access_key=key['SecretAccessKey'])
s3.create_bucket(Bucket='checked')
print(key['AccessKeyId'])
print(key['SecretAccessKey'])
)"_s;
        QByteArray output;
        QVERIFY2(m_moto.runScript(script, &error, &output), qPrintable(error));
        // The script prints the key id and the secret on a line each. trimmed() drops the last
        // newline, without which split() would give a third, empty part.
        const QList<QByteArray> lines = output.trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        m_keyId = QString::fromUtf8(lines[0].trimmed());
        m_secret = QString::fromUtf8(lines[1].trimmed());
    }

    m_sshWhyNot = SshServer::unavailableReason();
    if (!m_sshWhyNot.isEmpty())
        return;
    m_user = Test::SshTestUser::load(&m_sshWhyNot);
    if (!m_user)
        return;
    // getpwnam() returns a pointer to static storage that a later call may overwrite, so the
    // folder is copied into a QString at once.
    const passwd *account = ::getpwnam(m_user->name.toUtf8().constData());
    QVERIFY(account);
    m_accountHome = QString::fromUtf8(account->pw_dir);
    // Three key types: only the one shown may become trusted.
    auto sshd = std::make_unique<SshServer>();
    sshd->authorize(m_user->publicKeyPath);
    sshd->allowOnlyUser(m_user->name);
    // The server is started through a local pointer and moved to m_sshd only on success, so a
    // non-null m_sshd means it was started.
    if (!sshd->start(&m_sshWhyNot))
        return;
    m_sshd = std::move(sshd);
    // Reached only with sshd running, so a test that has passed requireSsh() can also use the
    // agent.
    QVERIFY2(m_agent.start(m_user->privateKeyPath, &error), qPrintable(error));
}

void RemoteConnectorTest::init()
{
    // A new home means no known_hosts file and no saved servers. A test that wants a trusted host
    // must call trust() itself.
    m_home = std::make_unique<Test::IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_environment = std::make_unique<Test::ScopedEnvironment>();
    m_environment->unset("SSH_AUTH_SOCK"); // only the agent a test hands over
    m_settings = std::make_unique<Settings>();
    m_store = std::make_unique<ServerStore>(*m_settings);
    m_connector = std::make_unique<RemoteConnector>(*m_store, *m_keychain);
    m_connector->setBrowserOpener(
        [this](std::shared_ptr<RemoteFileSystem> session, const QString &folder) {
            m_opened.append({std::move(session), folder});
        });
    m_prompts = std::make_unique<PromptAnswerer>();
    m_opened.clear();
}

void RemoteConnectorTest::cleanup()
{
    // Sessions are closed explicitly and first, while the connector, the environment and the home
    // folder they were opened with still exist. as_const keeps the loop from detaching the list.
    for (const Opened &opened : std::as_const(m_opened))
        opened.session->close();
    m_opened.clear();
    m_prompts.reset();
    m_connector.reset();
    m_store.reset();
    m_settings.reset();
    m_environment.reset();
    m_home.reset();
}

bool RemoteConnectorTest::requireSsh() { return m_sshd != nullptr; }

// The name "nobody" keeps this usable without a test account: the "unreachable" row of failures()
// runs even when sshd is missing.
RemoteServer RemoteConnectorTest::sshRecord(quint16 port) const
{
    RemoteServer server = RemoteServer::makeNew();
    server.host = u"127.0.0.1"_s;
    server.port = port;
    server.user = m_user ? m_user->name : u"nobody"_s;
    return server;
}

// Waits by running the event loop, because the connection may need a prompt answered and
// PromptAnswerer works from a timer; calling result() at once would block this thread and the
// answer would never come. The QVERIFY macros return without a value and so do not fit a function
// returning bool, hence qFatal(), which ends the program after 90 seconds.
bool RemoteConnectorTest::connectNow(const RemoteServer &server,
                                     const std::optional<QString> &secret,
                                     bool remember)
{
    QFuture<bool> future = m_connector->connectAndOpen(server, secret, remember);
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 90000))
        qFatal("the connection never ended");
    return future.result();
}

// An empty optional means that the keyring has no item, while an optional holding an empty string
// is a stored empty password. rememberedSecrets() relies on the difference.
std::optional<QString> RemoteConnectorTest::storedSecret(const RemoteServer &server)
{
    QFuture<std::optional<QString>> read = m_keychain->readPassword(server);
    if (!QTest::qWaitFor([&] { return read.isFinished(); }, 60000))
        qFatal("the keyring never answered");
    return read.result();
}

QByteArray RemoteConnectorTest::knownHosts() const
{
    return Test::readFile(m_home->home() + u"/.ssh/known_hosts"_s);
}

// Does without a prompt what accepting one would do: scans the port and trusts the lines the scan
// would show. It must run before the connection and again in each row, since known_hosts goes with
// the home folder.
bool RemoteConnectorTest::trust(quint16 port)
{
    const auto scan = HostKeys::scanHostKeys(u"127.0.0.1"_s, port);
    return scan && HostKeys::trustHostKeys(u"127.0.0.1"_s, port, scan->shownLines);
}

// For S3 the user field holds the access key id. The secret is not in the record and is passed to
// connectNow() separately.
RemoteServer RemoteConnectorTest::s3Record(const QString &bucket) const
{
    RemoteServer server = RemoteServer::makeNew();
    server.kind = RemoteServer::Kind::S3;
    server.host = m_moto.endpoint();
    server.port = 443;
    server.user = m_keyId;
    server.bucket = bucket;
    return server;
}

void RemoteConnectorTest::newHostAsksOnceThenConnects()
{
    if (!requireSsh())
        QSKIP(qPrintable(m_sshWhyNot));
    m_prompts->answer(trustPrompt, u"Trust and Connect"_s);
    const RemoteServer server = sshRecord(m_sshd->port());
    QVERIFY(connectNow(server, m_user->password, false));

    QCOMPARE(m_prompts->seen.size(), 1);
    // This refers into the list, so it is used only before the second connection, which could
    // append to the list and move its elements.
    const PromptAnswerer::Seen &prompt = m_prompts->seen.first();
    QCOMPARE(prompt.name, trustPrompt);
    QCOMPARE(prompt.text, u"Trust \u201C127.0.0.1\u201D?"_s);
    QCOMPARE(prompt.informativeText,
             u"Vorel hasn\u2019t connected to this server before. Check that this fingerprint "
             u"matches the one your server\u2019s owner gave you:\n\nED25519 "_s
                 + m_sshd->fingerprint(HostKeyType::Ed25519)
                 + u"\n\nOnce trusted, Vorel will refuse to connect if it ever changes."_s);
    QCOMPARE(prompt.buttons, (QStringList{u"Trust and Connect"_s, u"Cancel"_s}));
    QCOMPARE(prompt.defaultButton, u"Trust and Connect"_s);
    QVERIFY(prompt.isPlainText);
    // Exactly the shown key, though the server offered three.
    const QByteArray trusted = u"[127.0.0.1]:%1 %2\n"_s.arg(m_sshd->port())
                                   .arg(m_sshd->publicKey(HostKeyType::Ed25519))
                                   .toUtf8();
    QCOMPARE(knownHosts(), trusted);

    // A live session, opened at the account's home folder.
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_opened.first().folder, m_accountHome);
    // Listing a folder shows that the session handed over can still be used after connectAndOpen()
    // has finished.
    auto listing = m_opened.first().session->listFolder(m_accountHome);
    QTRY_VERIFY_WITH_TIMEOUT(listing.isFinished(), 60000);
    QVERIFY(listing.result().has_value());
    // Remember off leaves only the known-hosts line.
    QVERIFY(m_store->load().isEmpty());
    QCOMPARE(storedSecret(server), std::optional<QString>());

    // Known now: no second question.
    QVERIFY(connectNow(server, m_user->password, false));
    // `seen` is not cleared between the two connections, so a count that stays at one means the
    // second added no box.
    QCOMPARE(m_prompts->seen.size(), 1);
    QCOMPARE(m_opened.size(), 2);
    QCOMPARE(knownHosts(), trusted);
}

// Connects with remember on, so the empty server list shows that a refusal ends the attempt before
// anything is saved.
void RemoteConnectorTest::cancelledTrustChangesNothing()
{
    if (!requireSsh())
        QSKIP(qPrintable(m_sshWhyNot));
    m_prompts->answer(trustPrompt, u"Cancel"_s);
    QVERIFY(!connectNow(sshRecord(m_sshd->port()), m_user->password, true));
    // The trust prompt is at index 0 and the alert that follows at index 1. The alert has no
    // registered answer, so its first button closes it.
    QCOMPARE(m_prompts->seen.size(), 2);
    const PromptAnswerer::Seen &alert = m_prompts->seen.at(1);
    QCOMPARE(alert.name, failureAlert);
    QCOMPARE(alert.text, u"Not connected: the server wasn\u2019t trusted."_s);
    QVERIFY(alert.informativeText.isEmpty());
    QVERIFY(!QFile::exists(m_home->home() + u"/.ssh/known_hosts"_s));
    QVERIFY(m_opened.isEmpty());
    QVERIFY(m_store->load().isEmpty());
}

// Each row gives one reason to fail and the exact alert for it. The refused rows point at the
// running sshd, so their failure cannot come from a port where nobody listens.
void RemoteConnectorTest::failures_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("toSshd");  // else a port nobody listens on
    QTest::addColumn<QString>("user"); // empty: the test account
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("informative");
    QTest::newRow("wrong password")
        << u"127.0.0.1"_s << true << QString() << u"not the password"_s
        << u"The server didn\u2019t accept that username, password or key."_s
        << u"Check your username and password, or that your SSH key is added to the server."_s;
    QTest::newRow("unreachable") << u"127.0.0.1"_s << false << QString() << u"pw"_s
                                 << u"Couldn\u2019t reach \u201C127.0.0.1\u201D."_s
                                 << u"Check the address and port, and that you\u2019re online."_s;
    // A name that starts with a dash would read as an option on an ssh command line. The row
    // expects it to be refused with a message of its own and no further advice.
    QTest::newRow("refused host")
        << u"-oProxyCommand=touch /tmp/x"_s << true << QString() << u"pw"_s
        << u"\u201C-oProxyCommand=touch /tmp/x\u201D isn\u2019t a valid server name or address."_s
        << QString();
    QTest::newRow("refused user") << u"127.0.0.1"_s << true << u"-oProxyCommand=x"_s << u"pw"_s
                                  << u"\u201C-oProxyCommand=x\u201D isn\u2019t a valid user name."_s
                                  << QString();
}

void RemoteConnectorTest::failures()
{
    QFETCH(QString, host);
    QFETCH(bool, toSshd);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, text);
    QFETCH(QString, informative);
    if (toSshd && !requireSsh())
        QSKIP(qPrintable(m_sshWhyNot));
    const quint16 port = toSshd ? m_sshd->port() : Test::freeLoopbackPort();
    QVERIFY(port != 0);
    RemoteServer server = sshRecord(port);
    server.host = host;
    if (!user.isEmpty())
        server.user = user;
    // A trusted host, so a failure past the trust step shows.
    if (toSshd)
        QVERIFY(trust(port));
    // Read after trust(), so the comparison below covers only what the connection attempt itself
    // changes.
    const QByteArray before = knownHosts();
    // A trust prompt that did appear would be accepted here, and the count of one box below would
    // then fail.
    m_prompts->answer(trustPrompt, u"Trust and Connect"_s);

    // Remember is on, so the empty server list at the end shows that a failed connection is not
    // saved.
    QVERIFY(!connectNow(server, password, true));
    QCOMPARE(m_prompts->seen.size(), 1); // no trust prompt, only the alert
    const PromptAnswerer::Seen &alert = m_prompts->seen.first();
    QCOMPARE(alert.name, failureAlert);
    QCOMPARE(alert.text, text);
    QCOMPARE(alert.informativeText, informative);
    QVERIFY(alert.isPlainText);
    QCOMPARE(knownHosts(), before);
    QVERIFY(m_opened.isEmpty());
    QVERIFY(m_store->load().isEmpty());
}

void RemoteConnectorTest::keySignInThroughAgent()
{
    if (!requireSsh())
        QSKIP(qPrintable(m_sshWhyNot));
    // Undoes for this test the unset in init(), so that the agent holding the test account's key
    // can be reached.
    m_environment->set("SSH_AUTH_SOCK", m_agent.socketPath());
    QVERIFY(trust(m_sshd->port()));
    RemoteServer server = sshRecord(m_sshd->port());
    server.usesPassword = false;
    server.path = u"docs"_s;
    // nullopt means that there is no secret at all, unlike the empty password in
    // rememberedSecrets().
    QVERIFY(connectNow(server, std::nullopt, true));
    QVERIFY(m_prompts->seen.isEmpty());
    QCOMPARE(m_opened.size(), 1);
    // The path "docs" is opened as "/docs", while the saved record checked below keeps "docs".
    QCOMPARE(m_opened.first().folder, u"/docs"_s);
    // Saved as typed, with no keyring item for key sign-in.
    QCOMPARE(m_store->load(), QList<RemoteServer>{server});
    QCOMPARE(storedSecret(server), std::optional<QString>());
}

void RemoteConnectorTest::rememberedSecrets_data()
{
    QTest::addColumn<bool>("rightPassword"); // else empty, signing in through the agent
    QTest::addColumn<bool>("remember");
    // The keyring outlives the rows: remember off comes first, while nothing is stored.
    QTest::newRow("remember off") << true << false;
    QTest::newRow("password remembered") << true << true;
    // An empty password is still a password to remember: it must read back as an empty string and
    // not as a missing item.
    QTest::newRow("empty password remembered") << false << true;
}

void RemoteConnectorTest::rememberedSecrets()
{
    QFETCH(bool, rightPassword);
    QFETCH(bool, remember);
    if (!requireSsh())
        QSKIP(qPrintable(m_sshWhyNot));
    if (!rightPassword)
        m_environment->set("SSH_AUTH_SOCK", m_agent.socketPath());
    QVERIFY(trust(m_sshd->port()));
    const RemoteServer server = sshRecord(m_sshd->port());
    const QString secret = rightPassword ? m_user->password : QString();
    // Read before connecting. In the "remember off" row it must be empty, or the unchanged value
    // afterwards would not show that nothing was written.
    const std::optional<QString> before = storedSecret(server);
    QVERIFY(connectNow(server, secret, remember));
    QCOMPARE(m_opened.size(), 1);
    if (remember) {
        QCOMPARE(m_store->load(), QList<RemoteServer>{server});
        // Tried repeatedly, because a new item may become visible only after further turns of the
        // event loop.
        QTRY_COMPARE(storedSecret(server), std::optional(secret));
    } else {
        QVERIFY(m_store->load().isEmpty());
        QCOMPARE(before, std::optional<QString>());
        QCOMPARE(storedSecret(server), before);
    }
}

// Uses a server of its own, since the extra configuration line has to be there before start() and
// would break the other tests on the shared one.
void RemoteConnectorTest::failingHomeFolderOpensTop()
{
    if (!requireSsh())
        QSKIP(qPrintable(m_sshWhyNot));
    // Signing in works, but every sftp run (the home-folder question) fails.
    SshServer sshd({HostKeyType::Ed25519});
    sshd.authorize(m_user->publicKeyPath);
    sshd.allowOnlyUser(m_user->name);
    // ForceCommand makes sshd run this command in place of whatever the client asks for, the sftp
    // subsystem included. Sign-in itself is not affected.
    sshd.addConfigLine(u"ForceCommand /bin/false"_s);
    QString error;
    QVERIFY2(sshd.start(&error), qPrintable(error));
    QVERIFY(trust(sshd.port()));
    QVERIFY(connectNow(sshRecord(sshd.port()), m_user->password, false));
    QVERIFY(m_prompts->seen.isEmpty()); // no message either
    QCOMPARE(m_opened.size(), 1);
    // The fallback is the top folder and not m_accountHome, which the client could not learn here.
    QCOMPARE(m_opened.first().folder, u"/"_s);
}

// The folder column also decides the outcome: an empty one means that the connection must fail
// with the given alert, any other is the folder that must open.
void RemoteConnectorTest::s3_data()
{
    QTest::addColumn<bool>("rightSecret");
    QTest::addColumn<QString>("bucket");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder"); // empty: the connection fails
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("informative");
    QTest::newRow("wrong secret")
        << false << u"checked"_s << QString() << QString()
        << u"The server didn\u2019t accept that username, password or key."_s
        << u"Check your username and password, or that your SSH key is added to the server."_s;
    // The key's policy allows every action on every resource, so this failure comes from the
    // missing bucket and not from missing rights.
    QTest::newRow("missing bucket")
        << true << u"absent"_s << QString() << QString()
        << u"There\u2019s no bucket called \u201Cabsent\u201D here."_s << QString();
    // After the failures: the keyring outlives the rows.
    QTest::newRow("right key") << true << u"checked"_s << QString() << u"/"_s << QString()
                               << QString();
    // The path "docs" opens as "/docs", just as an empty path opens as "/" in the row before.
    QTest::newRow("path without slash")
        << true << u"checked"_s << u"docs"_s << u"/docs"_s << QString() << QString();
}

void RemoteConnectorTest::s3()
{
    QFETCH(bool, rightSecret);
    QFETCH(QString, bucket);
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, text);
    QFETCH(QString, informative);
    if (!m_motoWhyNot.isEmpty())
        QSKIP(qPrintable(m_motoWhyNot));
    RemoteServer server = s3Record(bucket);
    server.path = path;
    // Appending a character gives a secret that cannot equal the real one, whatever key the server
    // issued.
    const QString secret = rightSecret ? m_secret : m_secret + u'x';

    // A failing row must leave the keyring as it was, so it is compared with this value and not
    // with an empty one.
    const std::optional<QString> before = storedSecret(server);
    const bool connected = connectNow(server, secret, true);
    QCOMPARE(connected, !folder.isEmpty());
    if (connected) {
        QVERIFY(m_prompts->seen.isEmpty()); // no host-key step
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first().folder, folder);
        QCOMPARE(m_store->load(), QList<RemoteServer>{server});
        QTRY_COMPARE(storedSecret(server), std::optional(secret));
        return;
    }
    QCOMPARE(m_prompts->seen.size(), 1);
    QCOMPARE(m_prompts->seen.first().name, failureAlert);
    QCOMPARE(m_prompts->seen.first().text, text);
    QCOMPARE(m_prompts->seen.first().informativeText, informative);
    QVERIFY(m_opened.isEmpty());
    QVERIFY(m_store->load().isEmpty());
    QCOMPARE(storedSecret(server), before);
}

// The %1 stands for the account name, which the test fills in after requireSsh() has passed; here
// m_user may still be empty.
void RemoteConnectorTest::unsavedSecretIsShown_data()
{
    QTest::addColumn<bool>("s3");
    QTest::addColumn<QString>("text");
    QTest::newRow("sftp password")
        << false << u"The password for \u201C%1@127.0.0.1\u201D couldn\u2019t be saved in the "
                    u"keyring."_s;
    QTest::newRow("s3 secret key")
        << true << u"The secret key for \u201Cchecked\u201D couldn\u2019t be saved in the keyring."_s;
}

// Takes away the place where secrets are saved, then checks that the connection still succeeds,
// the server is still remembered and one alert names the secret that was lost.
void RemoteConnectorTest::unsavedSecretIsShown()
{
    QFETCH(bool, s3);
    QFETCH(QString, text);
    if (s3 && !m_motoWhyNot.isEmpty())
        QSKIP(qPrintable(m_motoWhyNot));
    if (!s3 && !requireSsh())
        QSKIP(qPrintable(m_sshWhyNot));
    // The keyring goes away under the running program and comes back with no default
    // collection; afterwards the usual one returns for whatever runs next.
    QTemporaryDir bareHome;
    QString error;
    QVERIFY2(m_daemon.stop(&error), qPrintable(error));
    // Set up right after the stop, so every return from here on, a failed check included, brings
    // the usual keyring back. It is destroyed before bareHome, so the daemon is told to stop
    // before its folder is removed.
    const auto restore = qScopeGuard([this] {
        QString ignored;
        m_daemon.stop(&ignored);
        if (!m_daemon.start(m_keyringHome.path(), &ignored))
            qWarning("the test keyring did not come back: %s", qPrintable(ignored));
    });
    // Without a default collection the daemon runs but has nowhere to put a new item, so saving
    // fails while the keyring itself can still be reached.
    QVERIFY2(m_daemon.start(bareHome.path(), &error, Test::KeyringDaemon::Collection::None),
             qPrintable(error));

    RemoteServer server;
    QString secret;
    if (s3) {
        server = s3Record(u"checked"_s);
        secret = m_secret;
    } else {
        QVERIFY(trust(m_sshd->port()));
        server = sshRecord(m_sshd->port());
        secret = m_user->password;
        text = text.arg(m_user->name);
    }
    // The result is about the connection alone, so it is true although the secret could not be
    // saved.
    QVERIFY(connectNow(server, secret, true));
    // The browser opens all the same, and the user is told what was not kept.
    QCOMPARE(m_opened.size(), 1);
    QCOMPARE(m_store->load(), QList<RemoteServer>{server});
    // The alert may come after the connection's future has finished, so the test waits for it.
    QTRY_COMPARE_WITH_TIMEOUT(m_prompts->seen.size(), 1, 60000);
    const PromptAnswerer::Seen &alert = m_prompts->seen.first();
    QCOMPARE(alert.name, secretAlert);
    QCOMPARE(alert.text, text);
    // Only the start and the end of the text are fixed: the keyring's reason comes first and the
    // advice last, and what stands between is left open.
    QVERIFY2(alert.informativeText.startsWith(u"The keyring has no default collection."_s),
             qPrintable(alert.informativeText));
    QVERIFY2(alert.informativeText.endsWith(
                 u"Vorel will ask for it again the next time you connect."_s),
             qPrintable(alert.informativeText));
    QVERIFY(!alert.informativeText.contains(secret));
    QVERIFY(alert.isPlainText);
    // Reading must end with no item, which is what makes the promise in the alert, to ask again
    // next time, hold.
    QCOMPARE(storedSecret(server), std::optional<QString>());
}

QTEST_MAIN(RemoteConnectorTest)
#include "RemoteConnectorTest.moc"
