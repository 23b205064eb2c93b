#include "remote/PasswordKeychain.h"
#include "support/IsolatedHome.h"
#include "support/ScopedEnvironment.h"

#include <QDirIterator>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

// With no session bus there is no keyring: nothing is stored, and the secret must not
// land in a file instead.
class PasswordKeychainWithoutBusTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void nothingIsStoredInTheClear();
};

void PasswordKeychainWithoutBusTest::nothingIsStoredInTheClear()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    Test::ScopedEnvironment environment;
    // A bus address that leads nowhere, set before the first D-Bus call of the process.
    environment.set("DBUS_SESSION_BUS_ADDRESS", u"unix:path="_s + home.filePath(u"no-bus"_s));
    environment.set("XDG_RUNTIME_DIR", home.filePath(u"runtime"_s));
    environment.set("XDG_DATA_HOME", home.home() + u"/.local/share"_s);

    PasswordKeychain keychain;
    RemoteServer server = RemoteServer::makeNew();
    server.host = u"nobus.example"_s;
    const QString secret = u"s3cr3t-never-written"_s;
    QVERIFY(!keychain.savePassword(secret, server).result().has_value());
    QVERIFY(!keychain.readPassword(server).result().has_value());

    QDirIterator it(home.filePath(QString()), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
    }
}

QTEST_GUILESS_MAIN(PasswordKeychainWithoutBusTest)
#include "PasswordKeychainWithoutBusTest.moc"
