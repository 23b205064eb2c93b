/*
 * Serves a delimited file's records to Qt's table views and applies edits to them in place. reset
 * swaps in a title record and rows; setData, insertRecord and removeRecord then change m_rows,
 * count changes in m_edits and emit edited. The row numbers in column 0 are computed from the row
 * index, not stored in the records, so a table column and its field differ by one.
 */
#include "viewerui/CsvTableModel.h"

#include <QApplication>
#include <QPalette>

namespace Vorel {

CsvTableModel::CsvTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void CsvTableModel::reset(CsvRecord header, CsvRecords rows, bool isEditable)
{
    beginResetModel();
    m_header = std::move(header);
    m_rows = std::move(rows);
    m_isEditable = isEditable;
    m_edits = 0;
    endResetModel();
}

int CsvTableModel::dataColumnCount() const
{
    // The first row counts, the others do not: a long record deep in the file keeps
    // its extra fields without widening the table.
    const int first = m_rows.isEmpty() ? 0 : m_rows.first().size();
    // A title of 3 fields over a first row of 5 gives 5 data columns; a row of 9 further down
    // shows its first 5.
    return std::max(m_header.size(), first);
}

int CsvTableModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children: a valid parent asks for a level this flat table lacks.
    if (parent.isValid())
        return 0;
    // Only a read-only table is ever cut; an editable one may grow past the limit.
    return m_isEditable ? int(m_rows.size()) : int(std::min<qsizetype>(m_rows.size(), maximumRows));
}

int CsvTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1 + dataColumnCount();
}

QVariant CsvTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int row = index.row();
    const int column = index.column();
    if (column == 0) {
        switch (role) {
        case Qt::DisplayRole:
            return QString::number(row + 1);
        case Qt::ForegroundRole:
            return QApplication::palette().brush(QPalette::PlaceholderText);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return {};
        }
    }
    // Both roles give the same text, so a cell's editor opens with what the cell shows.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_rows[row].fieldOrEmpty(column - 1);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

QVariant CsvTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == 0)
        return QString();
    return m_header.fieldOrEmpty(section - 1);
}

Qt::ItemFlags CsvTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (m_isEditable && index.isValid() && index.column() > 0)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool CsvTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !m_isEditable || !index.isValid() || index.column() < 1
        || index.row() >= m_rows.size())
        return false;
    CsvRecord &record = m_rows[index.row()];
    const int field = index.column() - 1;
    // Table column 3 is field 2, so the record needs at least 3 fields before field 2 is compared
    // or set.
    record.padTo(field + 1);
    const QString text = value.toString();
    if (record.fieldView(field) != text) {
        record.setField(field, text);
        ++m_edits;
        Q_EMIT dataChanged(index, index);
    }
    // Sent for unchanged text too, as the padding may have lengthened the record; m_edits stays as
    // it was in that case.
    Q_EMIT edited();
    return true;
}

void CsvTableModel::insertRecord(int row)
{
    // Out-of-range rows are pulled in: in a table of 10, -1 inserts at the top and 99 appends at
    // 10.
    row = std::clamp(row, 0, int(m_rows.size()));
    beginInsertRows({}, row, row);
    CsvRecord record;
    record.padTo(std::max(m_header.size(), 1));
    m_rows.insert(row, std::move(record));
    endInsertRows();
    renumberFrom(row);
    ++m_edits;
    Q_EMIT edited();
}

void CsvTableModel::removeRecord(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    renumberFrom(row);
    ++m_edits;
    Q_EMIT edited();
}

void CsvTableModel::renumberFrom(int row)
{
    // Rows from here down have shifted, so their computed numbers change. After the last of 10
    // rows is removed, row is 9 and last is 8, and nothing is sent.
    const int last = rowCount() - 1;
    if (row <= last)
        Q_EMIT dataChanged(index(row, 0), index(last, 0), {Qt::DisplayRole});
}

} // namespace Vorel
