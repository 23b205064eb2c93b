#include "viewer/RtfCodec.h"
#include "viewer/RtfMeasures.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <optional>

namespace Vorel {

namespace {

using Rtf::defaultPointSize;
using Rtf::keepWithNextProperty;
using Rtf::listChainProperty;
using Rtf::twipsPerPixel;

// Groups nest at most this deep: each open group holds a copy of the formatting state,
// so a file of nothing but "{" would take memory in proportion to its length squared.
constexpr qsizetype maximumGroupDepth = 256;
// The most paragraphs one Qt list holds: each paragraph added to a list makes Qt mark
// every paragraph already in it as changed, so one list of n paragraphs costs n² (20,000
// items took 14 s). A longer list goes on in a new list of the same format, the pieces
// chained (listChainProperty) so that a save writes them as one.
constexpr int maximumListItems = 1000;
// Cell edges and picture sizes beyond a few metres (in twips) are no real document;
// clamped, their differences stay far from the int range.
constexpr int maximumCellEdge = 1'000'000;
// The most columns a table row gets: Qt lays a table out in time that grows with the
// square of its columns (one row of 50,000 cells held the window for seconds; a
// hundred still held it 40 ms). Word processors make tables of at most 63 columns, so
// no real document goes past this. The cells past it go on in the row's last cell.
constexpr qsizetype maximumTableColumns = 63;

const char *const unkeptHeaders = "headers";
const char *const unkeptFooters = "footers";
const char *const unkeptFootnotes = "footnotes";
const char *const unkeptComments = "comments";
const char *const unkeptRevisions = "tracked changes";
const char *const unkeptFields = "fields other than links";
const char *const unkeptObjects = "embedded objects";
const char *const unkeptPictures = "pictures in formats other than PNG and JPEG";
const char *const unkeptSections = "several sections";
const char *const unkeptCells = "table cells past the 63rd column";
// The most cells a document's tables hold in all. The view lays every table out whole,
// on the window's thread, each time the document is shown or its width changes, in
// time that grows with its cells: 10,000 cells held the window for two seconds, 1,000
// still about 50 ms, 500 some 30 ms. The rows past this go on as paragraphs of their
// cells' text, and the document opens read only: a save would keep them as such.
constexpr int maximumTableCells = 500;
const char *const unkeptTableRows = "table rows past the 500th cell (shown as text)";
// The most text the cells past the last column add to it: laid out in one narrow
// cell, a line a character, more holds the window (20,000 cells' text took half a
// second, 10,000 characters still 30 ms more than this).
constexpr qsizetype maximumOverflowText = 1'000;

QByteArray codecForCodePage(int codePage)
{
    switch (codePage) {
    case 65001:
        return "UTF-8";
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "EUC-KR";
    case 950:
        return "Big5";
    case 874:
        return "windows-874";
    case 10000:
        return "macintosh";
    default:
        if (codePage >= 1250 && codePage <= 1258)
            return "windows-" + QByteArray::number(codePage);
        return "windows-1252";
    }
}

int codePageForCharset(int charset)
{
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    default:
        return 0; // the document's own code page
    }
}

enum class Destination
{
    body,
    skip,
    fontTable,
    colorTable,
    picture,
    fieldInstruction,
    listTable,
    listOverrideTable,
};

struct ParagraphState
{
    Qt::Alignment alignment = Qt::AlignLeft;
    int listOverride = 0;
    int listLevel = 0;
    bool inTable = false;
    // Twips, as written.
    int leftIndent = 0;
    int rightIndent = 0;
    int firstIndent = 0;
    int spaceBefore = 0;
    int spaceAfter = 0;
    int lineSpacing = 0;       // \sl: negative exact, positive at least, 0 single
    bool lineMultiple = false; // \slmult1: \sl in 240ths of a line
    bool keepTogether = false;
    bool keepWithNext = false;
    bool pageBreakBefore = false;
};

struct GroupState
{
    Destination destination = Destination::body;
    QTextCharFormat format;
    ParagraphState paragraph;
    int fontCodePage = 0;
    int unicodeSkip = 1;
    int skipPending = 0;
    bool ignorableStar = false;
    int fieldDepth = -1; // the field this group belongs to, as an index into fields
    bool fieldResult = false;
};

struct Field
{
    QString instruction;
    QString href;
};

struct Run
{
    enum Kind
    {
        textRun,
        imageRun,
        paragraphEnd
    } kind = textRun;
    QString text;
    QTextCharFormat format;
    ParagraphState paragraph;
};

struct ListDefinition
{
    QList<QTextListFormat::Style> levels;
};

class RtfReader
{
public:
    RtfReader(const QByteArray &data, QTextDocument *document)
        : m_data(data)
        , m_document(document)
        , m_cursor(document)
    {
    }

