/*
 * Checks the reading of long-format listing lines at two levels. The table and date tests hand a
 * line and its folder to the entry parser and compare the entry, or its absence; one more test
 * runs a whole listing through at once. The fieldsAsPattern tests go a level lower and compare the
 * scanner's raw fields with a regular expression kept here, first on chosen lines, then on 20000
 * altered ones. Both rely on disagreement(), where an empty result means that scanner and pattern
 * agree. Calls that build entries take the same fixed current time, so results don't change with
 * the day of the run.
 */
#include "remote/RemoteListingParser.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace Vorel;

// Listing lines as sftp's "ls -lan" prints them, and lines a server could send to
// reach outside the listed folder.
class RemoteListingParserTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void line_data();
    void line();
    void dates();
    void wholeListing();
    void fieldsAsPattern_data();
    void fieldsAsPattern();
    void fieldsAsPatternOnVariations();
};

namespace {

// A line that shows a time carries no year, so the parser is given a current date to work from.
// The year 2026 expected in dates() goes with this value; change them together.
const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);

// Fills in everything but the type letter and the name. The size 12 and the date Mar 4 09:15 are
// what the tables and dates() expect back from lines built here.
QString lineWith(const QString &name, const QString &type = u"-"_s)
{
    // Exactly one blank follows the time. It is the separator, so any blank that `name` itself
    // starts with belongs to the name.
    return type + u"rw-r--r--    1 501      20            12 Mar  4 09:15 "_s + name;
}

