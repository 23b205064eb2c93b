#include "viewerui/RichTextEditorView.h"

#include "platform/IoExecutor.h"
#include "support/HiddenFiles.h"
#include "support/HttpFixture.h"
#include "support/IsolatedHome.h"
#include "support/LottieFixtures.h"
#include "support/PngImages.h"
#include "support/SaveAndWait.h"
#include "viewer/OfficeSession.h"
#include "viewer/RtfCodec.h"
#include "viewerui/ViewerFactory.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QToolButton>
#include <memory>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace Vorel;

namespace {

const QString officeCaution =
    u"Saving writes your changes into the document and keeps the rest as it was. Pictures "
    u"and tables can\u2019t be added here: what you paste comes in as text."_s;

// The office suite's export filter for a format named by its extension.
QString filterFor(const QString &format)
{
    if (format == u"docx"_s)
        return u"MS Word 2007 XML"_s;
    if (format == u"doc"_s)
        return u"MS Word 97"_s;
    if (format == u"odt"_s)
        return u"writer8"_s;
    if (format == u"fodt"_s)
        return u"OpenDocument Text Flat XML"_s;
    return u"Text"_s;
}

// `bytes`, a file with the extension `from`, as the office suite writes it as `format`;
// empty when it failed. Through the program's own office process, as the editor's
// reads are: one suite for the whole test program.
QByteArray convertBytes(const QByteArray &bytes, const QString &from, const QString &format)
{
    const IoExecutor::Token token;
    auto converted = OfficeSession::shared().convert(bytes, from, filterFor(format), token);
    if (!converted)
        qWarning() << converted.error().message << converted.error().detail;
    return converted ? *converted : QByteArray();
}

// Runs the office suite on `source` into `folder` as `format`; the output's path, empty
// when it failed.
QString convertWithSuite(const QString &source, const QString &format, const QString &folder)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QByteArray converted =
        convertBytes(in.readAll(), QFileInfo(source).suffix(), format.section(u':', 0, 0));
    const QString output =
        folder + u'/' + QFileInfo(source).completeBaseName() + u'.' + format.section(u':', 0, 0);
    QFile out(output);
    if (converted.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(converted) != converted.size())
        return {};
    return output;
}

QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

std::unique_ptr<RichTextEditorView> open(const QString &path)
{
    auto view = std::make_unique<RichTextEditorView>(QUrl::fromLocalFile(path));
    QSignalSpy loaded(view.get(), &RichTextEditorView::loaded);
    if (!loaded.wait(180'000))
        return nullptr;
    return view;
}

bool hasImage(const QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                return true;
        }
    }
    return false;
}

int imageCount(const QTextDocument &document)
{
    int count = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it)
            count += it.fragment().charFormat().isImageFormat() ? 1 : 0;
    }
    return count;
}

QTextTable *firstTable(QTextDocument &document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (QTextTable *table = QTextCursor(block).currentTable())
            return table;
    }
    return nullptr;
}

// An RTF source with a heading, a table and a picture, for the office suite to
// turn into the other formats.
QByteArray sourceDocument()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat heading;
    heading.setFontPointSize(20);
    heading.setFontWeight(QFont::Bold);
    cursor.insertText(u"Quarterly Report"_s, heading);
    cursor.insertBlock();
    cursor.insertText(u"Figures follow."_s, QTextCharFormat());
    cursor.insertBlock();
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(u"Strong words"_s, bold);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    cursor.insertList(QTextListFormat::ListDisc);
    cursor.insertText(u"First point"_s);
    cursor.insertBlock();
    cursor.insertText(u"Second point"_s);
    cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    QTextTable *table = cursor.insertTable(2, 2);
    const QStringList cells{u"Region"_s, u"Sales"_s, u"North"_s, u"42"_s};
    for (int i = 0; i < 4; ++i)
        table->cellAt(i / 2, i % 2).firstCursorPosition().insertText(cells[i]);
    cursor.movePosition(QTextCursor::End);
    const QByteArray png = Test::solidPngOf(QSize(16, 12), Qt::darkGreen);
    document.addResource(QTextDocument::ImageResource, QUrl(u"test:png"_s), png);
    QTextImageFormat format;
    format.setName(u"test:png"_s);
    format.setWidth(64);
    format.setHeight(48);
    cursor.insertImage(format);
    return writeRtf(&document, {});
}

// A Word document whose one picture is not in the file but linked, at `target`.
QByteArray docxLinkingPicture(const QByteArray &target)
{
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const QByteArray packageRelations =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";
    const QByteArray documentRelations =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/image\" Target=\""
        + target + "\" TargetMode=\"External\"/></Relationships>";
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>"
        "<w:p><w:r><w:t>Linked picture:</w:t></w:r></w:p>"
        "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"381000\" cy=\"381000\"/>"
        "<wp:docPr id=\"1\" name=\"Picture 1\"/><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
        "<pic:nvPicPr><pic:cNvPr id=\"1\" name=\"p.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
        "<pic:blipFill><a:blip r:link=\"rId5\"/><a:stretch><a:fillRect/></a:stretch>"
        "</pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
        "<a:ext cx=\"381000\" cy=\"381000\"/></a:xfrm><a:prstGeom prst=\"rect\">"
        "<a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>"
        "</wp:inline></w:drawing></w:r></w:p></w:body></w:document>";
    return Test::zipArchive({{"[Content_Types].xml", types},
                             {"_rels/.rels", packageRelations},
                             {"word/_rels/document.xml.rels", documentRelations},
                             {"word/document.xml", document}});
}

// 20,000 items of one numbered list, as one would make a long document slow to read.
QByteArray longList()
{
    QByteArray data = "{\\rtf1{\\*\\listtable{\\list\\listid7{\\listlevel\\levelnfc0}}}"
                      "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}\\pard\\ls1 ";
    for (int i = 0; i < 20000; ++i)
        data += "item " + QByteArray::number(i) + "\\par ";
    return data + "}";
}

// What an RTF document states of its lists and tables, in order: each list paragraph's
// list (counted by first appearance) and marker, each table row's cells.
QStringList rtfStructure(const QByteArray &rtf)
{
    static const QRegularExpression part(
        uR"(\\ls(\d+)[^{}]*\{\\listtext ([^\\}]*)\\tab\}|\\trowd(.*?)\\row(?![a-z]))"_s,
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression cell(uR"(\\cell(?![a-z]))"_s);
    QStringList structure;
    QStringList lists;
    const QString text = QString::fromLatin1(rtf);
    for (auto it = part.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedLength(1) > 0) {
            if (!lists.contains(match.captured(1)))
                lists.append(match.captured(1));
            structure.append(u"list %1 item %2"_s.arg(lists.indexOf(match.captured(1)))
                                 .arg(match.captured(2)));
        } else {
            structure.append(u"row of %1 cells"_s.arg(match.captured(3).count(cell)));
        }
    }
    return structure;
}

