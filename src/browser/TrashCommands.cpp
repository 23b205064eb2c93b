/*
 * Answers a fixed set of commands on the trashed items while the Trash shows in the active pane,
 * and leaves other commands to the rest of the chain. One table pairs each command's name with its
 * enabling test and its action; claiming, validating and performing all go through it. The active
 * pane is asked for afresh at each call, so no pane or view is kept that could go stale between
 * calls.
 */
#include "browser/TrashCommands.h"

#include "browser/PaneViewController.h"
#include "browser/TrashModel.h"
#include "browser/TrashView.h"

#include <QAction>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// A command the Trash answers on its own items while it shows: when it is
// enabled, and what it does.
struct TrashCommand
{
    QStringView action;
    bool (*isEnabled)(const TrashView &shown);
    void (*perform)(TrashView &shown, PaneViewController &pane);
};

bool hasSelection(const TrashView &shown) { return !shown.selectedEntries().isEmpty(); }

// The names are compared with both the action strings and the QAction object names, so an entry
// must spell both alike. Each name should stand once, since the lookup returns the first match.
const TrashCommand trashCommands[] = {
    {u"deleteImmediately", hasSelection,
     [](TrashView &shown, PaneViewController &) { shown.deleteSelected(); }},
    {u"putBack", hasSelection,
     [](TrashView &shown, PaneViewController &) { shown.putBackSelected(); }},
    {u"selectAll", [](const TrashView &shown) { return shown.model().rowCount() > 0; },
     [](TrashView &shown, PaneViewController &) { shown.view()->selectAll(); }},
    {u"deselectAll", hasSelection,
     [](TrashView &shown, PaneViewController &) { shown.view()->clearSelection(); }},
    // It leaves the Trash for the folder it stands in front of.
    {u"goBack", [](const TrashView &) { return true; },
     [](TrashView &, PaneViewController &pane) { pane.goBack(); }},
};

const TrashCommand *trashCommand(const QString &action)
{
    for (const TrashCommand &command : trashCommands) {
        if (command.action == action)
            return &command;
    }
    return nullptr;
}

} // namespace

TrashCommands::TrashCommands(std::function<PaneViewController *()> activePane,
                             const CommandChain &behind)
    : m_activePane(std::move(activePane))
    , m_behind(behind)
{
}

CommandTable::Context TrashCommands::contextOf(const PaneViewController *pane)
{
    return pane && pane->showsTrash() ? CommandTable::Context::Trash
                                      : CommandTable::Context::Folder;
}

bool TrashCommands::respondsTo(const QString &action) const
{
    // Claimed before the pane or the chain behind is asked; with no Trash showing, validate
    // disables it and perform does nothing.
    if (action == u"putBack")
        return true;
    return trash() && trashCommand(action) && m_behind.respondsTo(action);
}

void TrashCommands::validate(QAction &item)
{
    const TrashCommand *command = trashCommand(item.objectName());
    const TrashView *shown = trash();
    item.setEnabled(command && shown && command->isEnabled(*shown));
}

void TrashCommands::perform(const QString &action, const QVariant &)
{
    const TrashCommand *command = trashCommand(action);
    // The pane can be dereferenced because trash() gave a view only after the same callback
    // returned a pane.
    if (TrashView *shown = trash(); command && shown)
        command->perform(*shown, *m_activePane());
}

TrashView *TrashCommands::trash() const
{
    // Calling an empty std::function throws, so it is tested first.
    PaneViewController *pane = m_activePane ? m_activePane() : nullptr;
    return pane && pane->showsTrash() ? pane->trashView() : nullptr;
}

} // namespace Vorel