// The pattern listing lines were once matched with, the reference the scanner must
// agree with on every line: the same lines taken, the same six fields.
const QRegularExpression &referencePattern()
{
    // Static, so the expression is built once and not for each of the thousands of lines tried.
    // The groups are type, size, month, day, time or year, and name; link count, owner and group
    // are matched but not captured. For "drwxr-xr-x 3 501 20 96 Mar 4 09:15 docs" they hold d, 96,
    // Mar, 4, 09:15 and docs. The Unicode option widens \d, \w and \s beyond ASCII, and the
    // scanner has to follow it there.
    static const QRegularExpression expression(
        u"^([dlbcps-])[rwxsStT-]{9}\\S*\\s+\\S+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+(\\w{3})\\s+"
        u"(\\d{1,2})\\s+(\\d{1,2}:\\d{2}|\\d{4})\\s(.+)$"_s,
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

// The scanner's fields and the pattern's captures side by side, or a note of which
// one took the line alone; empty when they agree.
QString disagreement(const QString &line)
{
    const QRegularExpressionMatch match = referencePattern().match(line);
    const std::optional<ListingLineFields> fields = scanListingLine(line);
    // Settles the lines only one side took. Past this point both took the line or both refused it,
    // so testing `fields` alone is enough below.
    if (match.hasMatch() != fields.has_value())
        return fields ? u"only the scanner took it"_s : u"only the pattern took it"_s;
    if (!fields)
        return {};
    // The order must be that of the pattern's groups, since the loop pairs them by position.
    const QStringView scanned[] = {fields->type, fields->size,       fields->month,
                                   fields->day,  fields->timeOrYear, fields->name};
    for (int i = 0; i < 6; ++i) {
        // Group 0 is the whole match, so field i belongs to group i + 1: the size, at index 1, is
        // compared with group 2. Both texts go into a single arg() call, so a "%3" that happens to
        // occur in the first one is not replaced in turn.
        if (scanned[i] != match.capturedView(i + 1))
            return u"field %1: scanner \"%2\", pattern \"%3\""_s.arg(i + 1).arg(
                scanned[i].toString(), match.captured(i + 1));
    }
    return {};
}

} // namespace

void RemoteListingParserTest::line_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<bool>("isLink");
    QTest::addColumn<qint64>("size");

    const QString docs = u"drwxr-xr-x    3 501      20            96 Mar  4 09:15 docs"_s;
    QTest::newRow("folder") << docs << u"/home/u"_s << true << u"docs"_s << u"/home/u/docs"_s
                            << true << false << qint64(96);
    // Folder and name are joined with exactly one slash, whether or not the folder already ends in
    // one; the root row after this expects "/docs", not "//docs".
    QTest::newRow("folder path with trailing slash")
        << docs << u"/home/u/"_s << true << u"docs"_s << u"/home/u/docs"_s << true << false
        << qint64(96);
    QTest::newRow("root folder") << docs << u"/"_s << true << u"docs"_s << u"/docs"_s << true
                                 << false << qint64(96);
    QTest::newRow("full path inside the folder")
        << lineWith(u"/home/u/docs"_s, u"d"_s) << u"/home/u"_s << true << u"docs"_s
        << u"/home/u/docs"_s << true << false << qint64(12);
    // A full path outside the listed folder is cut to its last component and placed in that
    // folder, so "/srv/other/notes.txt" becomes "/home/u/notes.txt" and never points elsewhere.
    QTest::newRow("full path elsewhere: last component")
        << lineWith(u"/srv/other/notes.txt"_s) << u"/home/u"_s << true << u"notes.txt"_s
        << u"/home/u/notes.txt"_s << false << false << qint64(12);
    // The trailing slash has to go before the last component is taken, or the name would come out
    // empty.
    QTest::newRow("full path with trailing slashes")
        << lineWith(u"/srv/other/"_s, u"d"_s) << u"/home/u"_s << true << u"other"_s
        << u"/home/u/other"_s << true << false << qint64(12);
    // The arrow and the target stay part of both name and path; only the link flag tells the entry
    // apart.
    QTest::newRow("link is never a folder")
        << lineWith(u"to-docs -> docs"_s, u"l"_s) << u"/home/u"_s << true << u"to-docs -> docs"_s
        << u"/home/u/to-docs -> docs"_s << false << true << qint64(12);
    for (const QString &type : {u"c"_s, u"b"_s, u"p"_s, u"s"_s}) {
        QTest::addRow("type %s", qPrintable(type))
            << lineWith(u"dev"_s, type) << u"/dev"_s << true << u"dev"_s << u"/dev/dev"_s << false
            << false << qint64(12);
    }
    QTest::newRow("inner spaces kept")
        << lineWith(u"my  file .txt"_s) << u"/h"_s << true << u"my  file .txt"_s
        << u"/h/my  file .txt"_s << false << false << qint64(12);
    // The line now has two blanks after the time: the first separates, the second is kept in the
    // name and the path.
    QTest::newRow("second leading blank is the name's")
        << lineWith(u" lead"_s) << u"/h"_s << true << u" lead"_s << u"/h/ lead"_s << false << false
        << qint64(12);
    QTest::newRow("non-ASCII name")
        << lineWith(u"caf\u00e9 \u65e5\u672c"_s) << u"/h"_s << true << u"caf\u00e9 \u65e5\u672c"_s
        << u"/h/caf\u00e9 \u65e5\u672c"_s << false << false << qint64(12);
    QTest::newRow("attribute marker")
        << u"-rw-r--r--+   1 0 0 5 Jan 10 2020 acl"_s << u"/h"_s << true << u"acl"_s << u"/h/acl"_s
        << false << false << qint64(5);
    // Twenty nines don't fit in a qint64. The entry is kept with size 0 rather than dropped; the
    // next row checks the largest value that still fits, 2^63 - 1.
    QTest::newRow("size past 64 bits is 0")
        << u"-rw-r--r-- 1 0 0 99999999999999999999 Jan 10 2020 big"_s << u"/h"_s << true << u"big"_s
        << u"/h/big"_s << false << false << qint64(0);
    QTest::newRow("largest size") << u"-rw-r--r-- 1 0 0 9223372036854775807 Jan 10 2020 big"_s
                                  << u"/h"_s << true << u"big"_s << u"/h/big"_s << false << false
                                  << qint64(9223372036854775807);
    // A carriage return at the very end is taken off, as in a listing with CR LF line ends; one
    // inside the name makes the line refused, as a later row shows.
    QTest::newRow("carriage return before the line feed")
        << lineWith(u"crlf\r"_s) << u"/h"_s << true << u"crlf"_s << u"/h/crlf"_s << false << false
        << qint64(12);

    // Nothing.
    for (const QString &name : {u"."_s, u".."_s, u"/home/u/."_s, u"/"_s}) {
        // These leave no usable name: the folder itself, its parent, a full path whose last
        // component is ".", and a bare slash. The cells after `false` are fillers, since line()
        // stops before comparing them.
        QTest::addRow("name \"%s\"", qPrintable(name))
            << lineWith(name, u"d"_s) << u"/home/u"_s << false << QString() << QString() << false
            << false << qint64(0);
    }
    // Unlike a full path elsewhere, these are refused, not shortened. Taking the folder off
    // "/home/u/a/b" leaves "a/b", which still holds a slash and so can't name a direct child; the
    // same goes for relative names with a slash.
    for (const QString &name :
         {u"/home/u/../etc"_s, u"/home/u/a/b"_s, u"../x"_s, u"a/b"_s, u"/home/u/sub/../../x"_s}) {
        QTest::addRow("traversal \"%s\"", qPrintable(name))
            << lineWith(name) << u"/home/u"_s << false << QString() << QString() << false << false
            << qint64(0);
    }
    QTest::newRow("line break inside the name")
        << lineWith(u"a\rb"_s) << u"/h"_s << false << QString() << QString() << false << false
        << qint64(0);
    QTest::newRow("header") << u"sftp> ls -lan \"/home/u\""_s << u"/home/u"_s << false << QString()
                            << QString() << false << false << qint64(0);
    QTest::newRow("total line") << u"total 12"_s << u"/h"_s << false << QString() << QString()
                                << false << false << qint64(0);
    QTest::newRow("unknown type letter") << lineWith(u"x"_s, u"x"_s) << u"/h"_s << false
                                         << QString() << QString() << false << false << qint64(0);
    // The line ends right after the separating blank, and a name needs at least one character.
    QTest::newRow("no name") << u"-rw-r--r-- 1 0 0 5 Jan 10 2020 "_s << u"/h"_s << false
                             << QString() << QString() << false << false << qint64(0);
}

