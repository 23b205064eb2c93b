#include "browser/TrashCommands.h"

#include "browser/PaneViewController.h"
#include "browser/TrashModel.h"
#include "browser/TrashView.h"

#include <QAction>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

// The commands the Trash answers on its own items while it shows.
bool isTrashCommand(const QString &action)
{
    return action == u"deleteImmediately" || action == u"putBack" || action == u"deselectAll"
           || action == u"selectAll" || action == u"goBack";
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
    if (action == u"putBack")
        return true;
    return trash() && isTrashCommand(action) && m_behind.respondsTo(action);
}

void TrashCommands::validate(QAction &item)
{
    const QString action = item.objectName();
    TrashView *shown = trash();
    if (!shown) {
        item.setEnabled(false);
        return;
    }
    if (action == u"selectAll")
        item.setEnabled(shown->model().rowCount() > 0);
    else if (action == u"goBack")
        item.setEnabled(true); // it leaves the Trash for the folder it stands in front of
    else
        item.setEnabled(!shown->selectedEntries().isEmpty());
}

void TrashCommands::perform(const QString &action, const QVariant &)
{
    TrashView *shown = trash();
    if (!shown)
        return;
    if (action == u"deleteImmediately")
        shown->deleteSelected();
    else if (action == u"putBack")
        shown->putBackSelected();
    else if (action == u"selectAll")
        shown->view()->selectAll();
    else if (action == u"deselectAll")
        shown->view()->clearSelection();
    else if (action == u"goBack")
        m_activePane()->goBack();
}

TrashView *TrashCommands::trash() const
{
    PaneViewController *pane = m_activePane ? m_activePane() : nullptr;
    return pane && pane->showsTrash() ? pane->trashView() : nullptr;
}

} // namespace Vorel