    RtfReadResult read();

private:
    void pushGroup();
    void popGroup();
    // A control word, given to the handler of the group it belongs to.
    void controlWord(const QByteArray &word, bool hasParameter, int parameter);
    // The words that open a destination, or skip their group. True when `word` was one.
    bool destinationWord(const QByteArray &word, bool star);
    // A field's link target from its instruction, as its result begins.
    void readFieldInstruction(Field &field);
    // The words of the tables and pictures, each in its own destination.
    void fontTableWord(const QByteArray &word, int parameter);
    void colorTableWord(const QByteArray &word, int parameter);
    void pictureWord(const QByteArray &word, int parameter);
    void listTableWord(const QByteArray &word, int parameter);
    // The body's words, each kind true when `word` was one of its own: the document's
    // set-up and Unicode characters; paragraph, cell, row and section ends; character
    // formatting; paragraph formatting; characters written as words.
    bool documentWord(const QByteArray &word, bool hasParameter, int parameter);
    bool structureWord(const QByteArray &word, int parameter);
    bool characterWord(const QByteArray &word, int parameter, int on);
    bool paragraphWord(const QByteArray &word, int parameter, int on);
    void specialCharacterWord(const QByteArray &word);
    void textByte(char byte);
    void flushBytes();
    void appendText(const QString &text);
    void emitRun(Run run);
    void endParagraph();
    void endCell();
    void endRow();
    // A table row past the tables' bound, as a paragraph of its cells' text.
    void rowAsParagraph();
    void applyParagraph(QTextCursor &cursor, const ParagraphState &paragraph);
    void finishPicture();
    void skipGroup();
    void noteUnkept(const char *what);
    QTextCharFormat plainFormat() const;

    GroupState &state() { return m_states.last(); }

    const QByteArray &m_data;
    qsizetype m_position = 0;
    QTextDocument *m_document;
    QTextCursor m_cursor;
    QList<GroupState> m_states;
    QList<qsizetype> m_groupStarts;
    QByteArray m_pendingBytes;
    int m_documentCodePage = 1252;
    std::optional<QStringDecoder> m_decoder;
    QByteArray m_decoderName;

    QHash<int, QString> m_fonts;
    QHash<int, int> m_fontCodePages;
    int m_defaultFont = -1;
    int m_currentFontEntry = 0;
    int m_currentFontCharset = 0;
    QByteArray m_currentFontFamily;
    QString m_fontName;
    // A \page met: the paragraph in progress starts on a new page.
    bool m_pageBreakNext = false;
    QList<std::optional<QColor>> m_colors;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorHasValue = false;

    QByteArray m_pictureHex;
    QByteArray m_pictureFormat;
    bool m_pictureOtherFormat = false;
    int m_pictureWidthGoal = 0, m_pictureHeightGoal = 0;
    int m_pictureWidth = 0, m_pictureHeight = 0;
    int m_imageCount = 0;

    QList<Field> m_fields;

    // Lists: the list table gives each list id its level styles; the override table
    // maps the paragraphs' \ls numbers to list ids.
    QHash<int, ListDefinition> m_lists;
    int m_currentListId = 0;
    ListDefinition m_currentList;
    bool m_inListLevel = false;
    qsizetype m_listGroupDepth = -1;
    qsizetype m_levelGroupDepth = -1;
    QTextListFormat::Style m_currentLevelStyle = QTextListFormat::ListDisc;
    QHash<int, int> m_overrides;
    int m_currentOverrideList = 0;
    QHash<QPair<int, int>, QTextList *> m_documentLists;

    // A table row is collected cell by cell and put in the document when it ends.
    QList<QList<Run>> m_rowCells;
    // In the row's last cell, the run holding the text of the cells past the last
    // column; -1 while there is none.
    qsizetype m_overflowRun = -1;
    QList<Run> m_cell;
    QList<int> m_cellEdges;
    QTextTable *m_table = nullptr;
    // The cells of the document's tables so far.
    int m_tableCells = 0;

