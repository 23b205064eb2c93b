/*
 * Exercises the host key functions by what they return and what they leave on disk: looking a
 * server up in known-hosts files, scanning its keys, appending accepted lines and refusing
 * unusable values. Qt Test runs init before and cleanup after each data row, so the known-hosts
 * file and temporary folder start fresh each time. The sshd is started by the first test that asks
 * for it and then stays in m_server for the later ones. runSsh reads m_server and m_user
 * unchecked, so a test must get a server from sharedServer first, and skips if there is none.
 */
#include "remote/HostKeys.h"

#include "remote/SshNames.h"
#include "support/IsolatedHome.h"
#include "support/ScopedEnvironment.h"
#include "support/SshServer.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QtTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Test::HostKeyType;
using Test::SshServer;

// Host keys against real OpenSSH tools and a real sshd on a loopback port. Every test
// gets its own HOME (the known-hosts file) and TMPDIR (where the scan's key file must
// not stay behind).
class HostKeysTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void lookupName_data();
    void lookupName();
    void knownHostLookup_data();
    void knownHostLookup();
    void scanShowsEd25519WhereverItStands_data();
    void scanShowsEd25519WhereverItStands();
    void closedPortIsUnreachable();
    void trustAppendsOnlyExactLines_data();
    void trustAppendsOnlyExactLines();
    void refusedValuesStartNoTool_data();
    void refusedValuesStartNoTool();
    void strictSshAcceptsTrustedKey();
    void systemPinnedKeys_data();
    void systemPinnedKeys();
    void fixtureTakesThePasswordWithoutAgent();

private:
    // Built on each call, since init replaces m_home for every row; valid only between init and
    // cleanup.
    QString knownHosts() const { return m_home->home() + u"/.ssh/known_hosts"_s; }
    // What lies in the folder TMPDIR names. Hidden entries count too, so a leftover file whose
    // name starts with a dot is not missed.
    QStringList tempEntries() const
    {
        return QDir(m_temp->path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // The default three-key server with the test account's key authorized, or a skip.
    SshServer *sharedServer(QString *why);
    Test::ToolRun runSsh(const QStringList &options,
                         const QString &knownHostsFile,
                         const QProcessEnvironment &environment);

    QString m_sampleKey; // "ssh-ed25519 AAAA…", a key of no server
    std::unique_ptr<Test::IsolatedHome> m_home;
    std::unique_ptr<QTemporaryDir> m_temp;
    // Declared after the home and the folder, so even without cleanup it is destroyed before them.
    std::unique_ptr<Test::ScopedEnvironment> m_environment;
    // Set only once a server has started, and left alone by cleanup, so it lives until the test
    // object goes.
    std::unique_ptr<Test::SshServer> m_server;
    // Filled before the server starts, so a value here does not yet mean that a server is running.
    std::optional<Test::SshTestUser> m_user;
};

// Runs once, before the first init, so TMPDIR does not yet name a test's folder. The key pair is
// thrown away with the local folder at the end; only the public half lives on, as text.
void HostKeysTest::initTestCase()
{
    QTemporaryDir dir;
    const QString key = dir.filePath(u"k"_s);
    // Giving -N on the command line keeps ssh-keygen from stopping to ask for a passphrase.
    const auto made = Test::runTool(u"/usr/bin/ssh-keygen"_s, {u"-q"_s, u"-N"_s, QString(), u"-t"_s,
                                                               u"ed25519"_s, u"-f"_s, key});
    QCOMPARE(made.exitCode, 0);
    // A .pub file holds type, key and comment, parted by blanks. Keeping the first two fields
    // drops the comment, so the text can be compared exactly with the known-hosts lines built from
    // it.
    const QStringList fields = QString::fromUtf8(Test::readFile(key + u".pub"_s)).split(u' ');
    m_sampleKey = fields.at(0) + u' ' + fields.at(1);
}

void HostKeysTest::init()
{
    // Both folders must exist before TMPDIR is changed. QTemporaryDir itself follows TMPDIR, so
    // this order also keeps m_temp outside the folder that tempEntries lists.
    m_home = std::make_unique<Test::IsolatedHome>();
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid() && m_temp->isValid());
    m_environment = std::make_unique<Test::ScopedEnvironment>();
    m_environment->set("TMPDIR", m_temp->path());
}

