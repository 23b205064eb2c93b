#include "remoteui/RemoteBrowserWindow.h"

#include "model/Settings.h"
#include "remote/HostKeys.h"
#include "remote/S3Session.h"
#include "remote/SshSession.h"
#include "remoteui/RemoteBrowserView.h"
#include "support/IsolatedHome.h"
#include "support/MotoServer.h"
#include "support/ScopedEnvironment.h"
#include "support/SshServer.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QtTest>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

QStringList shownNames(const RemoteBrowserModel &model)
{
    QStringList names;
    for (const RemoteEntry &entry : model.entries())
        names.append(entry.name);
    return names;
}

const RemoteEntry *shownEntry(const RemoteBrowserModel &model, const QString &name)
{
    for (const RemoteEntry &entry : model.entries()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

// The bytes a download has put into a staging folder of `folder` so far.
qint64 stagedBytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.filePath().contains(u"/.vorel-download-"_s))
            bytes += it.fileInfo().size();
    }
    return bytes;
}

QMessageBox *visibleBox(QWidget *parent, const QString &name)
{
    for (QMessageBox *box : parent->findChildren<QMessageBox *>(name)) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

} // namespace

// A remote browser window over a real SFTP session (an sshd on loopback) and over a
// real S3 session (an S3-compatible server on loopback): list, upload, make a folder,
// rename, download into the Downloads folder and delete, through the window's own
// commands; closing the window ends the session.
class RemoteBrowserWindowTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void sftpWindow();
    void sftpConnectionLoss();
    void s3Window();

private:
    // Runs the commands of a freshly opened window whose folder holds "hello.txt".
    void exercise(RemoteBrowserWindowController &window, const QString &screenshotName);

    std::unique_ptr<Test::SshServer> m_sshd;
    std::optional<Test::SshTestUser> m_user;
    QString m_whyNoSftp;
    std::unique_ptr<Test::MotoServer> m_moto;
    QString m_whyNoS3;
    QString m_bucket;
    std::unique_ptr<Test::IsolatedHome> m_home;
    std::unique_ptr<Settings> m_settings;
    QList<std::pair<QUrl, QList<QUrl>>> m_reveals;
    QString m_remoteFolder;
};

void RemoteBrowserWindowTest::initTestCase()
{
    m_whyNoS3 = Test::MotoServer::unavailableReason();
    if (m_whyNoS3.isEmpty()) {
        m_moto = std::make_unique<Test::MotoServer>();
        if (!m_moto->start(&m_whyNoS3))
            m_moto.reset();
    }
    // Made here: each test's own home has no python on its PATH.
    m_bucket = u"window-"_s + QString::number(::getpid());
    const QString &bucket = m_bucket;
    QString error;
    const bool made = !m_moto
                      || m_moto->runScript(uR"(
import os, http.client, urllib.parse, sys
e = urllib.parse.urlparse(os.environ['VOREL_ENDPOINT'])
for path, body in [('/%1', b''), ('/%1/shared/hello.txt', b'hello')]:
    c = http.client.HTTPConnection(e.hostname, e.port)
    c.request('PUT', path, body=body)
    r = c.getresponse(); r.read()
    if r.status // 100 != 2: sys.exit('%s: %d' % (path, r.status))
)"_s.arg(bucket),
                                           &error);
    QVERIFY2(made, qPrintable(error));
    m_whyNoSftp = Test::SshServer::unavailableReason();
    if (!m_whyNoSftp.isEmpty())
        return;
    m_user = Test::SshTestUser::load(&m_whyNoSftp);
    if (!m_user)
        return;
    auto server = std::make_unique<Test::SshServer>(QList{Test::HostKeyType::Ed25519});
    server->authorize(m_user->publicKeyPath);
    server->allowOnlyUser(m_user->name);
    if (server->start(&m_whyNoSftp))
        m_sshd = std::move(server);
}

