/*
 * Checks the names a batch rename would produce, and the problems it would report, without
 * renaming anything. Each test creates real files, since a preview also depends on what is on
 * disk, then passes the rules and URLs to BatchRenamer::computeRenamePreviews and compares the
 * results in order. The rules apply one after another, each to the result of the one before. Two
 * further tests use names that are not valid UTF-8; these are created and compared as bytes,
 * because a trip through QString would lose them.
 */
#include "operations/BatchRenamer.h"

#include "platform/LocalPath.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;

// Lets a list of rules be used as a test column and fetched again with QFETCH.
Q_DECLARE_METATYPE(QList<Vorel::RenameRule>)

namespace {

// The outer braces wrap one kind of rule in a RenameRule, as in the helpers below. Without regex,
// the text to find is taken literally; letter case is ignored unless the last argument is set.
RenameRule replace(const QString &find, const QString &with, bool regex, bool caseSensitive = false)
{
    return {RenameRule::Replace{find, with, regex, caseSensitive}};
}

// Digits is the least width of the number, with 0 for no padding. The separator stands between
// number and name, whichever side atStart chooses.
RenameRule number(qint64 start, qint64 step, qint64 digits, bool atStart, const QString &sep)
{
    return {RenameRule::Number{start, step, digits, atStart, sep}};
}

RenameRule changeCase(RenameRule::LetterCase letterCase)
{
    return {RenameRule::ChangeCase{letterCase}};
}

RenameRule setName(const QString &base) { return {RenameRule::SetName{base}}; }

RenameRule add(const QString &text, bool atStart) { return {RenameRule::Add{text, atStart}}; }

} // namespace

class BatchRenamerTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void previews_data();
    void previews();
    void undecodableNameKeepsItsBytes_data();
    void undecodableNameKeepsItsBytes();
    void shownEscapesMapBackToBytes_data();
    void shownEscapesMapBackToBytes();
    void letterCaseRawValues();
};