// A numbered list of `items` items after a paragraph, each item with its marker.
QByteArray numberedList(int items)
{
    QByteArray data = "{\\rtf1\\ansi{\\*\\listtable{\\list\\listid7{\\listlevel\\levelnfc0}}}"
                      "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}"
                      "\\pard Hello world\\par ";
    for (int i = 1; i <= items; ++i)
        data += "\\pard\\ls1 {\\listtext " + QByteArray::number(i) + ".\\tab}item "
                + QByteArray::number(i) + "\\par ";
    return data + "\\pard The end.}";
}

// A row of `cells` cells after a paragraph.
QByteArray wideRow(int cells)
{
    QByteArray data = "{\\rtf1\\ansi\\pard Hello world\\par\\trowd";
    for (int i = 1; i <= cells; ++i)
        data += "\\cellx" + QByteArray::number(i * 150);
    for (int i = 0; i < cells; ++i)
        data += "\\intbl c" + QByteArray::number(i) + "\\cell";
    return data + "\\row\\pard The end.\\par}";
}

QByteArray pngBytes() { return Test::solidPngOf(QSize(7, 5), QColor(0x12, 0x34, 0x56)); }

// A paragraph and a numbered list of two items, as the office suite's flat XML.
const char *const numberedTasks =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.3\" "
    "office:mimetype=\"application/vnd.oasis.opendocument.text\">"
    "<office:automatic-styles><text:list-style style:name=\"L1\">"
    "<text:list-level-style-number text:level=\"1\" style:num-format=\"1\" "
    "style:num-suffix=\".\"/></text:list-style></office:automatic-styles>"
    "<office:body><office:text><text:p>Tasks at dusk.</text:p>"
    "<text:list text:style-name=\"L1\"><text:list-item><text:p>Oil topped up.</text:p>"
    "</text:list-item><text:list-item><text:p>Wick turned.</text:p></text:list-item>"
    "</text:list></office:text></office:body></office:document>";

} // namespace

class RichTextEditorViewTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void typingCountsChangesAndSaving();
    void longListIsShownWhole();
    void saveKeepsListsAndRowsAsTheyWere_data();
    void saveKeepsListsAndRowsAsTheyWere();
    void closingWhileReadingLeavesNothingBehind();
    void unkeptContentOpensReadOnly_data();
    void unkeptContentOpensReadOnly();
    void unreadableDocumentSaysSo_data();
    void unreadableDocumentSaysSo();
    void unknownExtensionIsRtf();
    void missingOfficeSuiteNamesItsPackage();
    void officeFilesAreEditedInTheirOwnFormat_data();
    void officeFilesAreEditedInTheirOwnFormat();
    void savesKeepWhatWasNotEdited_data();
    void savesKeepWhatWasNotEdited();
    void paragraphsAddedRemovedAndFormatted();
    void paragraphLooksAreSavedAndWhatTheyHoldKept_data();
    void paragraphLooksAreSavedAndWhatTheyHoldKept();
    void pastingIntoAWordDocumentBringsTextOnly();
    void aParagraphTakenOutOfAListIsSaved_data();
    void aParagraphTakenOutOfAListIsSaved();
    void officeProcessRecovers();
    void linkedPicturesStayOut_data();
    void linkedPicturesStayOut();
    void factoryMakesTheEditor();
};

void RichTextEditorViewTest::initTestCase()
{
    // The program's office process starts here, before any test points HOME elsewhere:
    // its private folder lives under the user's cache for the whole program.
    if (qEnvironmentVariableIsSet("VOREL_OFFICE_HIDDEN"))
        return; // a child run without the suite
    QVERIFY2(QFile::exists(u"/usr/bin/soffice"_s), "the office suite is a listed dependency");
    QFile fixture(u":/fixtures/report.fodt"_s);
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    QVERIFY(!convertBytes(fixture.readAll(), u"fodt"_s, u"odt"_s).isEmpty());
}

void RichTextEditorViewTest::typingCountsChangesAndSaving()
{
    QTemporaryDir dir;
    const QString path = write(dir, u"note.rtf"_s,
                               "{\\rtf1\\ansi{\\info{\\title Kept}}\\paperw11906 "
                               "{\\b Hello} world\\par Second}");
    auto view = open(path);
    QVERIFY(view);
    QVERIFY(view->isEditable());
    QCOMPARE(view->message(), QString());
    int changes = 0;
    view->setOnChange([&] { ++changes; });
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));

    RichTextEdit *edit = view->textEdit();
    edit->moveCursor(QTextCursor::End);
    QTest::keyClick(edit, Qt::Key_X);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(view->version(), 2);
    QVERIFY(view->hasUnsavedChanges());
    QVERIFY(changes >= 2);

    QTest::keyClicks(edit, u"!"_s);
    QVERIFY(Vorel::Test::saves(*view));
    QVERIFY(!view->hasUnsavedChanges());
    const QByteArray saved = read(path);
    QVERIFY(saved.contains("{\\info{\\title Kept}}"));
    QVERIFY(saved.contains("\\paperw11906"));
    QTextDocument reread;
    QVERIFY(readRtf(saved, &reread).failure.isEmpty());
    QCOMPARE(reread.toPlainText(), u"Hello world\nSecond!"_s);

    // Revert drops the edits and the undo history.
    QTest::keyClicks(edit, u"?"_s);
    QVERIFY(edit->document()->isUndoAvailable());
    const QPointer<QTextDocument> replaced = edit->document();
    QSignalSpy loaded(view.get(), &RichTextEditorView::loaded);
    view->revertChanges();
    QVERIFY(loaded.wait(20'000));
    QVERIFY(!view->hasUnsavedChanges());
    QVERIFY(!edit->document()->isUndoAvailable());
    QCOMPARE(edit->toPlainText(), u"Hello world\nSecond!"_s);
    // The document read anew replaces the one shown, which goes: reloads pile up nothing.
    QVERIFY(edit->document() != replaced);
    QTRY_VERIFY(replaced.isNull());

    // What a reload shows is a document read anew: typing in it counts, and a save writes it.
    QTest::keyClicks(edit, u"?"_s);
    QCOMPARE(view->version(), 1);
    QVERIFY(view->hasUnsavedChanges());
    QVERIFY(Vorel::Test::saves(*view));
    QTextDocument again;
    QVERIFY(readRtf(read(path), &again).failure.isEmpty());
    QCOMPARE(again.toPlainText(), u"?Hello world\nSecond!"_s);
}

void RichTextEditorViewTest::longListIsShownWhole()
{
    QTemporaryDir dir;
    auto view = open(write(dir, u"list.rtf"_s, longList()));
    QVERIFY(view);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QTextDocument *document = view->textEdit()->document();
    QCOMPARE(document->blockCount(), 20000);
    QCOMPARE(document->lastBlock().text(), u"item 19999"_s);
    QVERIFY(document->lastBlock().textList() != nullptr);
    QCOMPARE(document->thread(), view->thread());
    QVERIFY(view->isEditable());

    // Typed into, it counts as a change like any document, and a save writes it.
    view->textEdit()->moveCursor(QTextCursor::Start);
    QTest::keyClicks(view->textEdit(), u"first "_s);
    QVERIFY(view->hasUnsavedChanges());
    QVERIFY(Vorel::Test::saves(*view));
    QTextDocument saved;
    QVERIFY(readRtf(read(dir.filePath(u"list.rtf"_s)), &saved).failure.isEmpty());
    QCOMPARE(saved.firstBlock().text(), u"first item 0"_s);
}

// A one-word edit elsewhere changes nothing of a long list or a wide row: either a save
// writes them as they were (the list one list, numbered on), or the document opens
// read only, saying why.
void RichTextEditorViewTest::saveKeepsListsAndRowsAsTheyWere_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("readOnlyBecause"); // empty: editable
    QTest::newRow("list of 1,000 items") << numberedList(1000) << QString();
    QTest::newRow("list of 2,500 items") << numberedList(2500) << QString();
    QTest::newRow("row of 63 cells") << wideRow(63) << QString();
    QTest::newRow("row of 64 cells") << wideRow(64) << u"table cells past the 63rd column"_s;
    QTest::newRow("row of 200 cells") << wideRow(200) << u"table cells past the 63rd column"_s;
}

