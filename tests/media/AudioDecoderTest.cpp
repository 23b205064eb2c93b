/*
 * Decodes generated audio files to their end and checks their length, pitch, seeking and the
 * refusal of files that hold no audio. The tests share the files made by initTestCase and the
 * helper drain, which reads a decoder until it returns 0 and can report the strongest frequency
 * band on the way. Length is judged by dividing the frames counted by the output rate, so a
 * decoder has to be moved back by a seek before it is drained again.
 */
#include "media/AudioDecoder.h"

#include "media/SpectrumAnalyzer.h"
#include "support/MediaFixtures.h"
#include "support/TestFiles.h"

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;
using namespace Vorel;
using namespace Vorel::Test;

namespace {

// Reads the whole file, analysing the middle block; returns the frame count.
qint64 drain(AudioDecoder &decoder, int *strongestBand = nullptr, qint64 analyseAt = 0)
{
    // Built for the decoder's output rate, so the bands of two decoders are comparable as long as
    // their rates agree.
    SpectrumAnalyzer analyzer(56, decoder.outputRate());
    // read counts in frames, and a frame holds one float per channel, so the buffer is larger than
    // the count by that factor.
    std::vector<float> block(SpectrumAnalyzer::size * AudioDecoder::channels);
    qint64 total = 0;
    bool analysed = false;
    for (;;) {
        const int got = decoder.read(block.data(), SpectrumAnalyzer::size);
        if (got == 0)
            break;
        // Takes the first full block that starts at or after analyseAt, counted in output frames:
        // 44100 is one second in at 44.1 kHz. Short blocks are passed over. If no block qualifies,
        // the levels stay as the analyser began.
        if (!analysed && total >= analyseAt && got == SpectrumAnalyzer::size) {
            analyzer.processInterleaved(block.data(), got, AudioDecoder::channels);
            analysed = true;
        }
        total += got;
    }
    if (strongestBand) {
        const QList<float> levels = analyzer.levels();
        *strongestBand = int(std::max_element(levels.begin(), levels.end()) - levels.begin());
    }
    return total;
}

} // namespace

class AudioDecoderTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void tempoKeepsPitch_data();
    void tempoKeepsPitch();
    void eachLayoutBecomesStereoAtTheOutputRate_data();
    void eachLayoutBecomesStereoAtTheOutputRate();
    void seekClampsIntoTheFile();
    void filesThatCannotPlay();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void AudioDecoderTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Ten seconds become 20 s at half speed and about 3.3 s at triple speed, in both cases enough
    // for a block one second in.
    QVERIFY(
        makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s,
                        u"sine=frequency=1000:sample_rate=44100:duration=10"_s, u"-ac"_s, u"2"_s},
                       path(u"tone.wav"_s)));
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s,
                            u"sine=frequency=440:sample_rate=48000:duration=2"_s, u"-ac"_s, u"1"_s},
                           path(u"mono48.wav"_s)));
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s,
                            u"sine=frequency=440:sample_rate=44100:duration=2"_s, u"-ac"_s, u"6"_s},
                           path(u"six.wav"_s)));
    QVERIFY(makeWithFfmpeg({u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=2"_s,
                            u"-ac"_s, u"2"_s, u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"320k"_s},
                           path(u"tone.mp3"_s)));
    QVERIFY(makeWithFfmpeg(
        {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440"_s, u"-frames:a"_s, u"0"_s},
        path(u"empty.wav"_s)));
    QVERIFY(writeFile(path(u"text.mp3"_s), "not audio at all"));
    QVERIFY(writeFile(path(u"zero.mp3"_s)));
}

void AudioDecoderTest::tempoKeepsPitch_data()
{
    QTest::addColumn<double>("rate");
    QTest::newRow("half") << 0.5;
    QTest::newRow("normal") << 1.0;
    QTest::newRow("double") << 2.0;
    QTest::newRow("triple") << 3.0;
}