// A plain entry in "others" becomes a file of its own. A leading "@" makes a symbolic link to a
// missing target and a leading "=" a hard link to the first item; previews() strips the mark from
// the name.
void BatchRenamerTest::previews_data()
{
    QTest::addColumn<QStringList>("items");  // created and renamed, in this order
    QTest::addColumn<QStringList>("others"); // created beside them, not in the batch
    QTest::addColumn<QList<RenameRule>>("rules");
    QTest::addColumn<bool>("includeExtension");
    QTest::addColumn<QStringList>("newNames");
    QTest::addColumn<QStringList>("problems"); // "" for none

    using LC = RenameRule::LetterCase;
    const QStringList none;
    const QString same = sameNameProblem();
    const QString exists = nameExistsProblem();
    const QStringList abc{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s};
    const QStringList noProblems3{QString(), QString(), QString()};

    QTest::newRow("upper, extension excluded")
        << QStringList{u"report.txt"_s} << none << QList{changeCase(LC::Upper)} << false
        << QStringList{u"REPORT.txt"_s} << QStringList{QString()};
    QTest::newRow("upper, extension included")
        << QStringList{u"report.txt"_s} << none << QList{changeCase(LC::Upper)} << true
        << QStringList{u"REPORT.TXT"_s} << QStringList{QString()};
    // The tab separates words just as the blank does, so the F after it is capitalised. The new
    // name still contains the tab; \x09 is merely how it is shown.
    QTest::newRow("title case starts words after blanks, rest lowered")
        << QStringList{u"mY óld\tFILE.txt"_s} << none << QList{changeCase(LC::Title)} << false
        << QStringList{u"My Óld\\x09File.txt"_s} << QStringList{QString()};
    // The leading dot does not start an extension. If it did, the whole name would be extension
    // and stay as it is, since extensions are excluded here.
    QTest::newRow("lower of a dot name keeps it whole")
        << QStringList{u".Profile"_s} << none << QList{changeCase(LC::Lower)} << false
        << QStringList{u".profile"_s} << QStringList{QString()};
    QTest::newRow("number, 3 digits, before")
        << abc << none << QList{number(1, 1, 3, true, u" "_s)} << false
        << QStringList{u"001 a.txt"_s, u"002 b.txt"_s, u"003 c.txt"_s} << noProblems3;
    QTest::newRow("number, 0 digits")
        << abc << none << QList{number(1, 1, 0, true, u" "_s)} << false
        << QStringList{u"1 a.txt"_s, u"2 b.txt"_s, u"3 c.txt"_s} << noProblems3;
    // Item i gets start plus i times step: 10, 5, 0, -5. A negative step and a negative result are
    // both allowed.
    QTest::newRow("number counting down past zero")
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s} << none
        << QList{number(10, -5, 0, false, u" "_s)} << false
        << QStringList{u"a 10"_s, u"b 5"_s, u"c 0"_s, u"d -5"_s}
        << QStringList{QString(), QString(), QString(), QString()};
    // The sign counts towards the width, so -5 in three digits is -05 and not -005.
    QTest::newRow("number counting down, sign before the zeros")
        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s} << none
        << QList{number(10, -5, 3, true, u"_"_s)} << false
        << QStringList{u"010_a"_s, u"005_b"_s, u"000_c"_s, u"-05_d"_s}
        << QStringList{QString(), QString(), QString(), QString()};
    // Starting one below the largest qint64, the second item gets the largest itself and the third
    // has no number left. That item keeps its old name and carries the problem, while the others
    // remain valid.
    QTest::newRow("number overflowing 64 bits")
        << abc << none << QList{number(std::numeric_limits<qint64>::max() - 1, 1, 1, false, u" "_s)}
        << false
        << QStringList{u"a 9223372036854775806.txt"_s, u"b 9223372036854775807.txt"_s, u"c.txt"_s}
        << QStringList{QString(), QString(), numberTooLargeProblem()};
    // All items that share a name are marked, including the first one.
    QTest::newRow("new name alone: all the same")
        << abc << none << QList{setName(u"Trip"_s)} << false
        << QStringList{u"Trip.txt"_s, u"Trip.txt"_s, u"Trip.txt"_s}
        << QStringList{same, same, same};
    // The order of the rules matters: the number is added to the base the first rule has set. The
    // other way round, setName would wipe the number out again.
    QTest::newRow("new name then number: distinct")
        << abc << none << QList{setName(u"Trip"_s), number(1, 1, 2, false, u" "_s)} << false
        << QStringList{u"Trip 01.txt"_s, u"Trip 02.txt"_s, u"Trip 03.txt"_s} << noProblems3;
    // The group is never closed. Such a pattern counts as finding nothing, and no problem is
    // reported for the item.
    QTest::newRow("pattern that does not compile changes nothing")
        << QStringList{u"img12.png"_s} << none << QList{replace(u"(\\d+"_s, u"#"_s, true)} << false
        << QStringList{u"img12.png"_s} << QStringList{QString()};
    // Both numbers are replaced, not just the first match, and $1 is filled in anew for each.
    QTest::newRow("regex group") << QStringList{u"img12 of 3.png"_s} << none
                                 << QList{replace(u"(\\d+)"_s, u"#$1"_s, true)} << false
                                 << QStringList{u"img#12 of #3.png"_s} << QStringList{QString()};
    // $0 is the whole match, 12. The pattern has no group 7, so $7 adds nothing instead of staying
    // as text.
    QTest::newRow("regex whole match, missing group is empty")
        << QStringList{u"img12.png"_s} << none << QList{replace(u"\\d+"_s, u"[$0$7]"_s, true)}
        << false << QStringList{u"img[12].png"_s} << QStringList{QString()};
    // The backslash takes the meaning from the dollar sign and is itself dropped, so the literal
    // text $1 ends up in the name.
    QTest::newRow("regex escaped dollar")
        << QStringList{u"img12.png"_s} << none << QList{replace(u"(\\d+)"_s, u"\\$1"_s, true)}
        << false << QStringList{u"img$1.png"_s} << QStringList{QString()};
    // The digit is Arabic-Indic, so \d has to match by Unicode property and not just 0 to 9.
    QTest::newRow("regex digits of any script")
        << QStringList{u"page٣.txt"_s} << none << QList{replace(u"\\d"_s, u"N"_s, true)} << false
        << QStringList{u"pageN.txt"_s} << QStringList{QString()};
    // Case matters in this rule, so the capital IMG_ stays. The empty replacement removes the
    // prefix from the second name.
    QTest::newRow("regex ignores case unless asked")
        << QStringList{u"IMG_1.jpg"_s, u"img_2.jpg"_s} << none
        << QList{replace(u"^img_"_s, u""_s, true, true)} << false
        << QStringList{u"IMG_1.jpg"_s, u"2.jpg"_s} << QStringList{QString(), QString()};
    QTest::newRow("plain text ignores case")
        << QStringList{u"IMG_1.jpg"_s} << none << QList{replace(u"img_"_s, u"x"_s, false)} << false
        << QStringList{u"x1.jpg"_s} << QStringList{QString()};
    // The detour over x keeps the names apart: "a" becomes x and then b, while "b" becomes a and
    // is not touched again. Both new names exist on disk, but they belong to items that are
    // themselves renamed.
    QTest::newRow("swapped names")
        << QStringList{u"a"_s, u"b"_s} << none
        << QList{replace(u"a"_s, u"x"_s, false), replace(u"b"_s, u"a"_s, false),
                 replace(u"x"_s, u"b"_s, false)}
        << false << QStringList{u"b"_s, u"a"_s} << QStringList{QString(), QString()};
    // Adding empty text leaves both names as they are, and they still clash. New names are
    // compared across the whole batch, ignoring case, even when the items lie in different
    // folders.
    QTest::newRow("two folders ending alike in different case")
        << QStringList{u"one/Report.txt"_s, u"two/report.TXT"_s} << none
        << QList{add(QString(), false)} << false << QStringList{u"Report.txt"_s, u"report.TXT"_s}
        << QStringList{same, same};
    // One name has é as a single character, the other as e with a combining accent. They differ in
    // bytes but are the same after normalisation.
    QTest::newRow("composed and decomposed count as one")
        << QStringList{u"one/caf\u00e9.txt"_s, u"two/cafe\u0301.txt"_s} << none
        << QList{add(QString(), false)} << false
        << QStringList{u"caf\u00e9.txt"_s, u"cafe\u0301.txt"_s} << QStringList{same, same};
    // With the extension included, the new base is the whole name, and blanks alone count as
    // empty. In the next row the extension is left over, so an empty base is accepted.
    QTest::newRow("blank name is empty")
        << QStringList{u"a.txt"_s} << none << QList{setName(u" \t "_s)} << true
        << QStringList{u" \\x09 "_s} << QStringList{nameIsEmptyProblem()};
    QTest::newRow("empty base keeps the extension")
        << QStringList{u"a.txt"_s} << none << QList{setName(QString())} << false
        << QStringList{u".txt"_s} << QStringList{QString()};
    // The added text goes before the extension. The preview still shows the name with the slash in
    // it, so the user sees what the problem is about.
    QTest::newRow("slash") << QStringList{u"a.txt"_s} << none << QList{add(u"/x"_s, false)} << false
                           << QStringList{u"a/x.txt"_s} << QStringList{forbiddenCharacterProblem()};
    QTest::newRow("colon") << QStringList{u"a.txt"_s} << none << QList{add(u"x:"_s, true)} << false
                           << QStringList{u"x:a.txt"_s} << QStringList{forbiddenCharacterProblem()};
    QTest::newRow("taken by an item outside the batch")
        << QStringList{u"a.txt"_s, u"c.txt"_s} << QStringList{u"b.txt"_s}
        << QList{replace(u"a"_s, u"b"_s, false)} << false << QStringList{u"b.txt"_s, u"c.txt"_s}
        << QStringList{exists, QString()};
    // The link points to nothing, so a check that follows links would call b.txt free. The entry
    // itself takes up the name.
    QTest::newRow("taken by a dangling link") << QStringList{u"a.txt"_s} << QStringList{u"@b.txt"_s}
                                              << QList{replace(u"a"_s, u"b"_s, false)} << false
                                              << QStringList{u"b.txt"_s} << QStringList{exists};
    // b.txt is on disk, but its owner moves on to c.txt in the same batch. Replacing b first
    // matters: in the other order a would turn into b and then into c, and both items would end as
    // c.txt.
    QTest::newRow("name freed by the batch")
        << QStringList{u"a.txt"_s, u"b.txt"_s} << none
        << QList{replace(u"b"_s, u"c"_s, false), replace(u"a"_s, u"b"_s, false)} << false
        << QStringList{u"b.txt"_s, u"c.txt"_s} << QStringList{QString(), QString()};
    // "=" makes a hard link to the item: the same file under the new name, as a disk
    // that ignores case finds it.
    QTest::newRow("case only, same file")
        << QStringList{u"photo.jpg"_s} << QStringList{u"=Photo.jpg"_s}
        << QList{changeCase(LC::Title)} << false << QStringList{u"Photo.jpg"_s}
        << QStringList{QString()};
    // Here the capitalised name belongs to a separate file, so a name differing just in case is
    // not enough to let the rename pass.
    QTest::newRow("case only, onto another file")
        << QStringList{u"photo.jpg"_s} << QStringList{u"Photo.jpg"_s}
        << QList{changeCase(LC::Title)} << false << QStringList{u"Photo.jpg"_s}
        << QStringList{exists};
}