// Undoes init in reverse, so the object that set TMPDIR goes before the folder it names. Qt Test
// calls this after a failed or skipped test as well.
void HostKeysTest::cleanup()
{
    m_environment.reset();
    m_temp.reset();
    m_home.reset();
}

// Returns the running server at once if there is one, leaving *why untouched. Otherwise it tries
// to start one; on failure it returns null with the reason in *why and m_server still empty, so
// the next test that asks tries again.
SshServer *HostKeysTest::sharedServer(QString *why)
{
    if (m_server)
        return m_server.get();
    *why = SshServer::unavailableReason();
    if (!why->isEmpty())
        return nullptr;
    m_user = Test::SshTestUser::load(why);
    if (!m_user)
        return nullptr;
    // Held locally until start succeeds: a server that did not start is destroyed on return and
    // never reaches m_server.
    auto server = std::make_unique<SshServer>();
    server->authorize(m_user->publicKeyPath);
    server->allowOnlyUser(m_user->name);
    if (!server->start(why))
        return nullptr;
    m_server = std::move(server);
    return m_server.get();
}

// The expected names are those OpenSSH writes into known-hosts files. Brackets appear only with a
// port other than 22, where they keep an IPv6 address's own colons apart from the one before the
// port: ::1 on 2222 becomes [::1]:2222.
void HostKeysTest::lookupName_data()
{
    QTest::addColumn<QString>("host");
    // Wider than a port needs, here and in the other tables, so that values outside the 16-bit
    // range reach the functions uncut.
    QTest::addColumn<qint64>("port");
    QTest::addColumn<QString>("name");
    QTest::newRow("port 22 is the bare host") << u"example.org"_s << qint64(22) << u"example.org"_s;
    QTest::newRow("another port in brackets")
        << u"example.org"_s << qint64(2222) << u"[example.org]:2222"_s;
    QTest::newRow("IPv6 on 22") << u"::1"_s << qint64(22) << u"::1"_s;
    QTest::newRow("IPv6 elsewhere") << u"::1"_s << qint64(2222) << u"[::1]:2222"_s;
}

void HostKeysTest::lookupName()
{
    QFETCH(QString, host);
    QFETCH(qint64, port);
    QFETCH(QString, name);
    QCOMPARE(HostKeys::lookupName(host, port), name);
}

void HostKeysTest::knownHostLookup_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("port");
    QTest::addColumn<bool>("known");
    QTest::newRow("plain, port 22") << u"plain.example"_s << qint64(22) << true;
    QTest::newRow("plain, other port not") << u"plain.example"_s << qint64(2222) << false;
    QTest::newRow("bracketed port") << u"127.0.0.1"_s << qint64(2222) << true;
    QTest::newRow("bracketed, port 22 not") << u"127.0.0.1"_s << qint64(22) << false;
    QTest::newRow("hashed, port 22") << u"hashed.example"_s << qint64(22) << true;
    QTest::newRow("hashed, bracketed port") << u"hashed.example"_s << qint64(2200) << true;
    QTest::newRow("hashed, other port not") << u"hashed.example"_s << qint64(2201) << false;
    QTest::newRow("unknown host") << u"other.example"_s << qint64(22) << false;
}

