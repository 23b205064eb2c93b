/*
 * Picks a file's reader from its URL's extension alone, and joins words into an English list.
 */
#include "viewer/RtfCodec.h"

#include <QStringList>
#include <QUrl>

namespace Vorel {

RichTextType richTextType(const QUrl &url)
{
    const QString path = url.path();
    const QString extension = path.mid(path.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    // A dot in a folder name is no extension: "/a.b/notes" yields "b/notes", whose slash gives it
    // away.
    if (!path.contains(QLatin1Char('.')) || extension.contains(QLatin1Char('/')))
        return RichTextType::rtf;
    if (extension == QLatin1String("docx") || extension == QLatin1String("doc"))
        return RichTextType::word;
    if (extension == QLatin1String("odt"))
        return RichTextType::openDocument;
    return RichTextType::rtf;
}

QString joinedList(const QStringList &items)
{
    // value(0) gives an empty string for an empty list.
    if (items.size() <= 1)
        return items.value(0);
    return QStringList(items.mid(0, items.size() - 1)).join(QStringLiteral(", "))
           + QStringLiteral(" and ") + items.last();
}

} // namespace Vorel
