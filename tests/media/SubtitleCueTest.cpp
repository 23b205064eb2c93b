/*
 * Checks how subtitle text becomes timed cues, which cue a given time picks, and which subtitle
 * files are found beside a video. The first three tests are tables: a `_data` slot fills rows, and
 * Qt Test then runs the slot of the same name once per row, which reads its columns with QFETCH.
 * The last two look at folders, one filled in a temporary directory and one that does not exist.
 */
#include "media/SubtitleCue.h"

#include "platform/LocalPath.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

using CueList = QList<SubtitleCue>;
// Test columns travel as QVariant, and addColumn refuses a type the meta-type system does not
// know. Declaring the element type is enough for QList<SubtitleCue> as well.
Q_DECLARE_METATYPE(SubtitleCue)

namespace QTest {
// Lets a failed comparison print the cues that differ, such as (1, 4, "Hello"). Qt Test frees the
// returned string with delete[], so it has to come from qstrdup.
template <> char *toString(const SubtitleCue &cue)
{
    return qstrdup(qPrintable(u"(%1, %2, \"%3\")"_s.arg(cue.start).arg(cue.end).arg(cue.text)));
}
} // namespace QTest

class SubtitleCueTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cuesOfText_data();
    void cuesOfText();
    void times_data();
    void times();
    void cueAtTimeBounds_data();
    void cueAtTimeBounds();
    void sidecarsBesideVideo();
    void sidecarsOfUnreadableFolder();
};

void SubtitleCueTest::cuesOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<CueList>("cues");

    QTest::newRow("srt block with number and italics")
        << u"1\n00:00:01,000 --> 00:00:04,000\n<i>Hello</i>\nworld\n"_s
        << CueList{{1.0, 4.0, u"Hello\nworld"_s}};
    // The NOTE block has no arrow and gives no cue, and the identifier "intro" stays out of the
    // text. The settings after the end time are ignored; taking out the tags, the inner time stamp
    // among them, leaves "Look up".
    QTest::newRow("webvtt header, identifier and cue settings")
        << u"WEBVTT - a film\n\nNOTE made by hand\n\nintro\n00:01.000 --> 00:04.000 align:start "
           "position:10%\n<c.yellow>Look</c> <00:02.000>up\n"_s
        << CueList{{1.0, 4.0, u"Look up"_s}};
    QTest::newRow("brace override") << u"1\n00:00:01,000 --> 00:00:02,000\n{\\an8}Top line\n"_s
                                    << CueList{{1.0, 2.0, u"Top line"_s}};
    QTest::newRow("CR LF line ends")
        << u"1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\n\r\n2\r\n00:00:03,000 --> "
           "00:00:04,000\r\nTwo\r\n"_s
        << CueList{{1.0, 2.0, u"One"_s}, {3.0, 4.0, u"Two"_s}};
    QTest::newRow("lone CR line ends")
        << u"1\r00:00:01,000 --> 00:00:02,000\rOne\r\r2\r00:00:03,000 --> 00:00:04,000\rTwo\r"_s
        << CueList{{1.0, 2.0, u"One"_s}, {3.0, 4.0, u"Two"_s}};
    // The broken block costs its own text alone; the block after it is still read.
    QTest::newRow("timing line without an end is dropped")
        << u"1\n00:00:01,000 -->\nLost\n\n2\n00:00:05,000 --> 00:00:06,000\nKept\n"_s
        << CueList{{5.0, 6.0, u"Kept"_s}};
    QTest::newRow("two arrows on a line are dropped")
        << u"00:00:01,000 --> 00:00:02,000 --> 00:00:03,000\nLost\n"_s << CueList{};
    QTest::newRow("a cue of tags alone is dropped")
        << u"00:00:01,000 --> 00:00:02,000\n<i></i>\n"_s << CueList{};
    // The sort by start has to be stable: First and Second both start at 1.0 and stay as written,
    // while Last moves from first to third.
    QTest::newRow("out of order, equal starts keep file order")
        << u"00:00:09,000 --> 00:00:10,000\nLast\n\n00:00:01,000 --> 00:00:02,000\nFirst\n\n"
           "00:00:01,000 --> 00:00:03,000\nSecond\n"_s
        << CueList{{1.0, 2.0, u"First"_s}, {1.0, 3.0, u"Second"_s}, {9.0, 10.0, u"Last"_s}};
    QTest::newRow("extra blank lines between blocks")
        << u"00:00:01,000 --> 00:00:02,000\nA\n\n\n\n00:00:03,000 --> 00:00:04,000\nB\n"_s
        << CueList{{1.0, 2.0, u"A"_s}, {3.0, 4.0, u"B"_s}};
    QTest::newRow("empty text") << QString() << CueList{};
}

void SubtitleCueTest::cuesOfText()
{
    QFETCH(QString, text);
    QFETCH(CueList, cues);
    QCOMPARE(loadSubtitleCues(text), cues);
}

