/*
 * Feeds small RTF strings to readRtf() and checks both the QTextDocument it fills and the
 * RtfReadResult it returns. The data slots supply fragments, and each test slot wraps one in a
 * minimal {\rtf1 ...} group, so a failing row points at one word or group. Covered are words that
 * stand for characters, list numbering, groups left out of the document, and link fields. The
 * failure text is checked before the document is looked at.
 */
#include "support/PngImages.h"
#include "viewer/RtfCodec.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

using namespace Qt::StringLiterals;
using namespace Vorel;

// Control words of each group, read one by one: each lands in its own group's handler
// and nowhere else.
class RtfControlWordsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void charactersWrittenAsWords_data();
    void charactersWrittenAsWords();
    void numberingKinds_data();
    void numberingKinds();
    void groupsNotKept_data();
    void groupsNotKept();
    void linkTarget_data();
    void linkTarget();
};

void RtfControlWordsTest::charactersWrittenAsWords_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");

    // The space after a control word only ends the word and is not text, so "\emdash b" gives the
    // dash with b directly behind it.
    QTest::newRow("dashes and bullet")
        << QByteArray("a\\emdash b\\endash c\\bullet d") << u"a\u2014b\u2013c\u2022d"_s;
    QTest::newRow("quotes") << QByteArray("\\lquote x\\rquote\\ldblquote y\\rdblquote")
                            << u"\u2018x\u2019\u201Cy\u201D"_s;
    QTest::newRow("tab and line") << QByteArray("a\\tab b\\line c") << u"a\tb\u2028c"_s;
    QTest::newRow("a Unicode escape skips its stand-in")
        << QByteArray("\\uc1\\u8364?x\\u-3913?") << u"\u20ACx\uF0B7"_s;
    QTest::newRow("formatting words write nothing")
        << QByteArray("\\b\\i\\ul\\qc\\li720\\highlight1 a\\plain\\pard b") << u"ab"_s;
    QTest::newRow("a page break inside a paragraph ends it")
        << QByteArray("a\\page b") << u"a\u2029b"_s;
}

void RtfControlWordsTest::charactersWrittenAsWords()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QTextDocument document;
    const RtfReadResult result = readRtf("{\\rtf1 " + body + "}", &document);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    // The paragraphs' text as it is held, joined by paragraph separators.
    QStringList paragraphs;
    // The blocks are joined by hand because toPlainText() turns both U+2028 and U+2029 into
    // newlines, which would hide whether a word broke the line or ended the paragraph.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        paragraphs.append(block.text());
    QCOMPARE(paragraphs.join(u'\u2029'), text);
}

void RtfControlWordsTest::numberingKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("style");

    QTest::newRow("decimal") << 0 << int(QTextListFormat::ListDecimal);
    QTest::newRow("upper roman") << 1 << int(QTextListFormat::ListUpperRoman);
    QTest::newRow("lower roman") << 2 << int(QTextListFormat::ListLowerRoman);
    QTest::newRow("upper letters") << 3 << int(QTextListFormat::ListUpperAlpha);
    QTest::newRow("lower letters") << 4 << int(QTextListFormat::ListLowerAlpha);
    QTest::newRow("bullet") << 23 << int(QTextListFormat::ListDisc);
    // A number with no list style of its own must still give a list, with the same disc as kind
    // 23.
    QTest::newRow("a kind of no meaning") << -1 << int(QTextListFormat::ListDisc);
}

void RtfControlWordsTest::numberingKinds()
{
    QFETCH(int, kind);
    QFETCH(int, style);
    // The style is reached through a chain: \ls1 in the paragraph names the override, the override
    // names list 7, and that list's level holds \levelnfc. Kind 1 thus writes \levelnfc1 and must
    // come back as upper roman.
    const QByteArray data = "{\\rtf1{\\*\\listtable{\\list\\listid7{\\listlevel\\levelnfc"
                            + QByteArray::number(kind)
                            + "}}}{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}"
                              "\\pard\\ls1 item\\par}";
    QTextDocument document;
    QVERIFY(readRtf(data, &document).failure.isEmpty());
    const QTextList *list = document.begin().textList();
    QVERIFY(list);
    QCOMPARE(int(list->format().style()), style);
}