void HostKeysTest::knownHostLookup()
{
    QFETCH(QString, host);
    QFETCH(qint64, port);
    QFETCH(bool, known);

    // Comparing with a whole result, not just its value, also shows that a missing file counts as
    // "not known" and not as an error.
    QCOMPARE(HostKeys::isKnownHost(host, port), RemoteResult<bool>(false)); // no file yet

    // Hashed names as Debian's ssh writes them (HashKnownHosts yes), beside plain ones.
    const QString hashed = m_home->filePath(u"hashed"_s);
    QVERIFY(Test::writeFile(hashed, (u"hashed.example "_s + m_sampleKey
                                     + u"\n[hashed.example]:2200 "_s + m_sampleKey + u'\n')
                                        .toUtf8()));
    QCOMPARE(Test::runTool(u"/usr/bin/ssh-keygen"_s, {u"-H"_s, u"-f"_s, hashed}).exitCode, 0);
    const QByteArray hashedLines = Test::readFile(hashed);
    // Makes sure the names really were hashed; otherwise the hashed rows could pass by matching
    // plain text.
    QVERIFY(hashedLines.startsWith("|1|"));
    // The plain part ends in a line feed, so the first hashed entry starts on a line of its own.
    QVERIFY(Test::writeFile(knownHosts(), (u"plain.example "_s + m_sampleKey
                                           + u"\n[127.0.0.1]:2222 "_s + m_sampleKey + u'\n')
                                                  .toUtf8()
                                              + hashedLines));
    QCOMPARE(HostKeys::isKnownHost(host, port), RemoteResult<bool>(known));
}

void HostKeysTest::scanShowsEd25519WhereverItStands_data()
{
    QTest::addColumn<bool>("withEd25519");
    QTest::newRow("ED25519, ECDSA and RSA") << true;
    QTest::newRow("ECDSA and RSA only") << false;
}

// Runs against two servers, since the key picked for display depends on whether ED25519 is among
// those offered. The sets are compared by key text, so the order of the scan does not matter,
// except for the first line when there is no ED25519 key.
void HostKeysTest::scanShowsEd25519WhereverItStands()
{
    QFETCH(bool, withEd25519);
    QString why;
    std::unique_ptr<SshServer> own;
    SshServer *server = nullptr;
    if (withEd25519) {
        server = sharedServer(&why);
    } else if (why = SshServer::unavailableReason(); why.isEmpty()) {
        // The shared server has an ED25519 key, so this row needs one of its own; it is destroyed
        // when the test returns.
        own = std::make_unique<SshServer>(QList{HostKeyType::Ecdsa, HostKeyType::Rsa});
        server = own->start(&why) ? own.get() : nullptr;
    }
    if (!server)
        QSKIP(qPrintable(why));

    const auto scan = HostKeys::scanHostKeys(server->host(), server->port());
    QVERIFY2(scan, qPrintable(scan ? QString() : scan.error().errorText()));
    // The scan has finished with its key file by the time it returns, so nothing may be left in
    // TMPDIR.
    QVERIFY2(tempEntries().isEmpty(), qPrintable(tempEntries().join(u' ')));

    const QString name = HostKeys::lookupName(server->host(), server->port());
    // Turns a scanned key back into its type, which the line itself would give only in the
    // protocol's spelling.
    QMap<QString, HostKeyType> typeOfKey;
    for (const HostKeyType type : server->hostKeyTypes())
        typeOfKey.insert(server->publicKey(type), type);
    QCOMPARE(scan->lines.size(), server->hostKeyTypes().size());
    for (const QString &line : scan->lines) {
        QVERIFY2(line.startsWith(name + u' '), qPrintable(line));
        QVERIFY2(typeOfKey.contains(line.mid(name.size() + 1)), qPrintable(line));
    }

    // Without ED25519 the listing's first line is shown: the scan's first key.
    const HostKeyType shown = withEd25519
                                  ? HostKeyType::Ed25519
                                  : typeOfKey.value(scan->lines.first().mid(name.size() + 1));
    QCOMPARE(scan->fingerprint, server->fingerprint(shown));
    const QMap<HostKeyType, QString> typeNames{{HostKeyType::Ed25519, u"ED25519"_s},
                                               {HostKeyType::Ecdsa, u"ECDSA"_s},
                                               {HostKeyType::Rsa, u"RSA"_s}};
    QCOMPARE(scan->keyType, typeNames.value(shown));
    // Just the one line whose fingerprint is shown. strictSshAcceptsTrustedKey passes this list on
    // to trustHostKeys, so what gets trusted is what was displayed.
    QCOMPARE(scan->shownLines, QStringList{name + u' ' + server->publicKey(shown)});
}