void RemoteListingParserTest::line()
{
    QFETCH(QString, line);
    QFETCH(QString, folder);
    QFETCH(bool, parsed);
    const auto entry = parseRemoteListingLine(line, folder, now);
    // Compared before the entry is touched: a mismatch ends the test here, and a line rightly
    // refused leaves nothing to dereference.
    QCOMPARE(entry.has_value(), parsed);
    if (!parsed)
        return;
    // QTEST looks up the expected value by column name, so these strings must match the ones in
    // line_data().
    QTEST(entry->name, "name");
    QTEST(entry->path, "path");
    QTEST(entry->isFolder, "isFolder");
    QTEST(entry->isLink, "isLink");
    QTEST(entry->size, "size");
}

void RemoteListingParserTest::dates()
{
    const auto withYear =
        parseRemoteListingLine(u"-rw-r--r-- 1 0 0 5 Jan 10  2020 old"_s, u"/h"_s, now);
    QVERIFY(withYear);
    // A line with a year has no time of day, so midnight is expected. The expected value is built
    // in local time and then converted, which keeps the test valid in whatever time zone it runs.
    QCOMPARE(withYear->modified, QDateTime(QDate(2020, 1, 10), QTime(0, 0), Qt::LocalTime).toUTC());
    const auto withTime = parseRemoteListingLine(lineWith(u"recent"_s), u"/h"_s, now);
    QVERIFY(withTime);
    QCOMPARE(withTime->modified, QDateTime(QDate(2026, 3, 4), QTime(9, 15), Qt::LocalTime).toUTC());
    // "Foo" has the shape of a month, so the line is still taken; only the date is left out, not
    // the entry.
    const auto badMonth =
        parseRemoteListingLine(u"-rw-r--r-- 1 0 0 5 Foo 10 2020 odd"_s, u"/h"_s, now);
    QVERIFY(badMonth);
    QCOMPARE(badMonth->modified, std::nullopt);
}

