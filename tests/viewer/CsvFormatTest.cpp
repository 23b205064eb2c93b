/*
 * Tests the CSV functions in both directions: csvDelimiter chooses a separator, parseCSV turns
 * text into records and writeCSV turns records into text. The tables state records as Rows, plain
 * lists of strings, and compact and plain convert them to and from CsvRecords around the calls.
 * roundTrip joins writer and reader, so that what one quotes the other must undo. recordEditing
 * works on a single CsvRecord without parsing.
 */
#include "viewer/CsvFormat.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

using Rows = QList<QStringList>;

namespace {

// Turns parsed records into lists of strings, so that a comparison covers the number of records,
// the fields in each and their text.
Rows plain(const CsvRecords &records)
{
    Rows rows;
    for (const CsvRecord &record : records)
        rows.append(record.toStringList());
    return rows;
}

// The reverse of plain: builds the records that writeCSV takes from the rows of a table.
CsvRecords compact(const Rows &rows)
{
    CsvRecords records;
    for (const QStringList &row : rows)
        records.append(CsvRecord(row));
    return records;
}

} // namespace

class CsvFormatTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void delimiter_data();
    void delimiter();
    void parse_data();
    void parse();
    void write_data();
    void write();
    void roundTrip_data();
    void roundTrip();
    void recordEditing();
};

// The tsv extension, in whatever case, wins over the sample. Otherwise semicolons must outnumber
// the commas: a,b,c;d;e has two of each and stays with the comma, a,b;c;d has one comma against
// two semicolons.
void CsvFormatTest::delimiter_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QChar>("separator");
    QTest::newRow("tsv lower case beats commas") << u"/d/a.tsv"_s << u"a,b,c,d"_s << QChar(u'\t');
    QTest::newRow("TSV capitals") << u"/d/a.TSV"_s << u"a,b;c"_s << QChar(u'\t');
    QTest::newRow("Tsv mixed") << u"/d/a.Tsv"_s << u""_s << QChar(u'\t');
    QTest::newRow("two and two is a comma") << u"/d/a.csv"_s << u"a,b,c;d;e"_s << QChar(u',');
    QTest::newRow("one comma two semicolons") << u"/d/a.csv"_s << u"a,b;c;d"_s << QChar(u';');
    QTest::newRow("neither gives a comma") << u"/d/a.csv"_s << u"abc"_s << QChar(u',');
    // Only the last extension counts, so .tsv.csv is judged by its sample.
    QTest::newRow("tsv inside the name only") << u"/d/a.tsv.csv"_s << u"a;b"_s << QChar(u';');
}

void CsvFormatTest::delimiter()
{
    QFETCH(QString, path);
    QFETCH(QString, sample);
    QFETCH(QChar, separator);
    QCOMPARE(csvDelimiter(QUrl::fromLocalFile(path), sample), separator);
}

void CsvFormatTest::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("separator");
    // The most records parseCSV may return.
    QTest::addColumn<int>("maximum");
    QTest::addColumn<Rows>("rows");
    const QChar comma(u',');
    QTest::newRow("final line feed adds no record")
        << u"a,b\nc,d\n"_s << comma << 10 << Rows{{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}};
    // An empty line between others still counts as a record, unlike the end of the text after a
    // final line feed.
    QTest::newRow("empty middle line is one empty field")
        << u"a\n\nb"_s << comma << 10 << Rows{{u"a"_s}, {u""_s}, {u"b"_s}};
    QTest::newRow("trailing separator gives an empty field")
        << u"a,b,\n"_s << comma << 10 << Rows{{u"a"_s, u"b"_s, u""_s}};
    // Inside quotes the comma and the CR LF belong to the field, and two quotes stand for one.
    QTest::newRow("quoted separator, line break and doubled quote")
        << u"\"x,y\r\nsay \"\"hi\"\"\",z\n"_s << comma << 10
        << Rows{{u"x,y\r\nsay \"hi\""_s, u"z"_s}};
    QTest::newRow("quote inside an unquoted field is kept")
        << u"ab\"c,d"_s << comma << 10 << Rows{{u"ab\"c"_s, u"d"_s}};
    // The closing quote ends only the quoting, not the field: ab and cd join until the comma.
    QTest::newRow("text after a closing quote continues the field")
        << u"\"ab\"cd,e"_s << comma << 10 << Rows{{u"abcd"_s, u"e"_s}};
    QTest::newRow("unbalanced quote runs to the end")
        << u"a,\"b\nc,d"_s << comma << 10 << Rows{{u"a"_s, u"b\nc,d"_s}};
    QTest::newRow("quote at the very end closes") << u"\"a\""_s << comma << 10 << Rows{{u"a"_s}};
    // Four records are there, and reading ends after the second.
    QTest::newRow("stops at the record cap")
        << u"1\n2\n3\n4\n"_s << comma << 2 << Rows{{u"1"_s}, {u"2"_s}};
    QTest::newRow("cap below one is empty") << u"1\n2"_s << comma << 0 << Rows{};
    QTest::newRow("CR LF is one record end")
        << u"a\r\nb\r\n"_s << comma << 10 << Rows{{u"a"_s}, {u"b"_s}};
    QTest::newRow("lone CR ends a record") << u"a\rb"_s << comma << 10 << Rows{{u"a"_s}, {u"b"_s}};
    // The mark joins the comma into one character, which is then no separator.
    QTest::newRow("separator with a combining mark is text")
        << u"a,\u0301b,c"_s << comma << 10 << Rows{{u"a,\u0301b"_s, u"c"_s}};
    QTest::newRow("semicolon file keeps commas in fields")
        << u"1,5;2\n"_s << QChar(u';') << 10 << Rows{{u"1,5"_s, u"2"_s}};
    QTest::newRow("non-ASCII fields") << u"é,日本\n"_s << comma << 10 << Rows{{u"é"_s, u"日本"_s}};
    // Empty text has no record at all, not one with an empty field.
    QTest::newRow("empty text") << QString() << comma << 10 << Rows{};
}

