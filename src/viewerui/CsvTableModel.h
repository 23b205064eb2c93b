#pragma once

#include "viewer/CsvFormat.h"

#include <QAbstractTableModel>
#include <algorithm>

namespace Vorel {

// The records of a delimited file as a table: column 0 numbers the rows, data field
// i is column i + 1. The first record is the column titles.
class CsvTableModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // More rows than this are shown cut and read only.
    static constexpr int maximumRows = 100'000;
    // The title record and one row more than is shown, so that a longer file is seen
    // to be longer.
    static constexpr qsizetype maximumRecords = maximumRows + 2;

    explicit CsvTableModel(QObject *parent = nullptr);

    // Replaces everything; edits drop to zero.
    void reset(CsvRecord header, CsvRecords rows, bool isEditable);

    const CsvRecord &header() const { return m_header; }
    const CsvRecords &records() const { return m_rows; }
    bool isEditable() const { return m_isEditable; }
    int edits() const { return m_edits; }
    // `saved` of the edits are in the file; those made while it was written are not.
    void markSaved(int saved) { m_edits = std::max(0, m_edits - saved); }
    int dataColumnCount() const;

    // An empty record (as many fields as the title, at least one) at `row`.
    void insertRecord(int row);
    void removeRecord(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Pads a short record up to the edited field even when the text is unchanged;
    // only a changed text counts as an edit.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

Q_SIGNALS:
    void edited();

private:
    void renumberFrom(int row);

    CsvRecord m_header;
    CsvRecords m_rows;
    bool m_isEditable = false;
    int m_edits = 0;
};

} // namespace Vorel
