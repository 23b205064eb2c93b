/*
 * Tests readRtf and writeRtf, which move between RTF bytes and a QTextDocument, and richTextType,
 * which picks a type from a file name. Tests of the reader build RTF in memory, read it into a new
 * document and look at that and at the RtfReadResult, which carries the failure text, the
 * attributes and a list of what a save would lose. For round trips, describe turns each document
 * into lines of text to compare. The tests of depth, lists, tables and sizes feed in extreme input
 * and check the bounds the reader keeps.
 */
#include "viewer/RtfCodec.h"

#include "support/PngImages.h"

#include <QImage>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

// Every paragraph (table cells included) with its format and the format of each run.
QStringList describe(const QTextDocument &document)
{
    // Two documents count as equal in the round trips when these lines match, so a property left
    // out here goes unchecked there.
    QStringList lines;
    // A run that names no family is given the document's default one, so leaving the family out
    // and naming the default look the same.
    const QString defaultFamily = document.defaultFont().family();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Starts with the alignment as Qt's number: 1 for left, 2 right, 4 centred, 8 justified,
        // so a centred paragraph begins with [4.
        QString line =
            u"[%1"_s.arg(int(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask));
        // Gives the style and the position in the list, not which list it is. itemNumber counts
        // from 0 within the block's own list, so a list split in two shows up as numbers that
        // start again.
        if (const QTextList *list = block.textList())
            line +=
                u" list %1 item %2"_s.arg(int(list->format().style())).arg(list->itemNumber(block));
        QTextCursor cursor(block);
        // currentTable is null outside a table, so plain paragraphs get no cell part.
        if (const QTextTable *table = cursor.currentTable()) {
            const QTextTableCell cell = table->cellAt(cursor);
            line += u" cell %1,%2 of %3x%4"_s.arg(cell.row())
                        .arg(cell.column())
                        .arg(table->rows())
                        .arg(table->columns());
        }
        const QTextBlockFormat paragraph = block.blockFormat();
        if (paragraph.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            line += u" page break"_s;
        // Zero values are left out, here and for the spacing, so an unset margin and one set to 0
        // give the same line.
        if (paragraph.leftMargin() != 0 || paragraph.textIndent() != 0
            || paragraph.rightMargin() != 0)
            line += u" indents %1 %2 %3"_s.arg(paragraph.leftMargin())
                        .arg(paragraph.textIndent())
                        .arg(paragraph.rightMargin());
        if (paragraph.topMargin() != 0 || paragraph.bottomMargin() != 0)
            line += u" spacing %1 %2"_s.arg(paragraph.topMargin()).arg(paragraph.bottomMargin());
        if (paragraph.lineHeightType() != QTextBlockFormat::SingleHeight)
            line += u" line %1 %2"_s.arg(paragraph.lineHeightType()).arg(paragraph.lineHeight());
        if (paragraph.nonBreakableLines())
            line += u" keep"_s;
        line += u"]"_s;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isImageFormat()) {
                const QTextImageFormat image = f.toImageFormat();
                // The byte count stands for the picture, as its name may differ between two
                // documents. A name that leads to no resource gives 0 bytes.
                const QByteArray bytes =
                    document.resource(QTextDocument::ImageResource, QUrl(image.name()))
                        .toByteArray();
                line += u" <image %1x%2 %3 bytes>"_s.arg(image.width())
                            .arg(image.height())
                            .arg(bytes.size());
                continue;
            }
            // A run without a size counts as 12 points, which is also RTF's size where no \fs is
            // given.
            const double size = f.fontPointSize() > 0 ? f.fontPointSize() : 12.0;
            // One arg call with nine strings fills all the places in a single pass, so a %1 inside
            // the run's text is left alone. The title in buildSample gives {A Title|DejaVu
            // Serif|20|b||}. Weight is reduced to bold or not.
            line += u" {%1|%2|%3|%4%5%6%7|%8|%9}"_s.arg(
                it.fragment().text(), f.fontFamilies().toStringList().value(0, defaultFamily),
                QString::number(size), f.fontWeight() >= QFont::Bold ? u"b"_s : QString(),
                f.fontItalic() ? u"i"_s : QString(), f.fontUnderline() ? u"u"_s : QString(),
                f.fontStrikeOut() ? u"s"_s : QString(),
                f.foreground().style() == Qt::NoBrush ? QString() : f.foreground().color().name(),
                f.anchorHref());
        }
        lines.append(line);
    }
    return lines;
}

