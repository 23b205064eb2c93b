/*
 * Plays generated tones in real time and checks position, pitch, looping and how the end of a
 * segment is handled. A test opens a file, starts it with play and lets the event loop run in
 * timed waits until the position or the finished signal shows progress. Two clocks are compared:
 * currentTime counts seconds of the file and outputSeconds seconds of sound put out, and they part
 * when the rate is not 1. The generation number ties a completion to its segment, which lets tests
 * deliver a late end by hand.
 */
#include "media/AudioPlayback.h"

#include "support/MediaFixtures.h"
#include "support/SoundTestMain.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

// These tests play into the private sound server the test run starts (a null sink
// whose monitor records what was played); PULSE_SERVER points at it.
class AudioPlaybackTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void doubleSpeedHalvesTheTimeAndKeepsThePitch();
    void seekClampsAndAPlayFromTheEndRestarts_data();
    void seekClampsAndAPlayFromTheEndRestarts();
    void playNearTheEnd_data();
    void playNearTheEnd();
    void pauseAndPlayResumeTheSameSegment();
    void seekWhilePlayingIgnoresTheOldEnd();
    void loopRestartsWithThePositionReset();
    void lateEndAfterStopChangesNothing();
    void eachLayoutPlaysToItsEnd_data();
    void eachLayoutPlaysToItsEnd();
    void filesThatCannotPlay();

private:
    // Gives null and logs the reason when the file cannot be opened, so callers test the pointer
    // before using it.
    std::unique_ptr<AudioPlayback> open(const QString &name);
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

namespace {

bool makeTone(const QString &output, double seconds, int frequency, int rate, int channels)
{
    // The arg calls fill %1, %2 and %3 in turn, so frequency, rate and length must stay in this
    // order.
    return makeWithFfmpeg(
        {u"-f"_s, u"lavfi"_s, u"-i"_s,
         u"sine=frequency=%1:sample_rate=%2:duration=%3"_s.arg(frequency).arg(rate).arg(seconds),
         u"-ac"_s, QString::number(channels)},
        output);
}

// The band holding `frequency` at the analyser's rate.
int bandOf(const SpectrumAnalyzer &analyzer, double frequency, int rate)
{
    // A bin is rate / size hertz wide, and adding 0.5 before the cut rounds to the nearest one: if
    // bins were 20 Hz wide, 1000 Hz would be bin 50.
    const int bin = int(frequency / (double(rate) / SpectrumAnalyzer::size) + 0.5);
    const auto &bins = analyzer.bandBins();
    // The ranges include their first bin but not their second. The search runs from the top band
    // down, so where bands share a bin the highest is returned; -1 means that no band holds it.
    for (int band = int(bins.size()) - 1; band >= 0; --band)
        if (bins[band].first <= bin && bin < bins[band].second)
            return band;
    return -1;
}

int strongestBand(const QList<float> &levels)
{
    // The first of equal maxima wins, so silence, with every level at 0, gives band 0.
    return int(std::max_element(levels.begin(), levels.end()) - levels.begin());
}

} // namespace

void AudioPlaybackTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Checked first because without the variable the tones could go to some other sound server,
    // where the monitor recorded below need not exist.
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
             "run through CTest, which starts the test sound server");
    QVERIFY(makeTone(path(u"tone10.wav"_s), 10, 1000, 44100, 2));
    QVERIFY(makeTone(path(u"tone2.wav"_s), 2, 440, 44100, 2));
    QVERIFY(makeTone(path(u"tone1.wav"_s), 1, 440, 44100, 2));
    QVERIFY(makeTone(path(u"mono48.wav"_s), 1, 440, 48000, 1));
    QVERIFY(makeTone(path(u"six.wav"_s), 1, 440, 44100, 6));
    QVERIFY(makeWithFfmpeg(
        {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440"_s, u"-frames:a"_s, u"0"_s},
        path(u"empty.wav"_s)));
    QVERIFY(writeFile(path(u"text.mp3"_s), "not audio at all"));
}

std::unique_ptr<AudioPlayback> AudioPlaybackTest::open(const QString &name)
{
    QString error;
    auto playback = AudioPlayback::open(QFile::encodeName(path(name)), &error);
    if (!playback)
        qWarning("%s: %s", qPrintable(name), qPrintable(error));
    return playback;
}

