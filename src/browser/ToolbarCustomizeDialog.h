#pragma once

#include <QDialog>
#include <QStringList>

class QListWidget;

namespace Vorel {

// Chooses the browser toolbar's items: the allowed items on the left, the toolbar's on
// the right, in order. The caller stores `items()` when the dialog is accepted.
class ToolbarCustomizeDialog final : public QDialog
{
    Q_OBJECT
public:
    ToolbarCustomizeDialog(const QStringList &current, QWidget *parent = nullptr);

    QStringList items() const;
    void setItems(const QStringList &items);

private:
    void addSelected();
    void removeSelected();
    void moveSelected(int by);

    QListWidget *m_available;
    QListWidget *m_chosen;
};

} // namespace Vorel
