/*
 * Uses one guessed separator both to parse the input and to write it back, comparing nothing.
 */
#include "FuzzSupport.h"
#include "viewer/CsvFormat.h"

#include <QUrl>

// CSV and TSV tables: the delimiter guess, parsing, and writing back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(Vorel::Fuzz::bytesOf(data, size));
    // The name is always .csv, so only the first 4096 characters can vary the guess.
    const QChar separator = Vorel::csvDelimiter(QUrl::fromLocalFile(QStringLiteral("/t.csv")),
                                                QStringView(text).left(4096));
    const Vorel::CsvRecords records = Vorel::parseCSV(text, separator, 100000);
    Vorel::writeCSV(records, separator, QStringLiteral("\n"));
    return 0;
}