void RichTextEditorViewTest::saveKeepsListsAndRowsAsTheyWere()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readOnlyBecause);
    QTemporaryDir dir;
    const QString path = write(dir, u"long.rtf"_s, bytes);
    const QStringList before = rtfStructure(bytes);
    QVERIFY(!before.isEmpty());
    auto view = open(path);
    QVERIFY(view);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    RichTextEdit *edit = view->textEdit();
    edit->setFocus();
    edit->moveCursor(QTextCursor::Start);
    edit->moveCursor(QTextCursor::EndOfWord);
    QTest::keyClicks(edit, u" there"_s);
    if (!readOnlyBecause.isEmpty()) {
        QCOMPARE(view->message(), u"Read only: this document has "_s + readOnlyBecause
                                      + u" that Vorel can\u2019t keep. Use Open in App to edit it."_s);
        QVERIFY(edit->isReadOnly());
        QVERIFY(!view->hasUnsavedChanges());
        QVERIFY(Vorel::Test::saves(*view));
        QCOMPARE(read(path), bytes);
        return;
    }
    QCOMPARE(view->message(), QString());
    QVERIFY(view->hasUnsavedChanges());
    QVERIFY(Vorel::Test::saves(*view));
    const QByteArray saved = read(path);
    QVERIFY(saved.contains("Hello there world"));
    QCOMPARE(rtfStructure(saved), before);
}

void RichTextEditorViewTest::closingWhileReadingLeavesNothingBehind()
{
    // Views closed at each stage of their reads: at once (the read cancelled, queued or
    // running), with the document read and waiting to be handed over, and once shown.
    // None is reached once gone, and every document read is deleted (the sanitizer run
    // checks for leaks and for documents touched once deleted).
    QTemporaryDir dir;
    const QString path = write(dir, u"list.rtf"_s, longList());
    const QUrl url = QUrl::fromLocalFile(path);
    for (int i = 0; i < 4; ++i)
        RichTextEditorView closedAtOnce(url);
    std::vector<std::unique_ptr<RichTextEditorView>> views;
    for (int i = 0; i < 4; ++i)
        views.push_back(std::make_unique<RichTextEditorView>(url));
    // Their documents read, waiting in the queue: half close before they arrive.
    QVERIFY(IoExecutor::shared().drain(IoExecutor::Lane::Metadata, 120'000));
    views.resize(2);
    for (const auto &view : views)
        QTRY_COMPARE_WITH_TIMEOUT(view->textEdit()->document()->blockCount(), 20000, 20'000);
    views.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void RichTextEditorViewTest::unkeptContentOpensReadOnly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("text");
    QTest::newRow("header and footnote")
        << QByteArray("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}"
                      "{\\header \\pard\\plain Running head\\par}"
                      "\\pard\\plain Body{\\super\\chftn{\\footnote\\pard\\plain Note}} text.\\par"
                      " More text.\\par}")
        << u"headers and footnotes"_s << u"Body text.\nMore text."_s;
    QTest::newRow("two sections") << QByteArray(
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}"
        "\\sectd\\pard First part.\\par\\sect\\sectd\\sbkpage\\pard Second part.\\par}")
                                  << u"several sections"_s << u"First part.\n\nSecond part."_s;
    // 51 rows of ten cells: the tables hold 500 cells in all, the last row is text
    // (a document's first table has the document's first, empty, paragraph before it).
    QByteArray table = "{\\rtf1\\ansi ";
    QStringList cells;
    QStringList lastRow;
    for (int row = 0; row < 51; ++row) {
        table += "\\trowd";
        for (int i = 1; i <= 10; ++i)
            table += "\\cellx" + QByteArray::number(i * 600);
        for (int i = 0; i < 10; ++i) {
            const QByteArray text = 'r' + QByteArray::number(row) + 'c' + QByteArray::number(i);
            table += "\\intbl " + text + "\\cell";
            (row < 50 ? cells : lastRow).append(QString::fromLatin1(text));
        }
        table += "\\row";
    }
    table += '}';
    QTest::newRow("table past 500 cells")
        << table << u"table rows past the 500th cell (shown as text)"_s
        << u'\n' + cells.join(u'\n') + u'\n' + lastRow.join(u" | "_s);
}

void RichTextEditorViewTest::unkeptContentOpensReadOnly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, what);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = write(dir, u"word.rtf"_s, bytes);
    auto view = open(path);
    QVERIFY(view);
    QCOMPARE(view->message(), u"Read only: this document has "_s + what
                                  + u" that Vorel can\u2019t keep. Use Open in App to edit it."_s);
    QVERIFY(!view->isEditable());
    QVERIFY(view->textEdit()->isReadOnly());
    QCOMPARE(view->textEdit()->toPlainText(), text);
    QVERIFY(Vorel::Test::saves(*view));
    QCOMPARE(read(path), bytes);
}

void RichTextEditorViewTest::unreadableDocumentSaysSo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not RTF") << u"bad.rtf"_s << QByteArray("just some text");
    QTest::newRow("corrupt Word file") << u"bad.docx"_s << QByteArray("PK\x03\x04garbage");
}

