/*
 * Stores, reads and removes server passwords through PasswordKeychain and checks the outcome from
 * two sides: by reading back through the same object, and with secret-tool, which sees labels and
 * attributes from outside. initTestCase must have started the daemon and made m_keychain before
 * any test uses it. The tests share that one keyring and nothing is cleared between them, so each
 * works with host names of its own.
 */
#include "remote/PasswordKeychain.h"

#include "desktop/Keyring.h"
#include "model/Settings.h"
#include "remote/ServerStore.h"
#include "support/IsolatedHome.h"
#include "support/KeyringDaemon.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

// Against a real keyring daemon on a private session bus (CTest runs this under
// dbus-run-session); labels and other programs' items are checked with secret-tool.
class PasswordKeychainTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void storeReadAndUpdateKeepsLabel();
    void emptyAndInvalidSecrets();
    void sftpAndS3ItemsAreApart();
    void sharedItemAndRemoveRule();
    void otherProgramsItemsAreUntouched();

private:
    static RemoteServer server(const QString &name,
                               const QString &host,
                               RemoteServer::Kind kind = RemoteServer::Kind::Sftp);
    QString secretTool(const QStringList &arguments, const QByteArray &input = QByteArray());

    // Declared before the daemon that is started in it, so it is destroyed after the daemon.
    Test::IsolatedHome m_home;
    Test::KeyringDaemon m_daemon;
    // Made along with the test object, before the daemon runs; it is first used once initTestCase
    // has started the daemon.
    std::shared_ptr<Keyring> m_keyring = Keyring::makeDefault();
    std::unique_ptr<PasswordKeychain> m_keychain;
};

// Port, user and bucket are the same for every server built here, so items differ only by host and
// kind. The name serves for the label and for telling store entries apart.
RemoteServer
PasswordKeychainTest::server(const QString &name, const QString &host, RemoteServer::Kind kind)
{
    RemoteServer server = RemoteServer::makeNew();
    server.kind = kind;
    server.name = name;
    server.host = host;
    server.port = 2222;
    server.user = u"ada"_s;
    server.bucket = u"photos"_s;
    return server;
}