void RemoteBrowserWindowTest::init()
{
    m_home = std::make_unique<Test::IsolatedHome>();
    QVERIFY(m_home->isValid());
    // The Downloads folder as the desktop names it.
    QVERIFY(Test::writeFile(m_home->configHome() + u"/user-dirs.dirs"_s,
                            "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"));
    m_settings = std::make_unique<Settings>();
    m_settings->registerDefaultSettings();
    m_reveals.clear();
    RemoteBrowserServices services;
    services.settings = m_settings.get();
    services.reveal = [this](const QUrl &folder, const QList<QUrl> &items) {
        m_reveals.append({folder, items});
    };
    setRemoteBrowserServices(services);
}

void RemoteBrowserWindowTest::cleanup()
{
    for (RemoteBrowserWindowController *window :
         RemoteBrowserWindowController::openRemoteBrowserWindows())
        window->close();
    QTRY_VERIFY(RemoteBrowserWindowController::openRemoteBrowserWindows().isEmpty());
    setRemoteBrowserServices({});
    if (!m_remoteFolder.isEmpty())
        QDir(m_remoteFolder).removeRecursively();
    m_remoteFolder.clear();
    m_settings.reset();
    m_home.reset();
}

void RemoteBrowserWindowTest::exercise(RemoteBrowserWindowController &window,
                                       const QString &screenshotName)
{
    RemoteBrowserModel &model = window.model();
    RemoteBrowserView *view = window.view();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(820, 560));
    QTRY_VERIFY_WITH_TIMEOUT(shownNames(model).contains(u"hello.txt"_s), 30000);
    QVERIFY2(!model.failure(),
             qPrintable(model.failure() ? model.failure()->errorText() : QString()));

    // Upload through a drop, make a folder, rename the upload.
    QTemporaryDir local;
    QVERIFY(Test::writeFile(local.filePath(u"upload.txt"_s), "sent up"));
    QVERIFY(view->dropURLs({QUrl::fromLocalFile(local.filePath(u"upload.txt"_s))}));
    QTRY_VERIFY_WITH_TIMEOUT(shownNames(model).contains(u"upload.txt"_s), 30000);
    model.makeFolder(u"Made"_s);
    QTRY_VERIFY_WITH_TIMEOUT(shownNames(model).contains(u"Made"_s), 30000);
    QVERIFY(shownEntry(model, u"Made"_s)->isFolder);
    model.rename(*shownEntry(model, u"upload.txt"_s), u"renamed.txt"_s);
    QTRY_VERIFY_WITH_TIMEOUT(shownNames(model).contains(u"renamed.txt"_s), 30000);
    QVERIFY(!shownNames(model).contains(u"upload.txt"_s));
    QCOMPARE(shownNames(model), (QStringList{u"Made"_s, u"hello.txt"_s, u"renamed.txt"_s}));
    QTRY_VERIFY(!model.busyMessage());

    // Into "Made" with the keys: until its listing comes the list says it is loading,
    // and shows none of the rows of the folder left; the note goes with the listing.
    auto *loading = view->findChild<QLabel *>(u"loadingPlaceholder"_s);
    QVERIFY(loading);
    QVERIFY(!loading->isVisible());
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view->table()->setFocus();
    model.setSelection({shownEntry(model, u"Made"_s)->path});
    QTest::keyClick(view->table(), Qt::Key_Return);
    // Checked before the event loop turns: the listing cannot have come yet.
    QCOMPARE(model.path().section(u'/', -1), u"Made"_s);
    QVERIFY(loading->isVisible());
    QCOMPARE(loading->text(), u"Loading\u2026"_s);
    QCOMPARE(view->table()->model()->rowCount(), 0);
    QCOMPARE(view->findChild<QLabel *>(u"status"_s)->text(), u"Loading\u2026"_s);
    if (!screenshotName.isEmpty() && qEnvironmentVariableIsSet("VOREL_SCREENSHOT_DIR"))
        window.grab().save(qEnvironmentVariable("VOREL_SCREENSHOT_DIR") + u"/loading-"_s
                           + screenshotName);
    QTRY_VERIFY_WITH_TIMEOUT(!loading->isVisible(), 30000);
    QVERIFY(!model.busyMessage());
    QCOMPARE(view->table()->model()->rowCount(), 0); // the new folder is empty
    view->findChild<QToolButton *>(u"back"_s)->click();
    QVERIFY(loading->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(shownNames(model).contains(u"renamed.txt"_s), 30000);
    QTRY_VERIFY(!loading->isVisible());
    QCOMPARE(view->table()->model()->rowCount(), 3);

    if (!screenshotName.isEmpty() && qEnvironmentVariableIsSet("VOREL_SCREENSHOT_DIR")) {
        model.setSelection({shownEntry(model, u"hello.txt"_s)->path});
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grab().save(qEnvironmentVariable("VOREL_SCREENSHOT_DIR") + u'/' + screenshotName);
    }

    // Download to Downloads from the row's menu; the Downloads folder is made.
    const int row = int(shownNames(model).indexOf(u"renamed.txt"_s));
    model.setSelection({});
    const QPoint point = view->table()->visualRect(view->table()->model()->index(row, 0)).center();
    auto menu = view->makeContextMenu(point);
    QAction *download = menu->actions().first();
    QCOMPARE(download->text(), u"Download to Downloads"_s);
    download->trigger();
    const QString downloads = m_home->home() + u"/Downloads"_s;
    QTRY_COMPARE_WITH_TIMEOUT(m_reveals.size(), 1, 30000);
    QCOMPARE(m_reveals.first().second,
             QList<QUrl>{QUrl::fromLocalFile(downloads + u"/renamed.txt"_s)});
    QCOMPARE(Test::readFile(downloads + u"/renamed.txt"_s), QByteArray("sent up"));
    QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"renamed.txt"_s});

    // Delete the folder and the file through the confirmation.
    view->confirmDelete({*shownEntry(model, u"Made"_s), *shownEntry(model, u"renamed.txt"_s)});
    QMessageBox *box = nullptr;
    for (QMessageBox *candidate : view->findChildren<QMessageBox *>(u"deleteConfirmation"_s))
        box = candidate->isVisible() ? candidate : box;
    QVERIFY(box);
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == u"Delete"_s)
            button->click();
    }
    QTRY_COMPARE_WITH_TIMEOUT(shownNames(model), QStringList{u"hello.txt"_s}, 30000);
    QVERIFY(!model.failure());
}