// A document holding every kind of content the editor keeps.
void buildSample(QTextDocument &document, const QByteArray &png)
{
    QTextCursor cursor(&document);
    // Starts from a new format each time, so a change made for one run, such as italic, does not
    // carry over to the next.
    auto run = [&](const QString &text, auto &&change) {
        QTextCharFormat format;
        format.setFontFamilies({u"DejaVu Sans"_s});
        format.setFontPointSize(12);
        change(format);
        cursor.insertText(text, format);
    };
    // The new block format holds nothing but the alignment, so it brings no margins along from the
    // paragraph before.
    auto paragraph = [&](Qt::Alignment alignment) {
        QTextBlockFormat block;
        block.setAlignment(alignment);
        cursor.insertBlock(block);
    };
    QTextBlockFormat first;
    first.setAlignment(Qt::AlignHCenter);
    // A new document already has one empty block. Formatting that one, rather than inserting
    // another, keeps a blank paragraph from coming first.
    cursor.setBlockFormat(first);
    run(u"A Title"_s, [](QTextCharFormat &f) {
        f.setFontFamilies({u"DejaVu Serif"_s});
        f.setFontPointSize(20);
        f.setFontWeight(QFont::Bold);
    });
    paragraph(Qt::AlignJustify);
    run(u"italic "_s, [](QTextCharFormat &f) { f.setFontItalic(true); });
    run(u"under "_s, [](QTextCharFormat &f) { f.setFontUnderline(true); });
    run(u"strike "_s, [](QTextCharFormat &f) { f.setFontStrikeOut(true); });
    run(u"red "_s, [](QTextCharFormat &f) { f.setForeground(QColor(200, 10, 20)); });
    run(u"a link"_s, [](QTextCharFormat &f) {
        f.setAnchor(true);
        f.setAnchorHref(u"https://example.com/a?b=1&c={2}"_s);
    });
    run(u" Grüße 日本 😀 {braces} \\ back"_s, [](QTextCharFormat &) {});
    paragraph(Qt::AlignRight);
    run(u"one"_s, [](QTextCharFormat &) {});
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    bullets.setIndent(1);
    QTextList *bulletList = cursor.createList(bullets);
    paragraph(Qt::AlignLeft);
    run(u"two"_s, [](QTextCharFormat &) {});
    // Joins the list made from the paragraph above, so that the two are items 0 and 1 of one list.
    bulletList->add(cursor.block());
    paragraph(Qt::AlignLeft);
    run(u"first"_s, [](QTextCharFormat &) {});
    QTextListFormat numbers;
    numbers.setStyle(QTextListFormat::ListDecimal);
    numbers.setIndent(1);
    QTextList *numberList = cursor.createList(numbers);
    paragraph(Qt::AlignLeft);
    run(u"second"_s, [](QTextCharFormat &) {});
    numberList->add(cursor.block());
    paragraph(Qt::AlignLeft);
    // Makes sure that the paragraph before the table is no list item.
    if (QTextList *list = cursor.currentList())
        list->remove(cursor.block());
    run(u"Before the table"_s, [](QTextCharFormat &) {});
    QTextTableFormat tableFormat;
    tableFormat.setColumnWidthConstraints(
        {QTextLength(QTextLength::FixedLength, 100), QTextLength(QTextLength::FixedLength, 140)});
    QTextTable *table = cursor.insertTable(2, 2, tableFormat);
    const QStringList cells{u"a1"_s, u"b1"_s, u"a2"_s, u"b2"_s};
    for (int i = 0; i < 4; ++i) {
        // i counts row by row: 2 gives row 1, column 0, the cell for a2. The first two, the top
        // row, are bold.
        QTextCursor cell = table->cellAt(i / 2, i % 2).firstCursorPosition();
        QTextCharFormat format;
        format.setFontFamilies({u"DejaVu Sans"_s});
        format.setFontPointSize(10);
        format.setFontWeight(i < 2 ? QFont::Bold : QFont::Normal);
        cell.insertText(cells[i], format);
    }
    // insertTable leaves the cursor in the first cell; the end of the document is the block after
    // the table.
    cursor.movePosition(QTextCursor::End);
    run(u"Picture: "_s, [](QTextCharFormat &) {});
    document.addResource(QTextDocument::ImageResource, QUrl(u"sample:png"_s), png);
    QTextImageFormat image;
    image.setName(u"sample:png"_s);
    // The size shown is set apart from the picture's pixels. The round trip passes a PNG of 8 × 6,
    // so 40 × 30 survives only if the size itself is written.
    image.setWidth(40);
    image.setHeight(30);
    cursor.insertImage(image);
}

} // namespace

class RtfCodecTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTripKeepsTextFormatsAndAttributes();
    void keepsWhatItRead_data();
    void keepsWhatItRead();
    void readsEscapesAndCodePages_data();
    void readsEscapesAndCodePages();
    void reportsWhatItCannotKeep_data();
    void reportsWhatItCannotKeep();
    void notRtfFails();
    void groupDepth_data();
    void groupDepth();
    void longListKeepsEveryItem();
    void extremeCellEdges();
    void wideRowKeepsItsTextInFewerColumns();
    void tablesAreBoundedInAll_data();
    void tablesAreBoundedInAll();
    void extremeSizesAreClamped();
    void typeByExtension_data();
    void typeByExtension();
};

void RtfCodecTest::roundTripKeepsTextFormatsAndAttributes()
{
    QTextDocument original;
    const QByteArray png = Test::solidPngOf(QSize(8, 6), Qt::blue);
    buildSample(original, png);
    RtfDocumentAttributes attributes;
    attributes.infoGroup = "{\\info{\\title Plans}{\\author Ada}{\\creatim\\yr2024\\mo5\\dy1}}";
    attributes.pageControls = {{"paperw", 11906}, {"paperh", 16838}, {"margl", 1134},
                               {"margr", 1134},   {"margt", 1417},   {"margb", 1134}};

    const QByteArray rtf = writeRtf(&original, attributes);
    QTextDocument read;
    const RtfReadResult result = readRtf(rtf, &read);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    // An empty list means that the reader met nothing it would name as lost in a save.
    QCOMPARE(result.unkept, QStringList());
    // Against attributes built by hand only these two fields are compared. The whole set is
    // compared after the second round, where both sides come from a read.
    QCOMPARE(result.attributes.infoGroup, attributes.infoGroup);
    QCOMPARE(result.attributes.pageControls, attributes.pageControls);
    QCOMPARE(describe(read), describe(original));
    QCOMPARE(read.toPlainText(), original.toPlainText());

    // A second round changes nothing more.
    QTextDocument again;
    const RtfReadResult second = readRtf(writeRtf(&read, result.attributes), &again);
    QCOMPARE(second.attributes, result.attributes);
    QCOMPARE(describe(again), describe(original));
}

