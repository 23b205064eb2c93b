/*
 * Checks the text helpers around the sftp and ssh tools, in both directions. On the way out, paths
 * are quoted, joined into command lines and then into batch input, and a path that cannot be sent
 * is refused with an error. On the way back, tool output is turned into a remote error, a first
 * error line or a home folder. The helpers are called directly with fixed strings, so no process
 * or connection is involved, and the tests share no state.
 */
#include "remote/SftpBatch.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

// The text sessions hand sftp and ssh, and what they read back.
class SftpBatchTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quoting_data();
    void quoting();
    void refusedPaths_data();
    void refusedPaths();
    void batchInput();
    void errorFromOutput_data();
    void errorFromOutput();
    void firstErrorLine_data();
    void firstErrorLine();
    void homeFolder_data();
    void homeFolder();
};

void SftpBatchTest::quoting_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain") << u"/home/u/a b"_s << u"\"/home/u/a b\""_s;
    // Quoting adds nothing inside the quotes for wildcards; the backslash and the double quote are
    // what get escaped.
    QTest::newRow("wildcards untouched") << u"/x/*[?]"_s << u"\"/x/*[?]\""_s;
    QTest::newRow("double quote") << u"/x/say \"hi\""_s << u"\"/x/say \\\"hi\\\"\""_s;
    // Left single, the final backslash would escape the closing quote.
    QTest::newRow("trailing backslash") << u"/x/a\\"_s << u"\"/x/a\\\\\""_s;
    // Two characters become six: opening quote, doubled backslash, escaped quote, closing quote.
    // Escaping quotes first and backslashes second would double the backslash just added.
    QTest::newRow("backslash then quote") << u"\\\""_s << u"\"\\\\\\\"\""_s;
    // An empty path still yields a pair of quotes, so the command keeps its argument.
    QTest::newRow("empty") << QString() << u"\"\""_s;
}

void SftpBatchTest::quoting()
{
    QFETCH(QString, path);
    QFETCH(QString, quoted);
    QCOMPARE(quoteSftpPath(path), quoted);
    const auto line = sftpCommandLine(u"rm"_s, {path});
    QVERIFY(line);
    // The command word itself goes in unquoted, with one blank before the path.
    QCOMPARE(*line, u"rm "_s + quoted);
}

void SftpBatchTest::refusedPaths_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("named"); // what the message must hold
    // The message shows the line feed as the visible symbol U+2424, since a raw one would split it
    // over two lines.
    QTest::newRow("line feed") << QStringList{u"/x/a\nb"_s} << u"/x/a\u2424b"_s;
    QTest::newRow("carriage return") << QStringList{u"/x/a\r"_s} << u"/x/a"_s;
    // The NUL is appended as a QChar, which keeps it part of the string.
    QTest::newRow("NUL") << QStringList{u"/x/a"_s + QChar(0)} << u"/x/a"_s;
    // One bad path refuses the whole command, and the message names that path and not the sound
    // one before it. A line feed would end the command early, and sftp would read what follows as
    // another one.
    QTest::newRow("line feed in the second path")
        << QStringList{u"/ok"_s, u"/x/!rm -rf ~\n"_s} << u"/x/!rm -rf ~"_s;
    // sftp would take a leading dash for options.
    QTest::newRow("leading dash") << QStringList{u"-rf"_s} << u"-rf"_s;
    // 1,995 bytes of path: "-rm " and the quotes make it 2,001.
    QTest::newRow("line past 2,000 bytes") << QStringList{u'/' + QString(1994, u'a')} << u"/aaa"_s;
    // The path has 1,001 characters but 2,001 bytes in UTF-8, so the limit must be counted in
    // bytes.
    QTest::newRow("two bytes a character")
        << QStringList{u'/' + QString(1000, QChar(0xe9))} << u"/\u00e9\u00e9"_s;
}

void SftpBatchTest::refusedPaths()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, named);
    const auto line = sftpCommandLine(u"rm"_s, paths);
    QVERIFY(!line);
    QCOMPARE(line.error().kind(), RemoteError::Case::Failed);
    QVERIFY2(line.error().errorText().contains(named), qPrintable(line.error().errorText()));
    QVERIFY(!line.error().errorText().contains(u'\n'));

    // One byte less fits.
    const auto longest = sftpCommandLine(u"rm"_s, {u'/' + QString(1993, u'a')});
    QVERIFY(longest);
    // "rm " takes 3 bytes, the quotes 2 and the path 1,994, which makes 1,999. The added 1 is the
    // dash that sftpBatchInput puts in front.
    QCOMPARE(longest->toUtf8().size() + 1, 2000);
}

void SftpBatchTest::batchInput()
{
    QCOMPARE(sftpBatchInput({}), u"\n"_s);
    // With a leading dash, sftp carries on with the batch when that command fails; without it the
    // batch would stop there.
    QCOMPARE(sftpBatchInput({u"pwd"_s}), u"-pwd\n"_s);
    QCOMPARE(sftpBatchInput({u"rm \"/a\""_s, u"rmdir \"/\""_s}), u"-rm \"/a\"\n-rmdir \"/\"\n"_s);
}

