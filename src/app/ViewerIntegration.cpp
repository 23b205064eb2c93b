/*
 * Joins browser windows to viewer windows: panes ask here whether an item can be viewed and open a
 * viewer on it, a folder can be revealed in a new browser window, and a viewer's share menu is
 * filled with clipboard and email actions.
 */
#include "app/ViewerIntegration.h"

#include "browser/PaneViewController.h"
#include "browser/Sharing.h"
#include "guimodel/ExternalApps.h"
#include "guimodel/Icon.h"
#include "model/WindowState.h"
#include "viewer/ViewerKind.h"

#include <QApplication>
#include <QMenu>

namespace Vorel {

bool WindowViewerServices::hasViewerKind(const FileItem &item)
{
    // Asked on the main thread as the user opens: the file's content is not read here
    // (a network mount could stall); the window classifies fully on a worker.
    return viewerKind(item, ContentReading::Refused).has_value();
}

void WindowViewerServices::openViewer(const FileItem &item, const QList<FileItem> &items)
{
    // The class name is needed: the bare name would call this method again without end.
    ViewerWindowController::openViewer(item, items);
}

void BrowserFolderRevealer::revealInNewBrowserWindow(const QUrl &folder, const QSet<QUrl> &items)
{
    BrowserWindowController *window = BrowserWindowController::showBrowserWindow(
        newWindowState(m_settings, folder), m_services());
    if (window != nullptr && window->activePane() != nullptr)
        window->activePane()->selectURLs(items);
}

void buildViewerShareMenu(QMenu &menu, const QList<QUrl> &urls)
{
    QAction *copy = menu.addAction(iconImage(Icon::Copy), QObject::tr("Copy"));
    QAction *copyPath = menu.addAction(iconImage(Icon::CopyPath), QObject::tr("Copy Path"));
    QAction *email = menu.addAction(QObject::tr("Email…"));
    // Each action keeps its own copy of the list, since it fires after this function has returned;
    // with the menu as context, the connections end with it.
    QObject::connect(copy, &QAction::triggered, &menu, [urls] { copyURLsToClipboard(urls); });
    QObject::connect(copyPath, &QAction::triggered, &menu, [urls] { copyPathsToPasteboard(urls); });
    QObject::connect(email, &QAction::triggered, &menu, [urls] {
        if (!emailItems(urls))
            QApplication::beep();
    });
}

} // namespace Vorel
