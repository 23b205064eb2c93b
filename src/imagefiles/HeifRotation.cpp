#include "imagefiles/HeifRotation.h"

#include <QList>
#include <algorithm>

namespace Vorel {

namespace {

// No real file has more boxes at one level or more items than this; a damaged one may
// claim any number, which is refused rather than walked.
constexpr qsizetype maximumBoxes = 100'000;

struct Box
{
    qsizetype start = 0;
    qsizetype header = 0; // 8, or 16 with a 64-bit size
    qsizetype end = 0;
    QByteArray type;
    qsizetype payload() const { return start + header; }
};

quint64 readBig(const QByteArray &b, qsizetype at, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | uchar(b[at + i]);
    return value;
}

void writeBig(QByteArray &b, qsizetype at, int bytes, quint64 value)
{
    for (int i = bytes - 1; i >= 0; --i) {
        b[at + i] = char(value & 0xFF);
        value >>= 8;
    }
}

// The boxes in [from, to) of `b`, one level; none when one overruns the range. A box
// sized "to the end" is refused: its size could not be grown.
std::optional<QList<Box>> childBoxes(const QByteArray &b, qsizetype from, qsizetype to)
{
    QList<Box> boxes;
    qsizetype at = from;
    while (at < to) {
        if (to - at < 8 || boxes.size() >= maximumBoxes)
            return std::nullopt;
        quint64 size = readBig(b, at, 4);
        qsizetype header = 8;
        if (size == 1) {
            if (to - at < 16)
                return std::nullopt;
            size = readBig(b, at + 8, 8);
            header = 16;
        }
        if (size < quint64(header) || size > quint64(to - at))
            return std::nullopt;
        boxes.append({at, header, at + qsizetype(size), b.mid(at + 4, 4)});
        at += qsizetype(size);
    }
    return boxes;
}

const Box *findBox(const QList<Box> &boxes, const char *type)
{
    const auto it = std::find_if(boxes.cbegin(), boxes.cend(),
                                 [type](const Box &box) { return box.type == type; });
    return it == boxes.cend() ? nullptr : &*it;
}

qsizetype countBoxes(const QList<Box> &boxes, const char *type)
{
    return std::count_if(boxes.cbegin(), boxes.cend(),
                         [type](const Box &box) { return box.type == type; });
}

// Grows the size field of `box` in `b` by `delta`.
bool growBox(QByteArray &b, const Box &box, qsizetype delta)
{
    const quint64 size = quint64(box.end - box.start) + quint64(delta);
    if (box.header == 8) {
        if (size > 0xFFFFFFFFu)
            return false;
        writeBig(b, box.start, 4, size);
    } else {
        writeBig(b, box.start + 8, 8, size);
    }
    return true;
}

// A bounded reader over one box's payload: every read checks its end.
class Cursor
{
public:
    Cursor(const QByteArray &b, qsizetype at, qsizetype end)
        : m_b(b)
        , m_at(at)
        , m_end(end)
    {
    }
    bool has(qsizetype bytes) const { return bytes >= 0 && m_end - m_at >= bytes; }
    std::optional<quint64> read(int bytes)
    {
        if (!has(bytes))
            return std::nullopt;
        const quint64 value = readBig(m_b, m_at, bytes);
        m_at += bytes;
        return value;
    }
    qsizetype position() const { return m_at; }

private:
    const QByteArray &m_b;
    qsizetype m_at;
    qsizetype m_end;
};

struct Association
{
    qsizetype offset = 0; // of its bytes in the file
    quint32 index = 0;    // 1-based into the property container
};

struct ItemAssociations
{
    qsizetype countOffset = -1; // of the association count byte
    qsizetype end = 0;          // just past the last association
    QList<Association> associations;
};

// A coded-data offset of the item locations, to be moved when the metadata grows.
struct LocationOffset
{
    qsizetype offset = 0; // of the field in the file
    int bytes = 0;
    quint64 value = 0;
};

// The fields that locate coded data in this file, each with the absolute position it
// gives; none when the box is malformed or of a version not known.
std::optional<QList<std::pair<LocationOffset, quint64>>> locationOffsets(const QByteArray &b,
                                                                         const Box &iloc)
{
    Cursor c(b, iloc.payload(), iloc.end);
    const auto version = c.read(1);
    if (!version || *version > 2 || !c.read(3))
        return std::nullopt;
    const auto sizes = c.read(1);
    const auto sizes2 = c.read(1);
    if (!sizes || !sizes2)
        return std::nullopt;
    const int offsetSize = int(*sizes >> 4);
    const int lengthSize = int(*sizes & 0xF);
    const int baseSize = int(*sizes2 >> 4);
    const int indexSize = *version >= 1 ? int(*sizes2 & 0xF) : 0;
    const auto valid = [](int size) { return size == 0 || size == 4 || size == 8; };
    if (!valid(offsetSize) || !valid(lengthSize) || !valid(baseSize) || !valid(indexSize))
        return std::nullopt;
    const auto itemCount = c.read(*version < 2 ? 2 : 4);
    if (!itemCount || *itemCount > quint64(maximumBoxes))
        return std::nullopt;
    QList<std::pair<LocationOffset, quint64>> out;
    for (quint64 i = 0; i < *itemCount; ++i) {
        if (!c.read(*version < 2 ? 2 : 4))
            return std::nullopt;
        quint64 method = 0;
        if (*version >= 1) {
            const auto field = c.read(2);
            if (!field)
                return std::nullopt;
            method = *field & 0xF;
        }
        const auto reference = c.read(2);
        const qsizetype baseAt = c.position();
        const auto base = c.read(baseSize);
        const auto extents = c.read(2);
        if (!reference || !base || !extents)
            return std::nullopt;
        // In this file's own bytes: the other methods point into the metadata's data box
        // or at other items, and a reference points at another file.
        const bool inFile = method == 0 && *reference == 0;
        for (quint64 e = 0; e < *extents; ++e) {
            if (!c.read(indexSize))
                return std::nullopt;
            const qsizetype offsetAt = c.position();
            const auto offset = c.read(offsetSize);
            if (!offset || !c.read(lengthSize))
                return std::nullopt;
            if (!inFile)
                continue;
            // The extent's offset moves; where it has none, the base it adds to does
            // (then there is one position only, the base).
            if (offsetSize > 0)
                out.append({{offsetAt, offsetSize, *offset}, *base + *offset});
            else if (baseSize > 0)
                out.append({{baseAt, baseSize, *base}, *base});
            else
                out.append({{-1, 0, 0}, 0});
        }
    }
    return out;
}

} // namespace

std::optional<QByteArray> heifWithRotationTurned(const QByteArray &heif, bool clockwise)
{
    const auto top = childBoxes(heif, 0, heif.size());
    if (!top || countBoxes(*top, "meta") != 1 || !findBox(*top, "ftyp"))
        return std::nullopt;
    // A sequence track's sample offsets would move with the metadata too.
    if (findBox(*top, "moov"))
        return std::nullopt;
    const Box meta = *findBox(*top, "meta");
    if (meta.end - meta.payload() < 4)
        return std::nullopt;
    const auto metaChildren = childBoxes(heif, meta.payload() + 4, meta.end);
    if (!metaChildren)
        return std::nullopt;
    const Box *pitm = findBox(*metaChildren, "pitm");
    const Box *iprpBox = findBox(*metaChildren, "iprp");
    const Box *iloc = findBox(*metaChildren, "iloc");
    if (!pitm || !iprpBox || !iloc || countBoxes(*metaChildren, "iprp") != 1
        || countBoxes(*metaChildren, "iloc") != 1)
        return std::nullopt;
    const Box iprp = *iprpBox;

    Cursor pitmCursor(heif, pitm->payload(), pitm->end);
    const auto pitmVersion = pitmCursor.read(1);
    if (!pitmVersion || !pitmCursor.read(3))
        return std::nullopt;
    const auto primary = pitmCursor.read(*pitmVersion == 0 ? 2 : 4);
    if (!primary)
        return std::nullopt;

    const auto iprpChildren = childBoxes(heif, iprp.payload(), iprp.end);
    if (!iprpChildren || countBoxes(*iprpChildren, "ipco") != 1
        || countBoxes(*iprpChildren, "ipma") != 1)
        return std::nullopt;
    const Box ipco = *findBox(*iprpChildren, "ipco");
    const Box ipma = *findBox(*iprpChildren, "ipma");
    const auto properties = childBoxes(heif, ipco.payload(), ipco.end);
    if (!properties)
        return std::nullopt;

    // The primary image's associations, and how often each property is used.
    Cursor c(heif, ipma.payload(), ipma.end);
    const auto ipmaVersion = c.read(1);
    const auto ipmaFlags = c.read(3);
    const auto entryCount = c.read(4);
    if (!ipmaVersion || !ipmaFlags || !entryCount || *entryCount > quint64(maximumBoxes))
        return std::nullopt;
    const int indexBytes = (*ipmaFlags & 1) ? 2 : 1;
    const quint32 indexMask = indexBytes == 2 ? 0x7FFF : 0x7F;
    QList<int> uses(properties->size() + 1, 0);
    ItemAssociations mine;
    for (quint64 i = 0; i < *entryCount; ++i) {
        const auto item = c.read(*ipmaVersion < 1 ? 2 : 4);
        const qsizetype countAt = c.position();
        const auto count = c.read(1);
        if (!item || !count)
            return std::nullopt;
        ItemAssociations entry{countAt, 0, {}};
        for (quint64 a = 0; a < *count; ++a) {
            const qsizetype at = c.position();
            const auto value = c.read(indexBytes);
            if (!value)
                return std::nullopt;
            const quint32 index = quint32(*value) & indexMask;
            if (index > quint32(properties->size()))
                return std::nullopt;
            ++uses[index];
            entry.associations.append({at, index});
        }
        entry.end = c.position();
        if (*item == *primary) {
            if (mine.countOffset >= 0)
                return std::nullopt; // listed twice: which one counts is unclear
            mine = entry;
        }
    }
    if (mine.countOffset < 0)
        return std::nullopt;

    const auto typeOf = [&](quint32 index) -> QByteArray {
        return index == 0 ? QByteArray() : (*properties)[index - 1].type;
    };
    qsizetype rotationAt = -1; // of the primary's rotation among its associations
    qsizetype mirrorAt = -1;
    for (qsizetype i = 0; i < mine.associations.size(); ++i) {
        const QByteArray type = typeOf(mine.associations[i].index);
        if (type == "irot") {
            if (rotationAt >= 0)
                return std::nullopt;
            rotationAt = i;
        } else if (type == "imir") {
            if (mirrorAt >= 0)
                return std::nullopt;
            mirrorAt = i;
        }
    }
    // The turns apply in their listed order: a mirroring after the rotation reflects
    // the turn added before it, which then goes the other way.
    const auto angleTurned = [clockwise](quint8 angle, bool reflected) {
        const bool anticlockwise = clockwise == reflected; // the property turns anticlockwise
        return quint8((angle + (anticlockwise ? 1 : 3)) % 4);
    };

    QByteArray out = heif;
    if (rotationAt >= 0) {
        const quint32 index = mine.associations[rotationAt].index;
        const Box &irot = (*properties)[index - 1];
        // Another image's rotation would turn with it.
        if (uses[index] != 1 || irot.end - irot.payload() != 1)
            return std::nullopt;
        const quint8 byte = quint8(out[irot.payload()]);
        const bool reflected = mirrorAt > rotationAt;
        out[irot.payload()] = char((byte & 0xFC) | angleTurned(byte & 3, reflected));
        return out;
    }

    // A new rotation property at the end of the container, listed before the image's
    // mirroring (the order the format asks for) or last.
    const quint32 newIndex = quint32(properties->size()) + 1;
    if (newIndex > indexMask || mine.associations.size() >= 255)
        return std::nullopt;
    const bool reflected = mirrorAt >= 0;
    QByteArray irot("\0\0\0\x09irot", 8);
    irot += char(angleTurned(0, reflected));
    QByteArray association(indexBytes, '\0');
    writeBig(association, 0, indexBytes, quint64(newIndex) | (indexBytes == 2 ? 0x8000 : 0x80));
    const qsizetype associationAt = mirrorAt >= 0 ? mine.associations[mirrorAt].offset : mine.end;
    const qsizetype growth = irot.size() + association.size();

    // The coded data after the metadata moves by its growth; data inside it would be
    // overwritten by the move, and is not expected there.
    const auto locations = locationOffsets(heif, *iloc);
    if (!locations)
        return std::nullopt;
    for (const auto &[field, position] : *locations) {
        if (position >= quint64(meta.start) && position < quint64(meta.end))
            return std::nullopt;
        if (position < quint64(meta.end))
            continue;
        if (field.offset < 0)
            return std::nullopt;
        const quint64 moved = field.value + quint64(growth);
        if (field.bytes == 4 && moved > 0xFFFFFFFFu)
            return std::nullopt;
        writeBig(out, field.offset, field.bytes, moved);
    }
    // Sizes and counts in place first, while every offset read above still holds.
    if (!growBox(out, meta, growth) || !growBox(out, iprp, growth)
        || !growBox(out, ipco, irot.size()) || !growBox(out, ipma, association.size()))
        return std::nullopt;
    out[mine.countOffset] = char(quint8(out[mine.countOffset]) + 1);
    // Then the insertions, the later one first.
    if (associationAt > ipco.end) {
        out.insert(associationAt, association);
        out.insert(ipco.end, irot);
    } else {
        out.insert(ipco.end, irot);
        out.insert(associationAt, association);
    }
    return out;
}

} // namespace Vorel