void SftpBatchTest::errorFromOutput_data()
{
    QTest::addColumn<QString>("output");
    // Kept as a plain int, so the enum needs no meta-type of its own.
    QTest::addColumn<int>("kind");
    // The host for unreachable servers and changed keys, the reported line or a fixed sentence for
    // general failures, and empty otherwise.
    QTest::addColumn<QString>("payload");
    const QString host = u"example.org"_s;
    const auto unreachable = int(RemoteError::Case::Unreachable);
    const auto wrong = int(RemoteError::Case::WrongPassword);
    const auto failed = int(RemoteError::Case::Failed);
    // The output also holds the phrase that alone means NotTrusted, so the changed key has to be
    // looked for first.
    QTest::newRow("changed key wins over verification")
        << u"@@@@\n@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\nHost key "
           u"verification failed.\n"_s
        << int(RemoteError::Case::HostKeyChanged) << host;
    QTest::newRow("permission denied")
        << u"u@h: Permission denied (publickey,password).\n"_s << wrong << QString();
    QTest::newRow("too many failures")
        << u"Received disconnect: Too many authentication failures\n"_s << wrong << QString();
    // The kinds have a fixed precedence; the order of the lines in the output does not decide.
    QTest::newRow("denied before refused")
        << u"Connection refused\nPermission denied\n"_s << wrong << QString();
    QTest::newRow("resolve") << u"ssh: Could not resolve hostname x: Name or service not known"_s
                             << unreachable << host;
    // The output names the host "h", but the payload is the host passed in by the caller.
    QTest::newRow("refused") << u"ssh: connect to host h port 22: Connection refused\n"_s
                             << unreachable << host;
    QTest::newRow("timed out") << u"ssh: connect to host h port 22: Connection timed out\n"_s
                               << unreachable << host;
    QTest::newRow("no route") << u"connect: No route to host"_s << unreachable << host;
    QTest::newRow("not trusted")
        << u"No ED25519 host key is known for h and you have requested strict checking.\nHost "
           u"key verification failed.\n"_s
        << int(RemoteError::Case::NotTrusted) << QString();
    // In lower case the phrase is not recognised, so the line falls through to a general failure
    // and becomes its payload.
    QTest::newRow("case matters") << u"permission denied\n"_s << failed << u"permission denied"_s;
    QTest::newRow("first line past notices")
        << u"** WARNING: a notice\n\nkex_exchange_identification: read: reset\nlater\n"_s << failed
        << u"kex_exchange_identification: read: reset"_s;
    QTest::newRow("only notices") << u"** one\n** two\n"_s << failed << u"The connection failed."_s;
    QTest::newRow("empty") << QString() << failed << u"The connection failed."_s;
}

void SftpBatchTest::errorFromOutput()
{
    QFETCH(QString, output);
    QFETCH(int, kind);
    QFETCH(QString, payload);
    const RemoteError error = remoteErrorFromSshOutput(output, u"example.org"_s);
    QCOMPARE(int(error.kind()), kind);
    QCOMPARE(error.payload(), payload);
}

void SftpBatchTest::firstErrorLine_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("line"); // null: none
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("notices only") << u"** a\n\n** b\n"_s << QString();
    // A notice must begin with the asterisks. With a blank before them the line counts as an
    // error, and the blank is kept.
    QTest::newRow("indented notice counts") << u" ** a\n"_s << u" ** a"_s;
    QTest::newRow("first failure") << u"\nremote mkdir \"/x\": Failure\nCouldn't stat\n"_s
                                   << u"remote mkdir \"/x\": Failure"_s;
}

void SftpBatchTest::firstErrorLine()
{
    QFETCH(QString, output);
    QFETCH(QString, line);
    const auto found = firstSshErrorLine(output);
    // Null, not empty, marks the rows without an error line, so the test is isNull.
    QCOMPARE(found.has_value(), !line.isNull());
    if (found)
        QCOMPARE(*found, line);
}

void SftpBatchTest::homeFolder_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("folder");
    QTest::newRow("pwd") << u"sftp> pwd\nRemote working directory: /home/u\n"_s << u"/home/u"_s;
    // The trailing blank may belong to the folder's name, so the line must not be trimmed.
    QTest::newRow("blanks kept") << u"Remote working directory: /srv/a b \n"_s << u"/srv/a b "_s;
    QTest::newRow("first line only")
        << u"Remote working directory: /one\nRemote working directory: /two\n"_s << u"/one"_s;
    // Without the expected line the root folder is the answer, so the caller gets a path in either
    // case.
    QTest::newRow("none") << u"sftp> pwd\n"_s << u"/"_s;
    QTest::newRow("empty") << QString() << u"/"_s;
}

void SftpBatchTest::homeFolder()
{
    QFETCH(QString, output);
    QFETCH(QString, folder);
    QCOMPARE(homeFolderFromPwdOutput(output), folder);
}

// Makes this test a program of its own, with a core application and no GUI.
QTEST_GUILESS_MAIN(SftpBatchTest)
#include "SftpBatchTest.moc"
