#include "browser/NeighbourServices.h"

#include "browser/BrowserWindowController.h"
#include "browser/TransferCommands.h"
#include "model/RecentFolders.h"
#include "model/Settings.h"
#include "operations/ErrorAlert.h"
#include "operations/ItemActions.h"
#include "platform/Error.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace Vorel {

namespace {

void showFailure(QWidget *window, const QString &message, const QString &detail)
{
    showErrorAlert(makeError(Error::Code::InvalidArgument, message, detail), window);
}

} // namespace

void BasicShellServices::addRecentFolder(const QUrl &folder)
{
    Vorel::addRecentFolder(m_settings, folder);
}

std::optional<QUrl>
BasicFileOperations::renameItem(const FileItem &item, const QString &newName, QWidget *window)
{
    // In a browser window the rename goes on its undo stack as "Rename".
    for (QWidget *widget = window; widget != nullptr; widget = widget->parentWidget()) {
        if (auto *browser = qobject_cast<BrowserWindowController *>(widget)) {
            if (ItemActions *actions = browser->services().itemActions)
                return actions->renameItem(item.url, newName, browser, &browser->fileUndoManager(),
                                           true);
            break;
        }
    }
    const QString name = newName.trimmed();
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/')
        || name.contains(QChar(0))) {
        showFailure(window, QObject::tr("The name “%1” can’t be used.").arg(name),
                    QObject::tr("Please choose a different name."));
        return std::nullopt;
    }
    const QString oldPath = item.url.toLocalFile();
    const QString folder = QFileInfo(oldPath).path();
    const QString newPath = QDir(folder).filePath(name);
    if (newPath == oldPath)
        return std::nullopt;
    // Plain rename() would silently replace an item of that name.
    if (::renameat2(AT_FDCWD, QFile::encodeName(oldPath).constData(), AT_FDCWD,
                    QFile::encodeName(newPath).constData(), RENAME_NOREPLACE)
        != 0) {
        const int err = errno;
        if (err == EEXIST) {
            showFailure(window, QObject::tr("“%1” is already taken.").arg(name),
                        QObject::tr("Please choose a different name."));
        } else {
            const Error error = errorFromErrno(err, oldPath, QStringLiteral("rename"));
            showFailure(window, error.message, error.detail);
        }
        return std::nullopt;
    }
    return QUrl::fromLocalFile(newPath);
}

bool BasicFileOperations::transferIntoFolder(const QList<QUrl> &sources,
                                             const QUrl &folder,
                                             TransferKind kind,
                                             QWidget *window)
{
    // The window that holds the widget owns the undo stack and the transfer queue.
    for (QWidget *widget = window; widget != nullptr; widget = widget->parentWidget()) {
        if (auto *browser = qobject_cast<BrowserWindowController *>(widget))
            return browser->transferCommands().transferIntoFolder(sources, folder, kind);
    }
    QApplication::beep();
    return false;
}

std::optional<QUrl> BasicFileOperations::resolveOpenTarget(const QUrl &url)
{
    const QFileInfo info(url.toLocalFile());
    if (!info.isSymLink())
        return std::nullopt;
    const QString target = info.canonicalFilePath();
    if (target.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(target);
}

bool BasicFileOperations::isRealFolder(const QUrl &url)
{
    return QFileInfo(url.toLocalFile()).isDir();
}

void BasicViewerServices::openViewer(const FileItem &item, const QList<FileItem> &)
{
    QDesktopServices::openUrl(item.url);
}

EmptyPreviewColumn::EmptyPreviewColumn(QWidget *parent)
    : m_widget(new QWidget(parent))
{
}

} // namespace Vorel
