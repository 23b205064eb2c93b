/*
 * Turns a QTextDocument into RTF bytes. The body is written first, by a walk from the root frame
 * through nested frames, tables, blocks and fragments. On the way, fonts, colours and lists are
 * registered in shared tables and referred to by number. The header holding those tables is built
 * afterwards, when they are complete, and the body is joined on last. The numbers in the body must
 * therefore match the positions in the tables, so entries are appended and not removed or
 * reordered.
 */
#include "viewer/RtfCodec.h"
#include "viewer/RtfMeasures.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <climits>

namespace Vorel {

namespace {

using Rtf::defaultPointSize;
using Rtf::keepWithNextProperty;
using Rtf::listChainProperty;
using Rtf::twipsPerPixel;

// Holds the state of one export. The tables and the body start empty and are not reset by write,
// so an object serves for a single call.
class RtfWriter
{
public:
    explicit RtfWriter(const QTextDocument *document)
        : m_document(document)
    {
    }

    QByteArray write(const RtfDocumentAttributes &attributes);

private:
    void writeFrame(const QTextFrame *frame, bool inTable);
    void writeBlock(const QTextBlock &block, bool inTable, bool last);
    void writeTable(const QTextTable *table);
    void writeFragment(const QTextFragment &fragment);
    void writeText(const QString &text);
    void writeImage(const QTextImageFormat &format);
    QByteArray characterControls(const QTextCharFormat &format);
    int fontIndex(const QString &family);
    int colorIndex(const QColor &color);
    int listIndex(const QTextList *list);
    QString listMarker(const QTextList *list, const QTextBlock &block);

