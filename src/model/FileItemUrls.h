#pragma once

#include "model/FileItem.h"

#include <QList>
#include <QUrl>

namespace Vorel {

// The items' URLs, in the items' order: what commands pass on to operations.
inline QList<QUrl> urlsOf(const QList<FileItem> &items)
{
    QList<QUrl> urls;
    urls.reserve(items.size());
    for (const FileItem &item : items)
        urls.append(item.url());
    return urls;
}

} // namespace Vorel
