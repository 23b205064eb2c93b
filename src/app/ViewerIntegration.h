#pragma once

#include "browser/BrowserWindowController.h"
#include "browser/NeighbourServices.h"
#include "viewerui/ViewerWindowController.h"

#include <functional>

class QMenu;

namespace Vorel {

// What the panes ask of the viewer: a quick yes or no from the file's name and type,
// and a new viewer window that classifies the folder's items off the main thread.
class WindowViewerServices final : public ViewerServices
{
public:
    bool hasViewerKind(const FileItem &item) override;
    void openViewer(const FileItem &item, const QList<FileItem> &items) override;
};

// Opens a new browser window on a folder and hands it the items to select, which it
// keeps until its listing arrives.
class BrowserFolderRevealer final : public FolderRevealer
{
public:
    explicit BrowserFolderRevealer(std::function<BrowserServices()> services, Settings &settings)
        : m_services(std::move(services))
        , m_settings(settings)
    {
    }
    void revealInNewBrowserWindow(const QUrl &folder, const QSet<QUrl> &items) override;

private:
    std::function<BrowserServices()> m_services;
    Settings &m_settings;
};

// The share menu of a viewer window: Copy, Copy Path and Email, as in the browser.
void buildViewerShareMenu(QMenu &menu, const QList<QUrl> &urls);

} // namespace Vorel
