#include "app/ConnectToServer.h"
#include "connect/ConnectView.h"

#include "model/Settings.h"
#include "support/IsolatedHome.h"

#include <QDesktopServices>
#include <QTest>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using Vorel::Test::IsolatedHome;

// Receives what Connect to Server hands to the desktop's URL handlers.
class UrlCatcher final : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class ConnectToServerTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addresses_data();
    void addresses();
    void promptStartsWithTheLastAddress();
};

void ConnectToServerTest::addresses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("stored"); // "lastServer" afterwards; empty: unchanged
    QTest::addColumn<QString>("host");   // of the connect dialog's server; empty: none
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user"); // "*": the login name
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("openedUrl"); // handed to the desktop; empty: none
    QTest::addColumn<QString>("bucket");    // empty: an SFTP server

    QTest::newRow("sftp with user, port and path")
        << u"sftp://ann@files.example.org:2222/srv/data"_s << true
        << u"sftp://ann@files.example.org:2222/srv/data"_s << u"files.example.org"_s << 2222
        << u"ann"_s << u"/srv/data"_s << QString() << QString();
    QTest::newRow("ssh with a host only")
        << u"ssh://build-box"_s << true << u"ssh://build-box"_s << u"build-box"_s << 22 << u"*"_s
        << QString() << QString() << QString();
    QTest::newRow("smb share goes to the desktop")
        << u"smb://nas.local/share"_s << true << u"smb://nas.local/share"_s << QString() << 0
        << QString() << QString() << u"smb://nas.local/share"_s << QString();
    QTest::newRow("spaces and tabs trimmed")
        << u" \tsmb://nas.local/music  "_s << true << u"smb://nas.local/music"_s << QString() << 0
        << QString() << QString() << u"smb://nas.local/music"_s << QString();
    QTest::newRow("password never stored")
        << u"smb://ann:secret@nas.local/share"_s << true << u"smb://ann@nas.local/share"_s
        << QString() << 0 << QString() << QString() << u"smb://ann:secret@nas.local/share"_s
        << QString();
    QTest::newRow("bare host refused") << u"nas.local"_s << false << QString() << QString() << 0
                                       << QString() << QString() << QString() << QString();
    QTest::newRow("scheme without host refused")
        << u"smb://"_s << false << QString() << QString() << 0 << QString() << QString()
        << QString() << QString();
    QTest::newRow("line break is not trimmed")
        << u"smb://nas.local/share\n"_s << false << QString() << QString() << 0 << QString()
        << QString() << QString() << QString();
    QTest::newRow("s3 bucket opens the bucket form")
        << u"s3://photos-archive"_s << true << u"s3://photos-archive"_s
        << ConnectView::defaultS3Endpoint(u"us-east-1"_s) << 443 << QString() << QString()
        << QString() << u"photos-archive"_s;
    QTest::newRow("s3 with access key and folder")
        << u"s3://AKIDEXAMPLE@logs/2025/"_s << true << u"s3://AKIDEXAMPLE@logs/2025/"_s
        << ConnectView::defaultS3Endpoint(u"us-east-1"_s) << 443 << u"AKIDEXAMPLE"_s << u"/2025/"_s
        << QString() << u"logs"_s;
}

void ConnectToServerTest::addresses()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, stored);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, path);
    QFETCH(QString, openedUrl);
    QFETCH(QString, bucket);

    IsolatedHome home;
    Settings settings;
    settings.setValue(SettingsKey::lastServer, u"smb://before/share"_s);
    UrlCatcher catcher;
    for (const QString &scheme : {u"smb"_s, u"sftp"_s, u"ssh"_s, u"s3"_s})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    QList<RemoteServer> shown;
    const bool result = acceptServerAddress(
        settings, typed, [&shown](const RemoteServer &server) { shown.append(server); });
    for (const QString &scheme : {u"smb"_s, u"sftp"_s, u"ssh"_s, u"s3"_s})
        QDesktopServices::unsetUrlHandler(scheme);

    QCOMPARE(result, accepted);
    QCOMPARE(settings.stringValue(SettingsKey::lastServer),
             stored.isEmpty() ? u"smb://before/share"_s : stored);
    QVERIFY(!settings.stringValue(SettingsKey::lastServer).contains(u"secret"_s));
    if (host.isEmpty()) {
        QVERIFY(shown.isEmpty());
    } else {
        QCOMPARE(shown.size(), 1);
        const RemoteServer &server = shown.first();
        QCOMPARE(server.kind,
                 bucket.isEmpty() ? RemoteServer::Kind::Sftp : RemoteServer::Kind::S3);
        QCOMPARE(server.bucket, bucket);
        QCOMPARE(server.host, host);
        QCOMPARE(server.port, qint64(port));
        const QString login = QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);
        QCOMPARE(server.user, user == u"*" ? login : user);
        QCOMPARE(server.path, path);
        QCOMPARE(server.region, u"us-east-1"_s);
        QCOMPARE(server.usesPassword, bucket.isEmpty());
        QVERIFY(server.name.isEmpty());
        QVERIFY(!server.id.isNull());
    }
    if (openedUrl.isEmpty())
        QVERIFY(catcher.opened.isEmpty());
    else
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(openedUrl)});
}

void ConnectToServerTest::promptStartsWithTheLastAddress()
{
    IsolatedHome home;
    Settings settings;
    QCOMPARE(lastServerAddress(settings), u"smb://"_s);
    settings.setValue(SettingsKey::lastServer, u"sftp://host"_s);
    QCOMPARE(lastServerAddress(settings), u"sftp://host"_s);
}

QTEST_MAIN(ConnectToServerTest)
#include "ConnectToServerTest.moc"
