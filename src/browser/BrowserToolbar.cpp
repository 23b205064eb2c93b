/*
 * Builds a toolbar from a list of item identifiers and passes what the user does in it to a
 * BrowserToolbarHost. The free functions settle which identifiers may appear and load or save the
 * user's list in the settings; setItems turns such a list into actions and widgets, with one
 * addItem call per entry. Clicks and typed text go out through the host, and the window's state
 * comes back through the set methods, which skip items that are absent. A rebuild creates fresh
 * controls without that state, so the owner has to push it again after setItems.
 */
#include "browser/BrowserToolbar.h"

#include "browser/Sharing.h"
#include "guimodel/CommandIconCache.h"
#include "guimodel/CommandIconEngine.h"
#include "guimodel/ExternalApps.h"
#include "guimodel/Icon.h"
#include "model/Settings.h"

#include <QActionGroup>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// Serves the free functions; inside the class's methods the name tr means QObject's static one.
// The context must equal the one in the QT_TRANSLATE_NOOP marks below, or the labels are not
// found.
QString tr(const char *text) { return QCoreApplication::translate("BrowserToolbar", text); }

// These items leave no entry in m_buttons, so two of them cannot collide over a key. A repeat of
// another item would replace the earlier entry, and itemAction could no longer reach the first
// button.
bool mayRepeat(const QString &identifier)
{
    return identifier == ToolbarItem::space || identifier == ToolbarItem::flexibleSpace
           || identifier == ToolbarItem::sidebarSeparator
           || identifier == ToolbarItem::inspectorSeparator;
}

// The host looks commands up by these names, so they must match its command table exactly. The
// switch has no default label, which lets a compiler warn when a mode is added; a value outside
// the enum gives a null string.
QString viewModeCommand(ViewMode mode)
{
    switch (mode) {
    case ViewMode::Icons:
        return u"setIconsView"_s;
    case ViewMode::List:
        return u"setListView"_s;
    case ViewMode::Columns:
        return u"setColumnsView"_s;
    case ViewMode::Gallery:
        return u"setGalleryView"_s;
    }
    return {};
}

// A button's image, read on a worker; asked for here, at the toolbar's size, so that it is
// read while the window is laid out and shown rather than after its first paint.
QIcon buttonImage(const QToolBar &toolbar, Icon icon)
{
    // The icon size is in logical pixels and the request in device pixels: 18 at a ratio of 1.25
    // is 22.5, which qRound makes 23.
    CommandIconCache::shared().request(
        {icon}, qRound(toolbar.iconSize().width() * toolbar.devicePixelRatioF()));
    return asyncIconImage(icon);
}

} // namespace

QStringList toolbarDefaultItems()
{
    return {ToolbarItem::toggleSidebar, ToolbarItem::sidebarSeparator,
            ToolbarItem::navigation,    ToolbarItem::flexibleSpace,
            ToolbarItem::viewMode,      ToolbarItem::dualPane,
            ToolbarItem::share,         ToolbarItem::actions,
            ToolbarItem::filter,        ToolbarItem::inspectorSeparator,
            ToolbarItem::preview};
}

QStringList toolbarAllowedItems()
{
    // An item added to the defaults is allowed without a change here; an optional one joins the
    // second list. Either also needs a label in toolbarItemLabel and a branch in addItem, which
    // adds nothing for an identifier it does not know.
    return toolbarDefaultItems()
           + QStringList{ToolbarItem::hiddenFiles, ToolbarItem::terminal, ToolbarItem::space};
}

QString toolbarItemLabel(const QString &identifier)
{
    // The table holds source texts rather than translations, so it can be built once while tr uses
    // the language in force at each call.
    static const QHash<QString, const char *> labels{
        {ToolbarItem::toggleSidebar, QT_TRANSLATE_NOOP("BrowserToolbar", "Sidebar")},
        {ToolbarItem::sidebarSeparator, QT_TRANSLATE_NOOP("BrowserToolbar", "Sidebar Separator")},
        {ToolbarItem::navigation, QT_TRANSLATE_NOOP("BrowserToolbar", "Back/Forward")},
        {ToolbarItem::flexibleSpace, QT_TRANSLATE_NOOP("BrowserToolbar", "Flexible Space")},
        {ToolbarItem::viewMode, QT_TRANSLATE_NOOP("BrowserToolbar", "View")},
        {ToolbarItem::dualPane, QT_TRANSLATE_NOOP("BrowserToolbar", "Dual Pane")},
        {ToolbarItem::share, QT_TRANSLATE_NOOP("BrowserToolbar", "Share")},
        {ToolbarItem::actions, QT_TRANSLATE_NOOP("BrowserToolbar", "Actions")},
        {ToolbarItem::filter, QT_TRANSLATE_NOOP("BrowserToolbar", "Search")},
        {ToolbarItem::inspectorSeparator, QT_TRANSLATE_NOOP("BrowserToolbar", "Preview Separator")},
        {ToolbarItem::preview, QT_TRANSLATE_NOOP("BrowserToolbar", "Preview")},
        {ToolbarItem::hiddenFiles, QT_TRANSLATE_NOOP("BrowserToolbar", "Hidden Files")},
        {ToolbarItem::terminal, QT_TRANSLATE_NOOP("BrowserToolbar", "Terminal")},
        {ToolbarItem::space, QT_TRANSLATE_NOOP("BrowserToolbar", "Space")},
    };
    // A missing key gives a null pointer, and the identifier itself then serves as the label.
    const char *label = labels.value(identifier);
    return label ? tr(label) : identifier;
}

