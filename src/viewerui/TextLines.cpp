#include "viewerui/TextLines.h"

#include <QTextBlock>
#include <QTextDocument>

namespace Vorel {

TextLines::TextLines(const QString &text)
{
    qsizetype start = 0;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar ch = text.at(i);
        qsizetype terminatorLength = 0;
        if (ch == u'\r') {
            terminatorLength = (i + 1 < length && text.at(i + 1) == u'\n') ? 2 : 1;
            if (terminatorLength == 1)
                m_hasLoneCR = true;
        } else if (ch == u'\n' || ch == QChar::ParagraphSeparator) {
            terminatorLength = 1;
        }
        if (terminatorLength == 0)
            continue;
        m_contents.append(text.mid(start, i - start));
        m_terminators.append(text.mid(i, terminatorLength));
        if (terminatorLength == 2)
            m_newLine = QStringLiteral("\r\n");
        i += terminatorLength - 1;
        start = i + 1;
    }
    m_contents.append(text.mid(start));
    m_terminators.append(QString());
}

QStringList TextLines::terminatorsFor(const QStringList &contents) const
{
    const qsizetype oldCount = m_contents.size();
    const qsizetype newCount = contents.size();
    qsizetype prefix = 0;
    while (prefix < oldCount && prefix < newCount && m_contents.at(prefix) == contents.at(prefix))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && m_contents.at(oldCount - 1 - suffix) == contents.at(newCount - 1 - suffix))
        ++suffix;

    QStringList terminators;
    terminators.reserve(newCount);
    for (qsizetype i = 0; i < prefix; ++i)
        terminators.append(m_terminators.at(i));
    const qsizetype oldMiddle = oldCount - prefix - suffix;
    for (qsizetype i = prefix; i < newCount - suffix; ++i) {
        if (i == newCount - 1) {
            terminators.append(QString());
            continue;
        }
        const qsizetype old = i - prefix;
        if (old < oldMiddle && !m_terminators.at(prefix + old).isEmpty())
            terminators.append(m_terminators.at(prefix + old));
        else
            terminators.append(m_newLine);
    }
    for (qsizetype i = oldCount - suffix; i < oldCount; ++i)
        terminators.append(m_terminators.at(i));
    return terminators;
}

QString TextLines::rebuild(const QStringList &contents) const
{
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
