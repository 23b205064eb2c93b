#include "remote/SshNames.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

// What ssh -G makes of a destination, and the names and prompts taken from it.
class SshNamesTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromSshOutput_data();
    void fromSshOutput();
    void fromRealSsh();
    void refusedValuesStartNoTool();
};

void SshNamesTest::fromSshOutput_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("knownName");
    QTest::addColumn<QString>("passwordPrompt");
    QTest::addColumn<QString>("serverPrompt");
    QTest::addColumn<QStringList>("globals");
    const QString common = u"port 2222\nglobalknownhostsfile /etc/ssh/ssh_known_hosts "
                           u"/etc/ssh/ssh_known_hosts2\nuserknownhostsfile /x\n"_s;
    const QStringList systemFiles{u"/etc/ssh/ssh_known_hosts"_s, u"/etc/ssh/ssh_known_hosts2"_s};
    QTest::newRow("host name") << u"user ada\nhostname files.example\n"_s + common
                               << u"[files.example]:2222"_s << u"ada@files.example's password: "_s
                               << u"(ada@files.example) "_s << systemFiles;
    // ssh shows the alias in its prompts and looks keys up under it, with no port.
    QTest::newRow("host key alias")
        << u"user ada\nhostname files.example\nhostkeyalias nas\n"_s + common << u"nas"_s
        << u"ada@nas's password: "_s << u"(ada@nas) "_s << systemFiles;
    QTest::newRow("port 22") << u"user bo\nhostname 10.0.0.2\nport 22\n"_s << u"10.0.0.2"_s
                             << u"bo@10.0.0.2's password: "_s << u"(bo@10.0.0.2) "_s
                             << QStringList();
}

void SshNamesTest::fromSshOutput()
{
    QFETCH(QString, output);
    QFETCH(QString, knownName);
    QFETCH(QString, passwordPrompt);
    QFETCH(QString, serverPrompt);
    QFETCH(QStringList, globals);
    const SshNames names = parseSshNames(output);
    QCOMPARE(names.knownHostsName(), knownName);
    QCOMPARE(names.passwordPrompt(), passwordPrompt);
    QCOMPARE(names.serverPromptPrefix(), serverPrompt);
    QCOMPARE(names.globalKnownHostsFiles, globals);
}

void SshNamesTest::fromRealSsh()
{
    // ssh lower-cases the host; the port and user are the ones given.
    const auto names = readSshNames(u"Files.Example"_s, 2022, u"ada"_s);
    QVERIFY2(names, qPrintable(names ? QString() : names.error().errorText()));
    QCOMPARE(names->user, u"ada"_s);
    QCOMPARE(names->hostname, u"files.example"_s);
    QCOMPARE(names->port, 2022);
    QCOMPARE(names->knownHostsName(), u"[files.example]:2022"_s);
    QVERIFY(!names->globalKnownHostsFiles.isEmpty());
}

void SshNamesTest::refusedValuesStartNoTool()
{
    // A value ssh would read as an option or a pattern never reaches it.
    QVERIFY(!readSshNames(u"-oProxyCommand=x"_s, 22, u"ada"_s));
    QVERIFY(!readSshNames(u"files.example"_s, 22, u"-F/tmp/x"_s));
    QVERIFY(!readSshNames(u"files.example"_s, 0, u"ada"_s));
}

QTEST_GUILESS_MAIN(SshNamesTest)
#include "SshNamesTest.moc"