    // Not owned; it has to outlive the writer.
    const QTextDocument *m_document;
    // The text after the header. writeText can only append here, which is why write borrows it for
    // font names as well.
    QByteArray m_body;
    // The position is the number written after \f.
    QStringList m_fonts;
    // The position plus one is the colour number, since entry 0 of the RTF table is left empty.
    QList<QColor> m_colors;
    // The position plus one is the list's \ls number. Of a chain of pieces only the first one met
    // is kept here.
    QList<const QTextList *> m_lists;
    // The pieces of one long list (listChainProperty): the list written for the chain,
    // and the items of its pieces before each piece.
    QHash<int, int> m_chainIndex;
    QHash<int, int> m_chainItems;
    // Filled by listIndex and read by listMarker; a list outside a chain has no entry and counts
    // as offset 0.
    QHash<const QTextList *, int> m_pieceOffsets;
};

// Finds the family by exact name or appends it. Entry 0 is taken by write before the walk begins,
// so the default font keeps that number.
int RtfWriter::fontIndex(const QString &family)
{
    qsizetype index = m_fonts.indexOf(family);
    if (index < 0) {
        m_fonts.append(family);
        index = m_fonts.size() - 1;
    }
    return int(index);
}

int RtfWriter::colorIndex(const QColor &color)
{
    // Converted first because write reads the red, green and blue parts. The comparison uses
    // rgb(), which leaves transparency out, so two colours that differ only in alpha share an
    // entry.
    const QColor rgb = color.toRgb();
    for (qsizetype i = 0; i < m_colors.size(); ++i) {
        if (m_colors[i].rgb() == rgb.rgb())
            return int(i) + 1; // entry 0 is the automatic colour
    }
    m_colors.append(rgb);
    return int(m_colors.size());
}

// Returns the \ls number, counted from 1. All pieces of a chain get the number of the first piece,
// so that a reader goes on counting instead of starting again. The call also records the piece's
// offset, which listMarker relies on.
int RtfWriter::listIndex(const QTextList *list)
{
    const int chain = list->format().intProperty(listChainProperty);
    if (chain != 0) {
        if (!m_pieceOffsets.contains(list)) {
            // Pieces come in the document's order: the items written before this one
            // are those of the chain's earlier pieces.
            int &items = m_chainItems[chain];
            // With pieces of 3, 5 and 2 items the offsets become 0, 3 and 8. The contains check
            // above keeps a piece from being counted again for each of its blocks.
            m_pieceOffsets.insert(list, items);
            items += list->count();
        }
        const auto found = m_chainIndex.constFind(chain);
        if (found != m_chainIndex.cend())
            return *found;
    }
    qsizetype index = m_lists.indexOf(list);
    if (index < 0) {
        m_lists.append(list);
        index = m_lists.size() - 1;
    }
    if (chain != 0)
        m_chainIndex.insert(chain, int(index) + 1);
    return int(index) + 1;
}

namespace {

// Takes the largest value that still fits, again and again. The subtractive pairs stand in the
// table as entries of their own, so 1994 goes m (994 left), cm (94), xc (4), iv, giving "mcmxciv".
// Zero gives an empty text.
QString romanNumber(int number, bool upper)
{
    static const std::pair<int, const char *> digits[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},   {4, "iv"},  {1, "i"}};
    QString text;
    for (const auto &[value, letters] : digits) {
        while (number >= value) {
            text += QLatin1String(letters);
            number -= value;
        }
    }
    return upper ? text.toUpper() : text;
}

// Counts a to z, then aa, ab and so on. There is no zero digit, hence the decrement before each
// division: 28 becomes 27, which gives "b" and leaves 1; that becomes 0, which gives "a", so the
// result is "ab".
QString alphabeticNumber(int number, bool upper)
{
    QString text;
    while (number > 0) {
        --number;
        text.prepend(QChar(char16_t((upper ? u'A' : u'a') + number % 26)));
        number /= 26;
    }
    return text;
}

} // namespace

// Gives the marker as visible text. listIndex must have seen the list before, or a later piece
// would be taken for a first one and start at 1 again.
QString RtfWriter::listMarker(const QTextList *list, const QTextBlock &block)
{
    const int offset = m_pieceOffsets.value(list);
    if (offset == 0)
        return list->itemText(block);
    // A later piece of a long list: its numbers go on from the pieces before it.
    const QTextListFormat format = list->format();
    // itemNumber counts from 0, so the first item of a piece with offset 3 is number 4.
    const int number = offset + list->itemNumber(block) + 1;
    QString text;
    switch (format.style()) {
    case QTextListFormat::ListDecimal:
        text = QString::number(number);
        break;
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
        text = alphabeticNumber(number, format.style() == QTextListFormat::ListUpperAlpha);
        break;
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        // Roman numbers end at 4,999; past that the list's own marker stands.
        if (number >= 5000)
            return list->itemText(block);
        text = romanNumber(number, format.style() == QTextListFormat::ListUpperRoman);
        break;
    default:
        return list->itemText(block);
    }
    // As the list's own markers: a full stop after the number unless the list says else.
    const QString suffix = format.hasProperty(QTextFormat::ListNumberSuffix)
                               ? format.numberSuffix()
                               : QStringLiteral(".");
    return format.numberPrefix() + text + suffix;
}

void RtfWriter::writeText(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            m_body += '\\';
            m_body += char(u);
        } else if (u == u'\t') {
            m_body += "\\tab ";
        } else if (u == QChar::LineSeparator) {
            m_body += "\\line ";
        } else if (u == QChar::ObjectReplacementCharacter) {
            // Qt's placeholder for an embedded object has no text of its own; images are written
            // by writeImage.
            continue;
        } else if (u >= 0x20 && u < 0x80) {
            m_body += char(u);
        } else if (u < 0x20) {
            continue;
        } else {
            // Signed 16-bit, as the format wants, with "?" for readers without Unicode.
            m_body += "\\u" + QByteArray::number(int(short(u))) + '?';
        }
    }
}

// Builds the control words of one run. It starts from \plain, which resets the character
// formatting, so only what differs from the default has to follow. Fonts and colours are
// registered as a side effect, so this has to run before the header is built.
QByteArray RtfWriter::characterControls(const QTextCharFormat &format)
{
    QByteArray out = "\\plain";
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && !families.first().isEmpty())
        out += "\\f" + QByteArray::number(fontIndex(families.first()));
    const double size = format.fontPointSize() > 0 ? format.fontPointSize() : defaultPointSize;
    // RTF counts font sizes in half points: 10.5 points is written as \fs21.
    out += "\\fs" + QByteArray::number(qRound(size * 2));
    if (format.fontWeight() >= QFont::Bold)
        out += "\\b";
    if (format.fontItalic())
        out += "\\i";
    if (format.fontUnderline())
        out += "\\ul";
    if (format.fontStrikeOut())
        out += "\\strike";
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        out += "\\super";
    else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
        out += "\\sub";
    if (format.hasProperty(QTextFormat::ForegroundBrush)
        && format.foreground().style() != Qt::NoBrush)
        out += "\\cf" + QByteArray::number(colorIndex(format.foreground().color()));
    if (format.hasProperty(QTextFormat::BackgroundBrush)
        && format.background().style() != Qt::NoBrush)
        out += "\\cb" + QByteArray::number(colorIndex(format.background().color()));
    // The space ends the last control word, so that the run's text isn't read as part of it.
    return out + ' ';
}