// What a file says is read, written and read again unchanged: the text, each run's
// font, colours, page breaks and paragraph formats; the written bytes name the fonts
// with their family class and hold the breaks.
void RtfCodecTest::keepsWhatItRead_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QList<QByteArray>>("written"); // each found in the written bytes
    // \page stands in the middle of a paragraph, \pagebb belongs to one. Both are written as
    // \pagebb, and keepsWhatItRead counts two of them in the bytes and two paragraphs with a
    // break.
    QTest::newRow("two page breaks")
        << QByteArray("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times;}}"
                      "\\f0 One\\page Two\\par\\pard\\pagebb Three\\par}")
        << QList<QByteArray>{"\\froman\\fcharset0 Times;", "\\pagebb"};
    // \deff1 makes the second font the default. It is written back as \f0 with its charset 238,
    // and Arial, which states no charset, gets \fcharset0.
    QTest::newRow("default font no system has")
        << QByteArray("{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman"
                      "\\fcharset238 Quillfeather Antiqua;}}Plain words \\f0 in Arial\\par}")
        << QList<QByteArray>{"{\\f0\\froman\\fcharset238 Quillfeather Antiqua;}",
                             "\\fswiss\\fcharset0 Arial;"};
    // The entry before the first semicolon is empty, the automatic colour, so \cf1 is the red and
    // \cf2 the blue.
    QTest::newRow("colour table") << QByteArray(
        "{\\rtf1\\ansi{\\colortbl;\\red200\\green10\\blue10;\\red0\\green0"
        "\\blue255;}{\\cf1 red }{\\cf2\\cb1 blue on red}\\par}")
                                  << QList<QByteArray>{"\\red200\\green10\\blue10;",
                                                       "\\red0\\green0\\blue255;"};
    QTest::newRow("unicode escapes")
        << QByteArray("{\\rtf1\\ansi\\uc1 caf\\u233?, \\u8364?5 \\u-10179?\\u-8704?\\par}")
        << QList<QByteArray>{"\\u8364?"};
    // Measures are in twentieths of a point, so \li720 is 36 points. With \slmult1, \sl360 is a
    // multiple of 240, one and a half lines; the negative \sl-300 is an exact 15 points.
    QTest::newRow("paragraph formats")
        << QByteArray("{\\rtf1\\ansi\\pard\\qc\\li720\\ri360\\fi-360\\sb120\\sa240\\sl360"
                      "\\slmult1\\keep\\keepn Centred\\par\\pard\\qj\\sl-300\\slmult0 Exact\\par}")
        << QList<QByteArray>{"\\li720", "\\keepn", "\\sl-300"};
    const QByteArray png = Test::solidPngOf(QSize(4, 3), Qt::red);
    QTest::newRow("PNG picture") << QByteArray(
        "{\\rtf1\\ansi before {\\pict\\pngblip\\picw4\\pich3 " + png.toHex() + "} after\\par}")
                                 << QList<QByteArray>{"\\pngblip"};
}

// Reads the row, writes it, looks for each expected part in the bytes, then reads those bytes
// again and compares the two documents. A row must hold nothing that the reader would list in
// unkept.
void RtfCodecTest::keepsWhatItRead()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QList<QByteArray>, written);
    QTextDocument first;
    const RtfReadResult read = readRtf(rtf, &first);
    QVERIFY2(read.failure.isEmpty(), qPrintable(read.failure));
    QCOMPARE(read.unkept, QStringList());
    const QByteArray bytes = writeRtf(&first, read.attributes);
    for (const QByteArray &part : written)
        QVERIFY2(bytes.contains(part), bytes.constData());
    QTextDocument second;
    const RtfReadResult again = readRtf(bytes, &second);
    QVERIFY(again.failure.isEmpty());
    QCOMPARE(second.toPlainText(), first.toPlainText());
    QCOMPARE(describe(second), describe(first));
    // A file may name no default font, and then nothing is compared.
    if (!read.attributes.defaultFont.isEmpty())
        QCOMPARE(again.attributes.defaultFont, read.attributes.defaultFont);
    // Chosen by the row's tag, so renaming a row in the table would drop its extra checks without
    // a failure.
    if (QTest::currentDataTag() == QLatin1String("two page breaks")) {
        QCOMPARE(bytes.count("\\pagebb"), 2);
        QCOMPARE(describe(first).filter(u"page break"_s).size(), 2);
    } else if (QTest::currentDataTag() == QLatin1String("default font no system has")) {
        // The words stand before any \f, so the font must come from \deff1, by its name.
        QVERIFY(describe(first).first().contains(u"{Plain words |Quillfeather Antiqua|"_s));
    }
}