void RichTextEditorViewTest::unreadableDocumentSaysSo()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = write(dir, name, bytes);
    auto view = open(path);
    QVERIFY(view);
    QVERIFY2(view->message().startsWith(u"This document can\u2019t be read: "_s),
             qPrintable(view->message()));
    QVERIFY(view->textEdit()->isReadOnly());
    QVERIFY(!view->hasUnsavedChanges());
    QCOMPARE(read(path), bytes);
}

// Without the office suite a Word document says which package to install.
void RichTextEditorViewTest::missingOfficeSuiteNamesItsPackage()
{
    if (qEnvironmentVariableIsSet("VOREL_OFFICE_HIDDEN")) {
        QTemporaryDir dir;
        const QString path = write(dir, u"letter.docx"_s, QByteArray("PK\x03\x04 a letter"));
        auto view = open(path);
        QVERIFY(view);
        QCOMPARE(view->message(),
                 u"This document can\u2019t be read: The office suite is not installed. Install "
                 u"the package \u201clibreoffice-writer-nogui\u201d."_s);
        QVERIFY(view->textEdit()->isReadOnly());
        return;
    }
    const QString suite = QFileInfo(u"/usr/bin/soffice"_s).canonicalFilePath();
    QVERIFY(!suite.isEmpty());
    // The program's folder hidden, the command's link leads nowhere.
    const QString folder = QFileInfo(suite).absolutePath().section(u'/', 0, -2);
    QVERIFY2(folder.startsWith(u"/usr/lib/"_s), qPrintable(folder));
    const Test::HiddenRun run =
        Test::runWithFilesHidden({}, {folder}, QString::fromLatin1(QTest::currentTestFunction()),
                                 u"VOREL_OFFICE_HIDDEN"_s, u"1"_s);
    if (!run.isPossible)
        QSKIP("Hiding the suite needs a user namespace (unshare -rm)");
    QVERIFY2(run.passed, run.output.constData());
}

void RichTextEditorViewTest::unknownExtensionIsRtf()
{
    QTemporaryDir dir;
    const QString path = write(dir, u"letter.wri"_s, "{\\rtf1 Dear reader}");
    auto view = open(path);
    QVERIFY(view);
    QVERIFY(view->isEditable());
    QCOMPARE(view->textEdit()->toPlainText(), u"Dear reader"_s);
}

void RichTextEditorViewTest::officeFilesAreEditedInTheirOwnFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("magic"); // how a file of the format starts
    QTest::newRow("docx") << u"docx"_s << QByteArray("PK\x03\x04");
    QTest::newRow("odt") << u"odt"_s << QByteArray("PK\x03\x04");
    QTest::newRow("doc") << u"doc"_s << QByteArray("\xD0\xCF\x11\xE0");
}

// A Word or OpenDocument file is edited in the rich text view and saved in its own
// format: what it held and what was typed are there when the office suite reads it back.
void RichTextEditorViewTest::officeFilesAreEditedInTheirOwnFormat()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, magic);
    QVERIFY2(QFile::exists(u"/usr/bin/soffice"_s), "the office suite is a listed dependency");
    QTemporaryDir dir;
    const QString source = write(dir, u"report.rtf"_s, sourceDocument());
    QVERIFY(QDir().mkpath(dir.filePath(u"documents"_s)));
    const QString path = convertWithSuite(source, format, dir.filePath(u"documents"_s));
    QVERIFY2(!path.isEmpty(), "the suite made the fixture");

    auto view = open(path);
    QVERIFY(view);
    QCOMPARE(view->message(), officeCaution);
    QVERIFY(view->isEditable());
    QVERIFY(!view->textEdit()->isReadOnly());
    const QString text = view->textEdit()->toPlainText();
    QVERIFY2(text.contains(u"Quarterly Report"_s) && text.contains(u"First point"_s),
             qPrintable(text));
    QTextTable *table = firstTable(*view->textEdit()->document());
    QVERIFY(table);
    QCOMPARE(QTextCursor(table->cellAt(1, 0).firstCursorPosition()).block().text(), u"North"_s);
    QVERIFY(hasImage(*view->textEdit()->document()));

    view->textEdit()->moveCursor(QTextCursor::End);
    QTest::keyClicks(view->textEdit(), u"Added in Vorel"_s);
    QVERIFY(view->hasUnsavedChanges());
    const auto saved = Vorel::Test::saveAndWait(*view, 180'000);
    QVERIFY2(saved && saved->has_value(),
             qPrintable(saved && !saved->has_value() ? saved->error().detail : u"no answer"_s));
    QVERIFY(!view->hasUnsavedChanges());
    view.reset();

    // Still a file of its own format, holding the old content and the new.
    QVERIFY(read(path).startsWith(magic));
    QVERIFY(QDir().mkpath(dir.filePath(u"text"_s)));
    const QString plain = convertWithSuite(path, u"txt:Text"_s, dir.filePath(u"text"_s));
    QVERIFY2(!plain.isEmpty(), "the suite reads the saved file");
    const QString back = QString::fromUtf8(read(plain));
    for (const QString &expected :
         {u"Quarterly Report"_s, u"Figures follow."_s, u"Strong words"_s, u"First point"_s,
          u"Second point"_s, u"Region"_s, u"North"_s, u"42"_s, u"Added in Vorel"_s})
        QVERIFY2(back.contains(expected), qPrintable(expected + u" missing from: "_s + back));
}