    bool m_bodyStarted = false;
    int m_listChains = 0; // the long lists read so far, each held in pieces
    RtfReadResult m_result;
    QSet<QString> m_unkept;
};

QTextCharFormat RtfReader::plainFormat() const
{
    QTextCharFormat format;
    format.setFontPointSize(defaultPointSize);
    if (m_fonts.contains(m_defaultFont))
        format.setFontFamilies({m_fonts.value(m_defaultFont)});
    return format;
}

void RtfReader::noteUnkept(const char *what)
{
    const QString text = QString::fromLatin1(what);
    if (!m_unkept.contains(text)) {
        m_unkept.insert(text);
        m_result.unkept.append(text);
    }
}

void RtfReader::pushGroup()
{
    flushBytes();
    GroupState copy = state();
    copy.ignorableStar = false;
    copy.skipPending = 0;
    m_states.append(copy);
    m_groupStarts.append(m_position - 1);
}

void RtfReader::popGroup()
{
    flushBytes();
    if (m_states.size() <= 1)
        return;
    const GroupState ending = m_states.takeLast();
    m_groupStarts.removeLast();
    switch (ending.destination) {
    case Destination::picture:
        if (state().destination != Destination::picture)
            finishPicture();
        break;
    case Destination::fontTable:
        if (state().destination != Destination::fontTable)
            break;
        // A font entry may sit in a group of its own.
        if (!m_fontName.isEmpty()) {
            m_fonts.insert(m_currentFontEntry, m_fontName.trimmed());
            m_result.attributes.fonts.append(
                {m_fontName.trimmed(), m_currentFontFamily, m_currentFontCharset});
            m_fontName.clear();
        }
        break;
    case Destination::listTable: {
        const qsizetype depth = m_states.size() + 1;
        if (m_inListLevel && depth == m_levelGroupDepth) {
            m_currentList.levels.append(m_currentLevelStyle);
            m_inListLevel = false;
        } else if (depth == m_listGroupDepth) {
            m_lists.insert(m_currentListId, m_currentList);
            m_listGroupDepth = -1;
        }
        break;
    }
    default:
        break;
    }
    // Leaving the field group ends the link.
    if (ending.fieldDepth >= 0 && state().fieldDepth < ending.fieldDepth
        && ending.fieldDepth < m_fields.size())
        m_fields.resize(ending.fieldDepth);
}

void RtfReader::skipGroup()
{
    if (m_states.size() <= 1)
        return;
    // The current group has just been opened; drop everything to its closing brace.
    int depth = 1;
    while (m_position < m_data.size() && depth > 0) {
        const char c = m_data[m_position++];
        if (c == '\\') {
            if (m_position < m_data.size())
                ++m_position;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
        }
    }
    m_states.removeLast();
    m_groupStarts.removeLast();
}

void RtfReader::flushBytes()
{
    if (m_pendingBytes.isEmpty())
        return;
    int codePage = state().fontCodePage != 0 ? state().fontCodePage : m_documentCodePage;
    const QByteArray name = codecForCodePage(codePage);
    if (name != m_decoderName || !m_decoder) {
        m_decoder.emplace(name.constData());
        if (!m_decoder->isValid())
            m_decoder.emplace(QStringDecoder::Latin1);
        m_decoderName = name;
    }
    const QString text = m_decoder->decode(m_pendingBytes);
    m_pendingBytes.clear();
    appendText(text);
}

void RtfReader::textByte(char byte)
{
    if (state().skipPending > 0) {
        --state().skipPending;
        return;
    }
    m_pendingBytes.append(byte);
}

void RtfReader::appendText(const QString &text)
{
    GroupState &s = state();
    switch (s.destination) {
    case Destination::body: {
        Run run;
        run.text = text;
        run.format = s.format;
        if (!m_fields.isEmpty() && s.fieldResult && !m_fields.last().href.isEmpty()) {
            run.format.setAnchor(true);
            run.format.setAnchorHref(m_fields.last().href);
        }
        emitRun(std::move(run));
        break;
    }
    case Destination::fontTable:
        for (const QChar c : text) {
            if (c == QLatin1Char(';')) {
                m_fonts.insert(m_currentFontEntry, m_fontName.trimmed());
                m_result.attributes.fonts.append(
                    {m_fontName.trimmed(), m_currentFontFamily, m_currentFontCharset});
                if (m_currentFontCharset != 0)
                    m_fontCodePages.insert(m_currentFontEntry,
                                           codePageForCharset(m_currentFontCharset));
                m_fontName.clear();
            } else {
                m_fontName.append(c);
            }
        }
        break;
    case Destination::colorTable:
        for (const QChar c : text) {
            if (c == QLatin1Char(';')) {
                m_colors.append(m_colorHasValue
                                    ? std::optional<QColor>(QColor(m_red, m_green, m_blue))
                                    : std::nullopt);
                m_red = m_green = m_blue = 0;
                m_colorHasValue = false;
            }
        }
        break;
    case Destination::picture:
        m_pictureHex.append(text.toLatin1());
        break;
    case Destination::fieldInstruction:
        if (!m_fields.isEmpty())
            m_fields.last().instruction.append(text);
        break;
    default:
        break;
    }
}

void RtfReader::emitRun(Run run)
{
    m_bodyStarted = true;
    if (run.kind != Run::paragraphEnd)
        run.paragraph = state().paragraph;
    // Text before any font word is in the default font (\\deff), which the font table
    // names only after the word itself.
    if (run.kind == Run::textRun && !run.format.hasProperty(QTextFormat::FontFamilies)
        && m_fonts.contains(m_defaultFont))
        run.format.setFontFamilies({m_fonts.value(m_defaultFont)});
    if (state().paragraph.inTable) {
        m_cell.append(std::move(run));
        return;
    }
    if (m_table != nullptr) {
        // Text after a table: the cursor goes below it.
        m_table = nullptr;
        m_cursor.movePosition(QTextCursor::End);
    }
    switch (run.kind) {
    case Run::textRun:
        m_cursor.insertText(run.text, run.format);
        break;
    case Run::imageRun:
        m_cursor.insertImage(run.format.toImageFormat());
        break;
    case Run::paragraphEnd:
        applyParagraph(m_cursor, run.paragraph);
        m_cursor.insertBlock();
        break;
    }
}

void RtfReader::applyParagraph(QTextCursor &cursor, const ParagraphState &paragraph)
{
    QTextBlockFormat block = cursor.blockFormat();
    block.setAlignment(paragraph.alignment);
    // A list's own indent places its paragraphs; the written \li of a list item is that.
    const bool inList = paragraph.listOverride != 0;
    block.setLeftMargin(inList ? 0 : paragraph.leftIndent / twipsPerPixel);
    block.setTextIndent(inList ? 0 : paragraph.firstIndent / twipsPerPixel);
    block.setRightMargin(paragraph.rightIndent / twipsPerPixel);
    block.setTopMargin(paragraph.spaceBefore / twipsPerPixel);
    block.setBottomMargin(paragraph.spaceAfter / twipsPerPixel);
    if (paragraph.lineSpacing > 0 && paragraph.lineMultiple)
        block.setLineHeight(paragraph.lineSpacing * 100.0 / 240,
                            QTextBlockFormat::ProportionalHeight);
    else if (paragraph.lineSpacing < 0)
        block.setLineHeight(-paragraph.lineSpacing / twipsPerPixel, QTextBlockFormat::FixedHeight);
    else if (paragraph.lineSpacing > 0)
        block.setLineHeight(paragraph.lineSpacing / twipsPerPixel, QTextBlockFormat::MinimumHeight);
    else
        block.setLineHeight(0, QTextBlockFormat::SingleHeight);
    block.setNonBreakableLines(paragraph.keepTogether);
    if (paragraph.keepWithNext)
        block.setProperty(keepWithNextProperty, true);
    else
        block.clearProperty(keepWithNextProperty);
    const bool breakBefore = paragraph.pageBreakBefore || (m_pageBreakNext && &cursor == &m_cursor);
    if (&cursor == &m_cursor)
        m_pageBreakNext = false;
    block.setPageBreakPolicy(breakBefore ? QTextFormat::PageBreak_AlwaysBefore
                                         : QTextFormat::PageBreak_Auto);
    cursor.setBlockFormat(block);
    if (paragraph.listOverride == 0) {
        if (QTextList *list = cursor.currentList())
            list->remove(cursor.block());
        return;
    }
    const QPair<int, int> key(paragraph.listOverride, paragraph.listLevel);
    QTextList *list = m_documentLists.value(key);
    if (list != nullptr && list->count() > 0 && list->count() < maximumListItems) {
        list->add(cursor.block());
        return;
    }
    const ListDefinition definition = m_lists.value(m_overrides.value(paragraph.listOverride));
    QTextListFormat format;
    format.setStyle(definition.levels.value(paragraph.listLevel, QTextListFormat::ListDisc));
    format.setIndent(paragraph.listLevel + 1);
    if (list != nullptr && list->count() >= maximumListItems) {
        // The next piece of a longer list: both pieces name one chain, so that a save
        // writes them as the document's one list, its numbers going on.
        QTextListFormat previous = list->format();
        int chain = previous.intProperty(listChainProperty);
        if (chain == 0) {
            chain = ++m_listChains;
            previous.setProperty(listChainProperty, chain);
            list->setFormat(previous);
        }
        format.setProperty(listChainProperty, chain);
    }
    m_documentLists.insert(key, cursor.createList(format));
}

void RtfReader::endParagraph()
{
    flushBytes();
    Run run;
    run.kind = Run::paragraphEnd;
    run.paragraph = state().paragraph;
    emitRun(std::move(run));
}

void RtfReader::endCell()
{
    flushBytes();
    if (m_rowCells.size() >= maximumTableColumns) {
        // The cells past the last column go on in it as plain text, in one run, each
        // cell's text after a space: inserted run by run (the cursor lays the whole
        // paragraph out again at each) or as one word, they would take the time the
        // columns did. A save would write them so, merged into one cell: the document
        // opens read only.
        noteUnkept(unkeptCells);
        QList<Run> &last = m_rowCells.last();
        if (m_overflowRun < 0) {
            Run merged;
            for (const Run &run : std::as_const(m_cell)) {
                if (run.kind == Run::textRun) {
                    merged.format = run.format;
                    merged.paragraph = run.paragraph;
                    break;
                }
            }
            last.append(std::move(merged));
            m_overflowRun = last.size() - 1;
        }
        QString &text = last[m_overflowRun].text;
        if (text.size() < maximumOverflowText) {
            text += u' ';
            for (const Run &run : std::as_const(m_cell)) {
                if (run.kind == Run::textRun)
                    text += run.text;
                else if (run.kind == Run::paragraphEnd)
                    text += u' ';
            }
        }
    } else {
        m_rowCells.append(m_cell);
    }
    m_cell.clear();
}

void RtfReader::endRow()
{
    flushBytes();
    if (!m_cell.isEmpty())
        endCell();
    const int columns = int(std::max<qsizetype>(m_rowCells.size(), 1));
    if (m_tableCells + columns > maximumTableCells) {
        rowAsParagraph();
        return;
    }
    m_tableCells += columns;
    if (m_table == nullptr || m_table->columns() != columns) {
        if (m_table != nullptr)
            m_cursor.movePosition(QTextCursor::End);
        // The paragraph mark before a table only ends the paragraph: the table
        // follows it directly, with no empty paragraph between.
        const QTextBlock current = m_cursor.block();
        if (current.length() <= 1 && current.previous().isValid()
            && QTextCursor(current.previous()).currentTable() == nullptr) {
            m_cursor.deletePreviousChar();
        }
        QTextTableFormat format;
        format.setBorder(1);
        format.setCellPadding(4);
        format.setCellSpacing(0);
        format.setBorderCollapse(true);
        QList<QTextLength> widths;
        int previous = 0;
        for (int edge : m_cellEdges) {
            widths.append(QTextLength(QTextLength::FixedLength, (edge - previous) / twipsPerPixel));
            previous = edge;
        }
        if (widths.size() == columns)
            format.setColumnWidthConstraints(widths);
        m_table = m_cursor.insertTable(1, columns, format);
    } else {
        m_table->appendRows(1);
    }
    const int row = m_table->rows() - 1;
    for (int column = 0; column < columns && column < m_rowCells.size(); ++column) {
        QTextCursor cell = m_table->cellAt(row, column).firstCursorPosition();
        const QList<Run> &runs = m_rowCells[column];
        ParagraphState last;
        for (const Run &run : runs) {
            last = run.paragraph;
            switch (run.kind) {
            case Run::textRun:
                cell.insertText(run.text, run.format);
                break;
            case Run::imageRun:
                cell.insertImage(run.format.toImageFormat());
                break;
            case Run::paragraphEnd:
                applyParagraph(cell, run.paragraph);
                cell.insertBlock();
                break;
            }
        }
        if (!runs.isEmpty())
            applyParagraph(cell, last);
    }
    m_rowCells.clear();
    m_overflowRun = -1;
    m_cellEdges.clear();
    m_cursor.movePosition(QTextCursor::End);
}

void RtfReader::rowAsParagraph()
{
    noteUnkept(unkeptTableRows);
    if (m_table != nullptr) {
        m_table = nullptr;
        m_cursor.movePosition(QTextCursor::End);
    }
    // The row's text goes in as one run per format, not run by run: the cursor lays the
    // paragraph out again at each insertion. Cells are set apart by a bar, not a tab:
    // laid out, each tab is a piece of its own, and rows of tabs took three times longer.
    QString text;
    QTextCharFormat format;
    bool hasFormat = false;
    const auto flush = [&] {
        if (!text.isEmpty())
            m_cursor.insertText(text, format);
        text.clear();
    };
    for (qsizetype column = 0; column < m_rowCells.size(); ++column) {
        if (column > 0)
            text += QLatin1String(" | ");
        for (const Run &run : std::as_const(m_rowCells[column])) {
            if (run.kind == Run::textRun) {
                if (hasFormat && run.format != format)
                    flush();
                format = run.format;
                hasFormat = true;
                text += run.text;
            } else if (run.kind == Run::paragraphEnd) {
                text += u' ';
            }
        }
    }
    flush();
    applyParagraph(m_cursor, ParagraphState());
    m_cursor.insertBlock();
    m_rowCells.clear();
    m_overflowRun = -1;
    m_cellEdges.clear();
}

void RtfReader::finishPicture()
{
    if (m_pictureOtherFormat || m_pictureFormat.isEmpty()) {
        noteUnkept(unkeptPictures);
    } else {
        const QByteArray bytes = QByteArray::fromHex(m_pictureHex);
        QImage image;
        if (image.loadFromData(bytes)) {
            const QUrl name(QStringLiteral("vorel-image:%1").arg(++m_imageCount));
            // The bytes themselves, so that saving writes the picture as it came.
            m_document->addResource(QTextDocument::ImageResource, name, bytes);
            QTextImageFormat format;
            format.setName(name.toString());
            const double width =
                m_pictureWidthGoal > 0 ? m_pictureWidthGoal / twipsPerPixel : double(image.width());
            const double height = m_pictureHeightGoal > 0 ? m_pictureHeightGoal / twipsPerPixel
                                                          : double(image.height());
            format.setWidth(width);
            format.setHeight(height);
            Run run;
            run.kind = Run::imageRun;
            run.format = format;
            emitRun(std::move(run));
        } else {
            noteUnkept(unkeptPictures);
        }
    }
    m_pictureHex.clear();
    m_pictureFormat.clear();
    m_pictureOtherFormat = false;
    m_pictureWidthGoal = m_pictureHeightGoal = m_pictureWidth = m_pictureHeight = 0;
}

void RtfReader::controlWord(const QByteArray &word, bool hasParameter, int parameter)
{
    // Text before a control word belongs to what came before it (a colour entry's
    // ";" before the next entry's values).
    flushBytes();
    GroupState &s = state();
    const bool star = s.ignorableStar;
    s.ignorableStar = false;

    // Destinations first: they decide what the rest of the group is.
    if (destinationWord(word, star))
        return;
    switch (s.destination) {
    case Destination::fontTable:
        fontTableWord(word, parameter);
        return;
    case Destination::colorTable:
        colorTableWord(word, parameter);
        return;
    case Destination::picture:
        pictureWord(word, parameter);
        return;
    case Destination::listTable:
        listTableWord(word, parameter);
        return;
    case Destination::listOverrideTable:
        if (word == "listid")
            m_currentOverrideList = parameter;
        else if (word == "ls")
            m_overrides.insert(parameter, m_currentOverrideList);
        return;
    case Destination::fieldInstruction:
    case Destination::skip:
        return;
    case Destination::body:
        break;
    }
    if (documentWord(word, hasParameter, parameter) || structureWord(word, parameter))
        return;
    const int on = hasParameter ? parameter : 1;
    if ((word == "deleted" || word == "revised") && on != 0)
        noteUnkept(unkeptRevisions);
    flushBytes();
    if (!characterWord(word, parameter, on) && !paragraphWord(word, parameter, on))
        specialCharacterWord(word);
}

bool RtfReader::destinationWord(const QByteArray &word, bool star)
{
    static const QSet<QByteArray> skipped{
        "stylesheet",   "listtext",  "pntext",  "pntxta",        "pntxtb",    "leveltext",
        "levelnumbers", "xmlnstbl",  "rsidtbl", "generator",     "themedata", "colorschememapping",
        "latentstyles", "datastore", "fldtype", "nonshppict",    "mmathPr",   "pgdsctbl",
        "filetbl",      "userprops", "revtbl",  "wgrffmtfilter", "bkmkstart", "bkmkend"};
    // The groups shown nowhere, each with what a reader is told of it.
    static const QHash<QByteArray, const char *> unkeptGroups{
        {"header", unkeptHeaders},      {"headerl", unkeptHeaders}, {"headerr", unkeptHeaders},
        {"headerf", unkeptHeaders},     {"footer", unkeptFooters},  {"footerl", unkeptFooters},
        {"footerr", unkeptFooters},     {"footerf", unkeptFooters}, {"footnote", unkeptFootnotes},
        {"annotation", unkeptComments}, {"atnid", unkeptComments},  {"atnauthor", unkeptComments},
        {"atrfstart", unkeptComments},  {"object", unkeptObjects},
    };
    static const QHash<QByteArray, Destination> destinations{
        {"fonttbl", Destination::fontTable},
        {"colortbl", Destination::colorTable},
        {"pict", Destination::picture},
        {"fldinst", Destination::fieldInstruction},
        {"listtable", Destination::listTable},
        {"listoverridetable", Destination::listOverrideTable},
    };
    GroupState &s = state();
    if (const auto destination = destinations.constFind(word); destination != destinations.cend()) {
        s.destination = *destination;
        return true;
    }
    if (word == "info") {
        const qsizetype start = m_groupStarts.last();
        skipGroup();
        m_result.attributes.infoGroup = m_data.mid(start, m_position - start);
        return true;
    }
    if (word == "field") {
        m_fields.append(Field());
        s.fieldDepth = int(m_fields.size()) - 1;
        return true;
    }
    if (word == "fldrslt") {
        s.fieldResult = true;
        if (!m_fields.isEmpty())
            readFieldInstruction(m_fields.last());
        return true;
    }
    if (const auto unkept = unkeptGroups.constFind(word); unkept != unkeptGroups.cend()) {
        noteUnkept(*unkept);
        skipGroup();
        return true;
    }
    if (skipped.contains(word) || (star && word != "shppict" && word != "ud" && word != "upr")) {
        skipGroup();
        return true;
    }
    return false;
}

void RtfReader::readFieldInstruction(Field &field)
{
    const QString instruction = field.instruction.trimmed();
    if (instruction.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) {
        QString target = instruction.mid(9).trimmed();
        if (target.startsWith(QLatin1Char('"'))) {
            const qsizetype end = target.indexOf(QLatin1Char('"'), 1);
            target = target.mid(1, end < 0 ? -1 : end - 1);
        } else {
            target = target.section(QLatin1Char(' '), 0, 0);
        }
        field.href = target;
    } else if (!instruction.isEmpty()) {
        noteUnkept(unkeptFields);
    }
}

void RtfReader::fontTableWord(const QByteArray &word, int parameter)
{
    static const QSet<QByteArray> families{"fnil",    "froman", "fswiss", "fmodern",
                                           "fscript", "fdecor", "ftech",  "fbidi"};
    if (word == "f") {
        m_currentFontEntry = parameter;
        m_currentFontCharset = 0;
        m_currentFontFamily.clear();
    } else if (word == "fcharset") {
        m_currentFontCharset = parameter;
    } else if (families.contains(word)) {
        m_currentFontFamily = word;
    }
}

void RtfReader::colorTableWord(const QByteArray &word, int parameter)
{
    if (word == "red" || word == "green" || word == "blue") {
        (word == "red" ? m_red : word == "green" ? m_green : m_blue) = parameter;
        m_colorHasValue = true;
    }
}

void RtfReader::pictureWord(const QByteArray &word, int parameter)
{
    static const QSet<QByteArray> otherFormats{"emfblip", "wmetafile",  "macpict", "dibitmap",
                                               "wbitmap", "pmmetafile", "bin"};
    if (word == "pngblip")
        m_pictureFormat = "png";
    else if (word == "jpegblip")
        m_pictureFormat = "jpeg";
    else if (otherFormats.contains(word))
        m_pictureOtherFormat = true;
    else if (word == "picwgoal")
        m_pictureWidthGoal = std::clamp(parameter, 0, maximumCellEdge);
    else if (word == "pichgoal")
        m_pictureHeightGoal = std::clamp(parameter, 0, maximumCellEdge);
    else if (word == "picw")
        m_pictureWidth = parameter;
    else if (word == "pich")
        m_pictureHeight = parameter;
}

void RtfReader::listTableWord(const QByteArray &word, int parameter)
{
    if (word == "listid" && !m_inListLevel) {
        m_currentListId = parameter;
    } else if (word == "list") {
        m_currentList = ListDefinition();
        m_currentListId = 0;
        m_listGroupDepth = m_states.size();
    } else if (word == "listlevel") {
        m_inListLevel = true;
        m_currentLevelStyle = QTextListFormat::ListDisc;
        m_levelGroupDepth = m_states.size();
    } else if (word == "levelnfc" && m_inListLevel) {
        // Numbering kinds 0 to 4; any other is shown with bullets.
        static const QList<QTextListFormat::Style> numberings{
            QTextListFormat::ListDecimal, QTextListFormat::ListUpperRoman,
            QTextListFormat::ListLowerRoman, QTextListFormat::ListUpperAlpha,
            QTextListFormat::ListLowerAlpha};
        m_currentLevelStyle = numberings.value(parameter, QTextListFormat::ListDisc);
    }
}

bool RtfReader::documentWord(const QByteArray &word, bool hasParameter, int parameter)
{
    // Document set-up, kept to be written back.
    static const QSet<QByteArray> pageWords{"paperw", "paperh",    "margl",  "margr",  "margt",
                                            "margb",  "landscape", "gutter", "facingp"};
    if (pageWords.contains(word)) {
        m_result.attributes.pageControls.append({word, hasParameter ? parameter : INT_MIN});
    } else if (word == "ansicpg") {
        m_documentCodePage = parameter;
    } else if (word == "deff") {
        m_defaultFont = parameter;
    } else if (word == "uc") {
        state().unicodeSkip = std::max(0, parameter);
    } else if (word == "u") {
        flushBytes();
        appendText(QString(QChar(char16_t(parameter < 0 ? parameter + 65536 : parameter))));
        state().skipPending = state().unicodeSkip;
    } else {
        return false;
    }
    return true;
}

bool RtfReader::structureWord(const QByteArray &word, int parameter)
{
    if (word == "par") {
        endParagraph();
    } else if (word == "sect") {
        noteUnkept(unkeptSections);
        endParagraph();
    } else if (word == "cell" || word == "nestcell") {
        endCell();
    } else if (word == "row" || word == "nestrow") {
        endRow();
    } else if (word == "trowd") {
        m_cellEdges.clear();
    } else if (word == "cellx") {
        if (m_cellEdges.size() < maximumTableColumns)
            m_cellEdges.append(std::clamp(parameter, -maximumCellEdge, maximumCellEdge));
    } else {
        return false;
    }
    return true;
}

bool RtfReader::characterWord(const QByteArray &word, int parameter, int on)
{
    GroupState &t = state();
    QTextCharFormat &f = t.format;
    if (word == "plain") {
        f = plainFormat();
    } else if (word == "b") {
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
    } else if (word == "i") {
        f.setFontItalic(on != 0);
    } else if (word == "ul") {
        f.setFontUnderline(on != 0);
    } else if (word == "ulnone") {
        f.setFontUnderline(false);
    } else if (word == "strike") {
        f.setFontStrikeOut(on != 0);
    } else if (word == "fs") {
        // Word's largest size is 1,638 points; a file asking for a billion would have
        // every glyph drawn that large.
        f.setFontPointSize(parameter > 0 ? std::min(parameter / 2.0, 1638.0) : defaultPointSize);
    } else if (word == "f") {
        if (m_fonts.contains(parameter))
            f.setFontFamilies({m_fonts.value(parameter)});
        t.fontCodePage = m_fontCodePages.value(parameter, 0);
    } else if (word == "cf") {
        const std::optional<QColor> color = m_colors.value(parameter);
        if (color)
            f.setForeground(*color);
        else
            f.clearForeground();
    } else if (word == "cb" || word == "highlight" || word == "chcbpat") {
        const std::optional<QColor> color = m_colors.value(parameter);
        if (color)
            f.setBackground(*color);
        else
            f.clearBackground();
    } else if (word == "super") {
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    } else if (word == "sub") {
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    } else if (word == "nosupersub") {
        f.setVerticalAlignment(QTextCharFormat::AlignNormal);
    } else {
        return false;
    }
    return true;
}

bool RtfReader::paragraphWord(const QByteArray &word, int parameter, int on)
{
    static const QHash<QByteArray, Qt::Alignment> alignments{
        {"ql", Qt::AlignLeft},
        {"qc", Qt::AlignHCenter},
        {"qr", Qt::AlignRight},
        {"qj", Qt::AlignJustify},
    };
    ParagraphState &p = state().paragraph;
    if (word == "pard") {
        p = ParagraphState();
    } else if (const auto alignment = alignments.constFind(word); alignment != alignments.cend()) {
        p.alignment = *alignment;
    } else if (word == "li") {
        p.leftIndent = parameter;
    } else if (word == "ri") {
        p.rightIndent = parameter;
    } else if (word == "fi") {
        p.firstIndent = parameter;
    } else if (word == "sb") {
        p.spaceBefore = std::max(0, parameter);
    } else if (word == "sa") {
        p.spaceAfter = std::max(0, parameter);
    } else if (word == "sl") {
        p.lineSpacing = parameter;
    } else if (word == "slmult") {
        p.lineMultiple = on != 0;
    } else if (word == "keep") {
        p.keepTogether = on != 0;
    } else if (word == "keepn") {
        p.keepWithNext = on != 0;
    } else if (word == "pagebb") {
        p.pageBreakBefore = on != 0;
    } else if (word == "page") {
        // A break inside a paragraph ends it there: what follows starts the next page.
        flushBytes();
        if (!p.inTable && !m_cursor.block().text().isEmpty())
            endParagraph();
        m_pageBreakNext = true;
    } else if (word == "ls") {
        p.listOverride = parameter;
    } else if (word == "ilvl") {
        p.listLevel = std::clamp(parameter, 0, 8);
    } else if (word == "intbl") {
        p.inTable = true;
    } else {
        return false;
    }
    return true;
}

void RtfReader::specialCharacterWord(const QByteArray &word)
{
    static const QHash<QByteArray, QChar> characters{
        {"line", QChar::LineSeparator}, {"tab", QChar(u'\t')},        {"emdash", QChar(0x2014)},
        {"endash", QChar(0x2013)},      {"bullet", QChar(0x2022)},    {"lquote", QChar(0x2018)},
        {"rquote", QChar(0x2019)},      {"ldblquote", QChar(0x201C)}, {"rdblquote", QChar(0x201D)},
    };
    if (const auto character = characters.constFind(word); character != characters.cend())
        appendText(QString(*character));
}

RtfReadResult RtfReader::read()
{
    if (!m_data.startsWith("{\\rtf")) {
        m_result.failure = QObject::tr("The file is not an RTF document.");
        return m_result;
    }
    m_document->clear();
    m_cursor = QTextCursor(m_document);
    m_states.append(GroupState());
    m_groupStarts.append(0);
    state().format = plainFormat();
    bool started = false;
    while (m_position < m_data.size()) {
        const char c = m_data[m_position++];
        if (c == '{') {
            if (!started) {
                started = true;
                continue; // the document's own group is the base state
            }
            if (m_states.size() > maximumGroupDepth) {
                m_document->clear();
                m_result.failure =
                    QObject::tr("Its groups are nested more than %1 deep.").arg(maximumGroupDepth);
                return m_result;
            }
            pushGroup();
        } else if (c == '}') {
            if (m_states.size() == 1)
                break; // the end of the document
            popGroup();
        } else if (c == '\\') {
            if (m_position >= m_data.size())
                break;
            const char next = m_data[m_position];
            if (std::isalpha(static_cast<unsigned char>(next))) {
                const qsizetype start = m_position;
                while (m_position < m_data.size()
                       && std::isalpha(static_cast<unsigned char>(m_data[m_position])))
                    ++m_position;
                const QByteArray word = m_data.mid(start, m_position - start);
                bool hasParameter = false;
                int parameter = 0;
                const qsizetype numberStart = m_position;
                if (m_position < m_data.size() && m_data[m_position] == '-')
                    ++m_position;
                while (m_position < m_data.size()
                       && std::isdigit(static_cast<unsigned char>(m_data[m_position])))
                    ++m_position;
                if (m_position > numberStart
                    && !(m_position == numberStart + 1 && m_data[numberStart] == '-')) {
                    hasParameter = true;
                    parameter = m_data.mid(numberStart, m_position - numberStart).toInt();
                } else {
                    m_position = numberStart;
                }
                if (m_position < m_data.size() && m_data[m_position] == ' ')
                    ++m_position;
                if (word != "u" && word != "uc" && state().skipPending > 0) {
                    // A control word stands for one character of a Unicode fallback.
                    --state().skipPending;
                    continue;
                }
                if (word == "bin" && hasParameter) {
                    if (state().destination == Destination::picture)
                        m_pictureOtherFormat = true;
                    m_position += std::max(0, parameter);
                    continue;
                }
                controlWord(word, hasParameter, parameter);
            } else {
                ++m_position;
                if (next == '\'') {
                    const QByteArray hex = m_data.mid(m_position, 2);
                    m_position += 2;
                    textByte(char(hex.toInt(nullptr, 16)));
                } else if (next == '*') {
                    state().ignorableStar = true;
                } else if (next == '\\' || next == '{' || next == '}') {
                    textByte(next);
                } else if (next == '~') {
                    flushBytes();
                    appendText(QString(QChar(0x00A0)));
                } else if (next == '_') {
                    flushBytes();
                    appendText(QString(QChar(0x2011)));
                } else if (next == '\n' || next == '\r') {
                    endParagraph();
                }
            }
        } else if (c == '\r' || c == '\n') {
            continue;
        } else {
            textByte(c);
        }
    }
    flushBytes();
    if (!m_cell.isEmpty() || !m_rowCells.isEmpty())
        endRow();
    // The paragraph the text ends in keeps its format; an empty one left behind by
    // the last paragraph mark is not part of the text.
    applyParagraph(m_cursor, state().paragraph);
    m_result.attributes.defaultFont = m_fonts.value(m_defaultFont);
    const QTextBlock last = m_document->lastBlock();
    if (last.length() <= 1 && last.previous().isValid()
        && QTextCursor(last.previous()).currentTable() == nullptr) {
        QTextCursor trailing(last);
        trailing.deletePreviousChar();
    }
    return m_result;
}

} // namespace

RtfReadResult readRtf(const QByteArray &data, QTextDocument *document)
{
    return RtfReader(data, document).read();
}

} // namespace Vorel