void RemoteListingParserTest::wholeListing()
{
    QCOMPARE(parseRemoteListing(QString(), u"/h"_s, now), QList<RemoteEntry>());
    // Five lines with content or none, two entries: the echoed command, the "." folder and the
    // empty line yield nothing. "b" stands before "a" to show that the listing's order is kept and
    // not sorted.
    const QString text = u"sftp> -ls -lan \"/h\"\n"_s + lineWith(u"."_s, u"d"_s) + u'\n'
                         + lineWith(u"b"_s) + u"\n\n"_s + lineWith(u"a"_s, u"d"_s) + u'\n';
    const QList<RemoteEntry> entries = parseRemoteListing(text, u"/h"_s, now);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).path, u"/h/b"_s);
    QCOMPARE(entries.at(1).path, u"/h/a"_s);
    QVERIFY(entries.at(1).isFolder);
}

void RemoteListingParserTest::fieldsAsPattern_data()
{
    // There is no column for the expected outcome: the pattern decides it, so a row may be a line
    // that both sides refuse.
    QTest::addColumn<QString>("line");
    const QString plain = u"-rw-r--r--    1 501      20            12 Mar  4 09:15 name"_s;
    QTest::newRow("plain") << plain;
    QTest::newRow("year") << u"-rw-r--r-- 1 0 0 5 Jan 10  2020 old"_s;
    QTest::newRow("one-digit hour") << u"-rw-r--r-- 1 0 0 5 Jan 10 9:15 x"_s;
    QTest::newRow("three-digit year") << u"-rw-r--r-- 1 0 0 5 Jan 10 202 x"_s;
    QTest::newRow("five-digit year") << u"-rw-r--r-- 1 0 0 5 Jan 10 20201 x"_s;
    QTest::newRow("time with three minute digits") << u"-rw-r--r-- 1 0 0 5 Jan 10 12:345 x"_s;
    QTest::newRow("three-digit hour") << u"-rw-r--r-- 1 0 0 5 Jan 10 123:45 x"_s;
    QTest::newRow("no blank after the time") << u"-rw-r--r-- 1 0 0 5 Jan 10 12:34x"_s;
    // Four blanks follow the time: one separates and the other three are the name, so the scanner
    // must not trim.
    QTest::newRow("name of blanks") << u"-rw-r--r-- 1 0 0 5 Jan 10 12:34    "_s;
    QTest::newRow("name after two blanks") << u"-rw-r--r-- 1 0 0 5 Jan 10 12:34  x"_s;
    QTest::newRow("name with trailing blanks") << u"-rw-r--r-- 1 0 0 5 Jan 10 12:34 x  "_s;
    QTest::newRow("no name") << u"-rw-r--r-- 1 0 0 5 Jan 10 2020 "_s;
    QTest::newRow("nothing after the time") << u"-rw-r--r-- 1 0 0 5 Jan 10 2020"_s;
    QTest::newRow("acl mark") << u"drwxr-xr-x+ 1 0 0 5 Jan 10 2020 d"_s;
    QTest::newRow("attribute marks") << u"-rw-r--r--@. 1 0 0 5 Jan 10 2020 d"_s;
    QTest::newRow("setuid and sticky") << u"-rwsr-Sr-T 1 0 0 5 Jan 10 2020 d"_s;
    // The type letter is followed by only eight permission letters, so the blank falls where the
    // ninth belongs and the line is refused.
    QTest::newRow("eight permission letters") << u"-rw-r--r- 1 0 0 5 Jan 10 2020 d"_s;
    QTest::newRow("bad permission letter") << u"-rw-r--r-q 1 0 0 5 Jan 10 2020 d"_s;
    QTest::newRow("type letter only") << u"d"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("header") << u"sftp> ls -lan \"/home/u\""_s;
    QTest::newRow("total") << u"total 12"_s;
    // With one field short, 1, 0 and 5 fill the three skipped columns and "Jan" lands where the
    // size must be.
    QTest::newRow("a field missing") << u"-rw-r--r-- 1 0 5 Jan 10 2020 x"_s;
    QTest::newRow("a field more: its name starts later")
        << u"-rw-r--r-- 1 0 0 0 5 Jan 10 2020 x"_s;
    QTest::newRow("size not a number") << u"-rw-r--r-- 1 0 0 5k Jan 10 2020 x"_s;
    QTest::newRow("four-letter month") << u"-rw-r--r-- 1 0 0 5 Janv 10 2020 x"_s;
    QTest::newRow("two-letter month") << u"-rw-r--r-- 1 0 0 5 Ja 10 2020 x"_s;
    QTest::newRow("accented month") << u"-rw-r--r-- 1 0 0 5 Jän 10 2020 x"_s;
    QTest::newRow("month with a digit and underscore") << u"-rw-r--r-- 1 0 0 5 M_1 10 2020 x"_s;
    // Three characters but six UTF-16 units: the month's length has to be counted in code points,
    // not in QChars.
    QTest::newRow("month beyond the first plane")
        << u"-rw-r--r-- 1 0 0 5 \U0001D400\U0001D401\U0001D402 10 2020 x"_s;
    // The accent is a code point of its own, which makes four where three belong.
    QTest::newRow("month with a mark") << u"-rw-r--r-- 1 0 0 5 Ma\u0301r 10 2020 x"_s;
    QTest::newRow("month in roman numerals") << u"-rw-r--r-- 1 0 0 5 \u2160\u2161\u2162 10 2020 x"_s;
    QTest::newRow("three-digit day") << u"-rw-r--r-- 1 0 0 5 Jan 100 2020 x"_s;
    QTest::newRow("arabic-indic digits")
        << u"-rw-r--r-- 1 0 0 \u0661\u0662 Jan \u0661 \u0661\u0662:\u0663\u0664 x"_s;
    QTest::newRow("fullwidth digits") << u"-rw-r--r-- 1 0 0 \uFF15 Jan 1 2020 x"_s;
    // A superscript two is a number to Unicode but not a decimal digit, so \d refuses it; the
    // double-struck one in the next row is a decimal digit, stored as a surrogate pair.
    QTest::newRow("superscript digit") << u"-rw-r--r-- 1 0 0 \u00B2 Jan 1 2020 x"_s;
    QTest::newRow("digits beyond the first plane")
        << u"-rw-r--r-- 1 0 0 \U0001D7D9 Jan 1 2020 x"_s;
    QTest::newRow("tabs") << u"-rw-r--r--\t1\t0\t0\t5\tJan\t1\t2020\tx"_s;
    QTest::newRow("no-break spaces")
        << u"-rw-r--r--\u00A01\u00A00\u00A00\u00A05\u00A0Jan\u00A01\u00A02020\u00A0x"_s;
    QTest::newRow("ideographic and thin spaces")
        << u"-rw-r--r--\u30001\u20090 0 5 Jan 1 2020\u3000x"_s;
    QTest::newRow("mongolian vowel separator") << u"-rw-r--r--\u180E1 0 0 5 Jan 1 2020 x"_s;
    QTest::newRow("zero-width space is no blank") << u"-rw-r--r--\u200B1 0 0 5 Jan 1 2020 x"_s;
    QTest::newRow("vertical tab before the name") << u"-rw-r--r-- 1 0 0 5 Jan 1 2020\vx"_s;
    QTest::newRow("line separator before the name")
        << u"-rw-r--r-- 1 0 0 5 Jan 1 2020\u2028x"_s;
    QTest::newRow("form feed in a field") << u"-rw-r--r-- 1\f0 0 5 Jan 1 2020 x"_s;
    // From here the rows vary the line's end and then the name's inside. Dot and $ treat line
    // breaks specially, so the scanner must stop, or refuse, just where the pattern does.
    QTest::newRow("carriage return at the end") << plain + u'\r';
    QTest::newRow("CR LF at the end") << plain + u"\r\n"_s;
    QTest::newRow("LF CR at the end") << plain + u"\n\r"_s;
    QTest::newRow("two CRs at the end") << plain + u"\r\r"_s;
    QTest::newRow("next line at the end") << plain + QChar(0x85);
    QTest::newRow("paragraph separator at the end") << plain + QChar(0x2029);
    QTest::newRow("CR inside the name") << lineWith(u"a\rb"_s);
    QTest::newRow("vertical tab inside the name") << lineWith(u"a\vb"_s);
    QTest::newRow("line separator inside the name") << lineWith(u"a\u2028b"_s);
    QTest::newRow("only a line break as the name") << lineWith(u"\r"_s);
    QTest::newRow("name with blanks and slashes") << lineWith(u" a b/../c "_s);
    QTest::newRow("name beyond the first plane") << lineWith(u"\U0001F600.txt"_s);
    // The _s literal takes its length from the array and not from a terminator, so the zero and
    // the "b" after it both reach the scanner.
    QTest::newRow("name with a zero") << lineWith(QString(u"a\0b"_s));
}