void BatchRenamerTest::previews()
{
    QFETCH(QStringList, items);
    QFETCH(QStringList, others);
    QFETCH(QList<RenameRule>, rules);
    QFETCH(bool, includeExtension);
    QFETCH(QStringList, newNames);
    QFETCH(QStringList, problems);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<QUrl> urls;
    for (const QString &item : std::as_const(items)) {
        // The files must really exist, as taken names are looked up on disk.
        QVERIFY(Test::writeFile(dir.filePath(item), "x"));
        urls.append(QUrl::fromLocalFile(dir.filePath(item)));
    }
    for (const QString &other : std::as_const(others)) {
        if (other.startsWith(u'@')) {
            QVERIFY(QFile::link(dir.filePath(u"nowhere"_s), dir.filePath(other.mid(1))));
        } else if (other.startsWith(u'=')) {
            // QFile::link would make a symbolic link. The system call gives a second name for the
            // same file, which is what this row is about.
            QVERIFY(::link(QFile::encodeName(dir.filePath(items.first())).constData(),
                           QFile::encodeName(dir.filePath(other.mid(1))).constData())
                    == 0);
        } else {
            QVERIFY(Test::writeFile(dir.filePath(other), "y"));
        }
    }

    const BatchRenamer renamer{rules, includeExtension};
    const QList<BatchRenamer::Preview> previews = renamer.computeRenamePreviews(urls);
    // There is one preview for each URL, in the same order. The size is checked first because the
    // loop uses one index for both lists.
    QCOMPARE(previews.size(), urls.size());
    QStringList gotNames;
    QStringList gotProblems;
    for (qsizetype i = 0; i < previews.size(); ++i) {
        const BatchRenamer::Preview &preview = previews.at(i);
        QCOMPARE(preview.original, urls.at(i));
        // Shown in the notation of names, which reads back as the new name's bytes.
        QCOMPARE(nameBytesFromShownText(preview.newName), preview.newNameBytes);
        gotNames.append(preview.newName);
        gotProblems.append(preview.problem.value_or(QString()));
    }
    QCOMPARE(gotNames, newNames);
    QCOMPARE(gotProblems, problems);
}

