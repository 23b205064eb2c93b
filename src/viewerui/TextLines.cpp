/*
 * Splits a text once into line starts and terminator kinds, and joins edited lines with
 * terminators again. The constructor fills two parallel lists; content() cuts views of the text by
 * them and terminator() looks its string up in a shared table. For a save, blockTexts() yields a
 * document's lines, terminatorsFor() matches them against the old ones to choose the endings, and
 * rebuild() joins the two.
 */
#include "viewerui/TextLines.h"

#include <QTextBlock>
#include <QTextDocument>

namespace Vorel {

namespace {

// The terminators a line can have, by the kind TextLines keeps per line. Copies of
// these share their text: a list of a quarter of a million terminators allocates none.
enum TerminatorKind : char
{
    noTerminator,
    lineFeed,
    carriageReturnLineFeed,
    carriageReturn,
    paragraphSeparator
};

// The kind is the index into the table, so the table keeps the order of the enum.
const QString &terminatorText(char kind)
{
    static const QString texts[] = {QString(), QStringLiteral("\n"), QStringLiteral("\r\n"),
                                    QStringLiteral("\r"), QString(QChar::ParagraphSeparator)};
    return texts[int(kind)];
}

} // namespace

TextLines::TextLines(const QString &text)
    : m_text(text)
{
    qsizetype start = 0;
    const qsizetype length = text.size();
    const QChar *data = text.constData();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t ch = data[i].unicode();
        // Most characters are none of the four.
        if (ch > u'\r' && ch != QChar::ParagraphSeparator)
            continue;
        char kind = noTerminator;
        if (ch == u'\r') {
            kind =
                (i + 1 < length && data[i + 1] == u'\n') ? carriageReturnLineFeed : carriageReturn;
            // One CR LF anywhere makes it the ending of added lines, even when other lines end in
            // LF.
            if (kind == carriageReturn)
                m_hasLoneCR = true;
            else
                m_newLine = QStringLiteral("\r\n");
        } else if (ch == u'\n' || ch == QChar::ParagraphSeparator) {
            kind = ch == u'\n' ? lineFeed : paragraphSeparator;
        }
        // Tabs and other control characters below CR pass the quick test above and end no line.
        if (kind == noTerminator)
            continue;
        m_starts.append(start);
        m_terminators.append(kind);
        // Steps over the LF of a CR LF, which would otherwise count as a second, empty line.
        i += terminatorText(kind).size() - 1;
        start = i + 1;
    }
    // The rest is the last line, even when empty: "a\r\nb" gives starts 0 and 3, and an empty text
    // gives one line.
    m_starts.append(start);
    m_terminators.append(noTerminator);
}

QStringView TextLines::content(qsizetype line) const
{
    const qsizetype start = m_starts.at(line);
    const qsizetype end = line + 1 < m_starts.size()
                              ? m_starts.at(line + 1) - terminator(line).size()
                              : m_text.size();
    return QStringView(m_text).sliced(start, end - start);
}

const QString &TextLines::terminator(qsizetype line) const
{
    return terminatorText(m_terminators.at(line));
}

QStringList TextLines::terminatorsFor(const QStringList &contents) const
{
    const qsizetype oldCount = count();
    const qsizetype newCount = contents.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && content(prefix) == contents.at(prefix))
        ++prefix;
    // The suffix stops where the prefix ended, so no line is matched twice: from a, a to a, the
    // prefix takes the one line and the suffix none.
    qsizetype suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && content(oldCount - 1 - suffix) == contents.at(newCount - 1 - suffix))
        ++suffix;

    // Only the last line goes without a terminator: the old last line that has lines
    // after it now takes the file's ending, and a line that is last now drops its own.
    QStringList terminators;
    terminators.reserve(newCount);
    const auto append = [&](const QString &kept) {
        if (terminators.size() == newCount - 1)
            terminators.append(QString());
        else
            terminators.append(kept.isEmpty() ? m_newLine : kept);
    };
    for (qsizetype i = 0; i < prefix; ++i)
        append(terminator(i));
    const qsizetype oldMiddle = oldCount - prefix - suffix;
    // Changed lines pair up in order. From a, b, c to a, x, y, c, x takes the terminator of b, and
    // y, with no old line left, passes an empty string that append() turns into the file's ending.
    for (qsizetype i = prefix; i < newCount - suffix; ++i) {
        const qsizetype old = i - prefix;
        append(old < oldMiddle ? terminator(prefix + old) : QString());
    }
    for (qsizetype i = oldCount - suffix; i < oldCount; ++i)
        append(terminator(i));
    return terminators;
}

QString TextLines::rebuild(const QStringList &contents) const
{
    // Measured first, so that the text is allocated once.
    const QStringList terminators = terminatorsFor(contents);
    QString text;
    qsizetype size = 0;
    for (qsizetype i = 0; i < contents.size(); ++i)
        size += contents.at(i).size() + terminators.at(i).size();
    text.reserve(size);
    for (qsizetype i = 0; i < contents.size(); ++i) {
        text += contents.at(i);
        text += terminators.at(i);
    }
    return text;
}

QStringList blockTexts(const QTextDocument &document)
{
    QStringList texts;
    texts.reserve(document.blockCount());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        texts.append(block.text());
    return texts;
}

} // namespace Vorel