void SubtitleCueTest::times_data()
{
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<double>("seconds"); // negative: none

    QTest::newRow("hours, minutes, seconds") << u"1:02:03"_s << 3723.0;
    QTest::newRow("srt comma") << u"00:01:02,500"_s << 62.5;
    QTest::newRow("vtt minutes and seconds") << u"01:02.5"_s << 62.5;
    // A piece may go past 59: 75 × 60 = 4500 seconds.
    QTest::newRow("no range check") << u"00:75:00"_s << 4500.0;
    QTest::newRow("blanks around") << u"\t 00:00:05.000\u00a0"_s << 5.0;
    QTest::newRow("one piece") << u"5"_s << -1.0;
    QTest::newRow("four pieces") << u"1:2:3:4"_s << -1.0;
    QTest::newRow("not a number") << u"00:xx:01"_s << -1.0;
    QTest::newRow("blank inside") << u"00: 01:02"_s << -1.0;
    QTest::newRow("empty") << QString() << -1.0;
}

void SubtitleCueTest::times()
{
    QFETCH(QString, stamp);
    QFETCH(double, seconds);
    const auto parsed = parseSubtitleTime(stamp);
    if (seconds < 0) {
        QVERIFY2(!parsed, qPrintable(QString::number(parsed.value_or(0))));
    } else {
        // QVERIFY leaves the function when it fails, so an empty optional is not dereferenced
        // below.
        QVERIFY(parsed);
        QCOMPARE(*parsed, seconds);
    }
}

void SubtitleCueTest::cueAtTimeBounds_data()
{
    // a and b touch at 2.0 and nothing covers 4.0 to 6.0, so the rows can probe a shared bound and
    // a gap.
    const CueList cues{{1.0, 2.0, u"a"_s}, {2.0, 4.0, u"b"_s}, {6.0, 7.5, u"c"_s}};
    QTest::addColumn<CueList>("cues");
    QTest::addColumn<double>("time");
    QTest::addColumn<QString>("text"); // empty: none

    QTest::newRow("before the first") << cues << 0.5 << QString();
    QTest::newRow("start is inclusive") << cues << 1.0 << u"a"_s;
    QTest::newRow("end is exclusive, next begins") << cues << 2.0 << u"b"_s;
    QTest::newRow("inside") << cues << 3.9 << u"b"_s;
    QTest::newRow("gap") << cues << 5.0 << QString();
    QTest::newRow("last end is exclusive") << cues << 7.5 << QString();
    QTest::newRow("empty list") << CueList{} << 1.0 << QString();
}

void SubtitleCueTest::cueAtTimeBounds()
{
    QFETCH(CueList, cues);
    QFETCH(double, time);
    QFETCH(QString, text);
    const auto cue = cueAtTime(cues, time);
    // No cue compares as empty text, which is clear because none of the cues above has an empty
    // one.
    QCOMPARE(cue ? cue->text : QString(), text);
}

void SubtitleCueTest::sidecarsBesideVideo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // a.ass and a.srt.txt have the wrong ending and b.srt the wrong beginning; the rest must be
    // found, whatever the case of their letters.
    for (const QString &name : {u"a.mp4"_s, u"a.srt"_s, u"A.vtt"_s, u"ab.srt"_s, u"a.ass"_s,
                                u"a.srt.txt"_s, u"b.srt"_s, u"a.SRT.vtt"_s})
        QVERIFY(writeFile(dir.filePath(name)));
    // A name that is not UTF-8 is found and kept as its bytes.
    const QByteArray odd = QFile::encodeName(dir.path()) + "/a-\xff.srt";
    FILE *file = std::fopen(odd.constData(), "w");
    QVERIFY(file);
    std::fclose(file);

    const QList<QUrl> found = findSidecarSubtitle(QUrl::fromLocalFile(dir.filePath(u"a.mp4"_s)));
    QList<QByteArray> names;
    for (const QUrl &url : found)
        names << fileNameBytes(url);
    // The order is that of the bytes: "A" comes before "a", then "-" before "." before "b", and
    // "S" before "s".
    QCOMPARE(names, (QList<QByteArray>{"A.vtt", "a-\xff.srt", "a.SRT.vtt", "a.srt", "ab.srt"}));
    // QTemporaryDir removes only names that read as text.
    QCOMPARE(::unlink(odd.constData()), 0);
}

void SubtitleCueTest::sidecarsOfUnreadableFolder()
{
    QVERIFY(findSidecarSubtitle(QUrl::fromLocalFile(u"/nonexistent-folder/movie.mp4"_s)).isEmpty());
}

// Runs without a display, as nothing here needs a window. The .moc include below is needed because
// the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(SubtitleCueTest)
#include "SubtitleCueTest.moc"
