/*
 * Works out how to turn one version of a text document into another and writes the steps as JSON.
 * paragraphRecords() takes a snapshot of a QTextDocument, and documentEdits() compares two such
 * snapshots. It pairs equal paragraphs first, then turns each gap between pairs into change,
 * delete and insert steps. Paragraph numbers in the steps count in the old document, so a step
 * doesn't renumber those after it. Looks are sent only as differences from what the text at that
 * place would have anyway.
 */
#include "viewer/DocumentEdits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>
#include <vector>

namespace Vorel {

namespace {

// Beyond this many cells the middle of two long, wholly different documents is not
// matched paragraph by paragraph: it is changed in order instead.
constexpr qint64 maximumMatchCells = 4'000'000;

CharacterLook lookOf(const QTextCharFormat &format)
{
    CharacterLook look;
    // Weight is reduced to a yes or no here: DemiBold and heavier count as bold, so a change from
    // Bold to Black is no difference. Only the first font family is kept, and a format without a
    // foreground brush leaves the color unset.
    look.bold = format.fontWeight() >= QFont::DemiBold;
    look.italic = format.fontItalic();
    look.underline = format.fontUnderline();
    look.strike = format.fontStrikeOut();
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty())
        look.family = families.first();
    look.size = format.fontPointSize();
    if (format.foreground().style() != Qt::NoBrush)
        look.color = format.foreground().color();
    return look;
}

// What of `look` differs from `reference`; only what `look` sets.
QJsonObject difference(const CharacterLook &look, const CharacterLook &reference)
{
    // An empty object means the text needs no formatting of its own, and spans() relies on that to
    // skip it.
    QJsonObject format;
    if (look.bold != reference.bold)
        format.insert(QStringLiteral("bold"), look.bold);
    if (look.italic != reference.italic)
        format.insert(QStringLiteral("italic"), look.italic);
    if (look.underline != reference.underline)
        format.insert(QStringLiteral("underline"), look.underline);
    if (look.strike != reference.strike)
        format.insert(QStringLiteral("strike"), look.strike);
    if (!look.family.isEmpty() && look.family != reference.family)
        format.insert(QStringLiteral("family"), look.family);
    if (look.size > 0 && look.size != reference.size)
        format.insert(QStringLiteral("size"), look.size);
    // The color goes out as a 24-bit number without alpha: pure red is 0xff0000, or 16711680.
    if (look.color.isValid() && look.color != reference.color)
        format.insert(QStringLiteral("color"), int(look.color.rgb() & 0xffffff));
    return format;
}

// Runs of the new text whose look differs from `referenceAt(k)`, with what differs.
template <typename Reference>
QJsonArray spans(const ParagraphRecord &paragraph, Reference referenceAt)
{
    QJsonArray result;
    QJsonObject current;
    int start = 0;
    const int length = int(paragraph.looks.size());
    // Runs one step past the last character so that a run reaching the end is closed as well. If
    // only characters 2 and 3 of five are bold, the run opens at k = 2 and is written at k = 4 as
    // start 2, end 4; the end is exclusive.
    for (int k = 0; k <= length; ++k) {
        const QJsonObject format =
            k < length ? difference(paragraph.looks[k], referenceAt(k)) : QJsonObject();
        if (k < length && format == current)
            continue;
        if (!current.isEmpty())
            result.append(QJsonObject{{QStringLiteral("start"), start},
                                      {QStringLiteral("end"), k},
                                      {QStringLiteral("format"), current}});
        current = format;
        start = k;
    }
    return result;
}

// The horizontal alignment alone, whether or not it is absolute of the writing direction.
int horizontal(int alignment)
{
    return alignment & (Qt::AlignLeft | Qt::AlignRight | Qt::AlignHCenter | Qt::AlignJustify);
}

QString alignmentName(int alignment)
{
    switch (horizontal(alignment)) {
    case Qt::AlignHCenter:
        return QStringLiteral("center");
    case Qt::AlignRight:
        return QStringLiteral("right");
    case Qt::AlignJustify:
        return QStringLiteral("justify");
    default:
        return QStringLiteral("left");
    }
}

// The list as the office script names it; null for none.
QJsonValue listValue(const ParagraphRecord &paragraph)
{
    // Style 0 stands for no list. Any other style not named in a case, such as a disc or a square,
    // is sent as a bullet.
    QString style;
    switch (QTextListFormat::Style(paragraph.listStyle)) {
    case QTextListFormat::ListDecimal:
        style = QStringLiteral("decimal");
        break;
    case QTextListFormat::ListLowerAlpha:
        style = QStringLiteral("lower-alpha");
        break;
    case QTextListFormat::ListUpperAlpha:
        style = QStringLiteral("upper-alpha");
        break;
    case QTextListFormat::ListLowerRoman:
        style = QStringLiteral("lower-roman");
        break;
    case QTextListFormat::ListUpperRoman:
        style = QStringLiteral("upper-roman");
        break;
    default:
        if (paragraph.listStyle == 0)
            return QJsonValue::Null;
        style = QStringLiteral("bullet");
        break;
    }
    return QJsonObject{{QStringLiteral("style"), style},
                       {QStringLiteral("level"), paragraph.listLevel}};
}

// The alignment and list of `paragraph` where they differ from `reference`'s.
void addParagraphLook(QJsonObject &op,
                      const ParagraphRecord &paragraph,
                      const ParagraphRecord &reference)
{
    // A key is written only where the two paragraphs differ, so a missing key means the
    // reference's value holds. The list level is compared only when the paragraph is in a list.
    if (horizontal(paragraph.alignment) != horizontal(reference.alignment))
        op.insert(QStringLiteral("align"), alignmentName(paragraph.alignment));
    if (paragraph.listStyle != reference.listStyle
        || (paragraph.listStyle != 0 && paragraph.listLevel != reference.listLevel))
        op.insert(QStringLiteral("list"), listValue(paragraph));
}

CharacterLook lookAt(const ParagraphRecord &paragraph, int index)
{
    // A paragraph without characters answers with its own empty look. Other indexes are clamped,
    // so callers may pass -1 or one past the end.
    if (paragraph.looks.isEmpty())
        return paragraph.emptyLook;
    return paragraph.looks[std::clamp(index, 0, int(paragraph.looks.size()) - 1)];
}

QJsonObject change(int index, const ParagraphRecord &before, const ParagraphRecord &after)
{
    const int oldLength = int(before.text.size());
    const int newLength = int(after.text.size());
    // Finds the text both versions share at the start and at the end. From "the cat sat" to "the
    // black cat sat" the prefix is "the " (4) and the suffix "cat sat" (7), which leaves "black "
    // as the new middle.
    int prefix = 0;
    while (prefix < oldLength && prefix < newLength && before.text[prefix] == after.text[prefix])
        ++prefix;
    int suffix = 0;
    // The bounds keep the suffix from overlapping the prefix: for "aa" to "aaa" the prefix takes
    // both old characters and the suffix stays 0.
    while (suffix < oldLength - prefix && suffix < newLength - prefix
           && before.text[oldLength - 1 - suffix] == after.text[newLength - 1 - suffix])
        ++suffix;
    // New text in the middle takes the look of what it replaced, or of what is before it.
    const CharacterLook middle = prefix < oldLength - suffix ? lookAt(before, prefix)
                                 : prefix > 0                ? lookAt(before, prefix - 1)
                                                             : lookAt(before, 0);
    const auto reference = [&](int k) {
        if (k < prefix)
            return lookAt(before, k);
        // Characters in the shared end map back to their old positions. With lengths 11 and 17,
        // new position 10 is old position 4, the "c" of "cat" in both.
        if (k >= newLength - suffix)
            return lookAt(before, k - newLength + oldLength);
        return middle;
    };
    // The whole new text is sent, and the spans count in that text. A paragraph whose formatting
    // alone changed also comes through here, with its text unaltered.
    QJsonObject op{{QStringLiteral("op"), QStringLiteral("change")},
                   {QStringLiteral("index"), index},
                   {QStringLiteral("text"), after.text},
                   {QStringLiteral("spans"), spans(after, reference)}};
    addParagraphLook(op, after, before);
    return op;
}

// `split`: the paragraph the suite splits to make this one, as it is by then (null when
// there is none), whose alignment and list the new paragraph starts with.
QJsonObject insertion(int after,
                      const QList<ParagraphRecord> &before,
                      const ParagraphRecord &added,
                      const ParagraphRecord *split)
{
    // A paragraph added takes the look of the end of the one it follows.
    const CharacterLook reference = after >= 0 ? lookAt(before[after], int(before[after].looks.size()) - 1)
                                    : before.isEmpty() ? CharacterLook()
                                                       : lookAt(before[0], 0);
    // An "after" of -1 places the paragraph before the first one.
    QJsonObject op{{QStringLiteral("op"), QStringLiteral("insert")},
                   {QStringLiteral("after"), after},
                   {QStringLiteral("text"), added.text},
                   {QStringLiteral("spans"), spans(added, [&](int) { return reference; })}};
    if (split != nullptr)
        addParagraphLook(op, added, *split);
    return op;
}

} // namespace