void RemoteBrowserWindowTest::sftpWindow()
{
    if (!m_sshd)
        QSKIP(qPrintable(m_whyNoSftp));
    const auto scan = HostKeys::scanHostKeys(m_sshd->host(), m_sshd->port());
    QVERIFY(scan);
    QVERIFY(HostKeys::trustHostKeys(m_sshd->host(), m_sshd->port(), scan->shownLines));

    const passwd *account = ::getpwnam(m_user->name.toUtf8().constData());
    QVERIFY(account);
    QByteArray pattern = QByteArray(account->pw_dir) + "/window-XXXXXX";
    QVERIFY(::mkdtemp(pattern.data()));
    m_remoteFolder = QString::fromUtf8(pattern);
    QVERIFY(Test::writeFile(m_remoteFolder + u"/hello.txt"_s, "hello"));
    const auto owned = Test::runTool(u"/bin/chown"_s, {u"-R"_s, m_user->name, m_remoteFolder});
    QCOMPARE(owned.exitCode, 0);

    RemoteServer record = RemoteServer::makeNew();
    record.host = m_sshd->host();
    record.port = m_sshd->port();
    record.user = m_user->name;
    auto created = SshSession::create(record);
    QVERIFY(created);
    std::shared_ptr<SshSession> session = std::move(*created);
    const auto started = session->startMaster(m_user->password);
    QVERIFY2(started,
             qPrintable(started ? QString() : started.error().errorText() + m_sshd->log()));
    const QByteArray socket = session->workFolder() + "/c";
    QVERIFY(QFileInfo::exists(QString::fromUtf8(socket)));

    showRemoteBrowserWindow(session, m_remoteFolder);
    QCOMPARE(RemoteBrowserWindowController::openRemoteBrowserWindows().size(), 1);
    QPointer<RemoteBrowserWindowController> window =
        RemoteBrowserWindowController::openRemoteBrowserWindows().first();
    QCOMPARE(window->windowTitle(), u"127.0.0.1 — "_s + m_user->name + u"@127.0.0.1"_s);
    exercise(*window, u"remote-browser-sftp.png"_s);

    // Closing the window ends the control connection: its socket goes.
    window->close();
    QVERIFY(RemoteBrowserWindowController::openRemoteBrowserWindows().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QString::fromUtf8(socket)), 20000);
    QVERIFY(!session->masterProcessId());
    QTRY_VERIFY(!window);
    QCOMPARE(m_settings->value(u"VorelServerWindow"_s).toSize(), QSize(820, 560));
}