// A port nobody listens on must give the unreachable error carrying the bare host, and the
// temporary folder must be empty after a failed scan too.
void HostKeysTest::closedPortIsUnreachable()
{
    const quint16 port = Test::freeLoopbackPort();
    // Zero would mean no port was found, and the scan would then be refused as a bad value instead
    // of failing to connect.
    QVERIFY(port != 0);
    const auto scan = HostKeys::scanHostKeys(u"127.0.0.1"_s, port);
    QVERIFY(!scan);
    QCOMPARE(scan.error(), RemoteError::unreachable(u"127.0.0.1"_s));
    QVERIFY(tempEntries().isEmpty());
}

void HostKeysTest::trustAppendsOnlyExactLines_data()
{
    QTest::addColumn<QByteArray>("existing"); // null: no .ssh folder at all
    QTest::addColumn<QByteArray>("prefix");   // what stands before the first new line
    QTest::newRow("new file") << QByteArray() << QByteArray();
    // Empty but not null: isNull() is false, so the test writes a file of no bytes, unlike the row
    // above, which writes none.
    QTest::newRow("empty file") << QByteArray("") << QByteArray("");
    // The missing line feed has to be added first, or the new entry would run on from the old one
    // and spoil both.
    QTest::newRow("unterminated file") << QByteArray("old.example ssh-ed25519 AAAA")
                                       << QByteArray("old.example ssh-ed25519 AAAA\n");
    QTest::newRow("terminated file") << QByteArray("old.example ssh-ed25519 AAAA\n")
                                     << QByteArray("old.example ssh-ed25519 AAAA\n");
}

void HostKeysTest::trustAppendsOnlyExactLines()
{
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, prefix);
    if (!existing.isNull())
        QVERIFY(Test::writeFile(knownHosts(), existing));

    const QString name = u"[127.0.0.1]:2222"_s;
    const QString good = name + u' ' + m_sampleKey;
    const QStringList lines{
        u"[*]:2222 "_s + m_sampleKey,    // a pattern: every host
        u"127.0.0.1,* "_s + m_sampleKey, // a host list
        u"127.0.0.1 "_s + m_sampleKey,   // the same host on port 22
        good,
        u"@revoked "_s + good,          // a marker
        name + u" ssh-ed25519"_s,       // no key
        good + u"\r"_s,                 // a control character
        name + u"  ssh-rsa   AAAAB3"_s, // blanks are normalised
    };
    // Succeeds although six of the lines are dropped; unfit lines are an error only when no line
    // is left.
    QVERIFY(HostKeys::trustHostKeys(u"127.0.0.1"_s, 2222, lines));
    // The kept lines follow in the order given, each ended by a line feed, with runs of blanks cut
    // to one.
    QCOMPARE(Test::readFile(knownHosts()),
             prefix + (good + u'\n' + name + u" ssh-rsa AAAAB3\n"_s).toUtf8());

    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(knownHosts()).constData(), &st), 0);
    // The modes are checked only where trustHostKeys had to create folder and file; in the other
    // rows the test's own writeFile made them. The mask 07777 strips the file type from st_mode
    // and leaves the permission bits.
    if (existing.isNull()) {
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
        QCOMPARE(::stat(QFile::encodeName(m_home->home() + u"/.ssh"_s).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
    }

    // Nothing for this host and port: refused, the file as it was.
    const QByteArray before = Test::readFile(knownHosts());
    const auto none = HostKeys::trustHostKeys(u"127.0.0.1"_s, 2223, lines);
    QVERIFY(!none);
    QCOMPARE(none.error().kind(), RemoteError::Case::Failed);
    QCOMPARE(Test::readFile(knownHosts()), before);
}

// Each value would be misread further on: a leading dash as an option, a comma or asterisk as a
// host list or pattern, a blank or line feed as the end of a field or line. The message must quote
// a refused host in curly quotes but give a refused port as plain digits.
void HostKeysTest::refusedValuesStartNoTool_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("port");
    QTest::addColumn<QString>("named"); // what the message must name
    QTest::newRow("leading dash") << u"-oProxyCommand=touch pwned"_s << qint64(22)
                                  << u"\u201C-oProxyCommand=touch pwned\u201D"_s;
    QTest::newRow("host list with pattern")
        << u"127.0.0.1,*"_s << qint64(2222) << u"\u201C127.0.0.1,*\u201D"_s;
    QTest::newRow("blank") << u"a b"_s << qint64(22) << u"\u201Ca b\u201D"_s;
    QTest::newRow("line feed") << u"a\nb"_s << qint64(22) << u"\u201Ca\nb\u201D"_s;
    QTest::newRow("empty") << QString() << qint64(22) << u"\u201C\u201D"_s;
    QTest::newRow("brackets") << u"[::1]"_s << qint64(22) << u"\u201C[::1]\u201D"_s;
    QTest::newRow("port 0") << u"127.0.0.1"_s << qint64(0) << u"0"_s;
    // One past the highest port. Cut to 16 bits it would turn into 0, so the check has to come
    // before any narrowing.
    QTest::newRow("port past 65535") << u"127.0.0.1"_s << qint64(65536) << u"65536"_s;
}