QStringList loadToolbarItems(const Settings &settings)
{
    // Tells a list that was never saved from one saved empty, which the value alone could not do.
    if (!settings.isStored(SettingsKey::browserToolbar))
        return toolbarDefaultItems();
    const QStringList allowed = toolbarAllowedItems();
    QStringList items;
    for (const QString &identifier : settings.stringListValue(SettingsKey::browserToolbar)) {
        // Stored order is kept, and of a repeated item the first stays. With "other" not allowed,
        // the list share, space, share, other, space becomes share, space, space.
        if (allowed.contains(identifier) && (mayRepeat(identifier) || !items.contains(identifier)))
            items.append(identifier);
    }
    // An empty toolbar is a real choice only when the user stored exactly that.
    return items;
}

void saveToolbarItems(Settings &settings, const QStringList &items)
{
    // The comparison includes the order, so the default items rearranged are stored as a choice.
    // Removing the key instead of storing the defaults lets such a user follow later changes to
    // them.
    if (items == toolbarDefaultItems())
        settings.remove(SettingsKey::browserToolbar);
    else
        settings.setValue(SettingsKey::browserToolbar, items);
}

BrowserToolbar::BrowserToolbar(BrowserToolbarHost &host, QWidget *parent)
    : QToolBar(tr("Toolbar"), parent)
    , m_host(host)
{
    setObjectName(u"BrowserToolbar"_s);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Must be set before setItems runs, because buttonImage works out the size it requests from
    // this value.
    setIconSize(QSize(18, 18));
    // The buttons' images and the menus' arrive from a worker: what shows them paints
    // again. An open menu is a window of its own.
    connect(&CommandIconCache::shared(), &CommandIconCache::imagesRead, this, [this] {
        update();
        // The search is recursive because the Actions menu is a child of its button, not of the
        // toolbar. Hidden menus are passed over: they paint anyway when they open.
        for (QMenu *menu : findChildren<QMenu *>()) {
            if (menu->isVisible())
                menu->update();
        }
    });
}

// Takes the list as given; dropping unknown and repeated entries is the work of loadToolbarItems.
void BrowserToolbar::setItems(const QStringList &identifiers)
{
    clear();
    for (QAction *action : actions())
        action->deleteLater();
    // The new list may lack these items. A pointer left over would let the set methods act on a
    // control that is no longer in the toolbar, and old entries in m_viewModes would shift the
    // positions viewModeAction relies on.
    m_back.clear();
    m_forward.clear();
    m_search.clear();
    m_viewModes.clear();
    m_buttons.clear();
    m_items = identifiers;
    for (const QString &identifier : identifiers)
        addItem(identifier);
    // A tool bar's own buttons take no focus; here they are stops of the window's Tab
    // order, so every command can be reached without a mouse. A click still leaves the
    // focus where it was.
    for (QAction *action : actions()) {
        // The cast passes over the search field, spacers and separators, which keep their own
        // focus policy.
        if (auto *button = qobject_cast<QToolButton *>(widgetForAction(action)))
            button->setFocusPolicy(Qt::TabFocus);
    }
}

QAction *BrowserToolbar::viewModeAction(ViewMode mode) const
{
    // Without the view-mode item the list is empty, so even index 0 fails the test and gives null.
    // The lookup by number works only while allViewModes lists the modes in the order of their
    // enum values, starting at 0.
    const int index = int(mode);
    return index < m_viewModes.size() ? m_viewModes.at(index).data() : nullptr;
}

QAction *BrowserToolbar::itemAction(const QString &identifier) const
{
    // Not every toolbar identifier is a key: navigation is registered as "back" and "forward", and
    // each view mode as "viewMode." plus its raw value. Asking for "navigation" therefore gives
    // null.
    return m_buttons.value(identifier).data();
}

