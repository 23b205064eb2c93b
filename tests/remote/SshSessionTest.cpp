/*
 * Runs SshSession end to end, by password or agent, and checks results both through the session
 * and directly on disk, since the server's files are local. initTestCase starts one shared server,
 * while init gives each test a fresh HOME without an agent and records the server's key there.
 * Tests that need the server ask haveServer first and skip with its reason. signIn returns a
 * session whose master is running. toolListing fetches the same folder with the sftp program as a
 * reference. main can also turn this program into a child that signs in and waits.
 */
#include "remote/SshSession.h"

#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "remote/HostKeys.h"
#include "remote/LeftPartials.h"
#include "remote/RemoteListingParser.h"
#include "remote/SftpBatch.h"
#include "remote/SshNames.h"
#include "support/IsolatedHome.h"
#include "support/ScopedEnvironment.h"
#include "support/SshServer.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QThreadPool>
#include <QtTest>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Test::HostKeyType;
using Test::SshServer;

// SFTP sessions against a real sshd on a loopback port, signing in as the test account.
// Every test gets its own HOME (the known-hosts file) and a folder of its own in the
// account's home on the server side.
class SshSessionTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds these three by name: initTestCase runs once before the tests, init before and
    // cleanup after each test and each data row. The tests themselves run in the order they are
    // declared.
    void initTestCase();
    void init();
    void cleanup();

    void askpassAnswersOnlyTheTargetsPrompt_data();
    void askpassAnswersOnlyTheTargetsPrompt();
    void passwordSignIn_data();
    void passwordSignIn();
    void keySignInThroughAgent();
    void signInFailures_data();
    void signInFailures();
    void longBannerSignsIn();
    void oversizedPasswordStartsNoSsh();
    void closedSessionStartsNoSftp();
    void destroyedSessionLeavesNoWorkFolder();
    void masterEndsWithItsParent();
    void listsAfterPoolThreadsExpire();
    void awkwardNames();
    void uploadsStandOnlyWhenWhole();
    void partialReplacedByAnotherAccountStays_data();
    void partialReplacedByAnotherAccountStays();
    void partialRemovedAtAnyLaterSignIn();
    void listingMatchesTheSftpTool();
    void lineBreaksInNames();
    void folderInManyReplies();
    void failedListingsSayWhatTheToolSays_data();
    void failedListingsSayWhatTheToolSays();
    void refusedPathsLeaveServerUnchanged_data();
    void refusedPathsLeaveServerUnchanged();
    void staleWorkFolders();

private:
    // The shared server with the account's key authorized and its key trusted in HOME,
    // or a skip reason.
    bool haveServer(QString *why);
    RemoteServer record(quint16 port) const;
    std::unique_ptr<SshSession> signIn(const std::optional<QString> &password, QString *failure);
    // A fresh folder in the account's home, owned by the account.
    QString makeRemoteFolder();
    void giveToAccount(const QString &path);
    bool trust(const SshServer &server);
    // The folder as the sftp tool itself lists it through the session's master with
    // "ls -lan", read by the listing parser; its first error line when it fails.
    RemoteResult<QList<RemoteEntry>> toolListing(const SshSession &session, const QString &folder);

    // Set only after the server has started. haveServer goes by this pointer, and while it is null
    // m_whyNot holds the reason to skip.
    std::unique_ptr<SshServer> m_server;
    std::optional<Test::SshTestUser> m_user;
    QString m_whyNot;
    QString m_accountHome;
    std::unique_ptr<Test::IsolatedHome> m_home;
    std::unique_ptr<Test::ScopedEnvironment> m_environment;
    // A member and not a local of signIn, so that the agent is still there when that call returns.
    // The next signIn without a password replaces it, and cleanup ends it.
    std::unique_ptr<Test::SshAgent> m_agent;
    // Each path from makeRemoteFolder. cleanup removes them after the test, including one that
    // stopped at a failed check.
    QStringList m_remoteFolders;
};

