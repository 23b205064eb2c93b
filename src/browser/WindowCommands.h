#pragma once

#include "guimodel/CommandTable.h"
#include "model/FileItem.h"
#include "platform/DesktopEntry.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <memory>

class QMenu;

namespace Vorel {

class CommandChain;

class ApplicationIndexService;
class BrowserWindowController;
class PaneViewController;

// The browser window's commands on the items and the view of its active pane: open,
// open with, new folder and text file, rename, duplicate, compress, trash, delete,
// tags, terminal and editor, reveal, copy path; view modes, icon sizes, sort, the
// footer rows and hidden files, folder sizes, history and places, Go to Folder,
// Select Matching, Deselect All, Add to Sidebar. Each command reads its targets when
// it runs and checks them itself (a beep, or nothing), since a menu may be stale;
// validation only enables, titles and checks the menu items. One per window, owned
// by it.
class WindowCommands final : public QObject
{
    Q_OBJECT
public:
    explicit WindowCommands(BrowserWindowController &window);

    // Adds this object's commands to the window's chain; they act only while the
    // window has an active pane.
    void appendTo(CommandChain &chain) const;

private:
    void openInDefaultApp();
    // `app`: the desktop-file ID of the application chosen.
    void openWith(const QVariant &app);
    void toggleTagOfSelection(const QVariant &tag);
    void duplicate();
    void newItem(bool isFolder);
    void openInTerminal();
    void openInEditor();
    void changeIconSize(double factor);
    void sortBy(const QVariant &argument);
    void goToFolder();
    void selectMatching();
    void addToSidebar();
    void toggleSetting(const QString &key);
    void focusActiveFolderView();
    bool hasItemActions() const;
    void fillOpenWith(QMenu &menu);
    void fillOpenWithLater(QMenu &menu, const QList<FileItem> &selection, int fill);

    BrowserWindowController &m_window;
    CommandTable m_commands;
    // Those that change files, answered only with the item actions service.
    CommandTable m_fileCommands;
    // Held so that menus answer from memory; the first read starts with the window.
    std::shared_ptr<ApplicationIndexService> m_applications;
    int m_openWithFills = 0;
};

// The Open With submenu for `apps`, the applications that open every item: at most 20,
// the first marked " (default)" and set apart by a separator. Items are named
// "openWith" and carry the application's desktop-file ID; the caller connects them.
void buildOpenWithMenu(QMenu &menu, const QList<DesktopEntry> &apps);

} // namespace Vorel