void BatchRenamerTest::undecodableNameKeepsItsBytes_data()
{
    QTest::addColumn<QList<RenameRule>>("rules");
    // Bytes and not QString, since the expected names contain 0xE9, which is not valid UTF-8 in
    // these places.
    QTest::addColumn<QByteArray>("newNameBytes"); // empty: the item cannot be renamed
    QTest::addColumn<bool>("changesName");
    QTest::addColumn<QString>("problem");

    using LC = RenameRule::LetterCase;
    // In these literals the blank or dot after \xE9 also ends the escape. A hex digit right behind
    // it would be read as part of the number.
    QTest::newRow("number after") << QList{number(1, 1, 2, false, u" "_s)}
                                  << QByteArray("caf\xE9 12 01.txt") << true << QString();
    // The letters around the byte change, but 0xE9 itself has no case: it must not become 0xC9,
    // its capital in Latin-1.
    QTest::newRow("upper around the stray byte")
        << QList{changeCase(LC::Upper)} << QByteArray("CAF\xE9 12.txt") << true << QString();
    QTest::newRow("title case") << QList{changeCase(LC::Title)} << QByteArray("Caf\xE9 12.txt")
                                << true << QString();
    QTest::newRow("plain replace elsewhere") << QList{replace(u"12"_s, u"13"_s, false)}
                                             << QByteArray("caf\xE9 13.txt") << true << QString();
    // The expression engine takes no such text: the rule leaves the name alone.
    QTest::newRow("regex finds nothing") << QList{replace(u"(\\d+)"_s, u"#$1"_s, true)}
                                         << QByteArray("caf\xE9 12.txt") << false << QString();
    // The name shows its byte as "\xE9": a new name typed without it means a name without it.
    QTest::newRow("new name without the byte")
        << QList{setName(u"x"_s)} << QByteArray("x.txt") << true << QString();
}

