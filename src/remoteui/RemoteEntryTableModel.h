#pragma once

#include "remote/RemoteEntry.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>
#include <QList>

namespace Vorel {

// The rows of a remote browser window: one per entry, in the model's order, with the
// columns Name, Date Modified and Size. Sorting is the browser model's, not the table's.
class RemoteEntryTableModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        NameColumn,
        DateColumn,
        SizeColumn,
        ColumnCount,
    };
    static constexpr int PathRole = Qt::UserRole + 1;

    explicit RemoteEntryTableModel(QObject *parent = nullptr);

    void setEntries(const QList<RemoteEntry> &entries);
    const QList<RemoteEntry> &entries() const { return m_entries; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // "--" for a folder, else the shared byte-count text.
    static QString sizeText(const RemoteEntry &entry);

private:
    QIcon iconFor(const RemoteEntry &entry) const;

    QList<RemoteEntry> m_entries;
    // By MIME type name: a listing of many files of few types asks the theme only once
    // per type.
    mutable QHash<QString, QIcon> m_icons;
};

} // namespace Vorel
