#pragma once

#include "model/ViewMode.h"

#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QToolBar>
#include <QUrl>

class QActionGroup;
class QMenu;

namespace Vorel {

class Settings;

namespace SettingsKey {
inline constexpr QLatin1StringView browserToolbar{"BrowserToolbar"};
} // namespace SettingsKey

// The identifiers of the browser toolbar's items, as stored under "BrowserToolbar".
namespace ToolbarItem {
inline constexpr QLatin1StringView toggleSidebar{"toggleSidebar"};
inline constexpr QLatin1StringView sidebarSeparator{"sidebarTrackingSeparator"};
inline constexpr QLatin1StringView navigation{"navigation"};
inline constexpr QLatin1StringView flexibleSpace{"flexibleSpace"};
inline constexpr QLatin1StringView viewMode{"viewMode"};
inline constexpr QLatin1StringView dualPane{"dualPane"};
inline constexpr QLatin1StringView share{"share"};
inline constexpr QLatin1StringView actions{"actions"};
inline constexpr QLatin1StringView filter{"filter"};
inline constexpr QLatin1StringView inspectorSeparator{"inspectorTrackingSeparator"};
inline constexpr QLatin1StringView preview{"preview"};
inline constexpr QLatin1StringView hiddenFiles{"hiddenFiles"};
inline constexpr QLatin1StringView terminal{"terminal"};
inline constexpr QLatin1StringView space{"space"};
} // namespace ToolbarItem

// The eleven items of a fresh window, in order.
QStringList toolbarDefaultItems();
// The defaults, then Hidden Files, Terminal and a fixed space.
QStringList toolbarAllowedItems();
// The name the customise dialog shows.
QString toolbarItemLabel(const QString &identifier);
// The user's choice under "BrowserToolbar", unknown and repeated entries dropped (spaces
// and separators may repeat); the defaults when nothing usable is stored.
QStringList loadToolbarItems(const Settings &settings);
void saveToolbarItems(Settings &settings, const QStringList &items);

// What the toolbar asks of its window.
class BrowserToolbarHost
{
public:
    // A command of an item: "goBack", "toggleDualPane", "setListView"…
    virtual void toolbarCommand(const QString &action) = 0;
    // Every change of the search field's text, the empty text included.
    virtual void filterTextChanged(const QString &text) = 0;
    // Escape in the search field: its text is cleared already (ending the search);
    // the keyboard goes back to the files.
    virtual void searchFieldDismissed() = 0;
    // Fills the Actions menu just before it opens.
    virtual void fillActionsMenu(QMenu &menu) = 0;
    // The active pane's selected items, in selection order.
    virtual QList<QUrl> sharingItems() const = 0;

protected:
    ~BrowserToolbarHost() = default;
};

// A browser window's toolbar, rebuilt in place when the user changes its items. The
// navigation, view-mode and search items may be absent, so their pointers may be null.
class BrowserToolbar final : public QToolBar
{
    Q_OBJECT
public:
    BrowserToolbar(BrowserToolbarHost &host, QWidget *parent = nullptr);

    void setItems(const QStringList &identifiers);
    QStringList items() const { return m_items; }

    QAction *backAction() const { return m_back; }
    QAction *forwardAction() const { return m_forward; }
    QLineEdit *searchField() const { return m_search; }
    QAction *viewModeAction(ViewMode mode) const;
    QAction *itemAction(const QString &identifier) const;

    void setNavigationEnabled(bool back, bool forward);
    void setViewMode(ViewMode mode);
    void setFilterText(const QString &text);
    void setToggleStates(bool sidebar, bool dualPane, bool hiddenFiles, bool preview);

private:
    void addItem(const QString &identifier);
    QAction *addButton(const QString &identifier,
                       const QString &label,
                       const QString &toolTip,
                       const QIcon &icon,
                       const QString &command);
    QMenu *makeShareMenu();

    BrowserToolbarHost &m_host;
    QStringList m_items;
    QPointer<QAction> m_back;
    QPointer<QAction> m_forward;
    QPointer<QLineEdit> m_search;
    QList<QPointer<QAction>> m_viewModes;
    QHash<QString, QPointer<QAction>> m_buttons;
};

} // namespace Vorel