void RemoteListingParserTest::fieldsAsPattern()
{
    QFETCH(QString, line);
    const QString difference = disagreement(line);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Lines made by swapping, dropping and inserting code points of a few well-formed
// lines, drawn from the kinds of character each field treats apart: the scanner
// must take exactly the lines the pattern takes, with the same fields.
void RemoteListingParserTest::fieldsAsPatternOnVariations()
{
    // Between them the seeds cover a time with a two-digit and a one-digit hour, a year, an
    // attribute mark and a link arrow, so edits can hit each form.
    const QStringList seeds{
        u"-rw-r--r--    1 501      20            12 Mar  4 09:15 name"_s,
        u"drwxr-xr-x+ 3 0 0 4096 Dec 31  1999 a b"_s,
        u"lrwxrwxrwx 1 0 0 7 Jan 1 1:05 link -> target"_s,
    };
    const QStringList alphabet{
        u" "_s,     u"\t"_s,         u"\u00A0"_s, u"\u3000"_s,     u"\u180E"_s, u"\u200B"_s,
        u"\r"_s,   u"\n"_s,         u"\v"_s,     u"\f"_s,         u"\u0085"_s, u"\u2028"_s,
        u"0"_s,     u"7"_s,           u"\u0663"_s, u"\uFF19"_s,     u"\u00B2"_s, u"\u2162"_s,
        u"a"_s,     u"Z"_s,           u"_"_s,       u"\u00E4"_s,     u"\u0301"_s, u"\u4E2D"_s,
        u":"_s,     u"-"_s,           u"/"_s,       u"."_s,           u"+"_s,       u"d"_s,
        u"r"_s,     u"\U0001D400"_s, u"\U0001D7D9"_s, u"\U0001F600"_s,
    };
    QRandomGenerator random(50); // the same lines on every run
    int taken = 0;
    for (int round = 0; round < 20000; ++round) {
        QString line = seeds[random.bounded(int(seeds.size()))];
        const int edits = 1 + random.bounded(3);
        for (int e = 0; e < edits; ++e) {
            // The upper bound is exclusive, so the + 1 lets `at` equal the length. An insertion
            // can then append; a replacement or removal there does nothing.
            const int at = random.bounded(int(line.size()) + 1);
            const QString &piece = alphabet[random.bounded(int(alphabet.size()))];
            switch (random.bounded(3)) {
            case 0: // insert
                line.insert(at, piece);
                break;
            case 1: // replace one unit, never half of a surrogate pair
                // The range test comes first because `at` may be one past the last unit, where
                // there is no character to look at.
                if (at < line.size() && !line[at].isSurrogate())
                    line.replace(at, 1, piece);
                break;
            default: // drop one unit, never half of a surrogate pair
                if (at < line.size() && !line[at].isSurrogate())
                    line.remove(at, 1);
                break;
            }
        }
        const QString difference = disagreement(line);
        if (!difference.isEmpty())
            QFAIL(qPrintable(u"%1 on \"%2\""_s.arg(difference, line.toHtmlEscaped())));
        // Asking the pattern is enough: had the scanner judged the line differently, the test
        // would have failed just above.
        taken += referencePattern().match(line).hasMatch() ? 1 : 0;
    }
    // Both kinds of line were tried in numbers.
    QVERIFY(taken > 2000);
    // Of 20000 lines, more than a tenth must be taken and more than a tenth refused. If the edits
    // spoiled nearly all of them, agreement would mean little, since the fields would hardly ever
    // be compared.
    QVERIFY(taken < 18000);
}

QTEST_GUILESS_MAIN(RemoteListingParserTest)
#include "RemoteListingParserTest.moc"
