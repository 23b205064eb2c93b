#pragma once

#include <QByteArray>
#include <QHash>
#include <QTreeView>
#include <optional>
#include <sys/types.h>

namespace Vorel {

class ListViewController;

// The list view's outline: the shared file-view keys first (Tab included, which
// Qt would otherwise spend on focus traversal), the pane activated when it takes
// focus, and the window's context menu for the clicked or selected items.
class FileOutlineView final : public QTreeView
{
    Q_OBJECT
public:
    explicit FileOutlineView(ListViewController &controller, QWidget *parent = nullptr);

    // A name editor is open on a row.
    bool isEditing() const { return state() == EditingState; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    Qt::DropAction proposedDropAction(QDropEvent *event);
    void selectCurrentRowIfNothingSelected();
    // Whether two paths share a volume, from devices read in the background;
    // none until both are known. The dragged item itself is not followed.
    std::optional<bool> onSameVolume(const QByteArray &dragged, const QByteArray &target);
    std::optional<dev_t> deviceOf(const QByteArray &path, bool followLinks);

    ListViewController &m_controller;
    // Devices read for the drag under way, by path; a key without a value is
    // being read. Emptied when a drag enters.
    QHash<QByteArray, std::optional<dev_t>> m_draggedDevices;
    QHash<QByteArray, std::optional<dev_t>> m_targetDevices;
};

} // namespace Vorel