void RtfCodecTest::readsEscapesAndCodePages_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    // In code page 1252 byte e9 is é, and 93 and 94 are the curly quotes.
    QTest::newRow("windows-1252 hex escape")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'93q\\'94}") << u"café “q”"_s;
    // Under 1251 the bytes cf, f0 and e8 are П, р and и.
    QTest::newRow("Cyrillic code page")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}") << u"При"_s;
    QTest::newRow("font charset overrides the code page")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset238 "
                      "Arial CE;}}\\f1 \\'9a\\f0 \\'9a}")
        << u"šš"_s;
    QTest::newRow("unicode with fallback skipped")
        << QByteArray("{\\rtf1\\ansi\\uc1 a\\u8364?b\\uc2\\u-10179\\'3f\\'3f\\u-8704??c}")
        << u"a€b😀c"_s;
    QTest::newRow("escaped braces and backslash")
        << QByteArray("{\\rtf1 \\{x\\}\\\\y}") << u"{x}\\y"_s;
    // \* marks a group that a reader leaves out when it does not know the word after it, so secret
    // is dropped.
    QTest::newRow("unknown starred group dropped")
        << QByteArray("{\\rtf1 a{\\*\\unknownthing secret}b}") << u"ab"_s;
    // \listtext holds the marker ready made for readers without lists; taken as text, it would put
    // a bullet before item.
    QTest::newRow("list markers are not text")
        << QByteArray("{\\rtf1 {\\listtext \\'95\\tab}item}") << u"item"_s;
}

void RtfCodecTest::readsEscapesAndCodePages()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QTextDocument document;
    const RtfReadResult result = readRtf(rtf, &document);
    QVERIFY(result.failure.isEmpty());
    QCOMPARE(document.toPlainText(), text);
}

// Each row gives the names of what is lost, in the order the result must list them, and the text
// that remains in the document.
void RtfCodecTest::reportsWhatItCannotKeep_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QStringList>("unkept");
    QTest::addColumn<QString>("text");
    // As a word processor writes them: a header, then body text with a footnote.
    QTest::newRow("header and footnote")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times "
                      "New Roman;}}{\\*\\generator Word;}\\paperw12240\\paperh15840"
                      "{\\header \\pard\\plain\\f0 Running head\\par}"
                      "\\pard\\plain\\f0 Body text{\\super\\chftn{\\footnote\\pard\\plain\\chftn "
                      "Note text}} continues.\\par Second paragraph.\\par}")
        << QStringList{u"headers"_s, u"footnotes"_s}
        << u"Body text continues.\nSecond paragraph."_s;
    // Text deleted under change tracking stays in as ordinary words, while the comment's note does
    // not.
    QTest::newRow("comment and tracked change")
        << QByteArray("{\\rtf1 a{\\*\\atnid X}{\\*\\annotation note}{\\deleted gone}b}")
        << QStringList{u"comments"_s, u"tracked changes"_s} << u"agoneb"_s;
    // The field itself is lost, but its stored result, 3, stays as plain text.
    QTest::newRow("metafile picture and page field")
        << QByteArray(
               "{\\rtf1 x{\\pict\\wmetafile8 0102}{\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}}")
        << QStringList{u"pictures in formats other than PNG and JPEG"_s,
                       u"fields other than links"_s}
        << u"x3"_s;
    // \sect ends the paragraph, so the text goes on in a new one of the same document.
    QTest::newRow("section break") << QByteArray("{\\rtf1 one\\sect two}")
                                   << QStringList{u"several sections"_s} << u"one\ntwo"_s;
}

void RtfCodecTest::reportsWhatItCannotKeep()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QStringList, unkept);
    QFETCH(QString, text);
    QTextDocument document;
    const RtfReadResult result = readRtf(rtf, &document);
    QVERIFY(result.failure.isEmpty());
    QCOMPARE(result.unkept, unkept);
    QCOMPARE(document.toPlainText(), text);
}

void RtfCodecTest::notRtfFails()
{
    QTextDocument document;
    // Starts as a ZIP archive does, not with {\rtf.
    QVERIFY(!readRtf("PK\x03\x04 not a document", &document).failure.isEmpty());
    // Empty data is a failure as well, not an empty document.
    QVERIFY(!readRtf(QByteArray(), &document).failure.isEmpty());
}

