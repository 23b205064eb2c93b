/*
 * Pins down how a free name is chosen beside the names already in a folder, for text names and for
 * raw bytes. Data tables give a name, the names taken and the answer expected; one short test per
 * table turns the taken names into a set and compares the result. A counter or the word "copy"
 * goes between the stem and the last extension, and candidates are tried until one is free. Names
 * match regardless of case and of composed or decomposed accents, while the answer keeps the
 * spelling of the name asked for.
 */
#include "model/FreeNames.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace Vorel {

class FreeNamesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void uniqueName_data();
    void uniqueName();
    void copyName_data();
    void copyName();
    void keysIgnoreCaseAndComposition();
    void byteNames_data();
    void byteNames();
};

namespace {

// "Café" with a combining acute, as some file systems and archives store it.
const QString decomposedCafe = u"Cafe\u0301"_s;
// Shows the same text as decomposedCafe in four code units instead of five, so a plain QString
// comparison finds the two unequal.
const QString composedCafe = u"Caf\u00e9"_s;

} // namespace

void FreeNamesTest::uniqueName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");

    QTest::newRow("free") << u"Report.pdf"_s << QStringList() << u"Report.pdf"_s;
    QTest::newRow("free among others")
        << u"Report.pdf"_s << QStringList{u"Report 2.pdf"_s} << u"Report.pdf"_s;
    QTest::newRow("case does not matter")
        << u"Report.pdf"_s << QStringList{u"report.PDF"_s} << u"Report 2.pdf"_s;
    QTest::newRow("next number") << u"Report.pdf"_s
                                 << QStringList{u"Report.pdf"_s, u"Report 2.pdf"_s}
                                 << u"Report 3.pdf"_s;
    QTest::newRow("numbered candidates ignore case too")
        << u"Report.pdf"_s << QStringList{u"Report.pdf"_s, u"REPORT 2.PDF"_s} << u"Report 3.pdf"_s;
    // A number after a space at the end of the stem is taken as the counter: counting starts at 4,
    // which is taken, so 5 is the answer, not "Photo 3 2.jpg".
    QTest::newRow("own number goes on")
        << u"Photo 3.jpg"_s << QStringList{u"Photo 3.jpg"_s, u"Photo 4.jpg"_s} << u"Photo 5.jpg"_s;
    // 007 is read as the number 7 and the next one is written without padding.
    QTest::newRow("leading zeros")
        << u"Chapter 007"_s << QStringList{u"Chapter 007"_s} << u"Chapter 8"_s;
    QTest::newRow("no extension") << u"untitled folder"_s << QStringList{u"untitled folder"_s}
                                  << u"untitled folder 2"_s;
    QTest::newRow("last extension only")
        << u"archive.tar.gz"_s << QStringList{u"archive.tar.gz"_s} << u"archive.tar 2.gz"_s;
    // The dot that starts a name does not start an extension, or the counter would end up in front
    // of ".bashrc".
    QTest::newRow("dot file") << u".bashrc"_s << QStringList{u".bashrc"_s} << u".bashrc 2"_s;
    QTest::newRow("dot file with extension")
        << u".config.bak"_s << QStringList{u".config.bak"_s} << u".config 2.bak"_s;
    // A dot with nothing after it is no extension either, so the counter goes behind it.
    QTest::newRow("trailing dot") << u"notes."_s << QStringList{u"notes."_s} << u"notes. 2"_s;
    QTest::newRow("leading number is no counter")
        << u"2024 Budget"_s << QStringList{u"2024 Budget"_s} << u"2024 Budget 2"_s;
    QTest::newRow("number without a space")
        << u"Take2.wav"_s << QStringList{u"Take2.wav"_s} << u"Take2 2.wav"_s;
    // The match is made across the two forms, yet the answer keeps the decomposed letters it was
    // given.
    QTest::newRow("decomposed against composed")
        << decomposedCafe + u".txt"_s << QStringList{composedCafe + u".txt"_s}
        << decomposedCafe + u" 2.txt"_s;
    // The first entry takes the name itself and the second takes candidate 2, each through another
    // case and another form, which leaves 3.
    QTest::newRow("composed against decomposed, other case")
        << composedCafe + u".txt"_s << QStringList{u"CAFE\u0301.TXT"_s, u"cafe\u0301 2.txt"_s}
        << composedCafe + u" 3.txt"_s;
    QTest::newRow("non-Latin case")
        << u"\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442.odt"_s
        << QStringList{u"\u0434\u043e\u043a\u0443\u043c\u0435\u043d\u0442.ODT"_s}
        << u"\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442 2.odt"_s;
    // U+0663 is a digit in Unicode but not an ASCII one; it stays part of the stem and a new
    // counter is added.
    QTest::newRow("digits of another script")
        << u"Folder \u0663"_s << QStringList{u"Folder \u0663"_s} << u"Folder \u0663 2"_s;
    // Twenty digits do not fit a signed 64-bit integer, so they count as text.
    QTest::newRow("too many digits")
        << u"x 99999999999999999999"_s << QStringList{u"x 99999999999999999999"_s}
        << u"x 99999999999999999999 2"_s;
    // This is 2^63 - 1. It can be read but has no successor in 64 bits, so a new counter is added
    // instead of wrapping to a negative number.
    QTest::newRow("largest number")
        << u"x 9223372036854775807"_s << QStringList{u"x 9223372036854775807"_s}
        << u"x 9223372036854775807 2"_s;
    // Counting starts at ...807, finds it taken and can go no further; the whole name then becomes
    // the stem and counting starts again at 2.
    QTest::newRow("count reaches the largest number")
        << u"x 9223372036854775806"_s
        << QStringList{u"x 9223372036854775806"_s, u"x 9223372036854775807"_s}
        << u"x 9223372036854775806 2"_s;
    // The 3 must be found behind a line break too; a pattern whose dot stops at line ends would
    // miss it.
    QTest::newRow("line break in the name")
        << u"a\nb 3"_s << QStringList{u"a\nb 3"_s} << u"a\nb 4"_s;
}

