#pragma once

#include "operations/BatchRenamer.h"

#include <QAbstractTableModel>
#include <QIcon>

namespace Vorel {

// The batch-rename sheet's table: each item's name now ("Original") and after the
// rules ("New Name"), with the item's problem as a warning sign and its tooltip, and
// names the rules leave alone in the disabled text colour.
class RenamePreviewModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit RenamePreviewModel(const QList<QUrl> &urls, QObject *parent = nullptr);

    // Previews for the same URLs, in the same order.
    void setPreviews(const QList<BatchRenamer::Preview> &previews);
    const QList<BatchRenamer::Preview> &previews() const { return m_previews; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_originalNames;
    QList<BatchRenamer::Preview> m_previews;
    QIcon m_warning;
};

// The sign shown beside a problem.
QIcon renameProblemIcon();

} // namespace Vorel
