#pragma once

#include "views/DropVolumes.h"
#include "views/TypeSelect.h"

#include <QTreeView>

namespace Vorel {

class ListViewController;

// The list view's outline: the shared file-view keys first (Tab included, which
// Qt would otherwise spend on focus traversal), type-select by name, the pane
// activated when it takes focus, and the window's context menu for the clicked or
// selected items.
class FileOutlineView final : public QTreeView
{
    Q_OBJECT
public:
    explicit FileOutlineView(ListViewController &controller, QWidget *parent = nullptr);

    // A name editor is open on a row.
    bool isEditing() const { return state() == EditingState; }
    TypeSelectBuffer &typeSelectBuffer() { return m_typeSelect; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Qt::DropAction proposedDropAction(QDropEvent *event);
    void selectCurrentRowIfNothingSelected();
    bool typeSelect(const QKeyEvent *event);

    ListViewController &m_controller;
    DropVolumes m_volumes;
    TypeSelectBuffer m_typeSelect;
};

} // namespace Vorel