void AudioPlaybackTest::doubleSpeedHalvesTheTimeAndKeepsThePitch()
{
    auto playback = open(u"tone10.wav"_s);
    QVERIFY(playback);
    QCOMPARE(playback->duration(), 10.0);
    const int rate = playback->outputRate();
    const int toneBand = bandOf(playback->analyzer(), 1000, rate);
    // Rules out -1, for no band, and also 0, which strongestBand returns for silence; otherwise a
    // silent run could pass as a match.
    QVERIFY(toneBand > 0);

    // What reaches the sink, recorded from its monitor.
    QProcess recorder;
    // Started before play so that the beginning is not lost. One channel at the playback's own
    // rate lets the recording go straight into an analyser with the same bins.
    recorder.start(u"/usr/bin/parec"_s,
                   {u"-d"_s, u"vorel_null.monitor"_s, u"--raw"_s, u"--format=float32le"_s,
                    u"--channels=1"_s, u"--rate=%1"_s.arg(rate), u"--latency-msec=20"_s});
    QVERIFY(recorder.waitForStarted());

    QSignalSpy finished(playback.get(), &AudioPlayback::finished);
    playback->setRate(2.0);
    playback->play();
    QVERIFY(playback->isPlaying());
    // At double speed, 3 s of the file are about 1.5 s of sound. The levels are read here, during
    // play, because they are back at 0 once the file has ended.
    QTRY_VERIFY_WITH_TIMEOUT(playback->currentTime() > 3, 15'000);
    QCOMPARE(strongestBand(playback->analyzer().levels()), toneBand);
    QVERIFY(finished.wait(20'000));
    const double sinkTime = playback->outputSeconds();
    // Ten seconds at double speed take 5 s of output, while currentTime still ends at 10.0, the
    // length of the file.
    QVERIFY2(std::abs(sinkTime - 5.0) < 0.5, qPrintable(QString::number(sinkTime)));
    QVERIFY(!playback->isPlaying());
    QCOMPARE(playback->currentTime(), 10.0);
    QCOMPARE(playback->analyzer().levels(), QList<float>(AudioPlayback::bandCount, 0.0f));

    recorder.terminate();
    QVERIFY(recorder.waitForFinished());
    const QByteArray recorded = recorder.readAllStandardOutput();
    const qsizetype samples = recorded.size() / qsizetype(sizeof(float));
    // Three of the expected five seconds are enough, which leaves room for a recorder that misses
    // part of the run.
    QVERIFY2(samples > rate * 3, qPrintable(QString::number(samples)));
    // The loudest stretch of the recording is the tone, at its own pitch.
    const float *data = reinterpret_cast<const float *>(recorded.constData());
    qsizetype loudest = 0;
    float loudestPeak = 0;
    // Goes by whole blocks and leaves out a remainder. Silence recorded around the tone loses to
    // the loudest block, and peaks are compared without their sign so that negative ones count
    // too.
    for (qsizetype at = 0; at + SpectrumAnalyzer::size <= samples; at += SpectrumAnalyzer::size) {
        const float peak =
            std::abs(*std::max_element(data + at, data + at + SpectrumAnalyzer::size,
                                       [](float a, float b) { return std::abs(a) < std::abs(b); }));
        if (peak > loudestPeak) {
            loudestPeak = peak;
            loudest = at;
        }
    }
    QVERIFY2(loudestPeak > 0.02f, "the tone did not reach the sink"); // the tone is at 1/8
    SpectrumAnalyzer heard(AudioPlayback::bandCount, rate);
    heard.process({data + loudest, size_t(SpectrumAnalyzer::size)});
    QCOMPARE(strongestBand(heard.levels()), toneBand);
}

void AudioPlaybackTest::seekClampsAndAPlayFromTheEndRestarts_data()
{
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("position");
    QTest::newRow("before the start") << -3.0 << 0.0;
    QTest::newRow("inside") << 1.25 << 1.25;
    QTest::newRow("past the end") << 30.0 << 2.0;
}

void AudioPlaybackTest::seekClampsAndAPlayFromTheEndRestarts()
{
    QFETCH(double, target);
    QFETCH(double, position);
    auto playback = open(u"tone2.wav"_s);
    QVERIFY(playback);
    // Nothing has played yet, so the seek just moves the position and must not start or schedule
    // anything.
    playback->seek(target);
    QCOMPARE(playback->currentTime(), position);
    QVERIFY(!playback->isPlaying());
    QVERIFY(!playback->isScheduled());

    playback->play();
    // From the end the next play starts the file again; elsewhere it starts where it is.
    const double start = position >= 2.0 ? 0.0 : position;
    QTRY_VERIFY_WITH_TIMEOUT(playback->currentTime() > start, 10'000);
    // The upper bound catches a play that stays at the end: a position of 2.0 passes the check
    // above for a start of 0, but is not below 0.5.
    QVERIFY2(playback->currentTime() < start + 0.5,
             qPrintable(QString::number(playback->currentTime())));
}

void AudioPlaybackTest::playNearTheEnd_data()
{
    QTest::addColumn<double>("beforeTheEnd");
    QTest::addColumn<bool>("restarts");
    QTest::newRow("at the end") << 0.0 << true;
    // The limit itself still restarts. 2.0 - 0.05 has no exact binary value, so a small change to
    // the comparison can flip this row.
    QTest::newRow("within 0.05 s") << 0.05 << true;
    QTest::newRow("0.06 s before") << 0.06 << false;
}

void AudioPlaybackTest::playNearTheEnd()
{
    QFETCH(double, beforeTheEnd);
    QFETCH(bool, restarts);
    auto playback = open(u"tone2.wav"_s);
    QVERIFY(playback);
    QSignalSpy finished(playback.get(), &AudioPlayback::finished);
    playback->seek(2.0 - beforeTheEnd);
    playback->play();
    if (restarts) {
        // Read before the event loop runs again, so play itself must have put the position back.
        QCOMPARE(playback->currentTime(), 0.0);
        QTRY_VERIFY_WITH_TIMEOUT(playback->currentTime() > 0.2, 10'000);
        // Starting over from the end must not be reported as the file having ended.
        QCOMPARE(finished.count(), 0);
    } else {
        // The last 0.06 s play, then the file ends.
        QVERIFY(std::abs(playback->currentTime() - 1.94) < 1e-9);
        QVERIFY(finished.wait(10'000));
        QCOMPARE(playback->currentTime(), 2.0);
        // Had the file started over, about 2 s of output would have been counted.
        QVERIFY2(playback->outputSeconds() < 0.5,
                 qPrintable(QString::number(playback->outputSeconds())));
    }
}

void AudioPlaybackTest::pauseAndPlayResumeTheSameSegment()
{
    auto playback = open(u"tone10.wav"_s);
    QVERIFY(playback);
    playback->play();
    QTRY_VERIFY_WITH_TIMEOUT(playback->currentTime() > 0.5, 10'000);
    const int generation = playback->generation();
    playback->pause();
    const double pausedAt = playback->currentTime();
    const double outputAtPause = playback->outputSeconds();
    QVERIFY(!playback->isPlaying());
    // A paused segment still counts as scheduled, unlike a file that was opened and moved by seek
    // but not yet played.
    QVERIFY(playback->isScheduled());
    QCOMPARE(playback->analyzer().levels(), QList<float>(AudioPlayback::bandCount, 0.0f));
    // The event loop keeps running for 300 ms, and the position must not drift in that time, so it
    // is compared exactly.
    Test::watchNothingHappens(300);
    QCOMPARE(playback->currentTime(), pausedAt);

    playback->play();
    // The same generation shows that play went on with the paused segment and did not schedule a
    // new one.
    QCOMPARE(playback->generation(), generation);
    // A failure says whether the output stopped with an error or only stood still.
    QTRY_VERIFY2_WITH_TIMEOUT(
        playback->currentTime() > pausedAt + 0.2,
        qPrintable(u"at %1 s after a pause at %2 s; playing: %3; output %4 s, %5 underruns; %6"_s
                       .arg(playback->currentTime())
                       .arg(pausedAt)
                       .arg(playback->isPlaying())
                       .arg(playback->outputSeconds())
                       .arg(playback->underruns())
                       .arg(playback->errorText())),
        10'000);
    // The same output run goes on: its count did not start again.
    QVERIFY(playback->outputSeconds() >= outputAtPause);
    // A loose bound, since the wait may notice the progress late; it still catches a resume that
    // skips far ahead.
    QVERIFY2(playback->currentTime() < pausedAt + 1.5,
             qPrintable(QString::number(playback->currentTime())));
}

void AudioPlaybackTest::seekWhilePlayingIgnoresTheOldEnd()
{
    auto playback = open(u"tone2.wav"_s);
    QVERIFY(playback);
    QSignalSpy finished(playback.get(), &AudioPlayback::finished);
    playback->play();
    QTRY_VERIFY_WITH_TIMEOUT(playback->currentTime() > 1.2, 10'000);
    // Taken before the seek, which replaces the segment, so that the old segment's completion can
    // be delivered by hand afterwards.
    const int oldGeneration = playback->generation();
    playback->seek(0.25);
    QVERIFY(playback->isPlaying());
    // The new segment begins at 0.25, so at most 0.05 s of it may have gone by.
    QVERIFY(playback->currentTime() < 0.3);
    // The discarded segment's completion, however late, is not the end of the file.
    playback->segmentFinished(oldGeneration);
    QVERIFY(playback->isPlaying());
    QCOMPARE(finished.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(playback->currentTime() > 0.5, 10'000);
    // Still short of the end at 2.0, so the signal waited for next belongs to the new segment.
    QVERIFY(playback->currentTime() < 1.9);
    QVERIFY(finished.wait(10'000));
    // One signal in total: neither the seek nor the stale completion added another.
    QCOMPARE(finished.count(), 1);
}

void AudioPlaybackTest::loopRestartsWithThePositionReset()
{
    auto playback = open(u"tone1.wav"_s);
    QVERIFY(playback);
    playback->setLoops(true);
    QSignalSpy finished(playback.get(), &AudioPlayback::finished);
    playback->play();
    // finished is emitted at the end of a pass even when looping, but playback goes on.
    QVERIFY(finished.wait(10'000));
    QVERIFY(playback->isPlaying());
    QVERIFY(playback->currentTime() < 0.2);
    // The second pass counts from 0:00 again.
    QTRY_VERIFY_WITH_TIMEOUT(playback->currentTime() > 0.3, 10'000);
    // A position that added up over the passes would be about 1.3 here, past the file's length of
    // 1.0.
    QVERIFY(playback->currentTime() <= 1.0);
    QVERIFY(finished.wait(10'000));
    QVERIFY(playback->isPlaying());
}

void AudioPlaybackTest::lateEndAfterStopChangesNothing()
{
    auto playback = open(u"tone2.wav"_s);
    QVERIFY(playback);
    // With looping on, a late end that was wrongly accepted would start the file again, which the
    // checks below would show.
    playback->setLoops(true);
    QSignalSpy finished(playback.get(), &AudioPlayback::finished);
    playback->play();
    QTRY_VERIFY_WITH_TIMEOUT(playback->currentTime() > 0.3, 10'000);
    const int generation = playback->generation();
    playback->stop();
    const double stoppedAt = playback->currentTime();
    QVERIFY(!playback->isPlaying());
    playback->segmentFinished(generation);
    // stop is final: play after it starts nothing, whereas play after a pause resumes.
    playback->play();
    Test::watchNothingHappens(200);
    QVERIFY(!playback->isPlaying());
    QCOMPARE(playback->currentTime(), stoppedAt);
    QCOMPARE(finished.count(), 0);
}

void AudioPlaybackTest::eachLayoutPlaysToItsEnd_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("mono 48 kHz") << u"mono48.wav"_s;
    QTest::newRow("six channels") << u"six.wav"_s;
}

void AudioPlaybackTest::eachLayoutPlaysToItsEnd()
{
    QFETCH(QString, name);
    auto playback = open(name);
    QVERIFY(playback);
    QCOMPARE(playback->duration(), 1.0);
    QSignalSpy finished(playback.get(), &AudioPlayback::finished);
    playback->play();
    QVERIFY(finished.wait(10'000));
    // The output must last about as long as the file. Treating 48 kHz audio as 44.1 kHz, or six
    // channels as two, would stretch it.
    const double sinkTime = playback->outputSeconds();
    QVERIFY2(std::abs(sinkTime - 1.0) < 0.3, qPrintable(QString::number(sinkTime)));
    QCOMPARE(playback->currentTime(), 1.0);
}

void AudioPlaybackTest::filesThatCannotPlay()
{
    QVERIFY(!open(u"text.mp3"_s));
    QVERIFY(!open(u"missing.wav"_s));

    // Nothing to schedule: playing is claimed, the position stays at the end, 0.
    auto empty = open(u"empty.wav"_s);
    QVERIFY(empty);
    // A file without frames opens here with a length of 0, unlike the two above, which give null.
    QCOMPARE(empty->duration(), 0.0);
    empty->play();
    QVERIFY(empty->isPlaying());
    QVERIFY(!empty->isScheduled());
    QCOMPARE(empty->currentTime(), 0.0);
}

VOREL_SOUND_TEST_MAIN(AudioPlaybackTest, QCoreApplication)
#include "AudioPlaybackTest.moc"