QList<ParagraphRecord> paragraphRecords(const QTextDocument &document)
{
    QList<ParagraphRecord> records;
    records.reserve(document.blockCount());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        ParagraphRecord record;
        record.text = block.text();
        // An empty paragraph has no fragments to read a look from, so the block's own format is
        // kept for it.
        record.emptyLook = lookOf(block.charFormat());
        record.alignment = horizontal(int(block.blockFormat().alignment()));
        if (const QTextList *list = block.textList()) {
            record.listStyle = int(list->format().style());
            // Qt counts list indents from 1 and levels here start at 0; an indent of 0 is held at
            // level 0.
            record.listLevel = std::max(0, list->format().indent() - 1);
        }
        record.looks.reserve(record.text.size());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const CharacterLook look = lookOf(fragment.charFormat());
            // Stores one look for each UTF-16 unit, so an index into the text is also an index
            // into the looks.
            for (int k = 0; k < fragment.length(); ++k)
                record.looks.append(look);
        }
        records.append(std::move(record));
    }
    return records;
}

QByteArray documentEdits(const QList<ParagraphRecord> &before, const QList<ParagraphRecord> &after)
{
    const int n = int(before.size());
    const int m = int(after.size());
    int head = 0;
    while (head < n && head < m && before[head] == after[head])
        ++head;
    int tail = 0;
    // The tail may use only what the head left over. For two equal paragraphs cut to one, the head
    // takes one and the tail none, so no paragraph is paired twice.
    while (tail < n - head && tail < m - head && before[n - 1 - tail] == after[m - 1 - tail])
        ++tail;
    // Pairs of equal paragraphs, in order: the longest common run of the middle.
    std::vector<std::pair<int, int>> pairs;
    for (int k = 0; k < head; ++k)
        pairs.emplace_back(k, k);
    const int rows = n - head - tail;
    const int columns = m - head - tail;
    // The product is taken in 64 bits because two large counts could overflow an int. When the
    // limit is exceeded, the middle gets no pairs and becomes a single gap.
    if (rows > 0 && columns > 0 && qint64(rows) * columns <= maximumMatchCells) {
        // The additional row and column stay 0 and stand for having nothing left on one side.
        std::vector<int> table(size_t(rows + 1) * size_t(columns + 1), 0);
        const auto at = [&](int i, int j) -> int & { return table[size_t(i) * size_t(columns + 1) + size_t(j)]; };
        // Filled from the end backwards, so at(i, j) holds the most pairs still to be had from i
        // and j onwards. The walk below can then go forwards and collect its pairs in rising
        // order.
        for (int i = rows - 1; i >= 0; --i) {
            for (int j = columns - 1; j >= 0; --j)
                at(i, j) = before[head + i] == after[head + j] ? at(i + 1, j + 1) + 1
                                                               : std::max(at(i + 1, j), at(i, j + 1));
        }
        int i = 0;
        int j = 0;
        while (i < rows && j < columns) {
            if (before[head + i] == after[head + j]) {
                pairs.emplace_back(head + i, head + j);
                ++i;
                ++j;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                // Skips the old paragraph when that loses no pairs; a tie also goes this way.
                ++i;
            } else {
                ++j;
            }
        }
    }
    for (int k = 0; k < tail; ++k)
        pairs.emplace_back(n - tail + k, m - tail + k);
    pairs.emplace_back(n, m); // the end closes the last gap

    QJsonArray ops;
    int i = 0;
    int j = 0;
    for (const auto &[matchedBefore, matchedAfter] : pairs) {
        // The gap before this pair: paragraphs changed in place first, then the rest
        // removed or added.
        const int removed = matchedBefore - i;
        const int added = matchedAfter - j;
        const int changed = std::min(removed, added);
        for (int k = 0; k < changed; ++k)
            ops.append(change(i + k, before[i + k], after[j + k]));
        for (int k = changed; k < removed; ++k)
            ops.append(QJsonObject{{QStringLiteral("op"), QStringLiteral("delete")},
                                   {QStringLiteral("index"), i + k}});
        for (int k = changed; k < added; ++k) {
            // The suite makes each new paragraph by splitting the one before it (the
            // first of the document when it comes first): one added or changed just
            // before is split as it is now.
            const int anchor = i + changed - 1;
            // With A becoming A, X, Y, both additions carry "after" 0, but X is compared with A
            // and Y with X. When k is 0 nothing in this gap was changed, so the anchor is a paired
            // paragraph, or -1 at the start of the document.
            const ParagraphRecord *split = k > 0                       ? &after[j + k - 1]
                                           : anchor >= 0               ? &before[anchor]
                                           : before.isEmpty()          ? nullptr
                                                                       : &before[0];
            ops.append(insertion(anchor, before, after[j + k], split));
        }
        // Steps over the pair itself, which needs no edit, to the start of the next gap.
        i = matchedBefore + 1;
        j = matchedAfter + 1;
    }
    // The old paragraphs' texts go along with the steps, in the order the indexes count them;
    // looks are not included.
    QJsonArray original;
    for (const ParagraphRecord &paragraph : before)
        original.append(paragraph.text);
    return QJsonDocument(QJsonObject{{QStringLiteral("original"), original},
                                     {QStringLiteral("ops"), ops}})
        .toJson(QJsonDocument::Compact);
}

} // namespace Vorel