void AudioDecoderTest::tempoKeepsPitch()
{
    QFETCH(double, rate);
    QString error;
    auto decoder = AudioDecoder::open(QFile::encodeName(path(u"tone.wav"_s)), 44100, &error);
    QVERIFY2(decoder, qPrintable(error));
    QCOMPARE(decoder->duration(), 10.0);
    // A second decoder at its initial rate supplies the band to expect, so the test does not
    // depend on how the bands are laid out.
    auto reference = AudioDecoder::open(QFile::encodeName(path(u"tone.wav"_s)), 44100);
    int referenceBand = -1;
    drain(*reference, &referenceBand, 44100);

    // Set before the first read, so the whole output is affected: at 2.0 the ten seconds come out
    // as 5 s, while the band must not move up with the speed.
    decoder->setRate(rate);
    int band = -1;
    const qint64 frames = drain(*decoder, &band, 44100);
    const double seconds = double(frames) / 44100;
    QVERIFY2(std::abs(seconds - 10.0 / rate) < 0.1, qPrintable(QString::number(seconds)));
    QCOMPARE(band, referenceBand);
}

void AudioDecoderTest::eachLayoutBecomesStereoAtTheOutputRate_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("outputRate");
    QTest::newRow("mono 48 kHz") << u"mono48.wav"_s << 44100;
    QTest::newRow("six channels") << u"six.wav"_s << 48000;
    QTest::newRow("mp3") << u"tone.mp3"_s << 44100;
    // With 0 the decoder has to settle on 44100, although this file is at 48000.
    QTest::newRow("no rate given") << u"mono48.wav"_s << 0;
}

void AudioDecoderTest::eachLayoutBecomesStereoAtTheOutputRate()
{
    QFETCH(QString, name);
    QFETCH(int, outputRate);
    auto decoder = AudioDecoder::open(QFile::encodeName(path(name)), outputRate);
    QVERIFY(decoder);
    const int expectedRate = outputRate > 0 ? outputRate : 44100;
    QCOMPARE(decoder->outputRate(), expectedRate);
    // A wrong rate shows up in the length: 2 s left at 48000 Hz but counted at 44100 would seem to
    // last about 2.18 s, outside the tolerance.
    const double seconds = double(drain(*decoder)) / expectedRate;
    QVERIFY2(std::abs(seconds - 2.0) < 0.1, qPrintable(QString::number(seconds)));
}

void AudioDecoderTest::seekClampsIntoTheFile()
{
    auto decoder = AudioDecoder::open(QFile::encodeName(path(u"tone.wav"_s)), 44100);
    QVERIFY(decoder);
    // drain leaves the decoder at its end, so the seeks that follow also check that reading can
    // begin again from there.
    QVERIFY(decoder->seek(-3));
    QCOMPARE(decoder->decodedPosition(), 0.0);
    QVERIFY(std::abs(double(drain(*decoder)) / 44100 - 10.0) < 0.1);

    decoder->seek(99);
    QCOMPARE(decoder->decodedPosition(), 10.0);
    // 4410 frames are 0.1 s at this rate; a seek that landed well before the end would leave more
    // to read.
    QVERIFY(drain(*decoder) < 4410);

    QVERIFY(decoder->seek(7.5));
    QVERIFY(std::abs(double(drain(*decoder)) / 44100 - 2.5) < 0.1);
    // Audio after a seek back plays again from the new place.
    QVERIFY(decoder->seek(0));
    QVERIFY(std::abs(double(drain(*decoder)) / 44100 - 10.0) < 0.1);
}

void AudioDecoderTest::filesThatCannotPlay()
{
    for (const QString &name : {u"text.mp3"_s, u"zero.mp3"_s, u"missing.mp3"_s}) {
        QString error;
        QVERIFY(!AudioDecoder::open(QFile::encodeName(path(name)), 44100, &error));
        // A null result must come with a reason. missing.mp3 is not made by initTestCase, so that
        // row covers a file that does not exist.
        QVERIFY2(!error.isEmpty(), qPrintable(name));
    }
    auto empty = AudioDecoder::open(QFile::encodeName(path(u"empty.wav"_s)), 44100);
    if (empty) // a file of no frames opens or not; it never plays anything
        QCOMPARE(drain(*empty), qint64(0));
}

QTEST_GUILESS_MAIN(AudioDecoderTest)
#include "AudioDecoderTest.moc"