namespace {

// Blocks the calling thread until the job has finished, then copies its result out. No event loop
// runs meanwhile, so the job must not depend on one in this thread.
template <typename T> T await(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

QString errorOf(const RemoteError &error) { return error.errorText(); }

// The failure's text, or nothing: QVERIFY2 builds its message before it checks.
template <typename T> QString failureOf(const RemoteResult<T> &result)
{
    return result ? QString() : result.error().errorText();
}

// Qt counts FIFOs and sockets as system files. Without QDir::System the control socket and a
// password FIFO would not be listed, and the checks for an empty work folder would pass no matter
// what was left in it.
QStringList workFolderEntries(const SshSession &session)
{
    return QDir(QString::fromUtf8(session.workFolder()))
        .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Gone, or a zombie nobody reaped yet: either way no longer running.
bool processEnded(qint64 pid)
{
    // /proc has no entry for a process that is gone, so an empty read counts as ended.
    const QByteArray stat = Test::readFile(u"/proc/"_s + QString::number(pid) + u"/stat"_s);
    if (stat.isEmpty())
        return true;
    // The state letter stands two bytes after the parenthesis that closes the program name. The
    // search runs from the end because the name may hold parentheses too. In "42 (ssh) Z 1" the
    // last one is at index 7 and the Z at index 9.
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.size() > close + 2
           && (stat.at(close + 2) == 'Z' || stat.at(close + 2) == 'X');
}

// A set ignores order and hides duplicates, so tests that care about an entry listed twice compare
// the list's size as well.
QSet<QString> namesOf(const QList<RemoteEntry> &entries)
{
    QSet<QString> names;
    for (const RemoteEntry &entry : entries)
        names.insert(entry.name);
    return names;
}

// The pointer leads into the caller's list and is valid only while that list lives unchanged. It
// is null when no entry has the name.
const RemoteEntry *findEntry(const QList<RemoteEntry> &entries, const QString &name)
{
    for (const RemoteEntry &entry : entries) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// Makes a file under a name given as bytes, with `size` bytes in it (a sparse file for
// a large size) and the modification time `modified`.
bool makeFile(const QByteArray &path, qint64 size, qint64 modified)
{
    // O_EXCL makes a name that already exists a failure, so two test names that end up as the same
    // file are noticed. The path is bytes, not a QString, which lets tests create names that are
    // not UTF-8.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Growing an empty file with ftruncate writes no data, so a size of several gigabytes costs
    // neither time nor disk space.
    const bool sized = ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    // utimes takes the access time first and the modification time second. Both get the same whole
    // second. They are set after the size, because changing the size would update the modification
    // time again.
    const timeval times[2] = {{time_t(modified), 0}, {time_t(modified), 0}};
    return sized && ::utimes(path.constData(), times) == 0;
}

} // namespace

RemoteResult<QList<RemoteEntry>> SshSessionTest::toolListing(const SshSession &session,
                                                              const QString &folder)
{
    QTemporaryDir scratch;
    const QString batch = scratch.filePath(u"batch"_s);
    // A folder that cannot be put on a command line ends here with that error, before the tool is
    // started.
    const auto line = sftpCommandLine(u"ls -lan"_s, {folder});
    if (!line)
        return RemoteUnexpected(line.error());
    if (!Test::writeFile(batch, sftpBatchInput({*line}).toUtf8()))
        return RemoteUnexpected(RemoteError::failed(u"no batch file"_s));
    // ControlPath names the socket c in the session's work folder, so the tool goes through the
    // session's existing connection and needs no sign-in of its own. BatchMode=yes keeps it from
    // asking for anything if it cannot use that connection.
    QStringList arguments{u"-b"_s, batch, u"-o"_s,
                          u"ControlPath="_s + QString::fromUtf8(session.workFolder()) + u"/c"_s,
                          u"-P"_s, QString::number(m_server->port())};
    for (const QByteArray &option : SshSession::sshBaseOptions())
        arguments.append(QString::fromUtf8(option));
    arguments << u"-o"_s << u"BatchMode=yes"_s << u"--"_s << m_user->name + u"@127.0.0.1"_s;
    const auto run = Test::runTool(u"/usr/bin/sftp"_s, arguments);
    // Failure is judged by the tool's error output and not by its exit code, because the line
    // itself is what tests compare with the session's error.
    if (const auto error = firstSshErrorLine(QString::fromUtf8(run.standardError)))
        return RemoteUnexpected(RemoteError::failed(*error));
    // The parser gets the current time because "ls -l" style listings leave out the year for
    // recent dates. It has to be worked out from today's date.
    return parseRemoteListing(QString::fromUtf8(run.standardOutput), folder,
                              QDateTime::currentDateTimeUtc());
}

void SshSessionTest::initTestCase()
{
    // Each early return from here on leaves m_server null and the reason in m_whyNot, so on a
    // machine that lacks something the tests skip and do not fail.
    m_whyNot = SshServer::unavailableReason();
    if (!m_whyNot.isEmpty())
        return;
    m_user = Test::SshTestUser::load(&m_whyNot);
    if (!m_user)
        return;
    const passwd *account = ::getpwnam(m_user->name.toUtf8().constData());
    QVERIFY(account);
    // Taken from the account database, because HOME belongs to the process running the tests and
    // changes for each of them. The text is copied at once, since getpwnam returns storage that a
    // later call may overwrite.
    m_accountHome = QString::fromUtf8(account->pw_dir);
    auto server = std::make_unique<SshServer>(QList{HostKeyType::Ed25519});
    server->authorize(m_user->publicKeyPath);
    server->allowOnlyUser(m_user->name);
    // The server stays in a local until it runs. Moving it into the member earlier would make
    // haveServer report a server that never started.
    if (!server->start(&m_whyNot))
        return;
    m_server = std::move(server);
}

void SshSessionTest::init()
{
    // The home has to exist before trust is called below, since the known-hosts file that trust
    // fills belongs to it. The environment object comes before any change to a variable, so that
    // resetting it in cleanup takes the changes back.
    m_home = std::make_unique<Test::IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_environment = std::make_unique<Test::ScopedEnvironment>();
    // Only what a test hands it: no agent of the machine's.
    m_environment->unset("SSH_AUTH_SOCK");
    if (m_server)
        QVERIFY(trust(*m_server));
}

void SshSessionTest::cleanup()
{
    // The folders lie in the account's real home and not in the isolated one, so nothing else
    // removes them. The list is emptied afterwards, or the next cleanup would go through the same
    // paths again.
    for (const QString &folder : std::as_const(m_remoteFolders))
        QDir(folder).removeRecursively();
    m_remoteFolders.clear();
    m_agent.reset();
    m_environment.reset();
    m_home.reset();
}

bool SshSessionTest::haveServer(QString *why)
{
    *why = m_whyNot;
    return m_server != nullptr;
}

bool SshSessionTest::trust(const SshServer &server)
{
    // Whatever key the server shows now is recorded as its key. A scan that fails gives false, and
    // nothing is written.
    const auto scan = HostKeys::scanHostKeys(server.host(), server.port());
    return scan && HostKeys::trustHostKeys(server.host(), server.port(), scan->shownLines);
}

RemoteServer SshSessionTest::record(quint16 port) const
{
    RemoteServer server = RemoteServer::makeNew();
    server.host = u"127.0.0.1"_s;
    server.port = port;
    // Tests that run without the server still need a record. With no account loaded they get the
    // user nobody, which is enough to create a session that never signs in.
    server.user = m_user ? m_user->name : u"nobody"_s;
    return server;
}

// Without a password, an agent holding the account's key is started first and its socket put into
// the environment, because ssh finds the agent through that variable when the master starts. On
// failure the result is null and the reason is in *failure.
std::unique_ptr<SshSession> SshSessionTest::signIn(const std::optional<QString> &password,
                                                   QString *failure)
{
    auto session = SshSession::create(record(m_server->port()));
    if (!session) {
        *failure = session.error().message;
        return nullptr;
    }
    if (!password) {
        m_agent = std::make_unique<Test::SshAgent>();
        if (!m_agent->start(m_user->privateKeyPath, failure))
            return nullptr;
        m_environment->set("SSH_AUTH_SOCK", m_agent->socketPath());
    }
    const auto started = (*session)->startMaster(password);
    // The server's log goes into the message, since ssh often tells the client less about a
    // refused sign-in than the server writes down.
    if (!started) {
        *failure = errorOf(started.error()) + m_server->log();
        return nullptr;
    }
    return std::move(*session);
}

void SshSessionTest::giveToAccount(const QString &path)
{
    // Test files are created by the test process, so the server's account could not change them
    // until they are handed over. The colon with no group after it also gives them the account's
    // login group. With -h a link itself changes owner and not what it leads to, which matters for
    // links that point outside the tree.
    const auto changed =
        Test::runTool(u"/bin/chown"_s, {u"-R"_s, u"-h"_s, m_user->name + u':', path});
    QVERIFY2(changed.exitCode == 0, changed.standardError.constData());
}

QString SshSessionTest::makeRemoteFolder()
{
    // mkdtemp writes the final name over the six X in this buffer, so the path is read from the
    // buffer afterwards. The folder gets mode 0700 for the test process's user. The server's
    // account gets in only after giveToAccount, which tests call once the content is in place.
    QByteArray pattern = (m_accountHome + u"/sftp-XXXXXX"_s).toUtf8();
    if (!::mkdtemp(pattern.data()))
        return QString();
    const QString folder = QString::fromUtf8(pattern);
    m_remoteFolders.append(folder);
    return folder;
}

void SshSessionTest::askpassAnswersOnlyTheTargetsPrompt_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("askpassPrompt"); // SSH_ASKPASS_PROMPT; null: unset
    QTest::addColumn<bool>("answered");
    // ssh's names for the server: the test account at 127.0.0.1.
    const QString own = u"USER@127.0.0.1"_s;
    // USER is a placeholder that the test replaces with the account name it asks ssh about.
    QTest::newRow("the password prompt") << own + u"'s password: "_s << QString() << true;
    QTest::newRow("the server's password prompt")
        << u"("_s + own + u") Password: "_s << QString() << true;
    QTest::newRow("the server's prompt, no blank")
        << u"("_s + own + u") Password:"_s << QString() << true;
    // Here the text is the right one and only SSH_ASKPASS_PROMPT differs. ssh sets that variable
    // when it wants a confirmation and not a secret, so the password must not be given out.
    QTest::newRow("a confirmation") << own + u"'s password: "_s << u"confirm"_s << false;
    QTest::newRow("an empty SSH_ASKPASS_PROMPT") << own + u"'s password: "_s << u""_s << false;
    QTest::newRow("a jump host's password")
        << u"ada@bastion.example's password: "_s << QString() << false;
    QTest::newRow("a key's passphrase")
        << u"Enter passphrase for key '/home/ada/.ssh/id_ed25519': "_s << QString() << false;
    QTest::newRow("the server asks something else")
        << u"("_s + own + u") Verification code: "_s << QString() << false;
    QTest::newRow("another server's prompt")
        << u"(USER@127.0.0.2) Password: "_s << QString() << false;
    // The prompt is correct up to its line break. A comparison that works line by line would
    // accept it, so the script has to look at the whole text.
    QTest::newRow("the prompt with a second line")
        << own + u"'s password: \nPassword:"_s << QString() << false;
    QTest::newRow("the prompt within a longer one")
        << u"x"_s + own + u"'s password: "_s << QString() << false;
    QTest::newRow("no prompt") << QString() << QString() << false;
}

// The script ssh runs for every question of its process tree gives the waiting line to
// the target's own password prompt only, worded as ssh -G names the server.
void SshSessionTest::askpassAnswersOnlyTheTargetsPrompt()
{
    QFETCH(QString, prompt);
    QFETCH(QString, askpassPrompt);
    QFETCH(bool, answered);
    const QString user = u"vorel-askpass-user"_s;
    prompt.replace(u"USER"_s, user);
    const auto names = readSshNames(u"127.0.0.1"_s, 22, user);
    // The failure text is built only when there is one, because the macro evaluates its message
    // argument in either case.
    QVERIFY2(names, qPrintable(names ? QString() : names.error().errorText()));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath(u"askpass"_s);
    // The script is taken from the session class and run directly, without ssh or a server, so
    // this test needs neither the account nor sshd.
    QVERIFY(Test::writeFile(script, SshSession::askpassScript()));
    QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner));
    // The line the session would have written into its FIFO.
    const QString line = dir.filePath(u"p"_s);
    QVERIFY(Test::writeFile(line, "the password\n"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"SSH_ASKPASS_PROMPT"_s);
    // isNull and not isEmpty: a null value leaves the variable unset, while an empty one sets it
    // to nothing. The two rows expect opposite answers.
    if (!askpassPrompt.isNull())
        environment.insert(u"SSH_ASKPASS_PROMPT"_s, askpassPrompt);
    environment.insert(u"VOREL_ASKPASS_FIFO"_s, line);
    environment.insert(u"VOREL_ASKPASS_PASSWORD_PROMPT"_s, names->passwordPrompt());
    environment.insert(u"VOREL_ASKPASS_SERVER_PROMPT"_s, names->serverPromptPrefix());
    // The prompt is the script's single argument, as ssh passes it. An ordinary file stands in for
    // the FIFO, so a refusing script leaves no writer blocked.
    const auto run = Test::runTool(script, {prompt}, environment);
    // A refusal must show in both ways: exit code 1, which ssh takes as no answer, and no output
    // at all.
    QCOMPARE(run.exitCode, answered ? 0 : 1);
    QCOMPARE(run.standardOutput, answered ? QByteArray("the password\n") : QByteArray());
}

void SshSessionTest::passwordSignIn_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::newRow("right password") << true;
    QTest::newRow("wrong password") << false;
}