// The server goes away mid-download and while browsing: the download names the file
// and the cause and leaves nothing behind, the window offers Reconnect with the focus on
// it, and reconnecting lists the folder the path shows (or the one above it, when it is
// gone), with the focus back on the list.
void RemoteBrowserWindowTest::sftpConnectionLoss()
{
    if (!m_user)
        QSKIP(qPrintable(m_whyNoSftp));
    // A server of this test's own: it is cut off and started again.
    Test::SshServer server(QList{Test::HostKeyType::Ed25519});
    server.authorize(m_user->publicKeyPath);
    server.allowOnlyUser(m_user->name);
    QString why;
    QVERIFY2(server.start(&why), qPrintable(why));
    const auto scan = HostKeys::scanHostKeys(server.host(), server.port());
    QVERIFY(scan);
    QVERIFY(HostKeys::trustHostKeys(server.host(), server.port(), scan->shownLines));
    // A key sign-in through an agent: reconnecting needs no keyring.
    Test::SshAgent agent;
    QVERIFY2(agent.start(m_user->privateKeyPath, &why), qPrintable(why));
    Test::ScopedEnvironment environment;
    environment.set("SSH_AUTH_SOCK", agent.socketPath());

    const passwd *account = ::getpwnam(m_user->name.toUtf8().constData());
    QVERIFY(account);
    QByteArray pattern = QByteArray(account->pw_dir) + "/lost-XXXXXX";
    QVERIFY(::mkdtemp(pattern.data()));
    m_remoteFolder = QString::fromUtf8(pattern);
    const QString inner = m_remoteFolder + u"/inner"_s;
    QVERIFY(QDir().mkpath(inner));
    QVERIFY(Test::writeFile(inner + u"/inside.txt"_s, "inside"));
    {
        // Sparse: large enough that the download is still running when the server goes.
        QFile big(m_remoteFolder + u"/big.bin"_s);
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(qint64(4) << 30));
    }
    QCOMPARE(Test::runTool(u"/bin/chown"_s, {u"-R"_s, m_user->name, m_remoteFolder}).exitCode, 0);

    RemoteServer record = RemoteServer::makeNew();
    record.host = server.host();
    record.port = server.port();
    record.user = m_user->name;
    record.usesPassword = false;
    auto created = SshSession::create(record);
    QVERIFY(created);
    std::shared_ptr<SshSession> session = std::move(*created);
    const auto started = session->startMaster(std::nullopt);
    QVERIFY2(started, qPrintable(started ? QString() : started.error().errorText()));
    showRemoteBrowserWindow(session, m_remoteFolder);
    QPointer<RemoteBrowserWindowController> window =
        RemoteBrowserWindowController::openRemoteBrowserWindows().last();
    RemoteBrowserModel &model = window->model();
    RemoteBrowserView *view = window->view();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTRY_COMPARE_WITH_TIMEOUT(shownNames(model), (QStringList{u"inner"_s, u"big.bin"_s}), 30000);
    QVERIFY(!view->connectionBar()->isVisible());
    // A new window's keys go to its list.
    QTRY_COMPARE(QApplication::focusWidget(), view->table());

    // Cut off mid-download.
    const QString downloads = m_home->home() + u"/Downloads"_s;
    model.download({*shownEntry(model, u"big.bin"_s)}, QUrl::fromLocalFile(downloads), true);
    QTRY_VERIFY_WITH_TIMEOUT(stagedBytes(downloads) > 0, 60000);
    server.killSessions();
    QTRY_VERIFY_WITH_TIMEOUT(model.failure(), 30000);
    QCOMPARE(model.failure()->errorText(),
             u"Couldn’t download “big.bin”: the connection was lost; nothing was "
             u"saved"_s);
    QCOMPARE(QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(m_reveals.isEmpty());

    // The window says so itself, with the focus on Reconnect once the alert is read.
    QVERIFY(model.isConnectionLost());
    QVERIFY(view->connectionBar()->isVisible());
    QVERIFY(view->reconnectButton()->isVisible());
    QMessageBox *alert = visibleBox(view, u"failureAlert"_s);
    QVERIFY(alert);
    alert->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!model.failure());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(window->focusWidget(), view->reconnectButton());
    QTRY_COMPARE(QApplication::focusWidget(), view->reconnectButton());

    // Going into a folder while cut off: the path moves, and no other folder's items
    // stay under it; no alert for every request cut short.
    model.goTo(inner, true);
    QTRY_VERIFY_WITH_TIMEOUT(!model.busyMessage(), 30000);
    QCOMPARE(model.path(), inner);
    QVERIFY(model.entries().isEmpty());
    QVERIFY(!model.failure());
    QVERIFY(view->connectionBar()->isVisible());

    // The server comes back: Reconnect, from the keyboard, lists the folder the path
    // shows, and the focus goes back to the list.
    QVERIFY2(server.restart(&why), qPrintable(why));
    QTest::keyClick(view->reconnectButton(), Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(shownNames(model), QStringList{u"inside.txt"_s}, 30000);
    QCOMPARE(model.path(), inner);
    QVERIFY(!model.failure());
    QVERIFY(!model.isConnectionLost());
    QVERIFY(!view->connectionBar()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), view->table());

    // Cut off again, and the folder shown goes meanwhile: the nearest folder above it
    // is shown, and the window says why.
    server.killSessions();
    model.listCurrentFolder();
    QTRY_VERIFY_WITH_TIMEOUT(model.isConnectionLost(), 30000);
    QVERIFY(QDir(inner).removeRecursively());
    model.reconnect();
    QTRY_COMPARE_WITH_TIMEOUT(model.path(), m_remoteFolder, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(shownNames(model), QStringList{u"big.bin"_s}, 30000);
    QVERIFY(!model.failure());
    QCOMPARE(model.notice(), u"“"_s + inner
                                 + u"” is no longer on the server, so the folder above it "
                                   u"is shown."_s);
    QVERIFY(view->connectionBar()->isVisible());
    QVERIFY(!view->reconnectButton()->isVisible());

    if (qEnvironmentVariableIsSet("VOREL_SCREENSHOT_DIR")) {
        server.killSessions();
        model.listCurrentFolder();
        QTRY_VERIFY_WITH_TIMEOUT(view->reconnectButton()->isVisible(), 30000);
        window->grab().save(qEnvironmentVariable("VOREL_SCREENSHOT_DIR")
                            + u"/remote-browser-reconnect.png"_s);
    }
    window->close();
    QTRY_VERIFY(!window);
}

void RemoteBrowserWindowTest::s3Window()
{
    if (!m_moto)
        QSKIP(qPrintable(m_whyNoS3));
    const QString bucket = m_bucket;
    RemoteServer record = RemoteServer::makeNew();
    record.kind = RemoteServer::Kind::S3;
    record.name = u"Archive"_s;
    record.host = m_moto->endpoint();
    record.bucket = bucket;
    record.user = u"AKIDTEST"_s;
    record.region = u"us-east-1"_s;
    auto session = std::make_shared<S3Session>(record, u"secret"_s);

    showRemoteBrowserWindow(session, u"/shared"_s);
    QPointer<RemoteBrowserWindowController> window =
        RemoteBrowserWindowController::openRemoteBrowserWindows().last();
    QCOMPARE(window->windowTitle(), u"Archive — "_s + record.address());
    exercise(*window, u"remote-browser-s3.png"_s);
    window->close();
    QTRY_VERIFY(!window);
}

QTEST_MAIN(RemoteBrowserWindowTest)
#include "RemoteBrowserWindowTest.moc"