QAction *BrowserToolbar::addButton(const QString &identifier,
                                   const QString &label,
                                   const QString &toolTip,
                                   const QIcon &icon,
                                   const QString &command)
{
    QAction *action = addAction(icon, label);
    action->setObjectName(identifier);
    action->setToolTip(toolTip);
    // Connected to triggered rather than toggled: setChecked emits only toggled, so showing a
    // state through setToggleStates or setViewMode never sends a command back to the host.
    connect(action, &QAction::triggered, this, [this, command] { m_host.toolbarCommand(command); });
    m_buttons.insert(identifier, action);
    return action;
}

void BrowserToolbar::addItem(const QString &identifier)
{
    if (identifier == ToolbarItem::toggleSidebar) {
        addButton(identifier, tr("Sidebar"), tr("Show or hide the sidebar"),
                  buttonImage(*this, Icon::Sidebar), u"toggleSidebar"_s)
            ->setCheckable(true);
    } else if (identifier == ToolbarItem::sidebarSeparator
               || identifier == ToolbarItem::inspectorSeparator) {
        addSeparator();
    } else if (identifier == ToolbarItem::navigation) {
        m_back = addButton(u"back"_s, tr("Back"), tr("Back"), buttonImage(*this, Icon::Back), u"goBack"_s);
        m_forward = addButton(u"forward"_s, tr("Forward"), tr("Forward"), buttonImage(*this, Icon::Forward),
                              u"goForward"_s);
    } else if (identifier == ToolbarItem::flexibleSpace || identifier == ToolbarItem::space) {
        auto *spacer = new QWidget(this);
        if (identifier == ToolbarItem::flexibleSpace)
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        else
            spacer->setFixedWidth(16);
        addWidget(spacer);
    } else if (identifier == ToolbarItem::viewMode) {
        auto *group = new QActionGroup(this);
        group->setExclusive(true);
        const QStringList labels{tr("as Icons"), tr("as List"), tr("as Columns"), tr("as Gallery")};
        const QList<Icon> icons{Icon::Icons, Icon::List, Icon::Columns, Icon::Gallery};
        for (ViewMode mode : allViewModes) {
            // The labels and icons are picked by the mode's number, so both lists must keep the
            // enum's order and grow with it.
            const int index = int(mode);
            QAction *action = addButton(u"viewMode."_s + viewModeRawValue(mode), labels.at(index),
                                        tr("Show items as icons, in a list, in columns or in a "
                                           "gallery"),
                                        buttonImage(*this, icons.at(index)), viewModeCommand(mode));
            action->setCheckable(true);
            group->addAction(action);
            m_viewModes.append(action);
        }
    } else if (identifier == ToolbarItem::dualPane) {
        addButton(identifier, tr("Dual Pane"), tr("Show two folders side by side (Ctrl+\\)"),
                  buttonImage(*this, Icon::DualPane), u"toggleDualPane"_s)
            ->setCheckable(true);
    } else if (identifier == ToolbarItem::hiddenFiles) {
        addButton(identifier, tr("Hidden Files"), tr("Show or hide hidden files (Shift+Ctrl+.)"),
                  buttonImage(*this, Icon::HiddenFiles), u"toggleHiddenFiles"_s)
            ->setCheckable(true);
    } else if (identifier == ToolbarItem::preview) {
        addButton(identifier, tr("Preview"), tr("Show or hide the preview (Shift+Ctrl+P)"),
                  buttonImage(*this, Icon::Preview), u"togglePreview"_s)
            ->setCheckable(true);
    } else if (identifier == ToolbarItem::terminal) {
        addButton(identifier, tr("Terminal"), tr("Open this folder in Terminal"),
                  buttonImage(*this, Icon::Terminal), u"openInTerminal"_s);
    } else if (identifier == ToolbarItem::actions) {
        auto *button = new QToolButton(this);
        auto *menu = new QMenu(button);
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            // clear() drops the submenus' items but not the submenus themselves,
            // which would pile up with every opening.
            menu->clear();
            // Has to come before the refill, or the new submenus would be deleted as well. Direct
            // children are enough, since deeper submenus they own go with them.
            for (QMenu *submenu : menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
                submenu->deleteLater();
            m_host.fillActionsMenu(*menu);
        });
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setIcon(buttonImage(*this, Icon::Actions));
        button->setToolTip(tr("Actions for the selected items"));
        // The button has an icon but no text, so screen readers need a name set by hand.
        button->setAccessibleName(tr("Actions"));
        QAction *action = addWidget(button);
        action->setObjectName(identifier);
        m_buttons.insert(identifier, action);
    } else if (identifier == ToolbarItem::share) {
        auto *button = new QToolButton(this);
        button->setMenu(makeShareMenu());
        button->setPopupMode(QToolButton::InstantPopup);
        button->setIcon(buttonImage(*this, Icon::Share));
        button->setToolTip(tr("Share the selected items"));
        button->setAccessibleName(tr("Share"));
        QAction *action = addWidget(button);
        action->setObjectName(identifier);
        m_buttons.insert(identifier, action);
    } else if (identifier == ToolbarItem::filter) {
        auto *field = new QLineEdit(this);
        field->setObjectName(u"searchField"_s);
        field->setPlaceholderText(tr("Search"));
        field->setAccessibleName(tr("Search"));
        field->setClearButtonEnabled(true);
        field->setFixedWidth(200);
        field->addAction(asyncIconImage(Icon::Find), QLineEdit::LeadingPosition);
        // Every keystroke, not only Return; clearing sends the empty text.
        connect(field, &QLineEdit::textEdited, this,
                [this](const QString &text) { m_host.filterTextChanged(text); });
        // Text set by code emits textChanged but not textEdited, so an emptying through
        // setFilterText reaches the host here, while other text it sets does not. Deleting the
        // last character by hand passes through both connections, and the host gets the empty text
        // twice.
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
            if (text.isEmpty())
                m_host.filterTextChanged(text); // the clear button edits nothing
        });
        // Escape is no text key, so the field would pass it on unused.
        auto *dismiss = new QAction(field);
        dismiss->setObjectName(u"dismissSearch"_s);
        dismiss->setShortcut(QKeySequence(Qt::Key_Escape));
        // Limits Escape to the time the field itself has the focus, leaving the key alone
        // elsewhere in the window.
        dismiss->setShortcutContext(Qt::WidgetShortcut);
        // The host hears of the cleared text first and of the dismissal second. In a field that is
        // already empty, clear() changes nothing, so only the dismissal is reported.
        connect(dismiss, &QAction::triggered, this, [this, field] {
            field->clear(); // the empty text ends the search
            m_host.searchFieldDismissed();
        });
        // Being the action's parent is not enough: a widget shortcut works only on a widget the
        // action has been added to.
        field->addAction(dismiss);
        m_search = field;
        QAction *action = addWidget(field);
        action->setObjectName(identifier);
        m_buttons.insert(identifier, action);
    }
}