void SshSessionTest::passwordSignIn()
{
    QFETCH(bool, rightPassword);
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    auto session = SshSession::create(record(m_server->port()));
    QVERIFY(session);
    const QByteArray folder = (*session)->workFolder();
    struct stat st;
    QCOMPARE(::lstat(folder.constData(), &st), 0);
    // The mask 07777 includes the set-id and sticky bits, so the comparison fails for any extra
    // bit and not only for group or other access.
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    // The user id in the name is what removeStaleWorkFolders relies on to tell this user's folders
    // from others, as staleWorkFolders checks.
    QVERIFY(folder.startsWith("/tmp/vorel-" + QByteArray::number(::getuid()) + '-'));

    const auto started =
        (*session)->startMaster(rightPassword ? m_user->password : u"not the password"_s);
    // filter looks for the letter anywhere in a name, so this finds the FIFO p under any name
    // containing a p. It is checked before the branch below, because a refused sign-in has to
    // clear it away as well.
    QVERIFY(workFolderEntries(**session).filter(u"p"_s).isEmpty());
    QVERIFY(!workFolderEntries(**session).contains(u"askpass"_s));
    if (!rightPassword) {
        QVERIFY(!started);
        QCOMPARE(started.error(), RemoteError::wrongPassword());
        return;
    }
    QVERIFY2(started, qPrintable(failureOf(started) + m_server->log()));
    // Only the master's control socket is left after signing in. Later commands and toolListing
    // connect through it.
    QCOMPARE(workFolderEntries(**session), QStringList{u"c"_s});
    // The password is on no command line, in no environment of a process.
    const auto ps = Test::runTool(u"/bin/ps"_s, {u"-eww"_s, u"-o"_s, u"args"_s});
    QVERIFY(!ps.standardOutput.contains(m_user->password.toUtf8()));
    const QByteArray environment = Test::readFile(
        u"/proc/"_s + QString::number(*(*session)->masterProcessId()) + u"/environ"_s);
    // A process that has ended, or one whose environment cannot be read, gives an empty text,
    // which would satisfy the next check without showing anything.
    QVERIFY(!environment.isEmpty());
    QVERIFY(!environment.contains(m_user->password.toUtf8()));
    QVERIFY(environment.contains("SSH_ASKPASS_REQUIRE=force"));

    const auto home = await((*session)->homeFolder());
    QVERIFY2(home, qPrintable(failureOf(home)));
    QCOMPARE(*home, m_accountHome);
}

void SshSessionTest::keySignInThroughAgent()
{
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    auto session = signIn(std::nullopt, &why);
    QVERIFY2(session, qPrintable(why));
    const QByteArray command =
        Test::readFile(u"/proc/"_s + QString::number(*session->masterProcessId()) + u"/cmdline"_s);
    // Arguments in /proc are separated by NUL bytes, so the length is given explicitly: 13 for
    // BatchMode=yes, 1 for its NUL, 2 for the dashes and 1 for theirs make 17. Without it the text
    // would stop at the first NUL, and the check would no longer show that "--" follows directly.
    QVERIFY(command.contains(QByteArray("BatchMode=yes\0--\0", 17)));
    const auto home = await(session->homeFolder());
    QVERIFY2(home, qPrintable(failureOf(home)));
    QCOMPARE(*home, m_accountHome);
}

void SshSessionTest::signInFailures_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("kind");
    // The expected kind travels as an int because a column type has to be known to Qt's meta-type
    // system, and int is without further registration.
    QTest::newRow("closed port") << u"closed"_s << int(RemoteError::Case::Unreachable);
    QTest::newRow("host missing from known_hosts")
        << u"unknown"_s << int(RemoteError::Case::NotTrusted);
    QTest::newRow("new host key") << u"changed"_s << int(RemoteError::Case::HostKeyChanged);
}

void SshSessionTest::signInFailures()
{
    QFETCH(QString, situation);
    QFETCH(int, kind);
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    // The agent offers a key the server accepts, so the situation set up below is the only thing
    // that can make the sign-in fail.
    m_agent = std::make_unique<Test::SshAgent>();
    QVERIFY2(m_agent->start(m_user->privateKeyPath, &why), qPrintable(why));
    m_environment->set("SSH_AUTH_SOCK", m_agent->socketPath());

    quint16 port = m_server->port();
    // Declared outside the branches so that the second server keeps running until startMaster has
    // returned. Inside its branch it would stop first, and the result would be an unreachable
    // host.
    std::unique_ptr<SshServer> other;
    if (situation == u"closed"_s) {
        port = Test::freeLoopbackPort();
    } else if (situation == u"unknown"_s) {
        // init has recorded the server's key, so the file is emptied to make the host unknown
        // again.
        QVERIFY(Test::writeFile(m_home->home() + u"/.ssh/known_hosts"_s, QByteArray()));
    } else {
        // The same address with another key, as after a reinstall.
        other = std::make_unique<SshServer>(QList{HostKeyType::Ed25519});
        other->authorize(m_user->publicKeyPath);
        QVERIFY2(other->start(&why), qPrintable(why));
        port = other->port();
        // The line pairs the second server's address and port with the first server's key. ssh
        // then finds an entry for the name that does not match the key it is shown, which is
        // different from finding no entry.
        QVERIFY(Test::writeFile(m_home->home() + u"/.ssh/known_hosts"_s,
                                (HostKeys::lookupName(u"127.0.0.1"_s, port) + u' '
                                 + m_server->publicKey(HostKeyType::Ed25519) + u'\n')
                                    .toUtf8()));
    }
    auto session = SshSession::create(record(port));
    QVERIFY(session);
    const auto started = (*session)->startMaster(std::nullopt);
    QVERIFY(!started);
    QCOMPARE(int(started.error().kind()), kind);
    if (started.error().kind() != RemoteError::Case::NotTrusted)
        QCOMPARE(started.error().payload(), u"127.0.0.1"_s);
}

void SshSessionTest::longBannerSignsIn()
{
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    // More than a pipe holds, so a master whose error output nobody reads would stall.
    QTemporaryDir dir;
    QByteArray banner;
    // The loop ends once the text has reached 102,400 bytes. A Linux pipe holds 65,536 by default.
    for (int line = 0; banner.size() < 100 * 1024; ++line)
        banner += "Welcome, line " + QByteArray::number(line) + " of a long banner\n";
    QVERIFY(Test::writeFile(dir.filePath(u"banner"_s), banner));
    SshServer talkative(QList{HostKeyType::Ed25519});
    talkative.authorize(m_user->publicKeyPath);
    talkative.addConfigLine(u"Banner "_s + dir.filePath(u"banner"_s));
    QVERIFY2(talkative.start(&why), qPrintable(why));
    // init recorded only the shared server's key. This one has its own key and port and would be
    // refused as unknown without this call.
    QVERIFY(trust(talkative));

    auto session = SshSession::create(record(talkative.port()));
    QVERIFY(session);
    const auto started = (*session)->startMaster(m_user->password);
    QVERIFY2(started, qPrintable(failureOf(started)));
    QVERIFY(await((*session)->homeFolder()));

    // And a refused sign-in after it still says why.
    auto refused = SshSession::create(record(talkative.port()));
    QVERIFY(refused);
    const auto wrong = (*refused)->startMaster(u"not the password"_s);
    QVERIFY(!wrong);
    // The reason stands behind some 100 KB of banner in ssh's error output, so output that was cut
    // at the front part would not contain it.
    QCOMPARE(wrong.error(), RemoteError::wrongPassword());
}

