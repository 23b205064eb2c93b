#include "remote/RemoteListingParser.h"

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
};

namespace {

const QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);

QString lineWith(const QString &name, const QString &type = u"-"_s)
{
    return type + u"rw-r--r--    1 501      20            12 Mar  4 09:15 "_s + name;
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
    QTest::newRow("folder path with trailing slash")
        << docs << u"/home/u/"_s << true << u"docs"_s << u"/home/u/docs"_s << true << false
        << qint64(96);
    QTest::newRow("root folder") << docs << u"/"_s << true << u"docs"_s << u"/docs"_s << true
                                 << false << qint64(96);
    QTest::newRow("full path inside the folder")
        << lineWith(u"/home/u/docs"_s, u"d"_s) << u"/home/u"_s << true << u"docs"_s
        << u"/home/u/docs"_s << true << false << qint64(12);
    QTest::newRow("full path elsewhere: last component")
        << lineWith(u"/srv/other/notes.txt"_s) << u"/home/u"_s << true << u"notes.txt"_s
        << u"/home/u/notes.txt"_s << false << false << qint64(12);
    QTest::newRow("full path with trailing slashes")
        << lineWith(u"/srv/other/"_s, u"d"_s) << u"/home/u"_s << true << u"other"_s
        << u"/home/u/other"_s << true << false << qint64(12);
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
    QTest::newRow("second leading blank is the name's")
        << lineWith(u" lead"_s) << u"/h"_s << true << u" lead"_s << u"/h/ lead"_s << false << false
        << qint64(12);
    QTest::newRow("non-ASCII name")
        << lineWith(u"caf\u00e9 \u65e5\u672c"_s) << u"/h"_s << true << u"caf\u00e9 \u65e5\u672c"_s
        << u"/h/caf\u00e9 \u65e5\u672c"_s << false << false << qint64(12);
    QTest::newRow("attribute marker")
        << u"-rw-r--r--+   1 0 0 5 Jan 10 2020 acl"_s << u"/h"_s << true << u"acl"_s << u"/h/acl"_s
        << false << false << qint64(5);
    QTest::newRow("size past 64 bits is 0")
        << u"-rw-r--r-- 1 0 0 99999999999999999999 Jan 10 2020 big"_s << u"/h"_s << true << u"big"_s
        << u"/h/big"_s << false << false << qint64(0);
    QTest::newRow("largest size") << u"-rw-r--r-- 1 0 0 9223372036854775807 Jan 10 2020 big"_s
                                  << u"/h"_s << true << u"big"_s << u"/h/big"_s << false << false
                                  << qint64(9223372036854775807);
    QTest::newRow("carriage return before the line feed")
        << lineWith(u"crlf\r"_s) << u"/h"_s << true << u"crlf"_s << u"/h/crlf"_s << false << false
        << qint64(12);

    // Nothing.
    for (const QString &name : {u"."_s, u".."_s, u"/home/u/."_s, u"/"_s}) {
        QTest::addRow("name \"%s\"", qPrintable(name))
            << lineWith(name, u"d"_s) << u"/home/u"_s << false << QString() << QString() << false
            << false << qint64(0);
    }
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
    QTest::newRow("no name") << u"-rw-r--r-- 1 0 0 5 Jan 10 2020 "_s << u"/h"_s << false
                             << QString() << QString() << false << false << qint64(0);
}

void RemoteListingParserTest::line()
{
    QFETCH(QString, line);
    QFETCH(QString, folder);
    QFETCH(bool, parsed);
    const auto entry = parseRemoteListingLine(line, folder, now);
    QCOMPARE(entry.has_value(), parsed);
    if (!parsed)
        return;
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
    QCOMPARE(withYear->modified, QDateTime(QDate(2020, 1, 10), QTime(0, 0), Qt::LocalTime).toUTC());
    const auto withTime = parseRemoteListingLine(lineWith(u"recent"_s), u"/h"_s, now);
    QVERIFY(withTime);
    QCOMPARE(withTime->modified, QDateTime(QDate(2026, 3, 4), QTime(9, 15), Qt::LocalTime).toUTC());
    const auto badMonth =
        parseRemoteListingLine(u"-rw-r--r-- 1 0 0 5 Foo 10 2020 odd"_s, u"/h"_s, now);
    QVERIFY(badMonth);
    QCOMPARE(badMonth->modified, std::nullopt);
}

void RemoteListingParserTest::wholeListing()
{
    QCOMPARE(parseRemoteListing(QString(), u"/h"_s, now), QList<RemoteEntry>());
    const QString text = u"sftp> -ls -lan \"/h\"\n"_s + lineWith(u"."_s, u"d"_s) + u'\n'
                         + lineWith(u"b"_s) + u"\n\n"_s + lineWith(u"a"_s, u"d"_s) + u'\n';
    const QList<RemoteEntry> entries = parseRemoteListing(text, u"/h"_s, now);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).path, u"/h/b"_s);
    QCOMPARE(entries.at(1).path, u"/h/a"_s);
    QVERIFY(entries.at(1).isFolder);
}

QTEST_GUILESS_MAIN(RemoteListingParserTest)
#include "RemoteListingParserTest.moc"