// The flat form of a document, less what every save changes by itself: its dates, the
// time and number of edits, the statistics, and the editing session's revision stamps
// (drawn anew by every save, and by every reading of a Word file, which keeps none).
// Saves through the office suite; what went wrong, or nothing when the save is done.
QString officeSaveFailure(EditableViewer &viewer)
{
    const auto saved = Vorel::Test::saveAndWait(viewer, 180'000);
    if (!saved)
        return u"no answer"_s;
    return saved->has_value() ? QString() : saved->error().message + saved->error().detail;
}

// The keys and values of an opaque setting, sorted: its runs of readable text.
QString decodedSettings(const QString &base64)
{
    const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    QStringList runs;
    QByteArray run;
    for (const char byte : bytes + '\0') {
        if (byte >= 0x20 && byte < 0x7f) {
            run += byte;
            continue;
        }
        if (run.size() >= 3)
            runs.append(QString::fromLatin1(run));
        run.clear();
    }
    runs.sort();
    return u"[settings: "_s + runs.join(u"; "_s) + u']';
}

QString comparable(const QByteArray &flat)
{
    QString text = QString::fromUtf8(flat);
    static const QRegularExpression volatileParts(
        u"<dc:date>[^<]*</dc:date>|<meta:creation-date>[^<]*</meta:creation-date>"
        "|<meta:editing-duration>[^<]*</meta:editing-duration>"
        "|<meta:editing-cycles>[^<]*</meta:editing-cycles>|<meta:document-statistic[^>]*/>"
        "|(?<=<config:config-item config:name=\"Rsid\" config:type=\"int\">)[0-9]+"
        "|(?<=<config:config-item config:name=\"RsidRoot\" config:type=\"int\">)[0-9]+"_s);
    text.remove(volatileParts);
    // The suite writes the drawing layer's default direction, left to right, at every
    // other save and leaves it out at the others.
    static const QRegularExpression drawingDefault(
        u"(<style:default-style style:family=\"graphic\">(?:(?!</style:default-style>).)*?"
        "<style:paragraph-properties[^>]*?)"
        " style:writing-mode=\"lr-tb\""_s,
        QRegularExpression::DotMatchesEverythingOption);
    text.replace(drawingDefault, u"\\1"_s);
    // Opaque settings (a printer's set-up) are a list of keys and values the suite
    // writes in no set order: they compare as that list, not as its bytes.
    static const QRegularExpression opaqueSetting(
        u"(<config:config-item config:name=\"[^\"]*\" config:type=\"base64Binary\">)"
        "([^<]*)(</config:config-item>)"_s);
    QString settled;
    qsizetype from = 0;
    for (const QRegularExpressionMatch &match : opaqueSetting.globalMatch(text)) {
        settled += QStringView(text).mid(from, match.capturedStart(2) - from);
        settled += decodedSettings(match.captured(2));
        from = match.capturedEnd(2);
    }
    settled += QStringView(text).mid(from);
    return settled;
}

// A document's flat XML as `comparable` gives it, each automatic style written out where
// it is used, and less the ids a save draws anew (xml:id, list ids) and the last author:
// what the document holds and how it looks, whatever names this save gave its automatic
// styles (P1, T2, L1).
QString decodedStructure(const QByteArray &flat)
{
    QString text = comparable(flat);
    static const QRegularExpression block(
        u"<office:automatic-styles>(.*?)</office:automatic-styles>|<office:automatic-styles/>"_s,
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression style(
        u"<(style:style|text:list-style)((?: [^>]*?)?) style:name=\"([^\"]+)\"([^>]*?)"
        "(?:/>|>(.*?)</\\1>)"_s,
        QRegularExpression::DotMatchesEverythingOption);
    QHash<QString, QString> decoded;
    for (auto blocks = block.globalMatch(text); blocks.hasNext();) {
        const QString styles = blocks.next().captured(1);
        for (auto it = style.globalMatch(styles); it.hasNext();) {
            const QRegularExpressionMatch found = it.next();
            QString meaning = u'{' + found.captured(1) + found.captured(2) + found.captured(4)
                              + u'|' + found.captured(5) + u'}';
            meaning.replace(u'"', u'\'').replace(u'<', u'[').replace(u'>', u']');
            decoded.insert(found.captured(3), meaning);
        }
    }
    text.remove(block);
    static const QRegularExpression use(u"( [a-z]+:[a-z-]*style-name)=\"([^\"]+)\""_s);
    QString result;
    qsizetype last = 0;
    for (auto it = use.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        const auto meaning = decoded.constFind(found.captured(2));
        if (meaning == decoded.cend())
            continue;
        result += text.mid(last, found.capturedStart() - last) + found.captured(1) + u"=\""_s
                  + *meaning + u'"';
        last = found.capturedEnd();
    }
    result += text.mid(last);
    static const QRegularExpression drawn(
        u" xml:id=\"[^\"]*\"| text:list-id=\"[^\"]*\"| text:continue-list=\"[^\"]*\""
        "|<dc:creator>[^<]*</dc:creator>"_s);
    result.remove(drawn);
    return result;
}

// `structure` less the paragraphs holding one of `texts` and the lists around them.
QString withoutParagraphs(QString structure, const QStringList &texts)
{
    QStringList escaped;
    for (const QString &text : texts)
        escaped.append(QRegularExpression::escape(text));
    structure.remove(
        QRegularExpression(u"\\s*<text:p [^>]*>(?:<text:number>[^<]*</text:number>)?(?:"_s
                           + escaped.join(u'|') + u")</text:p>"_s));
    static const QRegularExpression lists(u"\\s*</?text:list(?:-item)?(?: [^>]*)?>"_s);
    structure.remove(lists);
    return structure;
}

// The attributes of the automatic style of the first paragraph holding `text`, as the
// flat XML `flat` names them.
QString paragraphStyleOf(const QByteArray &flat, const QString &text)
{
    const QString xml = QString::fromUtf8(flat);
    const QRegularExpression paragraph(u"<text:p text:style-name=\"([^\"]+)\"[^>]*>"_s
                                       + QRegularExpression::escape(text));
    const QRegularExpressionMatch found = paragraph.match(xml);
    if (!found.hasMatch())
        return {};
    const QRegularExpression style(u"<style:style style:name=\""_s
                                       + QRegularExpression::escape(found.captured(1))
                                       + u"\".*?</style:style>"_s,
                                   QRegularExpression::DotMatchesEverythingOption);
    return style.match(xml).captured(0);
}

// The account's full name, else its login name: the name a save records as the
// document's last author.
QString accountName()
{
    const passwd *entry = getpwuid(getuid());
    if (!entry)
        return {};
    const QString login = QString::fromLocal8Bit(entry->pw_name);
    QString full = QString::fromLocal8Bit(entry->pw_gecos).section(u',', 0, 0);
    full.replace(u'&', login.left(1).toUpper() + login.mid(1));
    full = full.trimmed();
    return full.isEmpty() ? login : full;
}

void RichTextEditorViewTest::savesKeepWhatWasNotEdited_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("magic"); // how a file of the format starts
    // A setting of the fixture's that the format keeps; empty: none of them.
    QTest::addColumn<QString>("setting");
    QTest::newRow("docx") << u"docx"_s << QByteArray("PK\x03\x04") << QString();
    QTest::newRow("odt") << u"odt"_s << QByteArray("PK\x03\x04")
                         << u"<config:config-item config:name=\"PrintBlackFonts\" "
                            u"config:type=\"boolean\">true</config:config-item>"_s;
}

// A document made by the office suite with a title, an author, a property of its own,
// settings of its own, a heading, a character style, a table of set widths and an A5
// page: after one word is changed in the editor and saved, the suite reads back the same
// document, settings and lists included, but for that word and for its last author,
// who is now the user. The file as it was is in the Trash, and nothing of the work is
// left in the temporary folder.
void RichTextEditorViewTest::savesKeepWhatWasNotEdited()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, magic);
    QFETCH(QString, setting);
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    QTemporaryDir dir;
    QFile fixture(u":/fixtures/report.fodt"_s);
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QByteArray made = convertBytes(fixture.readAll(), u"fodt"_s, format);
    QVERIFY(made.startsWith(magic));
    const QString path = write(dir, u"report."_s + format, made);
    const QString before = comparable(convertBytes(made, format, u"fodt"_s));
    QVERIFY2(before.contains(u"Harbour Survey"_s) && before.contains(u"Lighthouse"_s),
             qPrintable(before));
    const QString madeBy = u"<dc:creator>Ada Quill</dc:creator>"_s;
    QVERIFY2(before.contains(madeBy), qPrintable(before));
    QVERIFY2(setting.isEmpty() || before.contains(setting), qPrintable(before));

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    Test::ScopedEnvironment environment;
    environment.set("TMPDIR", scratch.path());
    {
        auto view = open(path);
        QVERIFY(view);
        QVERIFY2(view->isEditable(), qPrintable(view->message()));
        QCOMPARE(view->message(), officeCaution);
        RichTextEdit *edit = view->textEdit();
        QTextCursor word = edit->document()->find(u"north"_s);
        QVERIFY(!word.isNull());
        edit->setTextCursor(word);
        QTest::keyClicks(edit, u"south"_s);
        QVERIFY(view->hasUnsavedChanges());
        const QString failure = officeSaveFailure(*view);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(!view->hasUnsavedChanges());
    }
    QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());

    const QByteArray written = read(path);
    QVERIFY(written.startsWith(magic));
    const QString after = comparable(convertBytes(written, format, u"fodt"_s));
    QString expected = before;
    expected.replace(u"at the north quay"_s, u"at the south quay"_s);
    QVERIFY(expected != before);
    const QString user = accountName();
    QVERIFY(!user.isEmpty());
    expected.replace(madeBy, u"<dc:creator>"_s + user.toHtmlEscaped() + u"</dc:creator>"_s);
    if (after != expected) {
        // Where they part, for the log.
        int at = 0;
        while (at < after.size() && at < expected.size() && after[at] == expected[at])
            ++at;
        QFAIL(qPrintable(u"differs at "_s + QString::number(at) + u":\nexpected: "_s
                         + expected.mid(std::max(0, at - 200), 600) + u"\nsaved: "_s
                         + after.mid(std::max(0, at - 200), 600)));
    }

    // The file as it was read waits in the Trash, to be put back.
    const QString trashed = home.dataHome() + u"/Trash/files/report."_s + format;
    QCOMPARE(read(trashed), made);
    QVERIFY(read(home.dataHome() + u"/Trash/info/report."_s + format + u".trashinfo"_s)
                .contains(QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/")));
}

// A paragraph typed in, one removed and a word made bold reach the document; the
// heading and the character style around them stay.
void RichTextEditorViewTest::paragraphsAddedRemovedAndFormatted()
{
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    QTemporaryDir dir;
    QFile fixture(u":/fixtures/report.fodt"_s);
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QString path = write(dir, u"report.odt"_s, convertBytes(fixture.readAll(), u"fodt"_s,
                                                                   u"odt"_s));
    {
        auto view = open(path);
        QVERIFY(view);
        QVERIFY(view->isEditable());
        RichTextEdit *edit = view->textEdit();
        QTextDocument *document = edit->document();
        QTextCursor calm = document->find(u"calm"_s);
        QVERIFY(!calm.isNull());
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        calm.mergeCharFormat(bold);
        QTextCursor end = document->find(u"calm water."_s);
        end.clearSelection();
        edit->setTextCursor(end);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, u"Weather was fair."_s);
        QTextCursor signature = document->find(u"Signed at the harbour office."_s);
        QVERIFY(!signature.isNull());
        signature.movePosition(QTextCursor::StartOfBlock);
        signature.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        signature.removeSelectedText();
        QVERIFY(view->hasUnsavedChanges());
        const QString failure = officeSaveFailure(*view);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    const QString flat = QString::fromUtf8(convertBytes(read(path), u"odt"_s, u"fodt"_s));
    QVERIFY2(flat.contains(u"<text:h text:style-name=\"Heading_20_1\" text:outline-level=\"1\">"
                           "Harbour findings</text:h>"_s),
             qPrintable(flat));
    QVERIFY(flat.contains(u"<text:span text:style-name=\"Vessel\">Marigold</text:span>"_s));
    QVERIFY(flat.contains(u">Weather was fair.</text:p>"_s));
    QVERIFY(!flat.contains(u"Signed at the harbour office."_s));
    QVERIFY(flat.contains(u">Filed for the record.</text:p>"_s));
    QVERIFY(flat.contains(u"<text:p text:style-name=\"Standard\">Berth</text:p>"_s));
    const QRegularExpressionMatch boldSpan =
        QRegularExpression(u"<text:span text:style-name=\"([^\"]+)\">calm</text:span>"_s)
            .match(flat);
    QVERIFY2(boldSpan.hasMatch(), qPrintable(flat));
    QVERIFY(QRegularExpression(u"<style:style style:name=\""_s + boldSpan.captured(1)
                               + u"\" style:family=\"text\">\\s*<style:text-properties[^>]*"
                                 "fo:font-weight=\"bold\""_s)
                .match(flat)
                .hasMatch());
    // The table and the paragraphs around it are still there.
    QVERIFY(flat.contains(u">Seven metres</text:p>"_s));
    QVERIFY(flat.contains(u"in calm water.</text:p>"_s) || flat.contains(u"</text:span> water.</text:p>"_s));
}

// One office process serves every document; one that crashed, or that was stopped
// because a view closed while it worked for it, is started anew by the next request.
// What the editor offers for a Word or OpenDocument file is saved through the office
// suite: a paragraph's alignment and its list, chosen the way the user chooses them; and a
// word changed in a paragraph that holds a field, a footnote and a picture leaves them as
// they were. The suite reads back the same document, as its flat XML, but for what was
// changed.
void RichTextEditorViewTest::paragraphLooksAreSavedAndWhatTheyHoldKept_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("change");
    for (const QString &format : {u"docx"_s, u"odt"_s}) {
        for (const QString &change :
             {u"word by a field"_s, u"word by a comment"_s, u"alignment"_s,
              u"alignment, then a paragraph added"_s, u"list"_s})
            QTest::addRow("%s, %s", qPrintable(format), qPrintable(change)) << format << change;
    }
}

