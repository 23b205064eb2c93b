/*
 * Checks how TextLines cuts a text into lines with their terminators, and how it joins edited
 * contents back into one text. Qt runs each test once per row of its _data partner and fetches the
 * columns by name. The split test also puts the unedited contents back together, so its rows
 * double as round trips, while the second test passes contents that differ from the text's own.
 */
#include "viewerui/TextLines.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

class TextLinesTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void splitsAtEveryTerminator_data();
    void splitsAtEveryTerminator();
    void rebuildKeepsUneditedEndings_data();
    void rebuildKeepsUneditedEndings();
};

void TextLinesTest::splitsAtEveryTerminator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<QStringList>("terminators");
    QTest::addColumn<QString>("newLine");
    QTest::addColumn<bool>("loneCR");
    QTest::newRow("empty") << QString() << QStringList{QString()} << QStringList{QString()}
                           << u"\n"_s << false;
    QTest::newRow("no terminator")
        << u"abc"_s << QStringList{u"abc"_s} << QStringList{QString()} << u"\n"_s << false;
    // A final terminator opens one more, empty line: two LFs give three lines.
    QTest::newRow("final LF") << u"a\nb\n"_s << QStringList{u"a"_s, u"b"_s, QString()}
                              << QStringList{u"\n"_s, u"\n"_s, QString()} << u"\n"_s << false;
    // CRLF counts as one terminator, and the two LFs enclose an empty line. LF occurs twice and
    // CRLF once, yet CRLF is the new-line ending, so frequency does not decide it.
    QTest::newRow("mixed") << u"a\r\nb\rc\u2029d\n\ne"_s
                           << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, QString(), u"e"_s}
                           << QStringList{u"\r\n"_s, u"\r"_s, u"\u2029"_s,
                                          u"\n"_s,   u"\n"_s, QString()}
                           << u"\r\n"_s << true;
    // A lone CR ends a line and is reported, but the ending for new lines is still LF.
    QTest::newRow("CR at the end") << u"a\r"_s << QStringList{u"a"_s, QString()}
                                   << QStringList{u"\r"_s, QString()} << u"\n"_s << true;
    QTest::newRow("other separators stay in the line")
        << u"a\u2028b\u0085c\fd"_s << QStringList{u"a\u2028b\u0085c\fd"_s} << QStringList{QString()}
        << u"\n"_s << false;
}

void TextLinesTest::splitsAtEveryTerminator()
{
    QFETCH(QString, text);
    QFETCH(QStringList, contents);
    QFETCH(QStringList, terminators);
    QFETCH(QString, newLine);
    QFETCH(bool, loneCR);
    const TextLines lines(text);
    // Compared first: a mismatch leaves the test here, before the loop asks for a line that does
    // not exist.
    QCOMPARE(lines.count(), contents.size());
    for (qsizetype i = 0; i < contents.size(); ++i) {
        QCOMPARE(lines.content(i).toString(), contents.at(i));
        QCOMPARE(lines.terminator(i), terminators.at(i));
    }
    QCOMPARE(lines.newLineEnding(), newLine);
    QCOMPARE(lines.hasLoneCarriageReturn(), loneCR);
    // Unedited, the lines give back the text exactly.
    QCOMPARE(lines.rebuild(contents), text);
}

void TextLinesTest::rebuildKeepsUneditedEndings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<QString>("rebuilt");
    QTest::newRow("line changed") << u"a\r\nb\rc\n"_s
                                  << QStringList{u"a"_s, u"B"_s, u"c"_s, QString()}
                                  << u"a\r\nB\rc\n"_s;
    QTest::newRow("line added takes the file's ending")
        << u"a\r\nb\rc"_s << QStringList{u"a"_s, u"new"_s, u"b"_s, u"c"_s} << u"a\r\nnew\r\nb\rc"_s;
    // The removed line takes its own U+2029 along; "a" keeps its LF.
    QTest::newRow("line removed") << u"a\nb\u2029c"_s << QStringList{u"a"_s, u"c"_s} << u"a\nc"_s;
    QTest::newRow("last line removed") << u"a\r\nb"_s << QStringList{u"a"_s} << u"a"_s;
    // "b" had no terminator as the last line and gets LF once "more" follows.
    QTest::newRow("typed past the end")
        << u"a\nb"_s << QStringList{u"a"_s, u"b"_s, u"more"_s} << u"a\nb\nmore"_s;
}

void TextLinesTest::rebuildKeepsUneditedEndings()
{
    QFETCH(QString, text);
    QFETCH(QStringList, contents);
    QFETCH(QString, rebuilt);
    QCOMPARE(TextLines(text).rebuild(contents), rebuilt);
}

QTEST_GUILESS_MAIN(TextLinesTest)
#include "TextLinesTest.moc"
