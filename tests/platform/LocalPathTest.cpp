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
    void shownNamesMapBackToOneName_data();
    void shownNamesMapBackToOneName();
    void editedShownNames_data();
    void editedShownNames();
    void textNamesShowHiddenCharacters();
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
    // Nor do they read the same to the user.
    QVERIFY(displayPath(latin) != displayPath(replaced));
    QVERIFY(displayName(fileNameBytes(latin)) != displayName(fileNameBytes(replaced)));
}

void LocalPathTest::shownNamesMapBackToOneName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("escaped");
    QTest::addColumn<QString>("clipboard"); // of "/d/" + name
    QTest::newRow("plain") << QByteArray("notes.txt") << u"notes.txt"_s << false
                           << u"/d/notes.txt"_s;
    // The two look-alikes: only one of them is shown as an escape.
    QTest::newRow("latin-1 byte") << QByteArray("caf\xE9.txt") << u"caf\\xE9.txt"_s << true
                                  << u"$'/d/caf\\xE9.txt'"_s;
    QTest::newRow("replacement character")
        << QByteArray("caf\xEF\xBF\xBD.txt") << u"caf\uFFFD.txt"_s << false
        << u"/d/caf\uFFFD.txt"_s;
    QTest::newRow("backslash, undecodable")
        << QByteArray("a\\b\xFF") << u"a\\\\b\\xFF"_s << true << u"$'/d/a\\\\b\\xFF'"_s;
    // Typed as text, "\xE9" is four characters: its backslash is shown doubled, so that
    // it never reads as the name holding the byte E9.
    QTest::newRow("backslash, valid")
        << QByteArray("a\\xE9") << u"a\\\\xE9"_s << true << u"$'/d/a\\\\xE9'"_s;
    QTest::newRow("literal line feed escape")
        << QByteArray("a\\x0Ab.txt") << u"a\\\\x0Ab.txt"_s << true << u"$'/d/a\\\\x0Ab.txt'"_s;
    QTest::newRow("literal backslash pair")
        << QByteArray("a\\\\b") << u"a\\\\\\\\b"_s << true << u"$'/d/a\\\\\\\\b'"_s;
    QTest::newRow("lone backslash")
        << QByteArray("back\\slash") << u"back\\\\slash"_s << true << u"$'/d/back\\\\slash'"_s;
    QTest::newRow("backslash before a line feed")
        << QByteArray("a\\\nb") << u"a\\\\\\x0Ab"_s << true << u"$'/d/a\\\\\\x0Ab'"_s;
    QTest::newRow("trailing backslash")
        << QByteArray("end\\") << u"end\\\\"_s << true << u"$'/d/end\\\\'"_s;
    // Control characters draw as a blank, a second line or nothing: "new\nline" beside
    // "new line" and "tab\tx" beside "tab x" would look the same.
    QTest::newRow("line feed") << QByteArray("new\nline.txt") << u"new\\x0Aline.txt"_s << true
                               << u"$'/d/new\\x0Aline.txt'"_s;
    QTest::newRow("tab") << QByteArray("tab\tx.txt") << u"tab\\x09x.txt"_s << true
                         << u"$'/d/tab\\x09x.txt'"_s;
    QTest::newRow("carriage return, backslash")
        << QByteArray("a\\b\r") << u"a\\\\b\\x0D"_s << true << u"$'/d/a\\\\b\\x0D'"_s;
    QTest::newRow("delete") << QByteArray("a\x7F") << u"a\\x7F"_s << true << u"$'/d/a\\x7F'"_s;
    QTest::newRow("escape sequence")
        << QByteArray("\x1B[31mred") << u"\\x1B[31mred"_s << true << u"$'/d/\\x1B[31mred'"_s;
    QTest::newRow("quote, undecodable")
        << QByteArray("it's\xE9") << u"it's\\xE9"_s << true << u"$'/d/it\\'s\\xE9'"_s;
    QTest::newRow("quote, valid") << QByteArray("it's") << u"it's"_s << false << u"'/d/it'\\''s'"_s;
    QTest::newRow("command substitution")
        << QByteArray("$(id)") << u"$(id)"_s << false << u"'/d/$(id)'"_s;
    // Characters that show as nothing yet change what the name reads as.
    QTest::newRow("right-to-left override")
        << QByteArray("photo\xE2\x80\xAEgpj.exe") << u"photo\\xE2\\x80\\xAEgpj.exe"_s << true
        << u"$'/d/photo\\xE2\\x80\\xAEgpj.exe'"_s;
    QTest::newRow("isolate, backslash")
        << QByteArray("a\\\xE2\x81\xA7"
                      "b")
        << u"a\\\\\\xE2\\x81\\xA7b"_s << true << u"$'/d/a\\\\\\xE2\\x81\\xA7b'"_s;
    QTest::newRow("zero-width space")
        << QByteArray("ab\xE2\x80\x8B.txt") << u"ab\\xE2\\x80\\x8B.txt"_s << true
        << u"$'/d/ab\\xE2\\x80\\x8B.txt'"_s;
    QTest::newRow("C1 control") << QByteArray("a\xC2\x85"
                                              "b")
                                << u"a\\xC2\\x85b"_s << true << u"$'/d/a\\xC2\\x85b'"_s;
    // Scripts and emoji need the joiners: shown as they are.
    QTest::newRow("zero-width joiner")
        << QByteArray("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB.png")
        << u"\U0001F469\u200D\U0001F4BB.png"_s << false << u"/d/\U0001F469\u200D\U0001F4BB.png"_s;
    QTest::newRow("right-to-left script")
        << QByteArray("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.txt") << u"\u05E9\u05DC\u05D5\u05DD.txt"_s
        << false << u"/d/\u05E9\u05DC\u05D5\u05DD.txt"_s;
    QTest::newRow("truncated sequence")
        << QByteArray("\xC3") << u"\\xC3"_s << true << u"$'/d/\\xC3'"_s;
}