void RtfCodecTest::groupDepth_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("readable");
    // The outer {\rtf1 group comes on top of depth: nested(256) opens 257 braces and still reads,
    // so the limit counts the groups inside the outer one.
    const auto nested = [](int depth) {
        return "{\\rtf1 " + QByteArray(depth, '{') + "deep" + QByteArray(depth, '}') + "}";
    };
    QTest::newRow("256 groups") << nested(256) << true;
    QTest::newRow("257 groups") << nested(257) << false;
    // 10 MB of "{": each open group copies the formatting state.
    QTest::newRow("10 MB of braces") << ("{\\rtf1 " + QByteArray(10 * 1024 * 1024, '{')) << false;
}

void RtfCodecTest::groupDepth()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, readable);
    QTextDocument document;
    const RtfReadResult result = readRtf(data, &document);
    if (readable) {
        QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
        QCOMPARE(document.toPlainText(), u"deep"_s);
    } else {
        // The whole sentence is compared, so the number in it has to change together with the
        // limit.
        QCOMPARE(result.failure, u"Its groups are nested more than 256 deep."_s);
        // A refused file leaves no half-read text behind.
        QVERIFY(document.isEmpty());
    }
}

void RtfCodecTest::longListKeepsEveryItem()
{
    // 20,000 items of one numbered list: every paragraph is a list item of that format,
    // in lists of at most 1,000 items (one Qt list of all of them takes quadratic time).
    QByteArray data = "{\\rtf1{\\*\\listtable{\\list\\listid7{\\listlevel\\levelnfc0}}}"
                      "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}\\pard\\ls1 ";
    for (int i = 0; i < 20000; ++i)
        data += "item " + QByteArray::number(i) + "\\par ";
    data += "}";
    QTextDocument document;
    const RtfReadResult result = readRtf(data, &document);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    int items = 0;
    // A set, since each item of a list gives the same pointer.
    QSet<QTextList *> lists;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Passes over paragraphs without text, such as one left after the last \par.
        if (block.text().isEmpty())
            continue;
        QTextList *list = block.textList();
        QVERIFY2(list != nullptr, qPrintable(block.text()));
        // \ls1 leads through \listid7 to \levelnfc0, RTF's plain decimal numbers.
        QCOMPARE(list->format().style(), QTextListFormat::ListDecimal);
        QVERIFY(list->count() <= 1000);
        lists.insert(list);
        ++items;
    }
    QCOMPARE(items, 20000);
    // 20,000 items at 1,000 each fill 20 lists. At 999 each, 20 lists hold 19,980 and a 21st takes
    // the last 20, so 21 is accepted too.
    QStringList counts;
    for (QTextList *list : lists)
        counts.append(QString::number(list->count()));
    // About a thousand items a list (the paragraph being typed counts while it is open).
    QVERIFY2(lists.size() >= 20 && lists.size() <= 21, qPrintable(counts.join(u' ')));
}

void RtfCodecTest::extremeCellEdges()
{
    // Edges at the ends of the int range: their difference must not overflow.
    const QByteArray data = "{\\rtf1\\trowd\\cellx-2147483648\\cellx2147483647\\cellx0"
                            " a\\cell b\\cell c\\cell\\row}";
    QTextDocument document;
    const RtfReadResult result = readRtf(data, &document);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QTextTable *table = nullptr;
    // Stops at the first block that lies in a table; outside one, currentTable gives null and the
    // search goes on.
    for (QTextBlock block = document.begin(); block.isValid() && !table; block = block.next())
        table = QTextCursor(block).currentTable();
    QVERIFY(table);
    // Three edges make three columns, although the last edge lies left of the second.
    QCOMPARE(table->columns(), 3);
    // From the first edge to the second are 4,294,967,295 units, more than an int holds. Whatever
    // widths come out, they must be finite and of a size that can be laid out.
    for (const QTextLength &width : table->format().columnWidthConstraints())
        QVERIFY(std::isfinite(width.rawValue()) && std::abs(width.rawValue()) < 1e6);
}

