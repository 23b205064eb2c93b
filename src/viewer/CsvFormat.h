#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <vector>

namespace Vorel {

// One record of a delimited file. Its fields are kept in one string with their end
// offsets: a 10 MB file of two million fields held as separate strings would cost
// hundreds of megabytes.
class CsvRecord
{
public:
    CsvRecord() = default;
    explicit CsvRecord(const QStringList &fields);

    int size() const { return int(m_ends.size()); }
    bool isEmpty() const { return m_ends.empty(); }
    QString field(int index) const;
    // Empty text past the end.
    QString fieldOrEmpty(int index) const { return index < size() ? field(index) : QString(); }
    QStringView fieldView(int index) const;
    void append(QStringView field);
    // Building a record a piece at a time: text goes to the field being read until
    // `endField` closes it.
    void appendToOpenField(QStringView text) { m_text.append(text); }
    void endField() { m_ends.push_back(int(m_text.size())); }
    // Room for a record like another one, saving the growth steps while reading.
    void reserveLike(const CsvRecord &other)
    {
        m_text.reserve(other.m_text.size());
        m_ends.reserve(other.m_ends.size());
    }
    bool openFieldIsEmpty() const { return m_text.size() == (m_ends.empty() ? 0 : m_ends.back()); }
    void setField(int index, const QString &value);
    // Appends empty fields until the record holds `count`.
    void padTo(int count);
    QStringList toStringList() const;

    bool operator==(const CsvRecord &other) const = default;

private:
    QString m_text;
    std::vector<int> m_ends;
};

using CsvRecords = QList<CsvRecord>;

// The field separator: a tab for a "tsv" file (any case), else a semicolon when the
// sample holds more semicolons than commas, else a comma.
QChar csvDelimiter(const QUrl &url, QStringView sample);

// Splits text into at most `maximumRecords` records. Scans grapheme clusters, so a
// CR LF pair is one record end and a separator carrying a combining mark is text.
CsvRecords parseCSV(QStringView text, QChar separator, qsizetype maximumRecords);

// Joins records with the separator, quoting only fields that need it; every record,
// the last one included, ends with `lineEnding`.
QString writeCSV(const CsvRecords &records, QChar separator, const QString &lineEnding);

} // namespace Vorel