// Embeds an image from the document's resources as hexadecimal data. PNG and JPEG bytes go out
// unchanged; other formats and decoded images are encoded as PNG. A resource that yields no bytes
// writes nothing.
void RtfWriter::writeImage(const QTextImageFormat &format)
{
    const QVariant resource =
        m_document->resource(QTextDocument::ImageResource, QUrl(format.name()));
    QByteArray bytes;
    QByteArray kind = "\\pngblip";
    QImage image;
    if (resource.userType() == QMetaType::QByteArray) {
        bytes = resource.toByteArray();
        // Decoded even when the original bytes are kept, because the pixel size is needed below.
        image.loadFromData(bytes);
        if (bytes.startsWith("\xFF\xD8"))
            kind = "\\jpegblip";
        else if (!bytes.startsWith("\x89PNG"))
            bytes.clear();
    } else if (resource.userType() == QMetaType::QImage) {
        image = resource.value<QImage>();
    } else if (resource.userType() == QMetaType::QPixmap) {
        image = resource.value<QPixmap>().toImage();
    }
    // Bytes cleared above for being neither PNG nor JPEG arrive here too, provided Qt could decode
    // them.
    if (bytes.isEmpty() && !image.isNull()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        kind = "\\pngblip";
    }
    if (bytes.isEmpty())
        return;
    // The size set in the text wins; otherwise the image is shown at one document pixel per image
    // pixel.
    const double width = format.width() > 0 ? format.width() : image.width();
    const double height = format.height() > 0 ? format.height() : image.height();
    // \picw and \pich give the size in image pixels, the goal values the shown size in twips. The
    // line break at the end is needed: hex digits directly after the last number would be read as
    // part of it.
    m_body += "{\\pict" + kind + "\\picw" + QByteArray::number(image.width()) + "\\pich"
              + QByteArray::number(image.height()) + "\\picwgoal"
              + QByteArray::number(qRound(width * twipsPerPixel)) + "\\pichgoal"
              + QByteArray::number(qRound(height * twipsPerPixel)) + '\n';
    // Broken into lines of 128 digits, or 64 bytes; RTF readers ignore line breaks within the
    // data.
    const QByteArray hex = bytes.toHex();
    for (qsizetype i = 0; i < hex.size(); i += 128)
        m_body += hex.mid(i, 128) + '\n';
    m_body += "}";
}

// Writes one run of equal formatting in a group of its own, so that its formatting ends with the
// closing brace. A link wraps that group in a field, whose instruction holds the address and whose
// result holds the visible text.
void RtfWriter::writeFragment(const QTextFragment &fragment)
{
    const QTextCharFormat format = fragment.charFormat();
    if (format.isImageFormat()) {
        writeImage(format.toImageFormat());
        return;
    }
    const bool link = format.isAnchor() && !format.anchorHref().isEmpty();
    if (link) {
        m_body += "{\\field{\\*\\fldinst HYPERLINK \"";
        writeText(format.anchorHref());
        m_body += "\"}{\\fldrslt ";
    }
    m_body += "{" + characterControls(format);
    writeText(fragment.text());
    m_body += "}";
    if (link)
        m_body += "}}";
}