void RtfCodecTest::wideRowKeepsItsTextInFewerColumns()
{
    // One row of 5,000 cells: laid out as a table of that many columns it held the window
    // for seconds (the layout grows with the square of the columns). The table gets at
    // most 63 columns; the text of the cells past them goes on in the last, up to a limit.
    QByteArray data = "{\\rtf1\\trowd";
    // Edges 20 apart, up to 100,000, one for each of the 5,000 cells.
    for (int i = 1; i <= 5000; ++i)
        data += "\\cellx" + QByteArray::number(i * 20);
    for (int i = 0; i < 5000; ++i)
        data += "\\intbl c" + QByteArray::number(i) + "\\cell";
    data += "\\row}";
    QTextDocument document;
    const RtfReadResult result = readRtf(data, &document);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    QTextTable *table = nullptr;
    for (QTextBlock block = document.begin(); block.isValid() && !table; block = block.next())
        table = QTextCursor(block).currentTable();
    QVERIFY(table);
    QCOMPARE(table->rows(), 1);
    QCOMPARE(table->columns(), 63);
    // The list of widths must match the number of columns after the cut, not the 5,000 edges read.
    QCOMPARE(table->format().columnWidthConstraints().size(), 63);
    // Selects from the first to the last position in the cell, so that a cell of several
    // paragraphs is taken whole.
    const auto cellText = [table](int column) {
        QTextCursor cursor = table->cellAt(0, column).firstCursorPosition();
        cursor.setPosition(table->cellAt(0, column).lastCursorPosition().position(),
                           QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    QCOMPARE(cellText(0), u"c0"_s);
    // Column 62 is the 63rd and last. The texts from c62 to c4999 would together come to more than
    // 28,000 characters, which the size check below rules out.
    const QString last = cellText(62);
    QVERIFY(last.startsWith(u"c62 c63 c64 "_s));
    // Up to a limit: the rest is named as what a save would not keep.
    QVERIFY(last.size() < 1100);
    QVERIFY(result.unkept.contains(u"table cells past the 63rd column"_s));
}

void RtfCodecTest::tablesAreBoundedInAll_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("tableRows");
    // Whether rows are expected past the table, and with them the note in unkept.
    QTest::addColumn<bool>("bounded");
    // 50 rows of 10 are exactly 500 cells, which still fit.
    QTest::newRow("ordinary table") << 50 << 10 << 50 << false;
    // At 10 cells a row, 50 of the 2,000 rows fill the 500 cells.
    QTest::newRow("long table") << 2000 << 10 << 50 << true;
    // Kept to 63 columns, 7 rows take 441 cells; an eighth would make 504.
    QTest::newRow("wide rows") << 500 << 100 << 7 << true;
}

void RtfCodecTest::tablesAreBoundedInAll()
{
    // Rows of ten cells and of a hundred (kept to 63 columns), each in a table of its own
    // width, then a paragraph: the tables hold at most 500 cells in all, the rows past
    // them go on as paragraphs of their cells' text, and the text after them follows.
    QFETCH(int, rows);
    QFETCH(int, cells);
    QFETCH(int, tableRows);
    QFETCH(bool, bounded);
    QByteArray data = "{\\rtf1\\ansi Before\\par ";
    for (int row = 0; row < rows; ++row) {
        data += "\\trowd";
        for (int i = 1; i <= cells; ++i)
            data += "\\cellx" + QByteArray::number(i * 400);
        for (int i = 0; i < cells; ++i)
            data += "\\intbl r" + QByteArray::number(row) + "c" + QByteArray::number(i) + "\\cell";
        data += "\\row";
    }
    data += "\\pard After\\par}";
    QTextDocument document;
    const RtfReadResult result = readRtf(data, &document);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    int tableCells = 0;
    QSet<QTextTable *> tables;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Each cell's block leads to the same table, so the set keeps it from being counted again.
        if (QTextTable *table = QTextCursor(block).currentTable();
            table && !tables.contains(table)) {
            tables.insert(table);
            tableCells += table->rows() * table->columns();
            QCOMPARE(table->rows(), tableRows);
        }
    }
    QCOMPARE(tables.size(), 1);
    QVERIFY(tableCells <= 500);
    QCOMPARE(result.unkept.contains(u"table rows past the 500th cell (shown as text)"_s), bounded);
    // toPlainText puts each block on a line of its own, table cells included.
    const QStringList paragraphs = document.toPlainText().split(u'\n');
    QCOMPARE(paragraphs.first(), u"Before"_s);
    QCOMPARE(paragraphs.last(), u"After"_s);
    if (bounded) {
        // Every row past the tables is a paragraph, its cells set apart by bars.
        for (const int row : {tableRows, rows - 1}) {
            // The two rows tried are the first and the last past the table, for the long table 50
            // and 1999. The start expected for row 50 is r50c0 | r50c1 and so on. startsWith
            // leaves room for what a row of a hundred cells says after its 63rd.
            QStringList shown;
            for (int i = 0; i < std::min(cells, 63); ++i)
                shown.append(u"r%1c%2"_s.arg(row).arg(i));
            const QString text = shown.join(u" | "_s);
            QVERIFY2(std::any_of(
                         paragraphs.begin(), paragraphs.end(),
                         [&text](const QString &paragraph) { return paragraph.startsWith(text); }),
                     qPrintable(text));
        }
    }
    // Before and After, one block for each table cell and one for each row past the table: for the
    // wide rows 2 + 7 × 63 + 493 = 936.
    QCOMPARE(paragraphs.size(), 2 + tableRows * std::min(cells, 63) + (rows - tableRows));
}