// Puts the same bad value through lookup, scan and trust, as each takes host and port itself and
// has to refuse them on its own.
void HostKeysTest::refusedValuesStartNoTool()
{
    QFETCH(QString, host);
    QFETCH(qint64, port);
    QFETCH(QString, named);
    // One entry that must survive byte for byte, so that any write to the file would show.
    const QByteArray existing = "kept.example " + m_sampleKey.toUtf8() + '\n';
    QVERIFY(Test::writeFile(knownHosts(), existing));

    const auto checkRefusal = [&](const RemoteError &error) {
        QCOMPARE(error.kind(), RemoteError::Case::Failed);
        QVERIFY2(error.errorText().contains(named), qPrintable(error.errorText()));
    };
    const auto known = HostKeys::isKnownHost(host, port);
    QVERIFY(!known);
    checkRefusal(known.error());
    const auto scan = HostKeys::scanHostKeys(host, port);
    QVERIFY(!scan);
    checkRefusal(scan.error());
    // The offered line starts with the very host that is passed, and the message must name the bad
    // value, so a general "no fitting line" refusal would not do.
    const auto trusted = HostKeys::trustHostKeys(host, port, {host + u' ' + m_sampleKey});
    QVERIFY(!trusted);
    checkRefusal(trusted.error());

    QCOMPARE(Test::readFile(knownHosts()), existing);
    QVERIFY(tempEntries().isEmpty());
    // A relative path, looked up in the working directory, where the command in the "leading dash"
    // row would leave its file if it were run.
    QVERIFY(!QFile::exists(u"pwned"_s));
}

// Runs `true` on the shared server, so exit code 0 means the host key was accepted and the sign-in
// worked, while 255 is ssh's own failure. With the configuration and the global list set to
// /dev/null, knownHostsFile alone can vouch for the server. ssh keeps the first value it gets for
// an option, so the caller's options can add to the fixed ones but not override them.
Test::ToolRun HostKeysTest::runSsh(const QStringList &options,
                                   const QString &knownHostsFile,
                                   const QProcessEnvironment &environment)
{
    // ~ comes from the password database, not HOME: everything is named explicitly.
    const QStringList arguments =
        QStringList{u"-F"_s, u"/dev/null"_s,
                    u"-o"_s, u"StrictHostKeyChecking=yes"_s,
                    u"-o"_s, u"UserKnownHostsFile="_s + knownHostsFile,
                    u"-o"_s, u"GlobalKnownHostsFile=/dev/null"_s,
                    u"-o"_s, u"ConnectTimeout=30"_s,
                    u"-p"_s, QString::number(m_server->port())}
        + options + QStringList{u"--"_s, m_user->name + u'@' + m_server->host(), u"true"_s};
    return Test::runTool(u"/usr/bin/ssh"_s, arguments, environment);
}