// Writes one paragraph. \pard resets the paragraph formatting, so margins and spacing are written
// only where they aren't zero.
void RtfWriter::writeBlock(const QTextBlock &block, bool inTable, bool last)
{
    m_body += "\\pard";
    if (inTable)
        m_body += "\\intbl";
    switch (block.blockFormat().alignment() & Qt::AlignHorizontal_Mask) {
    case Qt::AlignHCenter:
        m_body += "\\qc";
        break;
    case Qt::AlignRight:
        m_body += "\\qr";
        break;
    case Qt::AlignJustify:
        m_body += "\\qj";
        break;
    default:
        m_body += "\\ql";
        break;
    }
    const QTextBlockFormat format = block.blockFormat();
    const auto twips = [](qreal pixels) {
        return QByteArray::number(qRound(pixels * twipsPerPixel));
    };
    // A list item takes its indents from its level instead, further down.
    if (!block.textList()) {
        if (format.leftMargin() != 0)
            m_body += "\\li" + twips(format.leftMargin());
        if (format.textIndent() != 0)
            m_body += "\\fi" + twips(format.textIndent());
    }
    if (format.rightMargin() != 0)
        m_body += "\\ri" + twips(format.rightMargin());
    if (format.topMargin() != 0)
        m_body += "\\sb" + twips(format.topMargin());
    if (format.bottomMargin() != 0)
        m_body += "\\sa" + twips(format.bottomMargin());
    // A \sl value of 240 with \slmult1 means single spacing, so 150 percent becomes 360. With
    // \slmult0 a negative value is an exact height and a positive one a minimum.
    if (format.lineHeightType() == QTextBlockFormat::ProportionalHeight)
        m_body +=
            "\\sl" + QByteArray::number(qRound(format.lineHeight() * 240 / 100)) + "\\slmult1";
    else if (format.lineHeightType() == QTextBlockFormat::FixedHeight)
        m_body += "\\sl-" + twips(format.lineHeight()) + "\\slmult0";
    else if (format.lineHeightType() == QTextBlockFormat::MinimumHeight)
        m_body += "\\sl" + twips(format.lineHeight()) + "\\slmult0";
    if (format.nonBreakableLines())
        m_body += "\\keep";
    if (format.boolProperty(keepWithNextProperty))
        m_body += "\\keepn";
    if (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
        m_body += "\\pagebb";
    if (const QTextList *list = block.textList()) {
        // Qt's list indent starts at 1 and RTF's levels at 0; an indent of 0 is held at level 0.
        // Level 1 gives \li720 with \fi-360, which hangs the marker to the left of the text. The
        // same numbers are used in the list table.
        const int level = std::max(0, list->format().indent() - 1);
        m_body += "\\ls" + QByteArray::number(listIndex(list)) + "\\ilvl"
                  + QByteArray::number(level) + "\\li" + QByteArray::number(360 * (level + 1))
                  + "\\fi-360";
        // The shown marker for readers that do not number lists themselves.
        m_body += " {\\listtext ";
        // Comes after the listIndex call above, which records the offset that the marker is worked
        // out from.
        writeText(listMarker(list, block));
        m_body += "\\tab}";
    } else {
        m_body += ' ';
    }
    for (auto it = block.begin(); !it.atEnd(); ++it)
        writeFragment(it.fragment());
    // The last paragraph goes without \par: in a cell \cell ends it, and at the end of the
    // document \par would add an empty paragraph.
    if (!last)
        m_body += "\\par\n";
}

// Writes each row as a definition of its cells followed by their contents, the order RTF requires.
void RtfWriter::writeTable(const QTextTable *table)
{
    const QList<QTextLength> widths = table->format().columnWidthConstraints();
    for (int row = 0; row < table->rows(); ++row) {
        m_body += "\\trowd\\trgaph108";
        int edge = 0;
        for (int column = 0; column < table->columns(); ++column) {
            const double width =
                column < widths.size() && widths[column].type() == QTextLength::FixedLength
                    ? widths[column].rawValue()
                    : 120.0;
            // \cellx takes the right edge of a cell, not its width, so the widths are summed: two
            // columns of 120 pixels end at 120 and 240 pixels, in twips. Columns without a fixed
            // width count as 120 pixels.
            edge += qRound(width * twipsPerPixel);
            m_body += "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx"
                      + QByteArray::number(edge);
        }
        m_body += '\n';
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
                if (it.currentBlock().isValid()) {
                    // A copy looks one step ahead to tell whether this is the cell's last entry.
                    QTextFrame::iterator next = it;
                    ++next;
                    writeBlock(it.currentBlock(), true, next.atEnd());
                }
            }
            m_body += "\\cell\n";
        }
        m_body += "\\row\n";
    }
}

// Walks a frame's children in document order, which listIndex needs for its offsets. A table is a
// frame as well, so it is tested for before the plain recursion.
void RtfWriter::writeFrame(const QTextFrame *frame, bool inTable)
{
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (const QTextFrame *child = it.currentFrame()) {
            if (const auto *table = qobject_cast<const QTextTable *>(child))
                writeTable(table);
            else
                writeFrame(child, inTable);
        } else if (it.currentBlock().isValid()) {
            // Only the end of the root frame ends the document; the last block of an inner frame
            // keeps its \par, since more text may follow.
            QTextFrame::iterator next = it;
            ++next;
            writeBlock(it.currentBlock(), inTable,
                       next.atEnd() && frame == m_document->rootFrame());
        }
    }
}