void SshSessionTest::oversizedPasswordStartsNoSsh()
{
    auto session = SshSession::create(record(Test::freeLoopbackPort()));
    QVERIFY(session);
    // 70 * 1024 gives 71,680 characters, more than the 65,536 bytes a Linux pipe holds by default.
    // Nothing listens on the port, so had ssh been started the error would be an unreachable host.
    // The preparation error shows that the attempt ended earlier.
    const auto started = (*session)->startMaster(QString(70 * 1024, u'x'));
    QVERIFY(!started);
    QCOMPARE(started.error(), RemoteError::failed(u"Couldn\u2019t prepare the sign-in."_s));
    QCOMPARE((*session)->masterProcessId(), std::nullopt);
    QVERIFY(workFolderEntries(**session).isEmpty());
}

void SshSessionTest::closedSessionStartsNoSftp()
{
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    auto session = signIn(std::nullopt, &why);
    QVERIFY2(session, qPrintable(why));
    // Copied before closing, since the session gives no process id afterwards and the test still
    // has to watch that process end.
    const qint64 master = *session->masterProcessId();
    session->close();
    // A second close must do nothing, as must the one the session may make when it is destroyed.
    session->close();
    QCOMPARE(session->masterProcessId(), std::nullopt);
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(master), 60000);

    const auto listed = await(session->listFolder(m_accountHome));
    QVERIFY(!listed);
    QCOMPARE(listed.error(), RemoteError::failed(u"The connection to the server was lost."_s));
    const auto made = await(session->makeFolder(m_accountHome + u"/never"_s));
    QCOMPARE(made.error(), RemoteError::failed(u"The connection to the server was lost."_s));
    // The error alone would not show that no command was sent, so the server's side is checked
    // too.
    QVERIFY(!QFileInfo::exists(m_accountHome + u"/never"_s));
}

void SshSessionTest::destroyedSessionLeavesNoWorkFolder()
{
    QString why;
    {
        // No sign-in follows, so port 22 is never contacted and this half runs without the test
        // server. It covers a session that never had a master.
        auto unused = SshSession::create(record(22));
        QVERIFY(unused);
        const QByteArray folder = (*unused)->workFolder();
        QVERIFY(QFileInfo(QString::fromUtf8(folder)).isDir());
        unused->reset();
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(folder)));
    }
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    auto session = signIn(std::nullopt, &why);
    QVERIFY2(session, qPrintable(why));
    const QString folder = QString::fromUtf8(session->workFolder());
    const qint64 master = *session->masterProcessId();
    // The folder has to be gone as soon as the destructor returns, while the master's process gets
    // time to end.
    session.reset();
    QVERIFY(!QFileInfo::exists(folder));
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(master), 60000);
}

void SshSessionTest::masterEndsWithItsParent()
{
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    Test::SshAgent agent;
    QVERIFY2(agent.start(m_user->privateKeyPath, &why), qPrintable(why));

    // Another process signs in, then dies without a word.
    QProcess child;
    // The child inherits the environment init has set up and gets the agent only through this
    // copy. The test process's own variables stay as they are.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"SSH_AUTH_SOCK"_s, agent.socketPath());
    environment.insert(u"VOREL_TEST_SIGN_IN_AND_WAIT"_s,
                       m_user->name + u'@' + QString::number(m_server->port()));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child is this same program. main sees the variable and goes to signInAndWait instead of
    // running the tests.
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // The second condition ends the wait early when the child gives up. The empty reply then
    // splits into one piece, and the size check below fails.
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() != QProcess::Running, 30000);
    const QStringList reply = QString::fromUtf8(child.readLine()).trimmed().split(u' ');
    QCOMPARE(reply.size(), 2);
    const qint64 master = reply.at(0).toLongLong();
    QVERIFY(master > 0);
    QVERIFY(!processEnded(master));
    // kill sends SIGKILL, so no destructor runs in the child and nothing there can close the
    // master. For the same reason its work folder stays and is removed by hand at the end.
    child.kill();
    QVERIFY(child.waitForFinished());
    QTRY_VERIFY_WITH_TIMEOUT(processEnded(master), 60000);
    QDir(reply.at(1)).removeRecursively();
}

void SshSessionTest::listsAfterPoolThreadsExpire()
{
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    QThreadPool &pool = IoExecutor::shared().pool(IoExecutor::Lane::Remote);
    const int expiry = pool.expiryTimeout();
    // The pool is shared by the whole process. The guard puts the old expiry back on every way
    // out, including a failed check, which returns from the function.
    const auto restore = qScopeGuard([&] { pool.setExpiryTimeout(expiry); });
    pool.setExpiryTimeout(50);

    m_agent = std::make_unique<Test::SshAgent>();
    QVERIFY2(m_agent->start(m_user->privateKeyPath, &why), qPrintable(why));
    m_environment->set("SSH_AUTH_SOCK", m_agent->socketPath());
    auto session = SshSession::create(record(m_server->port()));
    QVERIFY(session);
    // Signed in from a thread that is gone by the time the session is used.
    RemoteResult<void> started = RemoteUnexpected(RemoteError::notTrusted());
    std::thread([&] { started = (*session)->startMaster(std::nullopt); }).join();
    QVERIFY2(started, qPrintable(failureOf(started)));
    QVERIFY(await((*session)->homeFolder()));
    QTRY_COMPARE_WITH_TIMEOUT(pool.activeThreadCount(), 0, 10000);
    // Idle threads leave the pool after 50 ms here, and ten times that has passed. The threads
    // that served homeFolder have ended, so the listing below has to work from new ones.
    Test::letTimePass(500); // past the expiry: the lane's threads have ended

    const auto listed = await((*session)->listFolder(m_accountHome));
    QVERIFY2(listed, qPrintable(failureOf(listed)));
    // The master was started in a thread that has ended since, as have the pool's. A master tied
    // to the life of one of these threads, and not to the process, would be gone by now.
    QVERIFY(!processEnded(*(*session)->masterProcessId()));
}

