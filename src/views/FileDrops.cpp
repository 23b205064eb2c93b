#include "views/FileDrops.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <sys/stat.h>

namespace Vorel {

namespace {

QString cleanPath(const QUrl &url) { return QDir::cleanPath(url.toLocalFile()); }

std::optional<dev_t> deviceOf(const QUrl &url)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(url.toLocalFile()).constData(), &st) != 0)
        return std::nullopt;
    return st.st_dev;
}

} // namespace

QList<QUrl> readDraggedFileURLs(const QMimeData *data)
{
    QList<QUrl> urls;
    if (data == nullptr || !data->hasUrls())
        return urls;
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            urls.append(url);
    }
    return urls;
}

bool dragOperationIsCopy(const QList<QUrl> &urls,
                         const QUrl &destination,
                         Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier)
        return true;
    if (modifiers & Qt::ShiftModifier)
        return false;
    if (urls.isEmpty())
        return false;
    const auto source = deviceOf(urls.first());
    const auto target = deviceOf(destination);
    if (!source || !target)
        return true;
    return *source != *target;
}

Qt::DropAction
validateDropTarget(const QList<QUrl> &urls, const QUrl &target, Qt::KeyboardModifiers modifiers)
{
    if (urls.isEmpty())
        return Qt::IgnoreAction;
    const QString targetPath = cleanPath(target);
    bool allAlreadyThere = true;
    for (const QUrl &url : urls) {
        const QString path = cleanPath(url);
        if (path == targetPath)
            return Qt::IgnoreAction;
        if (QFileInfo(path).absolutePath() != targetPath)
            allAlreadyThere = false;
    }
    if (dragOperationIsCopy(urls, target, modifiers))
        return Qt::CopyAction;
    return allAlreadyThere ? Qt::IgnoreAction : Qt::MoveAction;
}

} // namespace Vorel
