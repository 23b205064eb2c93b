#pragma once

#include <QString>
#include <QVariant>

class QAction;
class QMenu;

namespace Vorel {

// An object that answers menu and toolbar commands by their action name ("newFolder")
// with logic of its own; most commands are rows of a CommandTable instead. Each window's
// menu asks a CommandChain of these and of tables, first the part in front, then the
// window, then the application; the first that responds takes the command. There is no
// responder chain on this platform, so the chain is spelled out by the menu's owner.
class CommandResponder
{
public:
    // Whether this object answers `action` at all, enabled or not.
    virtual bool respondsTo(const QString &action) const = 0;
    // Sets enabled, text and check state of `item` before it is shown or its shortcut
    // can fire. Called only for actions this object responds to; the item arrives
    // enabled, unchecked and with its original title.
    virtual void validate(QAction &item) { (void)item; }
    // Runs the command; `argument` is the item's represented object (a place's URL,
    // a sort key, a tag name), null for most commands.
    virtual void perform(const QString &action, const QVariant &argument) = 0;
    // Fills a submenu whose items depend on the window ("openWith": the applications
    // for the selection), just before it opens. False when this object does not fill
    // it; the menu's owner connects the items it adds.
    virtual bool fillMenu(const QString &menuName, QMenu &menu)
    {
        (void)menuName;
        (void)menu;
        return false;
    }

protected:
    ~CommandResponder() = default; // never deleted through this
};

} // namespace Vorel