void SshSessionTest::awkwardNames()
{
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    const QString root = makeRemoteFolder();
    QVERIFY(!root.isEmpty());
    // Each name means something else to sftp's command parser or its wildcard matching if it is
    // not quoted: blanks split it, quotes and backslashes are eaten, a star or bracket matches
    // other names, and a leading exclamation mark starts a shell command.
    const QStringList awkward{u"a b.txt"_s,     u"say \"hi\""_s, u"star*"_s,     u"[bracket"_s,
                              u"back\\slash"_s, u"  leading"_s,  u"caf\u00e9"_s, u"!bang"_s};
    for (const QString &name : awkward)
        QVERIFY(Test::writeFile(root + u"/docs/"_s + name, name.toUtf8()));
    QVERIFY(QDir(root).mkpath(u"docs/sub"_s));
    QVERIFY(Test::writeFile(root + u"/target/keep"_s, "kept"));
    QVERIFY(QFile::link(u"target"_s, root + u"/link"_s));
    // A fixed time in the past, which "get -p" must carry over.
    const QDateTime stamp(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    {
        QFile file(root + u"/docs/a b.txt"_s);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    // Comes after the last change to the tree, because files made later would still belong to the
    // test process.
    giveToAccount(root);

    auto session = signIn(std::nullopt, &why);
    QVERIFY2(session, qPrintable(why));

    const auto top = await(session->listFolder(root));
    QVERIFY2(top, qPrintable(failureOf(top)));
    QCOMPARE(namesOf(*top), (QSet<QString>{u"docs"_s, u"target"_s, u"link"_s}));
    const RemoteEntry *link = findEntry(*top, u"link"_s);
    // A link is reported as a link even though it leads to a folder. Deleting relies on this
    // difference further down.
    QVERIFY(link && link->isLink && !link->isFolder);
    QCOMPARE(link->path, root + u"/link"_s);
    const RemoteEntry *docs = findEntry(*top, u"docs"_s);
    QVERIFY(docs && docs->isFolder);

    const auto inside = await(session->listFolder(root + u"/docs/"_s));
    QVERIFY2(inside, qPrintable(failureOf(inside)));
    QSet<QString> expected(awkward.cbegin(), awkward.cend());
    expected.insert(u"sub"_s);
    QCOMPARE(namesOf(*inside), expected);
    const RemoteEntry *dated = findEntry(*inside, u"a b.txt"_s);
    QVERIFY(dated);
    // Each file contains its own name, and "a b.txt" is 7 bytes long.
    QCOMPARE(dated->size, qint64(7));
    // The listing gives only the day for a date this old, so the time 04:05:06 is lost and the
    // entry says midnight in local time.
    QCOMPARE(dated->modified, QDateTime(QDate(2001, 2, 3), QTime(0, 0), Qt::LocalTime).toUTC());

    // Download: every name arrives whole, times kept.
    QTemporaryDir local;
    const auto got = await(session->download({*docs}, urlFromLocalPath(local.path().toUtf8())));
    QVERIFY2(got, qPrintable(failureOf(got)));
    for (const QString &name : awkward)
        QCOMPARE(Test::readFile(local.filePath(u"docs/"_s + name)), name.toUtf8());
    QVERIFY(QFileInfo(local.filePath(u"docs/sub"_s)).isDir());
    // Unlike the listing, the download carries the full time over, to the second.
    QCOMPARE(QFileInfo(local.filePath(u"docs/a b.txt"_s)).lastModified().toUTC(), stamp);

    // Upload from a local folder with awkward names of its own.
    QTemporaryDir outgoing;
    const QString upFolder = outgoing.filePath(u"up \"load\" *"_s);
    QVERIFY(Test::writeFile(upFolder + u"/x [1]"_s, "one"));
    QVERIFY(Test::writeFile(outgoing.filePath(u"single\\file"_s), "two"));
    const auto put =
        await(session->upload({urlFromLocalPath(upFolder.toUtf8()),
                               urlFromLocalPath(outgoing.filePath(u"single\\file"_s).toUtf8())},
                              root + u"/docs"_s));
    QVERIFY2(put, qPrintable(failureOf(put)));
    QCOMPARE(Test::readFile(root + u"/docs/up \"load\" */x [1]"_s), QByteArray("one"));
    QCOMPARE(Test::readFile(root + u"/docs/single\\file"_s), QByteArray("two"));

    // New folder and rename, names taken literally.
    const QString made = root + u"/new \"folder\" *"_s;
    const auto madeResult = await(session->makeFolder(made));
    QVERIFY2(madeResult, qPrintable(failureOf(madeResult)));
    QVERIFY(QFileInfo(made).isDir());
    // Taken as a pattern, the first name could match other files, and the brackets in the second
    // could be read as a character set. The file's content, which is its old name, shows that the
    // right one was moved.
    const auto renamed =
        await(session->rename(root + u"/docs/star*"_s, root + u"/docs/renamed [?]"_s));
    QVERIFY2(renamed, qPrintable(failureOf(renamed)));
    QCOMPARE(Test::readFile(root + u"/docs/renamed [?]"_s), QByteArray("star*"));
    QVERIFY(QFileInfo::exists(root + u"/docs/say \"hi\""_s));

    // A failing command is reported with sftp's own line.
    const auto again = await(session->makeFolder(made));
    QVERIFY(!again);
    QCOMPARE(again.error().kind(), RemoteError::Case::Failed);
    QVERIFY(!again.error().errorText().isEmpty());

    // Delete: the whole tree children first, the link as a link.
    const auto removed = await(session->deleteEntries({*docs, *link}));
    QVERIFY2(removed, qPrintable(failureOf(removed)));
    QVERIFY(!QFileInfo::exists(root + u"/docs"_s));
    QVERIFY(!QFileInfo(root + u"/link"_s).isSymLink());
    QCOMPARE(Test::readFile(root + u"/target/keep"_s), QByteArray("kept"));
    const auto after = await(session->listFolder(root));
    QVERIFY(after);
    QCOMPARE(namesOf(*after), (QSet<QString>{u"target"_s, u"new \"folder\" *"_s}));
}

namespace {

qint64 bytesUnder(const QString &folder)
{
    qint64 total = 0;
    // Hidden files and folders have to count, because a folder upload grows under a name that
    // starts with a dot until it is complete.
    QDirIterator items(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (items.hasNext()) {
        items.next();
        total += items.fileInfo().size();
    }
    return total;
}

QStringList itemsIn(const QString &folder)
{
    // Sorted by name, so that the result can be compared with a fixed list. Hidden and system
    // items are included, or a leftover partial would go unnoticed.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

void SshSessionTest::uploadsStandOnlyWhenWhole()
{
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    const QString root = makeRemoteFolder();
    QVERIFY(!root.isEmpty());
    QVERIFY(Test::writeFile(root + u"/up.bin"_s, "old"));
    QVERIFY(Test::writeFile(root + u"/tree/old-only"_s, "old"));
    giveToAccount(root);

    QTemporaryDir outgoing(u"/tmp/vorel-up-XXXXXX"_s);
    QVERIFY(outgoing.isValid());
    // Sparse: nothing to write here, gigabytes to send.
    const QString big = outgoing.filePath(u"up.bin"_s);
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4 << 30 is 4 GiB. The connection is cut after about 8 MiB, so the upload has no chance
        // to finish first. The cast keeps the shift from overflowing an int.
        QVERIFY(file.resize(qint64(4) << 30));
    }

    auto session = signIn(std::nullopt, &why);
    QVERIFY2(session, qPrintable(why));

    // Cut off mid-upload: the server's item of that name stays as it was, and the
    // partial goes once the session is back.
    QFuture<RemoteResult<void>> sending = session->upload({urlFromLocalPath(big.toUtf8())}, root);
    // The old files hold 6 bytes in all, so passing 8,388,608 bytes proves that upload data has
    // reached the server.
    QTRY_VERIFY_WITH_TIMEOUT(bytesUnder(root) > (qint64(8) << 20), 60000);
    m_server->killSessions();
    const auto cut = await(sending);
    QVERIFY(!cut);
    QVERIFY(cut.error().isConnectionLost());
    QCOMPARE(Test::readFile(root + u"/up.bin"_s), QByteArray("old"));
    const auto back = await(session->reconnect(std::nullopt));
    QVERIFY2(back, qPrintable(failureOf(back)));
    // The list compares everything in the folder, hidden names too, so it also proves that the
    // partial was removed during the reconnect.
    QCOMPARE(itemsIn(root), (QStringList{u"tree"_s, u"up.bin"_s}));
    QCOMPARE(Test::readFile(root + u"/up.bin"_s), QByteArray("old"));

    // A whole upload replaces the file, and a folder the folder, with nothing beside.
    QVERIFY(Test::writeFile(big, "new"));
    QVERIFY(Test::writeFile(outgoing.filePath(u"tree/new-only"_s), "new"));
    const auto sent = await(session->upload(
        {urlFromLocalPath(big.toUtf8()), urlFromLocalPath(outgoing.filePath(u"tree"_s).toUtf8())},
        root));
    QVERIFY2(sent, qPrintable(failureOf(sent)));
    QCOMPARE(itemsIn(root), (QStringList{u"tree"_s, u"up.bin"_s}));
    QCOMPARE(Test::readFile(root + u"/up.bin"_s), QByteArray("new"));
    // old-only is gone, so the uploaded folder took the place of the old one and was not merged
    // into it.
    QCOMPARE(itemsIn(root + u"/tree"_s), QStringList{u"new-only"_s});

    // A failed upload (a folder the server won't write into) leaves nothing behind.
    QVERIFY(QDir(root).mkdir(u"locked"_s));
    // Readable and enterable but not writable, for the account that owns it. The mode is set
    // before the folder is handed over.
    QVERIFY(QFile::setPermissions(root + u"/locked"_s, QFile::ReadOwner | QFile::ExeOwner));
    giveToAccount(root + u"/locked"_s);
    const auto refused =
        await(session->upload({urlFromLocalPath(big.toUtf8())}, root + u"/locked"_s));
    QVERIFY(!refused);
    QCOMPARE(itemsIn(root + u"/locked"_s), QStringList());
}

void SshSessionTest::partialReplacedByAnotherAccountStays_data()
{
    // What another account puts in place of the partial of a folder upload cut short,
    // in a folder both may write to: nothing (the partial goes), a link to a folder of
    // the user's, or a folder of its own holding a link to it.
    QTest::addColumn<QString>("replacement");
    QTest::newRow("nothing") << QString();
    QTest::newRow("link to the user's folder") << u"link"_s;
    QTest::newRow("another account's folder") << u"folder"_s;
}

void SshSessionTest::partialReplacedByAnotherAccountStays()
{
    QFETCH(QString, replacement);
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    // A second account is needed because ownership is what tells a foreign item from the session's
    // own. Without one the test has nothing to show.
    const passwd *other = ::getpwnam("nobody");
    if (!other)
        QSKIP("no second account (nobody) on this machine");
    const QString root = makeRemoteFolder();
    QVERIFY(!root.isEmpty());
    QVERIFY(Test::writeFile(root + u"/mine/keep.txt"_s, "the user's own"));
    QVERIFY(Test::writeFile(root + u"/mine/sub/deep.txt"_s, "the user's own too"));
    giveToAccount(root);
    // Shared: another account may rename and make items here.
    QVERIFY(::chmod(root.toUtf8().constData(), 0777) == 0);

    QTemporaryDir outgoing(u"/tmp/vorel-up-XXXXXX"_s);
    QVERIFY(outgoing.isValid());
    const QString tree = outgoing.filePath(u"tree"_s);
    QVERIFY(QDir().mkpath(tree));
    {
        QFile file(tree + u"/big.bin"_s); // sparse: gigabytes to send, nothing to write
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(4) << 30));
    }

    auto session = signIn(std::nullopt, &why);
    QVERIFY2(session, qPrintable(why));
    QFuture<RemoteResult<void>> sending = session->upload({urlFromLocalPath(tree.toUtf8())}, root);
    QTRY_VERIFY_WITH_TIMEOUT(bytesUnder(root) > (qint64(8) << 20), 60000);
    m_server->killSessions();
    const auto cut = await(sending);
    QVERIFY(!cut);
    QVERIFY(cut.error().isConnectionLost());
    // The exact name is chosen by the session, so it is found by its pattern. QDir::Hidden is
    // needed for the leading dot. Exactly one match also shows that the partial really outlived
    // the cut.
    const QStringList partials =
        QDir(root).entryList({u".tree.partial-*"_s}, QDir::AllEntries | QDir::Hidden);
    QCOMPARE(partials.size(), 1);
    const QByteArray partial = (root + u'/' + partials.first()).toUtf8();

    // The other account moves the partial away and puts its own item under its name.
    if (!replacement.isEmpty()) {
        const QByteArray moved = (root + u"/.moved-away"_s).toUtf8();
        // The test process does this itself and then assigns the owner, which gives the same state
        // as if the other account had acted.
        QVERIFY(::rename(partial.constData(), moved.constData()) == 0);
        const QByteArray mine = (root + u"/mine"_s).toUtf8();
        if (replacement == u"link"_s) {
            QVERIFY(::symlink(mine.constData(), partial.constData()) == 0);
            // lchown changes the link's own owner. chown would follow the link and give the user's
            // folder away.
            QVERIFY(::lchown(partial.constData(), other->pw_uid, other->pw_gid) == 0);
        } else {
            QVERIFY(::mkdir(partial.constData(), 0777) == 0);
            const QByteArray inner = partial + "/inner";
            // A removal that walks into this folder and follows the link would reach the user's
            // files, which the checks below read again.
            QVERIFY(::symlink(mine.constData(), inner.constData()) == 0);
            QVERIFY(Test::writeFile(QString::fromUtf8(partial + "/theirs.txt"), "theirs"));
            for (const QByteArray &item : {partial, inner, partial + "/theirs.txt"})
                QVERIFY(::lchown(item.constData(), other->pw_uid, other->pw_gid) == 0);
        }
    }

    const auto back = await(session->reconnect(std::nullopt));
    QVERIFY2(back, qPrintable(failureOf(back)));
    // These two files lie behind the link in both replacement rows, one directly inside and one a
    // level deeper, so a recursive removal through it would show here.
    QCOMPARE(Test::readFile(root + u"/mine/keep.txt"_s), QByteArray("the user's own"));
    QCOMPARE(Test::readFile(root + u"/mine/sub/deep.txt"_s), QByteArray("the user's own too"));
    const QStringList notices = session->takeNotices();
    struct stat st;
    if (replacement.isEmpty()) {
        QVERIFY(::lstat(partial.constData(), &st) != 0);
        QCOMPARE(notices, QStringList());
        return;
    }
    // What the other account put there stays as it was, and the user is told.
    QVERIFY(::lstat(partial.constData(), &st) == 0);
    QCOMPARE(st.st_uid, other->pw_uid);
    if (replacement == u"folder"_s) {
        QCOMPARE(Test::readFile(QString::fromUtf8(partial + "/theirs.txt")), QByteArray("theirs"));
        QVERIFY(QFileInfo(QString::fromUtf8(partial + "/inner")).isSymLink());
    }
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().contains(QString::fromUtf8(partial)), qPrintable(notices.first()));
    // Taking the notices empties the list, so the same message is not shown twice.
    QVERIFY(session->takeNotices().isEmpty());
}

// A window whose upload was cut short closes (or Vorel quits) before it signs in again:
// the next sign-in to that server, by another session, removes the partial.
void SshSessionTest::partialRemovedAtAnyLaterSignIn()
{
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    const QString root = makeRemoteFolder();
    QVERIFY(!root.isEmpty());
    giveToAccount(root);
    QTemporaryDir outgoing(u"/tmp/vorel-up-XXXXXX"_s);
    QVERIFY(outgoing.isValid());
    const QString tree = outgoing.filePath(u"tree"_s);
    QVERIFY(QDir().mkpath(tree));
    {
        QFile file(tree + u"/big.bin"_s); // sparse: gigabytes to send, nothing to write
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(qint64(4) << 30));
    }
    {
        // The block destroys the first session before the second signs in. Nothing kept in memory
        // by it can help, and only what was written to disk tells the second session about the
        // partial.
        auto first = signIn(std::nullopt, &why);
        QVERIFY2(first, qPrintable(why));
        QFuture<RemoteResult<void>> sending =
            first->upload({urlFromLocalPath(tree.toUtf8())}, root);
        QTRY_VERIFY_WITH_TIMEOUT(bytesUnder(root) > (qint64(8) << 20), 60000);
        m_server->killSessions();
        const auto cut = await(sending);
        QVERIFY(!cut);
        QVERIFY(cut.error().isConnectionLost());
    }
    const QStringList partials =
        QDir(root).entryList({u".tree.partial-*"_s}, QDir::AllEntries | QDir::Hidden);
    QCOMPARE(partials.size(), 1);
    const QString partial = root + u'/' + partials.first();
    // The full path has to be on record already while the partial exists. A note made only on an
    // orderly end could be lost.
    QVERIFY2(Test::readFile(LeftPartials::filePath()).contains(partial.toUtf8()),
             qPrintable(LeftPartials::filePath()));

    auto second = signIn(std::nullopt, &why);
    QVERIFY2(second, qPrintable(why));
    QCOMPARE(itemsIn(root), QStringList());
    // The record goes together with the partial. An entry left behind would make each later
    // sign-in look for it again.
    QVERIFY(!Test::readFile(LeftPartials::filePath()).contains(partial.toUtf8()));
    QCOMPARE(second->takeNotices(), QStringList());
}

