#include "browser/NeighbourServices.h"

#include "browser/BrowserWindowController.h"
#include "browser/TransferCommands.h"
#include "model/RecentFolders.h"
#include "model/Settings.h"
#include "operations/ItemActions.h"
#include "platform/Error.h"
#include "platform/FileOperations.h"
#include "platform/IoExecutor.h"
#include "platform/LocalPath.h"
#include "widgets/ErrorAlert.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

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

void BasicFileOperations::renameItem(const FileItem &item,
                                     const QString &newName,
                                     QWidget *window,
                                     Renamed done)
{
    const QPointer<QWidget> asker(window);
    auto answer = [asker, done = std::move(done)](const std::optional<QUrl> &renamed) {
        if (asker && done)
            done(renamed);
    };
    // In a browser window the rename goes on its undo stack as "Rename".
    for (QWidget *widget = window; widget != nullptr; widget = widget->parentWidget()) {
        if (auto *browser = qobject_cast<BrowserWindowController *>(widget)) {
            if (ItemActions *actions = browser->services().itemActions) {
                actions->renameItem(item.url(), newName, browser, &browser->fileUndoManager(), true,
                                    std::move(answer));
                return;
            }
            break;
        }
    }
    // Outside a browser window there is no undo: the same rename, its failures shown as
    // sheets on the window that asked. The names are read and the item moved on the
    // file-change lane, as a disk may stop answering.
    IoExecutor::shared().run(
        IoExecutor::Lane::Mutation, window,
        [url = item.url(), newName](const IoExecutor::Token &) {
            return renameToTypedName(url, newName);
        },
        [asker, newName, answer = std::move(answer)](const RenameOutcome &outcome) {
            if (outcome.isNameTaken)
                showFailure(asker,
                            QObject::tr("The name “%1” is already taken.").arg(newName.trimmed()),
                            QObject::tr("Please choose a different name."));
            else if (outcome.error)
                showErrorAlert(*outcome.error, asker);
            answer(outcome.renamed);
        });
}

bool BasicFileOperations::transferIntoFolder(const QList<QUrl> &sources,
                                             const QUrl &folder,
                                             TransferKind kind,
                                             QWidget *window)
{
    // The window that holds the widget owns the undo stack and the transfer queue.
    for (QWidget *widget = window; widget != nullptr; widget = widget->parentWidget()) {
        if (auto *browser = qobject_cast<BrowserWindowController *>(widget)) {
            browser->transferCommands().transferIntoFolder(sources, folder, kind);
            return true;
        }
    }
    QApplication::beep();
    return false;
}

bool BasicFileOperations::isRealFolder(const QUrl &url)
{
    return isFolder(localPathBytes(url), Links::Followed).value_or(false);
}

void BasicViewerServices::openViewer(const FileItem &item, const QList<FileItem> &)
{
    QDesktopServices::openUrl(item.url());
}

EmptyPreviewColumn::EmptyPreviewColumn(QWidget *parent)
    : m_widget(new QWidget(parent))
{
}

} // namespace Vorel
