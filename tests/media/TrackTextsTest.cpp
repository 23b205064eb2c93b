/*
 * Checks the texts made for an audio file: its playback time, its one-line summary, and the title,
 * details and cover read from its tags. The two table tests at the start pass plain numbers to the
 * formatters. The others read files that initTestCase makes with FFmpeg in m_dir, and pass the
 * format found by readAudioFileFormat on to formatSummary. Qt Test runs initTestCase first and
 * skips the tests if it fails, so they can rely on those files.
 */
#include "media/TrackTexts.h"

#include "support/MediaFixtures.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

class TrackTextsTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void playbackTime_data();
    void playbackTime();
    void summary_data();
    void summary();
    void taggedMp3();
    void filesOfEachFormat_data();
    void filesOfEachFormat();
    void fileWithoutAudio();

private:
    // Shared by the tests and deleted with the test object, files included.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TrackTextsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Has to come before the MP3, which takes this picture as its second input.
    QVERIFY(makeWithFfmpeg(
        {u"-f"_s, u"lavfi"_s, u"-i"_s, u"color=c=red:s=32x32"_s, u"-frames:v"_s, u"1"_s},
        path(u"cover.png"_s)));
    // Input 0 is the tone and input 1 the cover; attached_pic marks the picture as artwork instead
    // of a video track. taggedMp3 relies on the six seconds, the two channels and the 32 × 32
    // cover made here.
    QVERIFY(makeWithFfmpeg({u"-f"_s,
                            u"lavfi"_s,
                            u"-i"_s,
                            u"sine=frequency=440:duration=6"_s,
                            u"-i"_s,
                            path(u"cover.png"_s),
                            u"-map"_s,
                            u"0"_s,
                            u"-map"_s,
                            u"1"_s,
                            u"-ac"_s,
                            u"2"_s,
                            u"-c:a"_s,
                            u"libmp3lame"_s,
                            u"-b:a"_s,
                            u"320k"_s,
                            u"-c:v"_s,
                            u"png"_s,
                            u"-disposition:v"_s,
                            u"attached_pic"_s,
                            u"-id3v2_version"_s,
                            u"3"_s,
                            u"-metadata"_s,
                            u"title=Night Song"_s,
                            u"-metadata"_s,
                            u"artist=The Band"_s,
                            u"-metadata"_s,
                            u"album="_s},
                           path(u"song.mp3"_s)));
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s,
                            u"sine=frequency=440:sample_rate=48000:duration=1"_s, u"-ac"_s, u"1"_s},
                           path(u"mono.wav"_s)));
    // An album but no title or artist, to show that one detail can stand alone.
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s,
                            u"sine=frequency=440:sample_rate=44100:duration=1"_s, u"-ac"_s, u"6"_s,
                            u"-metadata"_s, u"album=Only An Album"_s},
                           path(u"surround.wav"_s)));
    // The tone has no duration of its own; the limit of zero frames ends it. What remains is a WAV
    // header with a sample rate and channels but no sound.
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:sample_rate=22050"_s,
                            u"-frames:a"_s, u"0"_s, u"-ac"_s, u"2"_s},
                           path(u"empty.wav"_s)));
    QVERIFY(writeFile(path(u"text.mp3"_s), "not audio at all"));
}

void TrackTextsTest::playbackTime_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << u"0:00"_s;
    // Times below zero are shown as zero.
    QTest::newRow("negative") << -3.0 << u"0:00"_s;
    QTest::newRow("rounds down") << 59.9 << u"0:59"_s;
    QTest::newRow("minute") << 61.0 << u"1:01"_s;
    // The hour part appears from 3600 seconds on; one second less still has two parts.
    QTest::newRow("last short") << 3599.0 << u"59:59"_s;
    QTest::newRow("an hour") << 3600.0 << u"1:00:00"_s;
    // The half second is cut: 7384 = 2 × 3600 + 3 × 60 + 4. Minutes get a leading zero once hours
    // stand before them.
    QTest::newRow("hours unpadded") << 7384.5 << u"2:03:04"_s;
    QTest::newRow("many minutes unpadded") << 600.0 << u"10:00"_s;
}

void TrackTextsTest::playbackTime()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatPlaybackTime(seconds), text);
}

void TrackTextsTest::summary_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("line");
    // The bit rate comes from size and duration: 9,600,000 bytes × 8 / 240 s / 1000 = 320 kbps.
    QTest::newRow("4 minute mp3") << u"song.mp3"_s << qint64(9'600'000) << 240.0 << 44100.0 << 2
                                  << u"MP3 · 320 kbps · 44.1 kHz · Stereo"_s;
    QTest::newRow("mono 48k") << u"a.flac"_s << qint64(480'000) << 10.0 << 48000.0 << 1
                              << u"FLAC · 384 kbps · 48 kHz · Mono"_s;
    // 1000 × 8 / 1 / 1000 = 8 kbps. The sample rate keeps as many decimals as it needs: 22.05
    // here, 44.1 and 48 above.
    QTest::newRow("six channels, 22.05") << u"x.wav"_s << qint64(1000) << 1.0 << 22050.0 << 6
                                         << u"WAV · 8 kbps · 22.05 kHz · 6 channels"_s;
    // Without a duration there is nothing to divide by, so the bit rate is left out together with
    // its separator.
    QTest::newRow("no duration, no rate")
        << u"e.wav"_s << qint64(44) << 0.0 << 44100.0 << 2 << u"WAV · 44.1 kHz · Stereo"_s;
    QTest::newRow("empty size, no rate")
        << u"e.ogg"_s << qint64(0) << 3.0 << 44100.0 << 2 << u"OGG · 44.1 kHz · Stereo"_s;
    // A name without an extension leaves the first part empty, but the separator after it stays.
    QTest::newRow("no extension") << u"track"_s << qint64(0) << 0.0 << 8000.0 << 1
                                  << u" · 8 kHz · Mono"_s;
}