void SshSessionTest::listingMatchesTheSftpTool()
{
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    const QString root = makeRemoteFolder();
    QVERIFY(!root.isEmpty());
    const QByteArray base = root.toUtf8() + '/';
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 day = 24 * 60 * 60;
    // Besides quoting cases the list has a tab, control characters, a byte that is not UTF-8, a
    // character cut off after two bytes, a Unicode line separator, format signs and two names that
    // differ only in case.
    const QList<QByteArray> names{
        "plain.txt", "a b", "  leading", "trailing ", "say \"hi\"", "back\\slash", "star*",
        "[bracket", u"caf\u00e9"_s.toUtf8(), u"\u4e2d\u6587 \U0001F600"_s.toUtf8(), "-dash",
        ".hidden", "tab\there", "ctl\x01\x1b", "bad\xffname", "cut\xe2\x82", "lsep\xe2\x80\xa8",
        "%s%n", "Zed", "zed"};
    // Dates of the last hours, of the last half year, older, in the future and long ago:
    // the tool shows them at different precisions.
    const QList<qint64> dates{now - 3600,     now - 100 * day, now - 200 * day,
                              now + 3 * day,  978310861,       now - 60};
    // Size and date both follow from the index, so swapped or shifted entries are noticed.
    // "trailing " has index 3 and gets 111 bytes and the date three days ahead. The first file is
    // empty.
    for (qsizetype i = 0; i < names.size(); ++i)
        QVERIFY2(makeFile(base + names[i], i * 37, dates[i % dates.size()]), names[i].constData());
    // 5 << 30 is 5 GiB, which does not fit into 32 bits.
    QVERIFY(makeFile(base + "sparse", qint64(5) << 30, now - 7 * day));
    QVERIFY(QDir(root).mkpath(u"sub/inner"_s));
    QVERIFY(QFile::link(u"plain.txt"_s, root + u"/file link"_s));
    QVERIFY(QFile::link(u"sub"_s, root + u"/folder link"_s));
    QVERIFY(QFile::link(u"nowhere"_s, root + u"/dangling"_s));
    giveToAccount(root);

    auto session = signIn(std::nullopt, &why);
    QVERIFY2(session, qPrintable(why));
    // The root is listed with and without a slash at the end, which both have to agree with the
    // tool. The comparison covers the order of the entries as well as their content.
    for (const QString &folder : {root, root + u'/', root + u"/sub"_s}) {
        const auto listed = await(session->listFolder(folder));
        QVERIFY2(listed, qPrintable(failureOf(listed)));
        const auto tool = toolListing(*session, folder);
        QVERIFY2(tool, qPrintable(failureOf(tool)));
        QCOMPARE(*listed, *tool);
    }
    const auto listed = await(session->listFolder(root));
    // The five extra items are sparse, sub and the three links. inner lies in sub and does not
    // count.
    QCOMPARE(listed->size(), names.size() + 5);
    const RemoteEntry *fileLink = findEntry(*listed, u"file link"_s);
    QVERIFY(fileLink && fileLink->isLink && !fileLink->isFolder);
    const RemoteEntry *folderLink = findEntry(*listed, u"folder link"_s);
    QVERIFY(folderLink && folderLink->isLink && !folderLink->isFolder);
    QVERIFY(findEntry(*listed, u"dangling"_s));
    const RemoteEntry *sub = findEntry(*listed, u"sub"_s);
    QVERIFY(sub && sub->isFolder && !sub->isLink);
    const RemoteEntry *sparse = findEntry(*listed, u"sparse"_s);
    QVERIFY(sparse && sparse->size == qint64(5) << 30);
    // A name that is no UTF-8 shows its bytes as the tool writes them.
    QVERIFY(findEntry(*listed, u"bad\\377name"_s));
    // A link to a folder lists as the folder it leads to.
    const auto throughLink = await(session->listFolder(root + u"/folder link"_s));
    QVERIFY2(throughLink, qPrintable(failureOf(throughLink)));
    QCOMPARE(namesOf(*throughLink), QSet<QString>{u"inner"_s});
}

