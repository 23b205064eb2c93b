#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace Vorel {

// Reads one XML answer of S3 into its second-level elements. What a broken document
// held up to the fault stands; an empty or non-XML body reads as nothing.
class S3XMLReader final
{
public:
    struct Element
    {
        QString path; // root name "/" element name, such as "ListBucketResult/Contents"
        QHash<QString, QString> values; // child name → its text; a later child wins
    };

    explicit S3XMLReader(const QByteArray &body);

    // Second-level elements that had children, in the order they ended.
    const QList<Element> &elements() const { return m_elements; }
    // Second-level elements without children: name → text; a later one wins.
    const QHash<QString, QString> &topLevel() const { return m_topLevel; }

private:
    QList<Element> m_elements;
    QHash<QString, QString> m_topLevel;
};

} // namespace Vorel