void RtfControlWordsTest::groupsNotKept_data()
{
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QStringList>("unkept");

    QTest::newRow("header") << QByteArray("{\\headerl left}") << QStringList{u"headers"_s};
    QTest::newRow("footer") << QByteArray("{\\footerf first}") << QStringList{u"footers"_s};
    QTest::newRow("footnote") << QByteArray("{\\footnote note}") << QStringList{u"footnotes"_s};
    QTest::newRow("comment") << QByteArray("{\\*\\atnauthor me}") << QStringList{u"comments"_s};
    QTest::newRow("object") << QByteArray("{\\object{\\objdata 00}}")
                            << QStringList{u"embedded objects"_s};
    QTest::newRow("a picture of another format")
        << QByteArray("{\\pict\\emfblip 0100}")
        << QStringList{u"pictures in formats other than PNG and JPEG"_s};
    // A picture of a kept format, but said to be in binary form.
    QTest::newRow("a picture of binary data")
        << "{\\pict\\pngblip\\bin " + Vorel::Test::solidPngOf(QSize(2, 2), Qt::red).toHex() + "}"
        << QStringList{u"pictures in formats other than PNG and JPEG"_s};
    // Skipping an unknown \* group or a style sheet loses no content worth telling, so the list
    // stays empty.
    QTest::newRow("an ignorable group not known")
        << QByteArray("{\\*\\unknown text}") << QStringList();
    QTest::newRow("a style sheet") << QByteArray("{\\stylesheet{\\s1 Heading;}}") << QStringList();
}

// The group's text never reaches the document, and the reader is told what it held.
void RtfControlWordsTest::groupsNotKept()
{
    QFETCH(QByteArray, group);
    QFETCH(QStringList, unkept);
    QTextDocument document;
    // The letters on both sides show that reading resumes right after the group's closing brace.
    const RtfReadResult result = readRtf("{\\rtf1 a" + group + "b}", &document);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(document.toPlainText(), u"ab"_s);
    QCOMPARE(result.unkept, unkept);
}

void RtfControlWordsTest::linkTarget_data()
{
    QTest::addColumn<QByteArray>("instruction");
    QTest::addColumn<QString>("href");
    QTest::addColumn<QStringList>("unkept");

    QTest::newRow("quoted") << QByteArray(" HYPERLINK \"https://a.example/x y\" ")
                            << u"https://a.example/x y"_s << QStringList();
    // Four backslashes here are two in the RTF, an escaped backslash, so the instruction reads "\o
    // tip". The bare target ends at the space before it, and the lower-case field name counts too.
    QTest::newRow("bare, with switches") << QByteArray("hyperlink https://b.example \\\\o tip")
                                         << u"https://b.example"_s << QStringList();
    QTest::newRow("another field")
        << QByteArray("PAGE") << QString() << QStringList{u"fields other than links"_s};
}

void RtfControlWordsTest::linkTarget()
{
    QFETCH(QByteArray, instruction);
    QFETCH(QString, href);
    QFETCH(QStringList, unkept);
    QTextDocument document;
    const RtfReadResult result =
        readRtf("{\\rtf1 {\\field{\\*\\fldinst " + instruction + "}{\\fldrslt shown}}}", &document);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QCOMPARE(document.toPlainText(), u"shown"_s);
    // charFormat() describes the character before the cursor, so the cursor steps over the "s" of
    // "shown" to read the link's format.
    QTextCursor cursor(document.begin());
    cursor.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(cursor.charFormat().anchorHref(), href);
    QCOMPARE(result.unkept, unkept);
}

QTEST_MAIN(RtfControlWordsTest)
#include "RtfControlWordsTest.moc"