void SshSessionTest::lineBreaksInNames()
{
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    const QString root = makeRemoteFolder();
    QVERIFY(!root.isEmpty());
    const QByteArray base = root.toUtf8() + '/';
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Split at its line break, "new\nline" would give an item "new", the same name as a file that
    // really exists. The other names put the break at the start, at the end, or use a carriage
    // return.
    for (const QByteArray &name : {QByteArray("new\nline"), QByteArray("end\n"),
                                   QByteArray("carriage\rreturn"), QByteArray("\nstart"),
                                   QByteArray("new"), QByteArray("kept")})
        QVERIFY(makeFile(base + name, 1, now));
    giveToAccount(root);

    auto session = signIn(std::nullopt, &why);
    QVERIFY2(session, qPrintable(why));
    const auto listed = await(session->listFolder(root));
    QVERIFY2(listed, qPrintable(failureOf(listed)));
    // Names with a line break are left out whole: no piece of one passes for an item,
    // and the items around them are all there.
    QCOMPARE(namesOf(*listed), (QSet<QString>{u"new"_s, u"kept"_s}));
    // The set above would hide a second "new" that came from a broken name, so the number of
    // entries is checked too.
    QCOMPARE(listed->size(), 2);
}

void SshSessionTest::folderInManyReplies()
{
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    const QString root = makeRemoteFolder();
    QVERIFY(!root.isEmpty());
    const QByteArray base = root.toUtf8() + '/';
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Far more than one reply carries, and more than the requests kept in flight.
    constexpr int count = 3000;
    QSet<QString> expected;
    for (int i = 0; i < count; ++i) {
        // Up to 199 x are appended, so entries differ in length and replies are filled to
        // different points. The longest name has 209 bytes, within the usual limit of 255.
        const QByteArray name = "item-" + QByteArray::number(i) + "-" + QByteArray(i % 200, 'x');
        // Each file is ten minutes older than the one before. The last, with index 2,999, is
        // almost 21 days old, so all dates stay in the recent range that is shown with a time.
        QVERIFY(makeFile(base + name, i, now - i * 600));
        expected.insert(QString::fromUtf8(name));
    }
    giveToAccount(root);

    auto session = signIn(std::nullopt, &why);
    QVERIFY2(session, qPrintable(why));
    const auto listed = await(session->listFolder(root));
    QVERIFY2(listed, qPrintable(failureOf(listed)));
    // Checked before the names, since an entry delivered twice at the border between two replies
    // would vanish in the set.
    QCOMPARE(listed->size(), count);
    QCOMPARE(namesOf(*listed), expected);
    const auto tool = toolListing(*session, root);
    QVERIFY2(tool, qPrintable(failureOf(tool)));
    QCOMPARE(*listed, *tool);
}

void SshSessionTest::failedListingsSayWhatTheToolSays_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("phrase");
    QTest::newRow("unreadable folder") << u"locked"_s << u"Permission denied"_s;
    QTest::newRow("missing folder") << u"missing"_s << u"not found"_s;
    QTest::newRow("inside a missing folder") << u"missing/deeper"_s << u"not found"_s;
    // No phrase: whether a file path lists or fails is left to the tool, and the session only has
    // to do the same.
    QTest::newRow("a file") << u"file"_s << QString();
}