// Returns what the tool printed, not its exit code, so callers judge by the text. After 60 seconds
// it gives a note instead, which then turns up in the message of a failed listing check.
QString PasswordKeychainTest::secretTool(const QStringList &arguments, const QByteArray &input)
{
    QProcess tool;
    // The search prints an item's attributes on standard error.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(u"/usr/bin/secret-tool"_s, arguments);
    tool.write(input);
    // secret-tool's store command reads the secret from standard input; closing the channel marks
    // its end.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000))
        return u"(secret-tool timed out)"_s;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

void PasswordKeychainTest::initTestCase()
{
    // A skip in initTestCase skips all the tests, so none of them meets the null m_keychain.
    if (const QString why = Test::KeyringDaemon::unavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QVERIFY(m_home.isValid());
    QString error;
    QVERIFY2(m_daemon.start(m_home.home(), &error), qPrintable(error));
    m_keychain = std::make_unique<PasswordKeychain>(m_keyring);
}

void PasswordKeychainTest::storeReadAndUpdateKeepsLabel()
{
    RemoteServer alpha = server(u"Alpha"_s, u"label.example"_s);
    // Nothing stored yet reads as an empty optional.
    QVERIFY(!m_keychain->readPassword(alpha).result().has_value());

    // The umlaut checks that text beyond ASCII survives the way to bytes and back.
    QVERIFY(m_keychain->savePassword(u"first p\u00E4ss"_s, alpha).result());
    QCOMPARE(m_keychain->readPassword(alpha).result(), std::optional(u"first p\u00E4ss"_s));

    // Renamed, then stored again: the secret changes, the label stays as created.
    alpha.name = u"Beta"_s;
    QVERIFY(m_keychain->savePassword(u"second"_s, alpha).result());
    QCOMPARE(m_keychain->readPassword(alpha).result(), std::optional(u"second"_s));
    const QString listing = secretTool({u"search"_s, u"--all"_s, u"server"_s, u"label.example"_s});
    QVERIFY2(listing.contains(u"label = Alpha (Vorel)"_s), qPrintable(listing));
    QVERIFY2(!listing.contains(u"Beta"_s), qPrintable(listing));
    // Exactly one label line: the second save changed the item instead of adding another.
    QCOMPARE(listing.count(u"label = "_s), 1);
    QVERIFY2(listing.contains(u"attribute.protocol = ssh"_s), qPrintable(listing));
    QVERIFY2(listing.contains(u"attribute.port = 2222"_s), qPrintable(listing));
}

void PasswordKeychainTest::emptyAndInvalidSecrets()
{
    const RemoteServer empty = server(QString(), u"empty.example"_s);
    QVERIFY(m_keychain->savePassword(QString(), empty).result());
    // An optional that holds an empty string: a stored empty password has to stay distinct from no
    // password at all.
    QCOMPARE(m_keychain->readPassword(empty).result(), std::optional(QString()));

    // Stored by something else as bytes that are no UTF-8: read as nothing, not as
    // replacement characters that would be sent as a password.
    const RemoteServer invalid = server(QString(), u"invalid.example"_s);
    // The bytes FF and FE never occur in UTF-8, so decoding must fail. The second escape ends at
    // the w, which is no hex digit.
    const QByteArray bytes("pass\xFF\xFEword");
    QVERIFY(m_keyring->storeSecret(PasswordKeychain::baseQuery(invalid), bytes, u"x"_s));
    // Shows that the raw bytes did arrive, so the missing value below comes from decoding and not
    // from a missing item.
    QCOMPARE(m_keyring->readSecret(PasswordKeychain::baseQuery(invalid)).value(),
             std::optional(bytes));
    QVERIFY(!m_keychain->readPassword(invalid).result().has_value());
}

// The two servers agree in name, host, port and user; only the kind differs, and it shows as
// protocol ssh or https. Reading both after both saves proves that neither overwrote the other.
void PasswordKeychainTest::sftpAndS3ItemsAreApart()
{
    const RemoteServer sftp = server(u"Box"_s, u"apart.example"_s);
    const RemoteServer s3 = server(u"Box"_s, u"apart.example"_s, RemoteServer::Kind::S3);
    QVERIFY(m_keychain->savePassword(u"ssh secret"_s, sftp).result());
    QVERIFY(!m_keychain->readPassword(s3).result().has_value());
    QVERIFY(m_keychain->savePassword(u"s3 secret"_s, s3).result());
    QCOMPARE(m_keychain->readPassword(sftp).result(), std::optional(u"ssh secret"_s));
    QCOMPARE(m_keychain->readPassword(s3).result(), std::optional(u"s3 secret"_s));
    const QString listing = secretTool({u"search"_s, u"--all"_s, u"server"_s, u"apart.example"_s});
    QVERIFY2(listing.contains(u"attribute.protocol = https"_s), qPrintable(listing));
}

// Home and Work agree in everything an item is found by, so they share one. The rule: remove
// always takes the server out of the store, but deletes the secret only when no remaining entry
// uses it.
void PasswordKeychainTest::sharedItemAndRemoveRule()
{
    Settings settings;
    ServerStore store(settings);
    const RemoteServer home = server(u"Home"_s, u"shared.example"_s);
    const RemoteServer work = server(u"Work"_s, u"shared.example"_s);
    const RemoteServer lone = server(u"Lone"_s, u"lone.example"_s);
    store.save({home, work, lone});

    // One item for both: storing for one changes the other's.
    QVERIFY(m_keychain->savePassword(u"old"_s, home).result());
    QVERIFY(m_keychain->savePassword(u"new"_s, work).result());
    QCOMPARE(m_keychain->readPassword(home).result(), std::optional(u"new"_s));
    QVERIFY(m_keychain->savePassword(u"lone"_s, lone).result());

    // Created after save, so it counts only the change made by remove.
    QSignalSpy changed(&store, &ServerStore::changed);
    // Removing one of the two must not take the other's secret.
    QVERIFY(!m_keychain->remove(home, store).result());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store.load(), (QList<RemoteServer>{work, lone}));
    QCOMPARE(m_keychain->readPassword(work).result(), std::optional(u"new"_s));

    // Work was the last entry using the item, so now the secret goes too, while Lone's stays.
    QVERIFY(m_keychain->remove(work, store).result());
    QCOMPARE(store.load(), QList<RemoteServer>{lone});
    QVERIFY(!m_keychain->readPassword(work).result().has_value());
    QCOMPARE(m_keychain->readPassword(lone).result(), std::optional(u"lone"_s));

    // A server that was never saved (the connect form's own) still loses its item.
    QVERIFY(m_keychain->savePassword(u"unsaved"_s, server(u"U"_s, u"unsaved.example"_s)).result());
    // Each call builds a new object, yet the item is found, since the lookup goes by values such
    // as host and port.
    QVERIFY(m_keychain->remove(server(u"U"_s, u"unsaved.example"_s), store).result());
    QVERIFY(!m_keychain->readPassword(server(u"U"_s, u"unsaved.example"_s)).result().has_value());
}

// Saving, reading and removing must all pass by an item that matches in every attribute value but
// belongs to someone else.
void PasswordKeychainTest::otherProgramsItemsAreUntouched()
{
    // Another program's item with the very same attribute values, without our schema.
    const RemoteServer ours = server(u"Ours"_s, u"other.example"_s);
    const QStringList attributes{u"server"_s, u"other.example"_s, u"port"_s,     u"2222"_s,
                                 u"user"_s,   u"ada"_s,           u"protocol"_s, u"ssh"_s};
    secretTool(QStringList{u"store"_s, u"--label=Someone else"_s} + attributes, "theirs");
    // Confirms that the foreign item is really there; without it the checks below would prove
    // nothing.
    QCOMPARE(secretTool(QStringList{u"lookup"_s} + attributes), u"theirs"_s);

    QVERIFY(!m_keychain->readPassword(ours).result().has_value());
    QVERIFY(m_keychain->savePassword(u"mine"_s, ours).result());
    QCOMPARE(m_keychain->readPassword(ours).result(), std::optional(u"mine"_s));

    Settings settings;
    ServerStore store(settings);
    QVERIFY(m_keychain->remove(ours, store).result());
    QVERIFY(!m_keychain->readPassword(ours).result().has_value());
    const QString listing = secretTool({u"search"_s, u"--all"_s, u"server"_s, u"other.example"_s});
    QVERIFY2(listing.contains(u"label = Someone else"_s), qPrintable(listing));
    // The one item left is the foreign one, so remove took ours and nothing else.
    QCOMPARE(listing.count(u"label = "_s), 1);
}

QTEST_GUILESS_MAIN(PasswordKeychainTest)
#include "PasswordKeychainTest.moc"