QMenu *BrowserToolbar::makeShareMenu()
{
    auto *menu = new QMenu(this);
    QAction *copy = menu->addAction(asyncIconImage(Icon::Copy), tr("Copy"));
    QAction *copyPath = menu->addAction(asyncIconImage(Icon::CopyPath), tr("Copy Path"));
    QAction *email = menu->addAction(tr("Email…"));
    copy->setObjectName(u"share.copy"_s);
    copyPath->setObjectName(u"share.copyPath"_s);
    email->setObjectName(u"share.email"_s);
    // Nothing selected shares nothing.
    connect(menu, &QMenu::aboutToShow, this, [this, copy, copyPath, email] {
        // Asked anew at each opening, because nothing tells this menu when the selection changes.
        const bool any = !m_host.sharingItems().isEmpty();
        copy->setEnabled(any);
        copyPath->setEnabled(any);
        email->setEnabled(any);
    });
    // The three handlers read the selection when an entry is chosen, so none of them holds a list
    // from an earlier opening.
    connect(copy, &QAction::triggered, this,
            [this] { copyURLsToClipboard(m_host.sharingItems()); });
    connect(copyPath, &QAction::triggered, this,
            [this] { copyPathsToPasteboard(m_host.sharingItems()); });
    connect(email, &QAction::triggered, this, [this] {
        if (!emailItems(m_host.sharingItems()))
            QApplication::beep();
    });
    return menu;
}

void BrowserToolbar::setNavigationEnabled(bool back, bool forward)
{
    if (m_back)
        m_back->setEnabled(back);
    if (m_forward)
        m_forward->setEnabled(forward);
}

void BrowserToolbar::setViewMode(ViewMode mode)
{
    // Checking one action unchecks the others through their exclusive group.
    if (QAction *action = viewModeAction(mode))
        action->setChecked(true);
}

void BrowserToolbar::setFilterText(const QString &text)
{
    // Only when they differ, so the caret of someone typing stays where it is.
    if (m_search && m_search->text() != text)
        m_search->setText(text);
}

void BrowserToolbar::setToggleStates(bool sidebar, bool dualPane, bool hiddenFiles, bool preview)
{
    // A click flips a checkable button by itself; this sets the button to the state the window
    // reports. Items the user has left out give null and are skipped.
    const auto check = [this](QLatin1StringView identifier, bool on) {
        if (QAction *action = itemAction(identifier))
            action->setChecked(on);
    };
    check(ToolbarItem::toggleSidebar, sidebar);
    check(ToolbarItem::dualPane, dualPane);
    check(ToolbarItem::hiddenFiles, hiddenFiles);
    check(ToolbarItem::preview, preview);
}

} // namespace Vorel