void CsvFormatTest::parse()
{
    QFETCH(QString, text);
    QFETCH(QChar, separator);
    QFETCH(int, maximum);
    QFETCH(Rows, rows);
    QCOMPARE(plain(parseCSV(text, separator, maximum)), rows);
}

void CsvFormatTest::write_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<QString>("lineEnding");
    QTest::addColumn<QString>("text");
    QTest::newRow("a,b with a comma is quoted")
        << Rows{{u"a,b"_s}} << QChar(u',') << u"\n"_s << u"\"a,b\"\n"_s;
    QTest::newRow("a,b with a semicolon is not")
        << Rows{{u"a,b"_s}} << QChar(u';') << u"\n"_s << u"a,b\n"_s;
    QTest::newRow("a,b with a tab is not")
        << Rows{{u"a,b"_s}} << QChar(u'\t') << u"\n"_s << u"a,b\n"_s;
    QTest::newRow("quotes doubled")
        << Rows{{u"say \"hi\""_s, u"x"_s}} << QChar(u',') << u"\n"_s << u"\"say \"\"hi\"\"\",x\n"_s;
    // U+2028 is neither separator, quote, CR nor LF, and still makes the writer quote the field.
    QTest::newRow("line separator quoted")
        << Rows{{u"a\u2028b"_s}} << QChar(u',') << u"\n"_s << u"\"a\u2028b\"\n"_s;
    QTest::newRow("no records is one line ending")
        << Rows{} << QChar(u',') << u"\r\n"_s << u"\r\n"_s;
    // The empty line would read back as one empty field, as the parse rows show, so a record
    // without fields could not pass the round trip.
    QTest::newRow("record without fields is an empty line")
        << Rows{{u"a"_s}, {}} << QChar(u',') << u"\r\n"_s << u"a\r\n\r\n"_s;
}

void CsvFormatTest::write()
{
    QFETCH(Rows, rows);
    QFETCH(QChar, separator);
    QFETCH(QString, lineEnding);
    QFETCH(QString, text);
    QCOMPARE(writeCSV(compact(rows), separator, lineEnding), text);
}

void CsvFormatTest::roundTrip_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("lineEnding");
    // The break inside a field must come back as CR LF even when records end in LF. The records
    // differ in length, so a reader that padded them would fail.
    const Rows awkward{
        {u"a"_s, u"b,c"_s, u""_s}, {u"line\r\nbreak"_s, u"\"q\""_s, u"é\u0301"_s}, {u"x"_s}};
    QTest::newRow("CR LF") << awkward << u"\r\n"_s;
    QTest::newRow("LF") << awkward << u"\n"_s;
}

void CsvFormatTest::roundTrip()
{
    QFETCH(Rows, rows);
    QFETCH(QString, lineEnding);
    const QString text = writeCSV(compact(rows), QChar(u','), lineEnding);
    // The limit of 100 is well above the three records, so it cuts nothing.
    QCOMPARE(plain(parseCSV(text, QChar(u','), 100)), rows);
}

void CsvFormatTest::recordEditing()
{
    CsvRecord record(QStringList{u"one"_s, u""_s, u"three"_s});
    record.setField(1, u"two"_s);
    record.setField(0, u"1"_s);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    QCOMPARE(record.toStringList(), (QStringList{u"1"_s, u"two"_s, u"three"_s}));
    // Index 4 lies past the three fields: field 3 is filled in as empty, giving five.
    record.setField(4, u"five"_s);
    QCOMPARE(record.toStringList(), (QStringList{u"1"_s, u"two"_s, u"three"_s, u""_s, u"five"_s}));
    record.padTo(6);
    QCOMPARE(record.size(), 6);
    // Reading past the sixth field gives empty text.
    QCOMPARE(record.fieldOrEmpty(9), QString());
}

QTEST_GUILESS_MAIN(CsvFormatTest)
#include "CsvFormatTest.moc"