void FreeNamesTest::uniqueName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    // The names go in as listed, not as keys from existingNameSet, so the rows that differ in case
    // pass only if the function folds them itself.
    QCOMPARE(Vorel::uniqueName(name, QSet<QString>(existing.cbegin(), existing.cend())), expected);
}

void FreeNamesTest::copyName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first copy") << u"Notes.txt"_s << QStringList{u"Notes.txt"_s}
                                << u"Notes copy.txt"_s;
    QTest::newRow("copy taken") << u"Notes.txt"_s
                                << QStringList{u"Notes.txt"_s, u"Notes copy.txt"_s}
                                << u"Notes copy 2.txt"_s;
    QTest::newRow("copies taken, other case")
        << u"Notes.txt"_s << QStringList{u"Notes.txt"_s, u"notes COPY.txt"_s, u"Notes Copy 2.TXT"_s}
        << u"Notes copy 3.txt"_s;
    // An existing "copy" is not recognised as a suffix to count on from; the word is added again.
    QTest::newRow("copy of a copy")
        << u"Notes copy.txt"_s << QStringList{u"Notes copy.txt"_s} << u"Notes copy copy.txt"_s;
    QTest::newRow("folder") << u"Folder"_s << QStringList{u"Folder"_s} << u"Folder copy"_s;
    // Unlike in uniqueName, the 3 is not a counter here and stays in front of "copy".
    QTest::newRow("numbered original")
        << u"Photo 3.jpg"_s << QStringList{u"Photo 3.jpg"_s} << u"Photo 3 copy.jpg"_s;
    QTest::newRow("dot file") << u".bashrc"_s << QStringList{u".bashrc"_s} << u".bashrc copy"_s;
    // The original is not among the taken names, and the suffix is added all the same: copyName
    // does not hand back the name itself when it is free.
    QTest::newRow("decomposed copy exists")
        << composedCafe + u".txt"_s << QStringList{decomposedCafe + u" copy.txt"_s}
        << composedCafe + u" copy 2.txt"_s;
}

void FreeNamesTest::copyName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QCOMPARE(Vorel::copyName(name, QSet<QString>(existing.cbegin(), existing.cend())), expected);
}

void FreeNamesTest::keysIgnoreCaseAndComposition()
{
    const QSet<QString> keys =
        existingNameSet({decomposedCafe, composedCafe, u"CAF\u00c9"_s, u"cafe"_s});
    // The first three names fall together into one key, lower-case and composed; "cafe" stays
    // apart because the accent counts. The parentheses keep the macro from splitting its arguments
    // at the comma in the braces.
    QCOMPARE(keys, (QSet<QString>{u"caf\u00e9"_s, u"cafe"_s}));
}

void FreeNamesTest::byteNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QList<QByteArray>>("existing");
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QByteArray>("expected");
    // A lone E9 byte is not valid UTF-8. Decoding it gives U+FFFD, whose UTF-8 bytes are the EF BF
    // BD of the second name, so the two would look equal once turned into text.
    const QByteArray latin("caf\xE9.txt");
    const QByteArray replaced("caf\xEF\xBF\xBD.txt");
    // A name that is not UTF-8 is free beside the name its text reads as.
    QTest::newRow("free beside its text twin")
        << latin << QList<QByteArray>{replaced} << false << latin;
    // The counter has to be put in among the bytes: going through QString and back would turn E9
    // into EF BF BD and name another file.
    QTest::newRow("taken: numbered, bytes kept")
        << latin << QList<QByteArray>{latin} << false << QByteArray("caf\xE9 2.txt");
    QTest::newRow("copy keeps bytes")
        << latin << QList<QByteArray>{latin} << true << QByteArray("caf\xE9 copy.txt");
    QTest::newRow("copy taken") << latin << QList<QByteArray>{latin, QByteArray("caf\xE9 copy.txt")}
                                << true << QByteArray("caf\xE9 copy 2.txt");
    // Bytes that are valid UTF-8 follow the same rules as text names.
    QTest::newRow("text names still fold case")
        << QByteArray("Notes.txt") << QList<QByteArray>{QByteArray("notes.TXT")} << false
        << QByteArray("Notes 2.txt");
}

void FreeNamesTest::byteNames()
{
    QFETCH(QByteArray, name);
    QFETCH(QList<QByteArray>, existing);
    QFETCH(bool, copy);
    QFETCH(QByteArray, expected);
    // The set of QByteArray picks the byte overloads of both functions.
    const QSet<QByteArray> taken(existing.cbegin(), existing.cend());
    QCOMPARE(copy ? Vorel::copyName(name, taken) : Vorel::uniqueName(name, taken), expected);
}

} // namespace Vorel

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(Vorel::FreeNamesTest)
#include "FreeNamesTest.moc"
