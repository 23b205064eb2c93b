/*
 * Checks two things about OpenSSH addressing: which host and user texts checkSshHost and
 * checkSshUser accept, and how sshDestination joins a user and a host. Each test slot is driven by
 * the table in the _data slot of the same name, one run per row. Accepted values must come back as
 * a result. Refused ones must come back as an error whose text quotes the value.
 */
#include "remote/SshAddress.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

// What may reach an OpenSSH command line as a host or a user, and the destination
// text the tools get.
class SshAddressTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hosts_data();
    void hosts();
    void users_data();
    void users();
    void destinations_data();
    void destinations();
};

void SshAddressTest::hosts_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("name") << u"files.example-1_a.org"_s << true;
    QTest::newRow("IPv4") << u"127.0.0.1"_s << true;
    QTest::newRow("IPv6") << u"::1"_s << true;
    // A zone suffix follows the address after a percent sign. The same sign is refused in a user,
    // so the two checks cannot share one character set.
    QTest::newRow("IPv6 with zone") << u"fe80::1%eth0"_s << true;
    QTest::newRow("leading dash") << u"-oProxyCommand=x"_s << false;
    QTest::newRow("host list") << u"127.0.0.1,*"_s << false;
    QTest::newRow("pattern") << u"*.example"_s << false;
    QTest::newRow("user inside") << u"root@files.example"_s << false;
    // Hosts are passed in bare. sshDestination adds the brackets itself, so a host that already
    // has them is refused.
    QTest::newRow("bracketed IPv6") << u"[::1]"_s << false;
    QTest::newRow("not an address") << u"::g"_s << false;
    QTest::newRow("blank") << u"files example"_s << false;
    QTest::newRow("line feed") << u"files\nexample"_s << false;
    QTest::newRow("non-ASCII letter") << u"caf\u00E9.example"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void SshAddressTest::hosts()
{
    QFETCH(QString, host);
    QFETCH(bool, accepted);
    const auto checked = checkSshHost(host);
    QCOMPARE(checked.has_value(), accepted);
    if (!accepted) {
        QCOMPARE(checked.error().kind(), RemoteError::Case::Failed);
        // The value stands between curly quotes in the message. The empty row therefore expects an
        // empty pair of quotes, not a message without any.
        QVERIFY(checked.error().errorText().contains(u'\u201C' + host + u'\u201D'));
    }
}

void SshAddressTest::users_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << u"ada"_s << true;
    QTest::newRow("dots, dashes, underscore, digits") << u"ada.l-x_2"_s << true;
    QTest::newRow("at sign") << u"ada@corp"_s << false;
    QTest::newRow("non-ASCII") << u"j\u00F6rg"_s << false;
    QTest::newRow("command substitution") << u"$(touch pwned)"_s << false;
    QTest::newRow("backticks") << u"`id`"_s << false;
    QTest::newRow("command list") << u"ada;id"_s << false;
    QTest::newRow("quote") << u"ada'x"_s << false;
    QTest::newRow("percent token") << u"ada%h"_s << false;
    // The empty text and the leading dash fail for their form as a whole, although a dash inside a
    // name passes in the row "ada.l-x_2".
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("leading dash") << u"-oProxyCommand=x"_s << false;
    QTest::newRow("blank") << u"ada l"_s << false;
    QTest::newRow("tab") << u"ada\tl"_s << false;
    QTest::newRow("line feed") << u"ada\n"_s << false;
    QTest::newRow("control character") << u"ada\u0001"_s << false;
    QTest::newRow("colon") << u"ada:x"_s << false;
}

void SshAddressTest::users()
{
    QFETCH(QString, user);
    QFETCH(bool, accepted);
    const auto checked = checkSshUser(user);
    QCOMPARE(checked.has_value(), accepted);
    if (!accepted)
        QVERIFY(checked.error().errorText().contains(u'\u201C' + user + u'\u201D'));
}

void SshAddressTest::destinations_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("destination");
    QTest::newRow("name") << u"files.example"_s << u"ada@files.example"_s;
    QTest::newRow("IPv4") << u"127.0.0.1"_s << u"ada@127.0.0.1"_s;
    // sftp would read a bare "ada@::1" as host and path.
    QTest::newRow("IPv6 in brackets") << u"::1"_s << u"ada@[::1]"_s;
}

void SshAddressTest::destinations()
{
    QFETCH(QString, host);
    QFETCH(QString, destination);
    // The user is the same in each row, so only the host's form decides whether brackets appear:
    // ada and ::1 give ada@[::1].
    QCOMPARE(sshDestination(u"ada"_s, host), destination);
}

QTEST_GUILESS_MAIN(SshAddressTest)
#include "SshAddressTest.moc"