// Takes the whole first contact in order: ssh refuses, scan, trust, then the same ssh call
// succeeds. Only the known-hosts file changes between the two calls, so the trusted line must be
// what made the difference.
void HostKeysTest::strictSshAcceptsTrustedKey()
{
    QString why;
    SshServer *server = sharedServer(&why);
    if (!server)
        QSKIP(qPrintable(why));
    Test::SshAgent agent;
    QVERIFY2(agent.start(m_user->privateKeyPath, &why), qPrintable(why));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"SSH_AUTH_SOCK"_s, agent.socketPath());
    // Without prompts, a sign-in that cannot go on ends with an error instead of waiting for
    // input.
    const QStringList batch{u"-o"_s, u"BatchMode=yes"_s};

    // Not yet trusted: strict checking refuses.
    QVERIFY(Test::writeFile(knownHosts(), QByteArray()));
    const auto refused = runSsh(batch, knownHosts(), environment);
    QCOMPARE(refused.exitCode, 255);
    // Exit code 255 also covers failed connections and sign-ins; the text shows that it was the
    // host key.
    QVERIFY2(refused.standardError.contains("verification failed"),
             refused.standardError.constData());

    const auto known = HostKeys::isKnownHost(server->host(), server->port());
    QCOMPARE(known, RemoteResult<bool>(false));
    const auto scan = HostKeys::scanHostKeys(server->host(), server->port());
    QVERIFY(scan);
    QVERIFY(HostKeys::trustHostKeys(server->host(), server->port(), scan->shownLines));
    QCOMPARE(HostKeys::isKnownHost(server->host(), server->port()), RemoteResult<bool>(true));

    const auto accepted = runSsh(batch, knownHosts(), environment);
    QVERIFY2(accepted.exitCode == 0,
             qPrintable(QString::fromUtf8(accepted.standardError) + server->log()));
}

// "other" pins the sample key, which the server does not have. Each pinned case runs with plain
// and with hashed names, as a changed key must be noticed in both.
void HostKeysTest::systemPinnedKeys_data()
{
    QTest::addColumn<QString>("pinned"); // "server", "other" or "none"
    QTest::addColumn<bool>("hashed");
    QTest::addColumn<QString>("outcome"); // "known", "changed" or "unknown"
    QTest::newRow("server's key") << u"server"_s << false << u"known"_s;
    QTest::newRow("server's key, hashed name") << u"server"_s << true << u"known"_s;
    QTest::newRow("another key") << u"other"_s << false << u"changed"_s;
    QTest::newRow("another key, hashed name") << u"other"_s << true << u"changed"_s;
    QTest::newRow("not pinned") << u"none"_s << false << u"unknown"_s;
}

