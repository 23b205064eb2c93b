#include "remote/S3XMLReader.h"

#include <QXmlStreamReader>
#include <optional>

namespace Vorel {

S3XMLReader::S3XMLReader(const QByteArray &body)
{
    // Names are taken as written: S3 answers in a default namespace with unprefixed
    // names, so qualified names are what the element paths compare against.
    QXmlStreamReader xml(body);
    QList<QString> stack;
    std::optional<Element> current;
    QString text;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            stack.append(xml.qualifiedName().toString());
            text.clear();
            if (stack.size() == 2)
                current = Element{stack[0] + u'/' + stack[1], {}};
            break;
        case QXmlStreamReader::Characters:
            // Only ordinary character data counts; text in CDATA sections is left out.
            if (!xml.isCDATA())
                text += xml.text();
            break;
        case QXmlStreamReader::EndElement: {
            const auto depth = stack.size();
            if (depth == 2) {
                if (!current || current->values.isEmpty())
                    m_topLevel.insert(stack.last(), text);
                else
                    m_elements.append(std::move(*current));
                current.reset();
            } else if (depth == 3 && current) {
                current->values.insert(stack.last(), text);
            }
            if (!stack.isEmpty())
                stack.removeLast();
            text.clear();
            break;
        }
        default:
            break;
        }
    }
}

} // namespace Vorel