void TrackTextsTest::summary()
{
    QFETCH(QString, fileName);
    QFETCH(qint64, size);
    QFETCH(double, duration);
    QFETCH(double, rate);
    QFETCH(int, channels);
    QFETCH(QString, line);
    // The duration goes in twice, as an argument and inside the format, with the same value in
    // both.
    QCOMPARE(formatSummary(fileName, size, duration, AudioFileFormat{rate, channels, duration}),
             line);
}

void TrackTextsTest::taggedMp3()
{
    const TrackTags tags = loadTrackTags(QFile::encodeName(path(u"song.mp3"_s)));
    QCOMPARE(tags.title, std::optional<QString>(u"Night Song"_s));
    QCOMPARE(tags.details, QStringList{u"The Band"_s}); // the empty album is left out
    QVERIFY(tags.artwork.has_value());
    // The artwork is still an encoded image file; decoding it shows that the bytes came through
    // whole.
    QImage cover = QImage::fromData(*tags.artwork);
    QCOMPARE(cover.size(), QSize(32, 32));

    const auto format = readAudioFileFormat(QFile::encodeName(path(u"song.mp3"_s)));
    QVERIFY(format.has_value());
    QCOMPARE(format->sampleRate, 44100.0);
    QCOMPARE(format->channels, 2);
    // MP3 sound is stored in whole frames with padding from the encoder, so the length only comes
    // near six seconds.
    QVERIFY(std::abs(format->duration - 6.0) < 0.1);
    // The rate is the whole file's average, tags and cover included, so over 320.
    const qint64 size = QFileInfo(path(u"song.mp3"_s)).size();
    const QString line = formatSummary(u"song.mp3"_s, size, format->duration, *format);
    // The expected rate is cut to a whole number, not rounded, and uses the duration that was read
    // rather than 6.0.
    QCOMPARE(line, u"MP3 · %1 kbps · 44.1 kHz · Stereo"_s.arg(
                       qint64(size * 8.0 / format->duration / 1000.0)));
}

void TrackTextsTest::filesOfEachFormat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("formatTail");
    QTest::addColumn<bool>("hasBitRate");
    QTest::addColumn<QStringList>("details");
    QTest::newRow("mono 48 kHz") << u"mono.wav"_s << u"48 kHz · Mono"_s << true << QStringList{};
    QTest::newRow("six channels") << u"surround.wav"_s << u"44.1 kHz · 6 channels"_s << true
                                  << QStringList{u"Only An Album"_s};
    // The file has a size, its header, but no playing time, so no bit rate can be given.
    QTest::newRow("no frames") << u"empty.wav"_s << u"22.05 kHz · Stereo"_s << false
                               << QStringList{};
}

void TrackTextsTest::filesOfEachFormat()
{
    QFETCH(QString, name);
    QFETCH(QString, formatTail);
    QFETCH(bool, hasBitRate);
    QFETCH(QStringList, details);
    const QByteArray bytes = QFile::encodeName(path(name));
    const auto format = readAudioFileFormat(bytes);
    QVERIFY(format.has_value());
    const QString line =
        formatSummary(name, QFileInfo(path(name)).size(), format->duration, *format);
    // The bit rate in the middle depends on the exact file size, so the start and the end of the
    // line are checked apart.
    QVERIFY2(line.startsWith(u"WAV · "_s) && line.endsWith(u" · "_s + formatTail),
             qPrintable(line));
    QCOMPARE(line.contains(u" kbps"_s), hasBitRate);
    const TrackTags tags = loadTrackTags(bytes);
    // A missing title stays unset; neither the file name nor the album takes its place.
    QVERIFY(!tags.title.has_value());
    QCOMPARE(tags.details, details);
    QVERIFY(!tags.artwork.has_value());
}

// Text under an .mp3 name has no format, and its tags come back empty rather than as an error. A
// path that does not exist gives the same empty tags.
void TrackTextsTest::fileWithoutAudio()
{
    const QByteArray bytes = QFile::encodeName(path(u"text.mp3"_s));
    QVERIFY(!readAudioFileFormat(bytes).has_value());
    const TrackTags tags = loadTrackTags(bytes);
    QVERIFY(!tags.title && tags.details.isEmpty() && !tags.artwork);
    const TrackTags missing = loadTrackTags("/nonexistent/file.mp3");
    QVERIFY(!missing.title && missing.details.isEmpty() && !missing.artwork);
}

// QImage can decode the cover without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TrackTextsTest)
#include "TrackTextsTest.moc"