void RichTextEditorViewTest::paragraphLooksAreSavedAndWhatTheyHoldKept()
{
    QFETCH(QString, format);
    QFETCH(QString, change);
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    QTemporaryDir dir;
    QFile fixture(u":/fixtures/logbook.fodt"_s);
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    // A Word file the suite writes from an OpenDocument one settles at its second
    // writing (the footnote symbols' position, the page's grid): the document saved is
    // one the suite wrote from a file of its own format, as a user's would be.
    const QByteArray made =
        convertBytes(convertBytes(fixture.readAll(), u"fodt"_s, format), format, format);
    QVERIFY(!made.isEmpty());
    const QString path = write(dir, u"logbook."_s + format, made);
    const QByteArray beforeFlat = convertBytes(made, format, u"fodt"_s);
    const QString before = decodedStructure(beforeFlat);
    QVERIFY2(before.contains(u"<text:note "_s) && before.contains(u"<draw:frame "_s)
                 && before.contains(u"<text:page-number"_s)
                 && before.contains(u"<office:annotation"_s),
             qPrintable(before));
    {
        auto view = open(path);
        QVERIFY(view);
        QVERIFY2(view->isEditable(), qPrintable(view->message()));
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        RichTextEdit *edit = view->textEdit();
        edit->setFocus();
        const auto placeIn = [edit](const QString &text) {
            const QTextCursor found = edit->document()->find(text);
            if (!found.isNull())
                edit->setTextCursor(found);
            return !found.isNull();
        };
        if (change == u"word by a field") {
            QVERIFY(placeIn(u"survey"_s));
            QTest::keyClicks(edit, u"study"_s);
        } else if (change == u"word by a comment") {
            QVERIFY(placeIn(u"keeper with"_s));
            QTest::keyClicks(edit, u"warden with"_s);
        } else if (change.startsWith(u"alignment"_s)) {
            QVERIFY(placeIn(u"Lamp"_s));
            QComboBox *alignment = nullptr;
            for (QComboBox *box : view->findChildren<QComboBox *>()) {
                if (box->toolTip() == u"Alignment"_s)
                    alignment = box;
            }
            QVERIFY(alignment);
            QCOMPARE(alignment->currentText(), u"Left"_s);
            alignment->setFocus();
            QTest::keyClick(alignment, Qt::Key_Down);
            QCOMPARE(alignment->currentText(), u"Centre"_s);
            QCOMPARE(edit->textCursor().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                     Qt::AlignHCenter);
            if (change != u"alignment"_s) {
                // The new paragraph starts centred, as the one it was split from; the
                // user sets it left.
                QTest::keyClick(edit, Qt::Key_End);
                QTest::keyClick(edit, Qt::Key_Return);
                QCOMPARE(alignment->currentText(), u"Centre"_s);
                alignment->setFocus();
                QTest::keyClick(alignment, Qt::Key_Up);
                QCOMPARE(alignment->currentText(), u"Left"_s);
                QTest::keyClicks(edit, u"Wick turned."_s);
            }
        } else {
            QToolButton *numbers = nullptr;
            for (QToolButton *button : view->findChildren<QToolButton *>()) {
                if (button->text() == u"1. List"_s)
                    numbers = button;
            }
            QVERIFY(numbers);
            for (const QString &item : {u"Lamp"_s, u"Glass"_s}) {
                QVERIFY(placeIn(item));
                QTest::mouseClick(numbers, Qt::LeftButton);
                QVERIFY(edit->textCursor().currentList() != nullptr);
            }
        }
        QVERIFY(view->hasUnsavedChanges());
        const QString failure = officeSaveFailure(*view);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    const QByteArray afterFlat = convertBytes(read(path), format, u"fodt"_s);
    QString after = decodedStructure(afterFlat);
    QString expected = before;
    if (change == u"word by a field")
        expected.replace(u"of the survey"_s, u"of the study"_s);
    else if (change == u"word by a comment")
        expected.replace(u"by the keeper<office:annotation"_s,
                         u"by the warden<office:annotation"_s);
    if (change != u"word by a field"_s && change != u"word by a comment"_s) {
        // The paragraphs changed are checked below; the rest stays as it was.
        const QStringList changed{u"Lamp trimmed at six."_s, u"Glass cleaned at seven."_s,
                                  u"Wick turned."_s};
        after = withoutParagraphs(after, changed);
        expected = withoutParagraphs(expected, changed);
    }
    if (change == u"list") {
        // A list brings its style and the character styles of its numbers along: the
        // document held none of them, and holds nothing else new.
        static const QRegularExpression listStyles(
            u"\\s*<text:list-style (?:[^>]*/>|.*?</text:list-style>)"
            "|\\s*<style:style style:name=\"(?:Numbering_20_Symbols|ListLabel_20_[0-9]+)\"[^>]*/>"_s,
            QRegularExpression::DotMatchesEverythingOption);
        QVERIFY(!expected.contains(listStyles));
        after.remove(listStyles);
    }
    if (after != expected) {
        int at = 0;
        while (at < after.size() && at < expected.size() && after[at] == expected[at])
            ++at;
        QFAIL(qPrintable(u"differs at "_s + QString::number(at) + u":\nexpected: "_s
                         + expected.mid(std::max(0, at - 300), 900) + u"\nsaved: "_s
                         + after.mid(std::max(0, at - 300), 900)));
    }
    if (change.startsWith(u"alignment"_s)) {
        const QString style = paragraphStyleOf(afterFlat, u"Lamp trimmed"_s);
        QVERIFY2(style.contains(u"fo:text-align=\"center\""_s), qPrintable(style));
        QVERIFY(!paragraphStyleOf(afterFlat, u"Glass cleaned"_s).contains(u"center"_s));
        const bool added = change != u"alignment"_s;
        QCOMPARE(QString::fromUtf8(afterFlat).contains(u">Wick turned.</text:p>"_s), added);
        if (added) {
            const QString wick = paragraphStyleOf(afterFlat, u"Wick turned."_s);
            QVERIFY2(!wick.contains(u"center"_s), qPrintable(wick));
        }
    } else if (change == u"list") {
        // The suite numbers them itself, one list.
        const QString shown = QString::fromUtf8(convertBytes(read(path), format, u"txt"_s));
        QVERIFY2(shown.contains(u"1. Lamp trimmed at six."_s)
                     && shown.contains(u"2. Glass cleaned at seven."_s)
                     && !shown.contains(u". Log of the keeper."_s),
                 qPrintable(shown));
    }
}

// A picture or a table pasted into a Word document would not be saved: what is pasted
// comes in as its text.
void RichTextEditorViewTest::pastingIntoAWordDocumentBringsTextOnly()
{
    QTemporaryDir dir;
    QFile fixture(u":/fixtures/logbook.fodt"_s);
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QString path =
        write(dir, u"logbook.docx"_s, convertBytes(fixture.readAll(), u"fodt"_s, u"docx"_s));
    auto view = open(path);
    QVERIFY(view);
    QVERIFY(view->isEditable());
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    RichTextEdit *edit = view->textEdit();
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    // The document's own picture is shown; none is added.
    const int pictures = imageCount(*edit->document());
    QCOMPARE(pictures, 1);
    auto *picture = new QMimeData;
    picture->setImageData(QImage(8, 8, QImage::Format_RGB32));
    QGuiApplication::clipboard()->setMimeData(picture);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(imageCount(*edit->document()), pictures);
    QVERIFY(!view->hasUnsavedChanges());
    auto *table = new QMimeData;
    table->setHtml(u"<table><tr><td>Tide</td><td>High</td></tr></table>"_s);
    table->setText(u"Tide\tHigh"_s);
    QGuiApplication::clipboard()->setMimeData(table);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next())
        QVERIFY(QTextCursor(block).currentTable() == nullptr);
    QVERIFY(edit->document()->lastBlock().text().endsWith(u"Tide\tHigh"_s));
    QCOMPARE(imageCount(*edit->document()), pictures);
}