// An administrator's known-hosts files (ssh's GlobalKnownHostsFile, here the test's own)
// are consulted on first contact: a server offering none of the keys pinned there is
// refused as changed, so the user is never asked to trust a key beside the pinned one.
void HostKeysTest::systemPinnedKeys()
{
    QFETCH(QString, pinned);
    QFETCH(bool, hashed);
    QFETCH(QString, outcome);
    QString why;
    SshServer *server = sharedServer(&why);
    if (!server)
        QSKIP(qPrintable(why));
    auto names = readSshNames(server->host(), server->port(), m_user->name);
    QVERIFY2(names, qPrintable(names ? QString() : names.error().errorText()));
    QCOMPARE(names->hostname, server->host());
    // The pinned lines below are written under this name, so it has to agree with the one the rest
    // of the tests use.
    QCOMPARE(names->knownHostsName(), HostKeys::lookupName(server->host(), server->port()));

    const QString global = m_temp->filePath(u"ssh_known_hosts"_s);
    // An unrelated entry is in the file in every row, so "not pinned" means a file without this
    // server, not an empty one.
    QByteArray lines = "[other.example]:22 " + m_sampleKey.toUtf8() + '\n';
    // Pins the server's RSA key although the scan would show ED25519: one match among the offered
    // keys is enough to make the server known.
    if (pinned != u"none")
        lines += (names->knownHostsName() + u' '
                  + (pinned == u"server" ? server->publicKey(HostKeyType::Rsa) : m_sampleKey))
                     .toUtf8()
                 + '\n';
    QVERIFY(Test::writeFile(global, lines));
    if (hashed)
        QCOMPARE(Test::runTool(u"/usr/bin/ssh-keygen"_s, {u"-H"_s, u"-f"_s, global}).exitCode, 0);
    // Replaces whatever the machine's own ssh setup names. The absent file comes first, to show
    // that it is passed over and the next one still read.
    names->globalKnownHostsFiles = {m_temp->filePath(u"missing"_s), global};

    const auto known = HostKeys::isKnownHost(*names);
    if (outcome == u"known") {
        QCOMPARE(known, RemoteResult<bool>(true));
    } else if (outcome == u"changed") {
        QVERIFY(!known);
        QCOMPARE(known.error(), RemoteError::hostKeyChanged(server->host()));
    } else {
        // False and not an error: the server is merely new here, which leaves room to ask the
        // user.
        QCOMPARE(known, RemoteResult<bool>(false));
    }
    // The user's own file was not consulted into being, nor written.
    QVERIFY(!QFile::exists(knownHosts()));
}

// Tries a wrong password and then the right one with otherwise equal settings, so the success can
// only come from the password.
void HostKeysTest::fixtureTakesThePasswordWithoutAgent()
{
    QString why;
    SshServer *server = sharedServer(&why);
    if (!server)
        QSKIP(qPrintable(why));
    const auto scan = HostKeys::scanHostKeys(server->host(), server->port());
    QVERIFY(scan);
    // runSsh checks host keys strictly, so without this ssh would stop before it asked for a
    // password.
    QVERIFY(HostKeys::trustHostKeys(server->host(), server->port(), scan->shownLines));

    // Without an agent, so the key cannot sign in first and the password is tried.
    QTemporaryDir dir;
    const QString passwordFile = dir.filePath(u"password"_s);
    const QString askpass = dir.filePath(u"askpass"_s);
    // The script prints the file named in the environment, so the password stays out of script and
    // arguments, and rewriting that file is enough to change the answer.
    QVERIFY(Test::writeFile(askpass, "#!/bin/sh\nexec /bin/cat \"$TEST_PASSWORD_FILE\"\n"));
    QVERIFY(QFile::setPermissions(askpass, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"SSH_AUTH_SOCK"_s);
    environment.insert(u"SSH_ASKPASS"_s, askpass);
    // Makes ssh call the script even when a terminal is there to ask on.
    environment.insert(u"SSH_ASKPASS_REQUIRE"_s, u"force"_s);
    environment.insert(u"TEST_PASSWORD_FILE"_s, passwordFile);
    // One prompt is enough, as the script would give the same answer again. Turning public keys
    // off also rules out key files in the account's default places.
    const QStringList passwordOnly{u"-o"_s, u"PreferredAuthentications=password"_s,
                                   u"-o"_s, u"PubkeyAuthentication=no"_s,
                                   u"-o"_s, u"NumberOfPasswordPrompts=1"_s};

    QVERIFY(Test::writeFile(passwordFile, "not-the-password"));
    QCOMPARE(runSsh(passwordOnly, knownHosts(), environment).exitCode, 255);
    QVERIFY(Test::writeFile(passwordFile, m_user->password.toUtf8()));
    const auto signedIn = runSsh(passwordOnly, knownHosts(), environment);
    QVERIFY2(signedIn.exitCode == 0,
             qPrintable(QString::fromUtf8(signedIn.standardError) + server->log()));
}

// Needs no display: the macro creates a QCoreApplication, which the processes and temporary
// folders used here can do with.
QTEST_GUILESS_MAIN(HostKeysTest)
#include "HostKeysTest.moc"
