#pragma once

#include "platform/TrashEntries.h"

#include <QAbstractTableModel>
#include <QList>

namespace Vorel {

// The items of the user's trashes as a table: name, where each came from, when it was
// trashed. Texts are plain; sorting goes by SortRole (names folded, dates as numbers).
class TrashModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        NameColumn,
        LocationColumn,
        DateColumn,
        ColumnCount
    };
    enum Role
    {
        SortRole = Qt::UserRole + 1,
        TrashedPathRole, // QByteArray
    };

    explicit TrashModel(QObject *parent = nullptr);

    void setEntries(QList<TrashEntry> entries);
    const QList<TrashEntry> &entries() const { return m_entries; }
    const TrashEntry *entryAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // What each row shows and sorts by, made once per listing: a sort of tens of thousands
    // of rows asks for them hundreds of thousands of times.
    struct Texts
    {
        QString name;
        QString location;
        QString nameKey;
        QString locationKey;
    };

    QList<TrashEntry> m_entries;
    QList<Texts> m_texts;
};

// What the Location column shows for an entry: the folder it came from, or why it cannot
// go back there.
QString trashEntryLocationText(const TrashEntry &entry);

} // namespace Vorel
