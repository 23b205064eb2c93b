#pragma once

#include "browser/PaneDelegate.h"
#include "browser/PaneViewController.h"
#include "views/FileContentView.h"

#include <QMenu>

namespace Vorel::Test {

// A window stand-in for a pane under test: renames one item in place, as the browser
// window does, and counts the pane's changes of state.
class RenamingWindow final : public PaneDelegate
{
public:
    void setActivePane(PaneViewController &) override {}
    QMenu *
    contextMenuForPane(PaneViewController &, const QList<FileItem> &, QWidget *parent) override
    {
        return new QMenu(parent);
    }
    bool focusOtherPane(PaneViewController &) override { return false; }
    void toggleQuickLook() override {}
    void renameItems(const QList<FileItem> &items, PaneViewController &pane) override
    {
        if (items.size() == 1)
            pane.content()->beginRename(items.first().url());
    }
    void paneStateDidChange(PaneViewController &) override { ++stateChanges; }
    void paneSelectionDidChange(PaneViewController &) override {}

    int stateChanges = 0;
};

} // namespace Vorel::Test