void RtfCodecTest::extremeSizesAreClamped()
{
    const QByteArray png = Test::solidPngOf(QSize(1, 1), Qt::red);
    // Without picture data the image checks below would have nothing to work on.
    QVERIFY(!png.isEmpty());
    // \fs counts half points, so this asks for 1,000,000,000 points. The picture goals are in
    // twips, 15 to a pixel in the check below; without a clamp they would give over 143 million
    // pixels.
    const QByteArray data = "{\\rtf1\\fs2000000000 huge{\\pict\\pngblip\\picwgoal2147483647"
                            "\\pichgoal2147483647 "
                            + png.toHex() + "}}";
    QTextDocument document;
    const RtfReadResult result = readRtf(data, &document);
    QVERIFY2(result.failure.isEmpty(), qPrintable(result.failure));
    const QTextBlock block = document.begin();
    QVERIFY(block.begin().fragment().charFormat().fontPointSize() <= 1638);
    // The fragments hold both the word and the picture. toImageFormat of plain text is not valid,
    // and such runs are passed over. The bound of 1,000,000 twips comes to about 66,667 pixels.
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
        if (image.isValid())
            QVERIFY(image.width() <= 1'000'000 / 15.0 && image.height() <= 1'000'000 / 15.0);
    }
}

void RtfCodecTest::typeByExtension_data()
{
    QTest::addColumn<QString>("path");
    // Types are stored as int, and typeByExtension casts the result the same way before comparing.
    QTest::addColumn<int>("type");
    QTest::newRow("rtf") << u"/d/a.rtf"_s << int(RichTextType::rtf);
    QTest::newRow("DOCX in capitals") << u"/d/A.DOCX"_s << int(RichTextType::word);
    QTest::newRow("doc") << u"/d/a.doc"_s << int(RichTextType::word);
    QTest::newRow("Odt") << u"/d/a.Odt"_s << int(RichTextType::openDocument);
    // RTF is also the answer for an extension that is not known.
    QTest::newRow("unknown extension") << u"/d/a.wri"_s << int(RichTextType::rtf);
    // The dot belongs to the directory, so the name readme has no extension and .docx must not be
    // taken for one.
    QTest::newRow("no extension") << u"/d.docx/readme"_s << int(RichTextType::rtf);
}

void RtfCodecTest::typeByExtension()
{
    QFETCH(QString, path);
    QFETCH(int, type);
    QCOMPARE(int(richTextType(QUrl::fromLocalFile(path))), type);
}

// Not the guiless main: QTextDocument works with fonts, which need a GUI application object.
QTEST_MAIN(RtfCodecTest)
#include "RtfCodecTest.moc"