void BatchRenamerTest::undecodableNameKeepsItsBytes()
{
    QFETCH(QList<RenameRule>, rules);
    QFETCH(QByteArray, newNameBytes);
    QFETCH(bool, changesName);
    QFETCH(QString, problem);

    // Destroyed after the guard declared further down, so the file is already gone when the folder
    // is removed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.path()) + "/caf\xE9 12.txt"; // Latin-1 é
    // The file is created by its raw bytes through the system call, since a QString path could not
    // hold this name. O_EXCL makes the call fail if the name is already there.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    // The folder's own clean-up goes through text and would miss this name.
    const auto removeFile = qScopeGuard([&path] { ::unlink(path.constData()); });
    const QUrl url = urlFromLocalPath(path);
    // Makes sure of the premise: if the byte had been lost on the way into the URL, the test would
    // run on an ordinary name and prove nothing.
    QVERIFY(!isTextSafePath(fileNameBytes(url)));

    const auto previews = BatchRenamer{rules, false}.computeRenamePreviews({url});
    QCOMPARE(previews.size(), 1);
    QCOMPARE(previews.first().newNameBytes, newNameBytes);
    QCOMPARE(previews.first().changesName, changesName);
    QCOMPARE(previews.first().problem.value_or(QString()), problem);
    if (!newNameBytes.isEmpty())
        QCOMPARE(previews.first().newName, displayName(newNameBytes)); // shown, not kept
}

