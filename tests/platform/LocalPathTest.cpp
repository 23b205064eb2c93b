#include "platform/LocalPath.h"

#include <QTest>

using namespace Vorel;
using namespace Qt::StringLiterals;

class LocalPathTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void undecodableNamesStayApart();
    void childAndName();
    void pathParts_data();
    void pathParts();
};

void LocalPathTest::roundTrip_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("textSafe");
    QTest::newRow("plain") << QByteArray("/tmp/a.txt") << true;
    QTest::newRow("utf-8") << QByteArray("/tmp/\xC3\xBCn\xC3\xAF code.txt") << true;
    QTest::newRow("url syntax") << QByteArray("/tmp/a%2Fb #1?x=y&z.txt") << true;
    QTest::newRow("sub-delimiters") << QByteArray("/tmp/a!$&'()*+,:;=@[]b") << true;
    QTest::newRow("latin-1 byte") << QByteArray("/tmp/caf\xE9.txt") << false;
    QTest::newRow("replacement char") << QByteArray("/tmp/caf\xEF\xBF\xBD.txt") << true;
    QTest::newRow("newline and tab") << QByteArray("/tmp/a\nb\tc") << true;
    QTest::newRow("root") << QByteArray("/") << true;
}

void LocalPathTest::roundTrip()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, textSafe);
    const QUrl url = urlFromLocalPath(path);
    QVERIFY(url.isLocalFile());
    QCOMPARE(localPathBytes(url), path);
    QCOMPARE(isTextSafePath(path), textSafe);
    if (textSafe) // valid UTF-8 paths give the same URL as Qt's own constructor
        QCOMPARE(url, QUrl::fromLocalFile(QString::fromUtf8(path)));
}

void LocalPathTest::undecodableNamesStayApart()
{
    const QUrl latin = urlFromLocalPath("/tmp/caf\xE9.txt");
    const QUrl replaced = urlFromLocalPath("/tmp/caf\xEF\xBF\xBD.txt");
    QVERIFY(latin != replaced);
    QVERIFY(qHash(latin) != qHash(replaced));
    // Both read the same to the user, which is why nothing may act on the text.
    QCOMPARE(displayPath(latin), displayPath(replaced));
}

void LocalPathTest::childAndName()
{
    const QUrl folder = urlFromLocalPath("/tmp/d\xE9");
    const QUrl child = childUrl(folder, "n\xFF");
    QCOMPARE(localPathBytes(child), QByteArray("/tmp/d\xE9/n\xFF"));
    QCOMPARE(fileNameBytes(child), QByteArray("n\xFF"));
    QCOMPARE(localPathBytes(childUrl(urlFromLocalPath("/"), "etc")), QByteArray("/etc"));
    QCOMPARE(fileNameBytes(urlFromLocalPath("/tmp/x/")), QByteArray("x"));
    QVERIFY(localPathBytes(QUrl(u"https://example.org/a"_s)).isEmpty());
}

void LocalPathTest::pathParts_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("clean");
    QTest::addColumn<QByteArray>("parent");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("plain") << QByteArray("/a/b") << QByteArray("/a/b") << QByteArray("/a")
                           << QByteArray("b");
    QTest::newRow("bytes kept") << QByteArray("/d\xE9//./n\xFF/") << QByteArray("/d\xE9/n\xFF")
                                << QByteArray("/d\xE9") << QByteArray("n\xFF");
    QTest::newRow("dot dot") << QByteArray("/a/b/../c") << QByteArray("/a/c") << QByteArray("/a")
                             << QByteArray("c");
    QTest::newRow("nothing above the root")
        << QByteArray("/../x") << QByteArray("/x") << QByteArray("/") << QByteArray("x");
    QTest::newRow("top level") << QByteArray("/x") << QByteArray("/x") << QByteArray("/")
                               << QByteArray("x");
    QTest::newRow("root") << QByteArray("/") << QByteArray("/") << QByteArray("/") << QByteArray();
}

void LocalPathTest::pathParts()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, clean);
    QFETCH(QByteArray, parent);
    QFETCH(QByteArray, name);
    QCOMPARE(cleanLocalPath(path), clean);
    QCOMPARE(parentLocalPath(clean), parent); // textual: callers clean first
    QCOMPARE(localFileName(path), name);
    QCOMPARE(joinLocalPath(parentLocalPath(clean), localFileName(clean)), clean);
}

QTEST_GUILESS_MAIN(LocalPathTest)
#include "LocalPathTest.moc"
