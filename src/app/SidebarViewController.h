#pragma once

#include "app/SidebarModel.h"
#include "browser/SidebarColumn.h"

#include <QObject>
#include <QPointer>
#include <QTreeView>
#include <functional>

class QMenu;

namespace Vorel {

class PasswordKeychain;
class ServerStore;
class Settings;
class VolumeMonitor;

// What the sidebar needs of the application.
struct SidebarServices
{
    Settings *settings = nullptr;         // required
    ServerStore *servers = nullptr;       // none: no Servers section
    PasswordKeychain *keychain = nullptr; // none: Remove Server keeps the secret
    VolumeMonitor *volumes = nullptr;     // rebuilds on its changes; its table is listed
    // Lists these in place of the monitor's table when set.
    std::function<QList<Volume>()> volumeList;
    std::function<void(const RemoteServer &)> connectToSavedServer;
    // Whether the window shows smart views; until it does, Recents and tag rows only
    // select.
    bool showsSmartViews = false;
    // Unmounts and ejects; the default runs the volume routine in the background and
    // shows its failure application-modal.
    std::function<void(const Volume &, const QString &title)> ejectVolume;
};

class SidebarTreeView;

// The sidebar column of one browser window: the tree of favourites, locations, saved
// servers and tags, rebuilt whenever one of them changes, that opens rows in the
// window's active pane, takes drops and ejects volumes. Main thread only.
class SidebarViewController final : public QObject, public SidebarColumn
{
    Q_OBJECT
public:
    SidebarViewController(SidebarDelegate &delegate, SidebarServices services);
    ~SidebarViewController() override;

    QWidget *widget() override;
    // Selects the first row of `folder` without calling the window; a folder without a
    // row, or whose row is in a collapsed section, clears the selection.
    void syncSelection(const QUrl &folder) override;
    void syncTrashSelection() override;

    void rebuild();
    SidebarModel &model() { return *m_model; }
    QTreeView *view() const;

    // The context menu of a row (empty for a header), owned by the caller.
    QMenu *menuForItem(const SidebarItem *item, QWidget *parent);
    // What choosing the row does.
    void chooseItem(const SidebarItem *item);
    void connectServer(const SidebarItem *item);
    void removeServer(const SidebarItem *item);
    void removeFavorite(const SidebarItem *item);
    void openInNewTab(const SidebarItem *item);
    void showInFileManager(const SidebarItem *item);
    void eject(const SidebarItem *item);

private:
    void requestRowImages();

    SidebarDelegate &m_delegate;
    SidebarServices m_services;
    SidebarModel *m_model;            // a child of this object
    QPointer<SidebarTreeView> m_view; // owned by the window's split view once installed
    std::optional<QUrl> m_syncedFolder; // the active pane's folder, as last given
    bool m_syncsTrash = false;          // the active pane shows the Trash
};

} // namespace Vorel
