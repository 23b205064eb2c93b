/*
 * Draws text with a QRawFont by placing the glyphs itself, and cuts a single face out of a font
 * collection so that a QRawFont can be made from it. The drawing looks up glyph indexes, adds up
 * their advances and paints one run per line, without shaping. sizeHint and paintEvent each work
 * out the line height and have to agree on it, or lines would be cut off.
 */
#include "viewerui/FontSample.h"

#include <QGlyphRun>
#include <QPainter>
#include <QtEndian>

namespace Vorel {

namespace {

// No bounds check here: the caller makes sure that four bytes follow `at`.
quint32 readU32(const QByteArray &bytes, qint64 at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

quint16 readU16(const QByteArray &bytes, qint64 at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

} // namespace

// Offsets are widened to 64 bits, so a sum such as offset plus length can't wrap before it is
// compared with the size.
QByteArray fontFaceBytes(const QByteArray &file, int index)
{
    if (!file.startsWith("ttcf"))
        return index == 0 ? file : QByteArray();
    const qint64 size = file.size();
    if (size < 12 || index < 0)
        return {};
    const quint32 count = readU32(file, 8);
    // The header offsets start at byte 12, four bytes each: the one for index 2 fills bytes 20 to
    // 23.
    if (quint32(index) >= count || 12 + 4 * qint64(index) + 4 > size)
        return {};
    const qint64 header = readU32(file, 12 + 4 * qint64(index));
    if (header + 12 > size)
        return {};
    const quint16 tables = readU16(file, header + 4);
    const qint64 records = header + 12;
    if (records + 16 * qint64(tables) > size)
        return {};
    // The face's offset table and table records, then its tables, each 4-byte aligned,
    // with the records pointing at the new places.
    QByteArray face = file.mid(header, 12 + 16 * qint64(tables));
    for (quint16 i = 0; i < tables; ++i) {
        const qint64 record = records + 16 * qint64(i);
        const qint64 offset = readU32(file, record + 8);
        const qint64 length = readU32(file, record + 12);
        if (offset + length > size)
            return {};
        // Offsets in a collection count from the start of the whole file, so each record gets its
        // table's new place, taken before the append. With 10 tables the first one lands at 12 +
        // 160 = 172.
        const quint32 placed = quint32(face.size());
        qToBigEndian<quint32>(placed, face.data() + 12 + 16 * qint64(i) + 8);
        face.append(file.constData() + offset, length);
        // Adds 0 to 3 zero bytes: a size of 173 gets 3, one of 176 none. The record keeps the
        // unpadded length.
        face.append(QByteArray((4 - face.size() % 4) % 4, '\0'));
    }
    return face;
}

FontSample::FontSample(const QRawFont &font, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_font(font)
    , m_text(text)
{
    // A long sample is cut at the view's edge instead of widening it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void FontSample::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Another text can have another number of lines, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
}

QSize FontSample::sizeHint() const
{
    const qreal lineHeight = m_font.ascent() + m_font.descent() + m_font.leading();
    const qsizetype lines = m_text.count(u'\n') + 1;
    return QSize(100, int(std::ceil(lineHeight * qreal(lines))) + 2);
}

QSize FontSample::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void FontSample::paintEvent(QPaintEvent *)
{
    if (!m_font.isValid())
        return;
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const qreal lineHeight = m_font.ascent() + m_font.descent() + m_font.leading();
    qreal baseline = m_font.ascent();
    for (const QString &line : m_text.split(u'\n')) {
        QList<quint32> glyphs = m_font.glyphIndexesForString(line);
        const QList<QPointF> advances = m_font.advancesForGlyphIndexes(glyphs);
        QList<QPointF> positions;
        positions.reserve(glyphs.size());
        qreal x = 0;
        // Each glyph starts where the advances before it end: advances of 10, 12 and 8 give x at
        // 0, 10 and 22.
        for (const QPointF &advance : advances) {
            positions.append(QPointF(x, 0));
            x += advance.x();
        }
        QGlyphRun run;
        run.setRawFont(m_font);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        painter.drawGlyphRun(QPointF(0, baseline), run);
        baseline += lineHeight;
    }
}

} // namespace Vorel
