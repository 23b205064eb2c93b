#pragma once

#include "operations/FolderComparison.h"

#include <QAbstractTableModel>
#include <QSet>

namespace Vorel {

// The rows of a folder comparison for the sync sheet: a check box, the name, the
// left side, the arrow and the right side. It holds the sheet's choices (direction
// and unticked rows); the rows themselves never change.
class SyncTableModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        CheckColumn,
        NameColumn,
        LeftColumn,
        ArrowColumn,
        RightColumn,
        ColumnCount
    };

    explicit SyncTableModel(QObject *parent = nullptr);

    void setComparison(const FolderComparison &comparison);
    void setDirection(SyncDirection direction);
    SyncDirection direction() const { return m_direction; }
    const QSet<QByteArray> &excluded() const { return m_excluded; }
    const FolderComparison &comparison() const { return m_comparison; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

Q_SIGNALS:
    // The direction or a check box changed: the plans, the summary and the button follow.
    void choicesChanged();

private:
    QVariant sideData(const std::optional<SyncDifference::Entry> &entry, int role) const;
    QVariant arrowData(const SyncDifference &row, int role) const;

    FolderComparison m_comparison;
    SyncDirection m_direction = SyncDirection::bothWays;
    QSet<QByteArray> m_excluded;
};

// A symbol by theme name with the bundled image as fallback, drawn in `color`.
QIcon tintedSymbol(const QString &themeName, const QString &bundledName, const QColor &color);

} // namespace Vorel
