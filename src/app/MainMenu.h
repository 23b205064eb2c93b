#pragma once

#include "guimodel/Icon.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace Vorel {

class CommandChain;
class Settings;

// Who answers a window's commands now, in the order asked: the page in front, its
// frame, then the application. Built afresh each time it is asked for, since the page
// in front changes.
using ResponderChain = std::function<CommandChain()>;

// The main menu of one top-level window, built in code. Every item is a QAction named
// after its command ("newFolder") with its represented object as data; it is sent to
// the first responder of the chain that answers it and is disabled while none does.
class MainMenu final : public QObject
{
    Q_OBJECT
public:
    // Builds the menus into `bar`, which owns them and this object.
    MainMenu(QMenuBar &bar, Settings &settings, ResponderChain chain);

    // Validates every item: enabled, title and check state from its responder, with
    // the clipboard read afresh when it changed. Run when a menu is about to show.
    void updateActions();
    // The same without reading the clipboard, once in the next turn of the event loop
    // however often it is asked for: run whenever the window's page, pane or selection
    // changes, because a disabled action's shortcut does not fire. A Select All asks
    // many times in one turn.
    void scheduleUpdate();

    // Makes a menu built elsewhere (a context menu) part of this window's commands: its
    // named items, and those of its submenus each time they open, are validated like the
    // main menu's items and send their command along the chain when triggered.
    void adoptMenu(QMenu &menu);
    // Sends a command along the chain, as an item named `name` carrying `argument`
    // would; beeps when nobody answers it.
    void perform(const QString &name, const QVariant &argument = {});

    // The first item with the command name, searching submenus; none when absent.
    // These make the items first when they are not made yet.
    QAction *action(const QString &name) const;
    QList<QAction *> allActions() const;
    // The chain the items are sent along, as it stands now.
    CommandChain chain() const;

    // The menu built into `bar`, if any.
    static MainMenu *of(const QMenuBar &bar);

    // Makes the menus' items now, unless they are made already. The window shows
    // only the titles at first; the items come right after its first paint, or when
    // a menu opens, a key is pressed in the window or an item is looked up. Looking
    // one up counts as reading: the items are the same whenever they are made.
    void buildItems() const;
    bool hasItems() const { return m_hasItems; }

Q_SIGNALS:
    // The items exist, validated: their shortcuts work from now on.
    void itemsBuilt();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeItems();
    void buildAppMenu(QMenu *menu);
    void buildFileMenu(QMenu *menu);
    void buildEditMenu(QMenu *menu);
    void buildViewMenu(QMenu *menu);
    void buildGoMenu(QMenu *menu);
    void buildPanesMenu(QMenu *menu);
    void buildWindowMenu(QMenu *menu);
    // The Window menu's list of open windows, made afresh as it opens.
    void fillWindowList();
    QMenu *addMenu(const QString &title);
    QAction *addCommand(QMenu &menu,
                        const QString &title,
                        const QString &name,
                        const QList<QKeySequence> &keys = {},
                        std::optional<Icon> icon = {});
    void fillRecentFolders(QMenu &menu);
    // Asks the chain to fill a submenu whose items depend on the window.
    void fillWindowMenu(const QString &name, QMenu &menu);
    void adoptItems(QMenu &menu);
    void validateAll();
    void validate(QAction &item, const CommandChain &chain);
    void dispatch(QAction &item);

    QMenuBar &m_bar;
    Settings &m_settings;
    // Each filling of the Recent Folders menu; a late existence check for an
    // earlier one is let go.
    quint64 m_recentGeneration = 0;
    ResponderChain m_chain;
    // The top-level menus in the bar's order, made with the window.
    QList<QMenu *> m_menus;
    // The window the bar is in: watched for its first paint and its first key until
    // the items are made.
    QPointer<QWidget> m_window;
    mutable bool m_hasItems = false;
    QMenu *m_openWith = nullptr;
    QMenu *m_windowMenu = nullptr;
    QAction *m_windowsSeparator = nullptr;
    QList<QAction *> m_windowItems;
    bool m_isUpdateScheduled = false;
};

// The two submenus shared with the context menus: they fill `menu` with items named
// "toggleTag" and "sortBy" carrying the tag name or sort key; the caller connects them.
void buildTagsMenu(QMenu &menu);
void buildSortByMenu(QMenu &menu);
// The image commands: rotate, Create PDF, Convert Image (items carrying the target MIME
// type) and Set Desktop Picture.
void buildQuickActionsMenu(QMenu &menu);

} // namespace Vorel