// Each row gives one rule and two results. The first file has the byte 0xE9 in its name, shown as
// \xE9; the second really contains U+FFFD, whose UTF-8 form is EF BF BD.
void BatchRenamerTest::shownEscapesMapBackToBytes_data()
{
    QTest::addColumn<QList<RenameRule>>("rules");
    QTest::addColumn<QByteArray>("latin1Bytes");    // new name of "caf\xE9.txt"
    QTest::addColumn<QByteArray>("lookAlikeBytes"); // new name of "caf\uFFFD.txt"

    // The rule's text is four typed characters. In the first name they mean the byte and are
    // found; the second name contains neither, so it stays the same.
    QTest::newRow("replace the shown byte")
        << QList{replace(u"\\xE9"_s, u"e"_s, false)} << QByteArray("cafe.txt")
        << QByteArray("caf\xEF\xBF\xBD.txt");
    // The hex digits match in either case, while the replacement is used as typed.
    QTest::newRow("lower-case hex") << QList{replace(u"\\xe9"_s, u"E"_s, false)}
                                    << QByteArray("cafE.txt") << QByteArray("caf\xEF\xBF\xBD.txt");
    // The reverse of the rows above: the stray byte is not treated as U+FFFD, so the first name is
    // left alone.
    QTest::newRow("replace the look-alike character")
        << QList{replace(QString(QChar(0xFFFD)), u"e"_s, false)} << QByteArray("caf\xE9.txt")
        << QByteArray("cafe.txt");
    QTest::newRow("typed byte in a new name")
        << QList{setName(u"caf\\xE9 2"_s)} << QByteArray("caf\xE9 2.txt")
        << QByteArray("caf\\xE9 2.txt"); // valid UTF-8 names take the text as typed
    // The replacement is read in the same notation as the text to find, so one stray byte can give
    // way to another.
    QTest::newRow("byte replaced by another")
        << QList{replace(u"\\xE9"_s, u"\\xE8"_s, false)} << QByteArray("caf\xE8.txt")
        << QByteArray("caf\xEF\xBF\xBD.txt");
    // The rule adds two typed backslashes. The first name reads them as one escaped backslash, the
    // second keeps both.
    QTest::newRow("escaped backslash")
        << QList{add(u"\\\\"_s, false)} << QByteArray("caf\xE9\\.txt")
        << QByteArray("caf\xEF\xBF\xBD\\\\.txt");
    // \x2F would be a slash, which no file name can contain. The escape is therefore not read as a
    // byte, and its four characters stay in both names.
    QTest::newRow("no slash from an escape")
        << QList{add(u"\\x2F"_s, false)} << QByteArray("caf\xE9\\x2F.txt")
        << QByteArray("caf\xEF\xBF\xBD\\x2F.txt");
}

// In a name that is not valid UTF-8 the batch's typed texts are read as the name is
// shown: "\xE9" is the byte and "\\" one backslash, as in the rename editor. Its
// look-alike sibling, valid UTF-8 with U+FFFD, takes them as typed.
void BatchRenamerTest::shownEscapesMapBackToBytes()
{
    QFETCH(QList<RenameRule>, rules);
    QFETCH(QByteArray, latin1Bytes);
    QFETCH(QByteArray, lookAlikeBytes);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    const QList<QByteArray> names{"caf\xE9.txt", "caf\xEF\xBF\xBD.txt"};
    for (const QByteArray &name : names) {
        const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    const auto removeFiles = qScopeGuard([&] {
        for (const QByteArray &name : names)
            ::unlink((folder + '/' + name).constData());
    });
    // In the order of names above: the stray byte first, then its look-alike.
    const QList<QByteArray> expected{latin1Bytes, lookAlikeBytes};
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QUrl url = urlFromLocalPath(folder + '/' + names.at(i));
        // Each file is previewed as a batch of its own, so the two can't clash with each other.
        const auto previews = BatchRenamer{rules, false}.computeRenamePreviews({url});
        QCOMPARE(previews.size(), 1);
        const BatchRenamer::Preview &preview = previews.first();
        QCOMPARE(preview.newNameBytes, expected.at(i));
        // The flag has to follow from the bytes. A rule that finds nothing leaves them equal, and
        // the flag must then be false.
        QCOMPARE(preview.changesName, expected.at(i) != names.at(i));
        QVERIFY2(!preview.problem, qPrintable(preview.problem.value_or(QString())));
        QCOMPARE(preview.newName, displayName(expected.at(i)));
    }
}

void BatchRenamerTest::letterCaseRawValues()
{
    for (auto letterCase : {RenameRule::LetterCase::Lower, RenameRule::LetterCase::Upper,
                            RenameRule::LetterCase::Title})
        QCOMPARE(letterCaseFromRawValue(letterCaseRawValue(letterCase)), letterCase);
    // Spells one value out, because the round trip above would also pass if both functions changed
    // together.
    QCOMPARE(letterCaseRawValue(RenameRule::LetterCase::Upper), u"UPPERCASE"_s);
    QVERIFY(!letterCaseFromRawValue(u"uppercase"_s)); // only an exact match
}

QTEST_GUILESS_MAIN(BatchRenamerTest)
#include "BatchRenamerTest.moc"
