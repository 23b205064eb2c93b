#pragma once

#include "model/FileItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace Vorel::Test {

// A record written as "name" or "name:size", under /f; a name starting with "D" is a
// folder's.
inline FileItem itemOfShape(const QString &shape)
{
    const QStringList parts = shape.split(u':');
    FileItem item;
    item.name = parts[0];
    item.setUrl(QUrl::fromLocalFile(QStringLiteral("/f/") + parts[0]));
    item.isFolder = parts[0].startsWith(u'D');
    if (parts.size() > 1)
        item.size = parts[1].toLongLong();
    item.setKind(QStringLiteral("Document"));
    return item;
}

inline QList<FileItem> itemsOfShapes(const QStringList &shapes)
{
    QList<FileItem> items;
    for (const QString &shape : shapes)
        items.append(itemOfShape(shape));
    return items;
}

// The records back as their shapes.
inline QStringList shapesOfItems(const QList<FileItem> &items)
{
    QStringList shapes;
    for (const FileItem &item : items)
        shapes.append(item.size ? item.name + u':' + QString::number(*item.size) : item.name);
    return shapes;
}

} // namespace Vorel::Test