// Runs the walk first and then assembles the header, lists, page controls and body in the order a
// reader needs them.
QByteArray RtfWriter::write(const RtfDocumentAttributes &attributes)
{
    // Font 0 is the default one, which runs without a family of their own get: the
    // document's own default when it had one, never the editor's.
    m_fonts.append(attributes.defaultFont.isEmpty() ? m_document->defaultFont().family()
                                                    : attributes.defaultFont);
    writeFrame(m_document->rootFrame(), false);

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl";
    for (qsizetype i = 0; i < m_fonts.size(); ++i) {
        // A font that was read keeps its family class and character set.
        RtfFont known{m_fonts[i], QByteArrayLiteral("fnil"), 0};
        for (const RtfFont &font : attributes.fonts) {
            if (font.name == m_fonts[i]) {
                known = font;
                break;
            }
        }
        // An empty family would leave two backslashes in a row, which a reader takes for an
        // escaped one instead of the start of \fcharset.
        if (known.family.isEmpty())
            known.family = "fnil";
        out += "{\\f" + QByteArray::number(i) + '\\' + known.family + "\\fcharset"
               + QByteArray::number(std::max(0, known.charset)) + ' ';
        // writeText escapes into m_body, so the body is set aside while a font name passes through
        // it and put back afterwards.
        QByteArray saved = m_body;
        m_body.clear();
        writeText(m_fonts[i]);
        out += m_body + ";}";
        m_body = saved;
    }
    // The semicolon on its own is entry 0, the automatic colour, and the reason colorIndex counts
    // from 1.
    out += "}\n{\\colortbl;";
    for (const QColor &color : std::as_const(m_colors))
        out += "\\red" + QByteArray::number(color.red()) + "\\green"
               + QByteArray::number(color.green()) + "\\blue" + QByteArray::number(color.blue())
               + ';';
    out += "}\n";
    if (!m_lists.isEmpty()) {
        out += "{\\*\\listtable";
        for (qsizetype i = 0; i < m_lists.size(); ++i) {
            const QTextListFormat::Style style = m_lists[i]->format().style();
            // The RTF number format: 23 is a bullet and stays for the styles not named below.
            int nfc = 23;
            switch (style) {
            case QTextListFormat::ListDecimal:
                nfc = 0;
                break;
            case QTextListFormat::ListUpperRoman:
                nfc = 1;
                break;
            case QTextListFormat::ListLowerRoman:
                nfc = 2;
                break;
            case QTextListFormat::ListUpperAlpha:
                nfc = 3;
                break;
            case QTextListFormat::ListLowerAlpha:
                nfc = 4;
                break;
            default:
                break;
            }
            const int level = std::max(0, m_lists[i]->format().indent() - 1);
            out += "{\\list\\listtemplateid" + QByteArray::number(i + 1);
            // Every level up to the list's own gets the same numbering style.
            for (int l = 0; l <= level; ++l) {
                // The first byte of \leveltext is its length: 1 for the bullet alone, 2 for a
                // number and a full stop. In the second case the next byte is the level whose
                // number goes there, and \levelnumbers says that it stands at position 1.
                out += "{\\listlevel\\levelnfc" + QByteArray::number(nfc)
                       + "\\leveljc0\\levelstartat1"
                       + (nfc == 23 ? QByteArray("{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}")
                                    : QByteArray("{\\leveltext\\'02\\'0") + QByteArray::number(l)
                                          + ".;}{\\levelnumbers\\'01;}")
                       + "\\fi-360\\li" + QByteArray::number(360 * (l + 1)) + "}";
            }
            out += "\\listid" + QByteArray::number(i + 1) + "}";
        }
        out += "}\n{\\*\\listoverridetable";
        // List, override and \ls share the number i + 1, the same one listIndex put into the body.
        for (qsizetype i = 0; i < m_lists.size(); ++i)
            out += "{\\listoverride\\listid" + QByteArray::number(i + 1)
                   + "\\listoverridecount0\\ls" + QByteArray::number(i + 1) + "}";
        out += "}\n";
    }
    if (!attributes.infoGroup.isEmpty())
        out += attributes.infoGroup + '\n';
    for (const auto &[word, value] : attributes.pageControls) {
        out += '\\' + word;
        // INT_MIN marks a control word that has no number.
        if (value != INT_MIN)
            out += QByteArray::number(value);
    }
    out += "\n" + m_body + "}\n";
    return out;
}

} // namespace

QByteArray writeRtf(const QTextDocument *document, const RtfDocumentAttributes &attributes)
{
    return RtfWriter(document).write(attributes);
}

} // namespace Vorel
