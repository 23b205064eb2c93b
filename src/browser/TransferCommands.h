#pragma once

#include "guimodel/CommandTable.h"
#include "operations/TransferPlan.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>

class QAction;

namespace Vorel {

class BrowserWindowController;
class CommandChain;
class PaneViewController;

// A browser window's commands that copy and move items: Copy and Move to Other Pane,
// Show This Folder in Other Pane, Swap Panes, Compare and Sync, and the clipboard's
// Copy, Cut, Paste and Move Items Here. Each reads its targets when it runs and makes
// its own checks; validation only enables and titles the menu items. Every transfer
// goes through the transfer entry with the window's queue, prompt and undo stack.
class TransferCommands final
{
public:
    // The window owns this object and outlives it.
    explicit TransferCommands(BrowserWindowController &window);
    // The commands' table holds this object's address.
    TransferCommands(const TransferCommands &) = delete;
    TransferCommands &operator=(const TransferCommands &) = delete;

    // Adds these commands to the window's chain; they act only while the window has an
    // active pane.
    void appendTo(CommandChain &chain) const;

    // Copies or moves `sources` into `destination` for this window: its conflict
    // prompt, its error messages, its "Copy" or "Move" undo. The job joins the queue at
    // once and is planned in the background; `submitted` gets it once it has a plan.
    // When nothing goes (every source refused, Stop, no queue) the user is told or
    // hears a beep.
    void transferIntoFolder(const QList<QUrl> &sources,
                            const QUrl &destination,
                            TransferKind kind,
                            std::function<void(const QUuid &job)> submitted = {});

    void copyToOtherPane(TransferKind kind);
    void mirrorInOtherPane();
    void swapPanes();
    void compareAndSync();
    void copy();
    void cut();
    void paste();
    void moveItemsHere();

private:
    // Moves what the clipboard holds; once the move has succeeded, the clipboard is
    // emptied so the moved files cannot be pasted again. A failed or cancelled move
    // leaves it, and the cut, as they were.
    void moveClipboardFiles(const QList<QUrl> &urls);
    PaneViewController *otherPane() const;
    QUrl targetFolder() const;

    BrowserWindowController &m_window;
    CommandTable m_commands;
};

} // namespace Vorel
