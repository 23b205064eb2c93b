#pragma once

#include "guimodel/CommandChain.h"
#include "guimodel/CommandResponder.h"
#include "guimodel/CommandTable.h"

#include <functional>

namespace Vorel {

class PaneViewController;
class TrashView;

// First in a browser window's chain: while the Trash shows in the active pane it answers
// the commands on its items (Put Back, Delete Immediately, the selection, Back); the rest
// go on down the chain, whose rows say whether they apply while the Trash shows (the
// chain's context, `contextOf`). Put Back is answered here alone, disabled unless the
// Trash shows.
class TrashCommands final : public CommandResponder
{
public:
    // `activePane` is asked at every command; `behind` is the rest of the window's chain,
    // which must also know a command for the Trash to take it over.
    TrashCommands(std::function<PaneViewController *()> activePane, const CommandChain &behind);

    // The context a window's chain is in while `pane` is its active pane.
    static CommandTable::Context contextOf(const PaneViewController *pane);

    bool respondsTo(const QString &action) const override;
    void validate(QAction &item) override;
    void perform(const QString &action, const QVariant &argument) override;

private:
    // The Trash shown in the active pane, if it is.
    TrashView *trash() const;

    std::function<PaneViewController *()> m_activePane;
    const CommandChain &m_behind;
};

} // namespace Vorel