void RichTextEditorViewTest::aParagraphTakenOutOfAListIsSaved_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("docx") << u"docx"_s;
    QTest::newRow("odt") << u"odt"_s;
}

// The list button pressed in an item of its kind of list takes the item out of it; the
// save does too, and the list numbers the item left in it anew.
void RichTextEditorViewTest::aParagraphTakenOutOfAListIsSaved()
{
    QFETCH(QString, format);
    Test::IsolatedHome home;
    QVERIFY(home.isValid());
    QTemporaryDir dir;
    const QString path =
        write(dir, u"tasks."_s + format, convertBytes(numberedTasks, u"fodt"_s, format));
    const auto shown = [&] {
        QStringList lines;
        for (const QString &line :
             QString::fromUtf8(convertBytes(read(path), format, u"txt"_s)).split(u'\n'))
            lines.append(line.trimmed());
        return lines;
    };
    QVERIFY2(shown().contains(u"1. Oil topped up."_s), qPrintable(shown().join(u'|')));
    {
        auto view = open(path);
        QVERIFY(view);
        QVERIFY2(view->isEditable(), qPrintable(view->message()));
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        RichTextEdit *edit = view->textEdit();
        edit->setFocus();
        const QTextCursor item = edit->document()->find(u"Oil"_s);
        QVERIFY(!item.isNull());
        edit->setTextCursor(item);
        QVERIFY(edit->textCursor().currentList() != nullptr);
        QToolButton *numbers = nullptr;
        for (QToolButton *button : view->findChildren<QToolButton *>()) {
            if (button->text() == u"1. List"_s)
                numbers = button;
        }
        QVERIFY(numbers);
        QTest::mouseClick(numbers, Qt::LeftButton);
        QVERIFY(edit->textCursor().currentList() == nullptr);
        QVERIFY(view->hasUnsavedChanges());
        const QString failure = officeSaveFailure(*view);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    const QStringList lines = shown();
    QVERIFY2(lines.contains(u"Oil topped up."_s) && lines.contains(u"1. Wick turned."_s)
                 && lines.contains(u"Tasks at dusk."_s),
             qPrintable(lines.join(u'|')));
}

void RichTextEditorViewTest::officeProcessRecovers()
{
    QTemporaryDir dir;
    QFile fixture(u":/fixtures/report.fodt"_s);
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    const QString path = write(dir, u"report.odt"_s, convertBytes(fixture.readAll(), u"fodt"_s,
                                                                   u"odt"_s));
    const auto opens = [&] {
        auto view = open(path);
        return view && view->isEditable()
               && view->textEdit()->toPlainText().contains(u"Harbour findings"_s);
    };
    QVERIFY(opens());
    const qint64 first = OfficeSession::shared().helperProcessId();
    QVERIFY(first > 0);
    QVERIFY(opens());
    QCOMPARE(OfficeSession::shared().helperProcessId(), first);

    // Crashed: the next document starts it again.
    QCOMPARE(::kill(pid_t(-first), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(OfficeSession::shared().helperProcessId(), 0, 10'000);
    QVERIFY(opens());
    const qint64 second = OfficeSession::shared().helperProcessId();
    QVERIFY(second > 0 && second != first);

    // A view closed while its document is being converted stops the work.
    for (int i = 0; i < 3; ++i)
        RichTextEditorView closedAtOnce(QUrl::fromLocalFile(path));
    QVERIFY(IoExecutor::shared().drain(IoExecutor::Lane::Tools, 180'000));
    QVERIFY(opens());
}

void RichTextEditorViewTest::linkedPicturesStayOut_data()
{
    QTest::addColumn<bool>("remote");
    QTest::newRow("on a server") << true;
    QTest::newRow("a local file") << false;
}

// Reading a Word file fetches no picture it links: a server would learn that the file
// was opened, and a local file's bytes would be copied into the document.
void RichTextEditorViewTest::linkedPicturesStayOut()
{
    QFETCH(bool, remote);
    QVERIFY2(QFile::exists(u"/usr/bin/soffice"_s), "the office suite is a listed dependency");
    QTemporaryDir dir;
    const QByteArray png = pngBytes();
    Test::HttpFixture server([png](const QByteArray &) {
        return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: "
               + QByteArray::number(png.size()) + "\r\nConnection: close\r\n\r\n" + png;
    });
    QVERIFY(server.isListening());
    const QString secret = write(dir, u"secret.png"_s, png);
    const QByteArray target =
        remote ? "http://127.0.0.1:" + QByteArray::number(server.port()) + "/track.png"
               : QUrl::fromLocalFile(secret).toEncoded();
    const QString path = write(dir, u"letter.docx"_s, docxLinkingPicture(target));
    auto view = open(path);
    QVERIFY(view);
    // Read, and without the picture.
    QVERIFY2(view->textEdit()->toPlainText().contains(u"Linked picture:"_s),
             qPrintable(view->message() + view->textEdit()->toPlainText()));
    QVERIFY(!hasImage(*view->textEdit()->document()));
    QCOMPARE(server.requests().size(), 0);
}

void RichTextEditorViewTest::factoryMakesTheEditor()
{
    QTemporaryDir dir;
    FileItem item;
    item.setUrl(QUrl::fromLocalFile(write(dir, u"a.rtf"_s, "{\\rtf1 x}")));
    std::unique_ptr<QWidget> view(makeViewer(item, ViewerKind::richText, ViewerContext{}));
    QVERIFY(qobject_cast<RichTextEditorView *>(view.get()));
    QVERIFY(findEditableViewer(view.get()));
}

QTEST_MAIN(RichTextEditorViewTest)
#include "RichTextEditorViewTest.moc"
