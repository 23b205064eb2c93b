#include "views/FileIcons.h"

#include <QApplication>
#include <QHash>
#include <QMimeDatabase>
#include <QStyle>

namespace Vorel {

QIcon iconForItem(const FileItem &item)
{
    static QHash<QString, QIcon> cache;
    const QString type =
        item.isFolder ? QStringLiteral("inode/directory") : item.contentType.value_or(QString());
    const auto cached = cache.constFind(type);
    if (cached != cache.cend())
        return *cached;

    QIcon icon;
    if (!type.isEmpty()) {
        const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
        if (mime.isValid()) {
            icon = QIcon::fromTheme(mime.iconName());
            if (icon.isNull())
                icon = QIcon::fromTheme(mime.genericIconName());
        }
    }
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(item.isFolder ? QStyle::SP_DirIcon
                                                                 : QStyle::SP_FileIcon);
    cache.insert(type, icon);
    return icon;
}

bool wantsThumbnail(const FileItem &item)
{
    if (!item.contentType)
        return false;
    const QString &type = *item.contentType;
    if (type.startsWith(u"image/") || type.startsWith(u"video/") || type == u"application/pdf")
        return true;
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    return mime.inherits(QStringLiteral("application/pdf"));
}

} // namespace Vorel