void SshSessionTest::failedListingsSayWhatTheToolSays()
{
    QFETCH(QString, name);
    QFETCH(QString, phrase);
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    const QString root = makeRemoteFolder();
    QVERIFY(!root.isEmpty());
    QVERIFY(Test::writeFile(root + u"/locked/inside"_s, "x"));
    QVERIFY(Test::writeFile(root + u"/file"_s, "x"));
    giveToAccount(root);
    // No permissions at all, set after the handover. The file inside was written earlier, while
    // that was still possible.
    QVERIFY(QFile::setPermissions(root + u"/locked"_s, {}));
    // Gives the folder its permissions back however the test ends, so that cleanup can empty it.
    const auto unlock = qScopeGuard([&] {
        QFile::setPermissions(root + u"/locked"_s,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    auto session = signIn(std::nullopt, &why);
    QVERIFY2(session, qPrintable(why));
    const QString folder = root + u'/' + name;
    const auto listed = await(session->listFolder(folder));
    const auto tool = toolListing(*session, folder);
    // Both have to succeed or both have to fail before their contents or errors can be compared.
    QCOMPARE(listed.has_value(), tool.has_value());
    if (!phrase.isEmpty()) {
        QVERIFY(!listed);
        QCOMPARE(listed.error(), tool.error());
        QVERIFY2(listed.error().errorText().contains(phrase),
                 qPrintable(listed.error().errorText()));
    } else if (listed) {
        QCOMPARE(*listed, *tool);
    } else {
        QCOMPARE(listed.error(), tool.error());
    }
}

void SshSessionTest::refusedPathsLeaveServerUnchanged_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    const QString longName = QString(250, u'n');
    QString deep;
    // Each round adds a slash and 250 characters. Eight rounds give 2,008, so a ninth follows and
    // the result has 2,259. Every part stays below the usual 255-byte limit for a name, which
    // leaves the length of the whole path as the reason to refuse.
    while (deep.size() < 2100)
        deep += u'/' + longName;
    QTest::newRow("new folder, 2,100-byte path") << u"mkdir"_s << deep;
    QTest::newRow("new folder, line feed") << u"mkdir"_s << u"/bad\nname"_s;
    // sftp runs a batch line that starts with an exclamation mark in the local shell. If the name
    // were split at its line break, the second half would create the file that the last check
    // looks for.
    QTest::newRow("new folder, line feed and shell") << u"mkdir"_s << u"/x\n!touch /tmp/pwned"_s;
    QTest::newRow("rename to a line feed") << u"rename"_s << u"/a\nb"_s;
    QTest::newRow("delete a line feed") << u"delete"_s << u"/kept\n"_s;
    QTest::newRow("upload into a line feed") << u"upload"_s << u"/in\nto"_s;
}

void SshSessionTest::refusedPathsLeaveServerUnchanged()
{
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QString why;
    if (!haveServer(&why))
        QSKIP(qPrintable(why));
    const QString root = makeRemoteFolder();
    QVERIFY(Test::writeFile(root + u"/kept"_s, "x"));
    giveToAccount(root);
    auto session = signIn(std::nullopt, &why);
    QVERIFY2(session, qPrintable(why));
    const QStringList before = Test::entryNames(root);

    const QString path = root + name;
    RemoteResult<void> result;
    if (operation == u"mkdir"_s)
        result = await(session->makeFolder(path));
    else if (operation == u"rename"_s)
        result = await(session->rename(root + u"/kept"_s, path));
    else if (operation == u"delete"_s)
        result = await(session->deleteEntries(
            {RemoteEntry{u"kept\n"_s, path, false, false, 1, {}},
             RemoteEntry{u"kept"_s, root + u"/kept"_s, false, false, 1, {}}}));
    else {
        QTemporaryDir local;
        QVERIFY(Test::writeFile(local.filePath(u"f"_s), "f"));
        result = await(session->upload({urlFromLocalPath(local.filePath(u"f"_s).toUtf8())}, path));
    }
    QVERIFY(!result);
    QCOMPARE(result.error().kind(), RemoteError::Case::Failed);
    // The phrase tells a refusal by the session from an error the server sent back, which would
    // also be of the kind Failed.
    QVERIFY2(result.error().errorText().contains(u"can\u2019t be sent"_s),
             qPrintable(result.error().errorText()));
    // For the rename and the deletion this also shows that the file kept is still there under its
    // name.
    QCOMPARE(Test::entryNames(root), before);
    QVERIFY(!QFileInfo::exists(u"/tmp/pwned"_s));
}

void SshSessionTest::staleWorkFolders()
{
    QTemporaryDir parent;
    QVERIFY(parent.isValid());
    const QString uid = QString::number(::getuid());
    const auto folder = [&](const QString &name) { return parent.filePath(name); };
    // The name fits the pattern of a work folder: the user's id and eight upper-case hexadecimal
    // digits. Each of the other folders differs from this one in a single respect that has to save
    // it.
    const QString stale = folder(u"vorel-"_s + uid + u"-0123ABCD"_s);
    const QString live = folder(u"vorel-"_s + uid + u"-89ABCDEF"_s);
    const QString young = folder(u"vorel-"_s + uid + u"-00000000"_s);
    const QString lowerCase = folder(u"vorel-"_s + uid + u"-abcdef01"_s);
    const QString otherUser =
        folder(u"vorel-"_s + QString::number(::getuid() + 1) + u"-11111111"_s);
    const QString linkTarget = folder(u"elsewhere"_s);
    const QString link = folder(u"vorel-"_s + uid + u"-22222222"_s);
    for (const QString &path : {stale, live, young, lowerCase, otherUser, linkTarget})
        QVERIFY(QDir().mkpath(path));
    QVERIFY(Test::writeFile(stale + u"/c"_s, "a socket file nobody listens on"));
    QVERIFY(Test::writeFile(linkTarget + u"/c"_s, "x"));
    QVERIFY(QFile::link(linkTarget, link));

    // A listening control socket.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(listener >= 0);
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    // Zeroed first, so that a NUL follows the path copied into it below.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = (live + u"/c"_s).toUtf8();
    std::memcpy(address.sun_path, socketPath.constData(), socketPath.size());
    // bind creates the socket file c in the live folder. Together with listen this is what sets it
    // apart from the stale folder, which has the same age and also holds an item c.
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 4), 0);

    // Everything but `young` an hour old.
    const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    // Done last, because creating c in a folder updates that folder's modification time.
    // AT_SYMLINK_NOFOLLOW dates the link itself, so it is old enough to be considered and must be
    // spared for being a link.
    for (const QString &path : {stale, live, lowerCase, otherUser, linkTarget, link})
        QCOMPARE(::utimensat(AT_FDCWD, path.toUtf8().constData(), old, AT_SYMLINK_NOFOLLOW), 0);

    // The limit is 60 seconds. The old items are 3,600 seconds of age, and the young one was made
    // a moment ago.
    SshSession::removeStaleWorkFolders(parent.path().toUtf8(), std::chrono::seconds(60));
    QVERIFY(!QFileInfo::exists(stale));
    for (const QString &path : {live, young, lowerCase, otherUser, linkTarget})
        QVERIFY2(QFileInfo(path).isDir(), qPrintable(path));
    QVERIFY(QFileInfo(link).isSymLink());
    // The link might remain while the folder behind it was emptied, so the content is checked
    // separately.
    QVERIFY(QFileInfo::exists(linkTarget + u"/c"_s));
}

// Run as a child by masterEndsWithItsParent: signs in, says the master's pid and the
// work folder, and waits to be killed.
static int signInAndWait(const QString &destination)
{
    // The text is user@port, with the host fixed: "ada@2222" gives the user ada and port 2222.
    // Searching from the end allows an at sign in the user name.
    const qsizetype at = destination.lastIndexOf(u'@');
    RemoteServer server = RemoteServer::makeNew();
    server.host = u"127.0.0.1"_s;
    server.user = destination.left(at);
    server.port = destination.mid(at + 1).toLongLong();
    auto session = SshSession::create(server);
    if (!session)
        return 1;
    if (!(*session)->startMaster(std::nullopt))
        return 2;
    // A missing process id is printed as 0, which the parent refuses because it asks for a number
    // above zero.
    std::printf("%lld %s\n", (*session)->masterProcessId().value_or(0),
                (*session)->workFolder().constData());
    // Output to a pipe is buffered, and this process never returns from the loop below. Without
    // the flush the parent would wait for a line that stays in the buffer.
    std::fflush(stdout);
    // pause returns after a handled signal, hence the loop. The session stays alive in this frame
    // until the process is killed.
    for (;;)
        ::pause();
}

int main(int argc, char *argv[])
{
    // Decided before the application object and the tests exist, so the child neither runs tests
    // nor writes their output into the pipe the parent reads. This branch is why the file has its
    // own main and not one of Qt Test's macros.
    if (const QString destination = qEnvironmentVariable("VOREL_TEST_SIGN_IN_AND_WAIT");
        !destination.isEmpty()) {
        return signInAndWait(destination);
    }
    QCoreApplication app(argc, argv);
    SshSessionTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "SshSessionTest.moc"