void LocalPathTest::shownNamesMapBackToOneName()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QFETCH(bool, escaped);
    QFETCH(QString, clipboard);
    QCOMPARE(displayName(name), shown);
    QCOMPARE(hasShownEscapes(name), escaped);
    QCOMPARE(displayPath(urlFromLocalPath("/d/" + name)), u"/d/"_s + shown);
    // The shown text, left as it is or typed again, is that name and no other.
    QCOMPARE(nameBytesFromShownText(shown), name);
    QCOMPARE(bytesFromShownText(displayPath(urlFromLocalPath("/d/" + name))), "/d/" + name);
    QCOMPARE(pathClipboardText(urlFromLocalPath("/d/" + name)), clipboard);
}

void LocalPathTest::editedShownNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("edit beside an escape") << u"caf\\xE9 2.txt"_s << QByteArray("caf\xE9 2.txt");
    QTest::newRow("lower-case hex") << u"x\\xe9"_s << QByteArray("x\xE9");
    // No escape makes a slash or a NUL: those stay text.
    QTest::newRow("slash stays text") << u"a\\x2Fb"_s << QByteArray("a\\x2Fb");
    QTest::newRow("escape removed") << u"cafe"_s << QByteArray("cafe");
    QTest::newRow("line feed typed back") << u"new\\x0Aline 2"_s << QByteArray("new\nline 2");
    QTest::newRow("no NUL from an escape") << u"a\\x00b"_s << QByteArray("a\\x00b");
    // One rule whatever name the editor showed before: the text below is read the same
    // over "cafe" as over "caf\xE9".
    QTest::newRow("an escape typed over a plain name") << u"caf\\xE9"_s << QByteArray("caf\xE9");
    QTest::newRow("a doubled backslash is one") << u"a\\\\x0Ab"_s << QByteArray("a\\x0Ab");
    // A backslash that starts no escape is itself.
    QTest::newRow("lone backslash") << u"back\\slash"_s << QByteArray("back\\slash");
    QTest::newRow("backslash, x, no hex") << u"a\\xZZ"_s << QByteArray("a\\xZZ");
    QTest::newRow("trailing backslash") << u"end\\"_s << QByteArray("end\\");
}

void LocalPathTest::editedShownNames()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, name);
    QCOMPARE(nameBytesFromShownText(typed), name);
}

// A server's names come as text, shown in the same notation as local ones.
void LocalPathTest::textNamesShowHiddenCharacters()
{
    QCOMPARE(shownTextName(u"photo\u202Egpj.exe"_s), u"photo\\xE2\\x80\\xAEgpj.exe"_s);
    QCOMPARE(shownTextName(u"a\\b\u2066c"_s), u"a\\\\b\\xE2\\x81\\xA6c"_s);
    // Typed over, the shown text maps back to the name, and an edit beside an escape
    // keeps the character.
    QCOMPARE(textNameFromShownText(u"a\\\\b\\xE2\\x81\\xA6c"_s), u"a\\b\u2066c"_s);
    QCOMPARE(textNameFromShownText(u"photo\\xE2\\x80\\xAEgpj 2.exe"_s), u"photo\u202Egpj 2.exe"_s);
    // A name holding the text "\x0A" is not shown as one holding a line feed.
    QCOMPARE(shownTextName(u"a\\x0Ab"_s), u"a\\\\x0Ab"_s);
    QCOMPARE(textNameFromShownText(shownTextName(u"a\\x0Ab"_s)), u"a\\x0Ab"_s);
    QCOMPARE(shownTextName(u"back\\slash \u05E9.txt"_s), u"back\\\\slash \u05E9.txt"_s);
    QCOMPARE(shownTextName(u"plain \u05E9.txt"_s), u"plain \u05E9.txt"_s);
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
