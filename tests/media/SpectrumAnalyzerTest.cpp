/*
 * Feeds generated samples to SpectrumAnalyzer and checks the band layout and the resulting levels.
 * A transform takes 2048 frames, so one bin is rate / 2048 Hz wide; bands are ranges of bins, and
 * levels run from 0 to 1. Several tests run two analyzers side by side on inputs that must count
 * as equal, then compare their levels exactly.
 */
#include "media/SpectrumAnalyzer.h"

#include <QTest>
#include <cmath>
#include <numbers>
#include <vector>

using namespace Vorel;

namespace {

// The phase starts at zero, and the samples are computed in double before they are narrowed to
// float.
std::vector<float> sine(double frequency, double sampleRate, int frames, float amplitude = 1.0f)
{
    std::vector<float> samples(frames);
    for (int i = 0; i < frames; ++i)
        samples[i] =
            amplitude * float(std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate));
    return samples;
}

int strongestBand(const QList<float> &levels)
{
    // On a tie the first band wins. The list must not be empty, as the 0 returned then would be no
    // valid index.
    return int(std::max_element(levels.begin(), levels.end()) - levels.begin());
}

} // namespace

class SpectrumAnalyzerTest final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bandBins_data();
    void bandBins();
    void silenceGivesZeros();
    void fullScaleSineFillsItsBand_data();
    void fullScaleSineFillsItsBand();
    void shortBufferIsPadded();
    void onlyTheFirstChannelCounts();
    void resetAndZeroBands();
};

void SpectrumAnalyzerTest::bandBins_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("band");
    QTest::addColumn<int>("lo");
    QTest::addColumn<int>("hi");
    QTest::newRow("44.1 kHz first") << 44100.0 << 0 << 1 << 2;
    QTest::newRow("44.1 kHz second") << 44100.0 << 1 << 2 << 3;
    // hi is exclusive. A bin is 44100 / 2048 ≈ 21.53 Hz wide, so the last band ends at 743 × 21.53
    // ≈ 16,000 Hz.
    QTest::newRow("44.1 kHz last") << 44100.0 << 55 << 667 << 743;
    QTest::newRow("48 kHz first") << 48000.0 << 0 << 1 << 2;
    // Bins of 23.4 Hz are too coarse to tell the lowest bands apart, so neighbours may share a bin
    // rather than be left empty.
    QTest::newRow("48 kHz shares its first bin") << 48000.0 << 1 << 1 << 2;
    QTest::newRow("48 kHz last") << 48000.0 << 55 << 613 << 682;
    QTest::newRow("22.05 kHz tops at Nyquist, first") << 22050.0 << 0 << 3 << 4;
    // Bin 1024 is half the transform length, or 11,025 Hz: this rate carries nothing higher, so
    // the bands end there.
    QTest::newRow("22.05 kHz tops at Nyquist, last") << 22050.0 << 55 << 926 << 1024;
}

void SpectrumAnalyzerTest::bandBins()
{
    QFETCH(double, rate);
    QFETCH(int, band);
    QFETCH(int, lo);
    QFETCH(int, hi);
    SpectrumAnalyzer analyzer(56, rate);
    QCOMPARE(int(analyzer.bandBins().size()), 56);
    QCOMPARE(analyzer.bandBins()[band].first, lo);
    QCOMPARE(analyzer.bandBins()[band].second, hi);
    for (const auto &[first, end] : analyzer.bandBins()) {
        // Bin 0 is the constant offset of the signal, not a tone, so no band includes it.
        QVERIFY(first >= 1);
        // An empty band would have no bins to average.
        QVERIFY(end > first);
    }
}

void SpectrumAnalyzerTest::silenceGivesZeros()
{
    SpectrumAnalyzer analyzer(56, 44100);
    analyzer.process(std::vector<float>(2048, 0.0f));
    QCOMPARE(analyzer.levels(), QList<float>(56, 0.0f));
}

void SpectrumAnalyzerTest::fullScaleSineFillsItsBand_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("band");
    // Bands of a single bin: a wider band averages the tone's few bins with quiet ones.
    QTest::newRow("44.1 kHz") << 44100.0 << 10;
    QTest::newRow("48 kHz") << 48000.0 << 10;
    QTest::newRow("22.05 kHz") << 22050.0 << 10;
}

void SpectrumAnalyzerTest::fullScaleSineFillsItsBand()
{
    QFETCH(double, rate);
    QFETCH(int, band);
    SpectrumAnalyzer analyzer(56, rate);
    const auto [lo, hi] = analyzer.bandBins()[band];
    QCOMPARE(hi - lo, 1);
    // The tone sits exactly on bin lo, with lo whole periods in 2048 frames, so its peak falls in
    // the chosen band.
    analyzer.process(sine(lo * rate / 2048.0, rate, 2048));
    const QList<float> levels = analyzer.levels();
    // Compares levels, not indexes, so a neighbour that reaches the same level is allowed.
    QCOMPARE(levels[strongestBand(levels)], levels[band]);
    QVERIFY2(levels[band] > 0.99f, qPrintable(QString::number(levels[band])));
    QVERIFY(levels[band] <= 1.0f);
    // The tone must not leak as far as the top band.
    QCOMPARE(levels[55], 0.0f);
}

void SpectrumAnalyzerTest::shortBufferIsPadded()
{
    SpectrumAnalyzer shortBuffer(56, 44100);
    SpectrumAnalyzer padded(56, 44100);
    // 512 frames are a quarter of the transform length; the rest must count as silence.
    std::vector<float> samples = sine(1000, 44100, 512);
    shortBuffer.process(samples);
    samples.resize(2048, 0.0f);
    padded.process(samples);
    QCOMPARE(shortBuffer.levels(), padded.levels());
    // Two silent results would be equal as well, so this makes sure the tone was heard.
    QVERIFY(shortBuffer.levels()[strongestBand(shortBuffer.levels())] > 0.5f);

    // Samples past the transform length are ignored.
    SpectrumAnalyzer longBuffer(56, 44100);
    std::vector<float> longer = sine(1000, 44100, 2048);
    std::vector<float> exact = longer;
    // The extra samples are at full scale, so reading them would change the levels.
    longer.resize(4096, 1.0f);
    longBuffer.process(longer);
    // This analyzer has already processed other samples and must still match a fresh one: levels
    // do not carry over between calls.
    padded.process(exact);
    QCOMPARE(longBuffer.levels(), padded.levels());
}

void SpectrumAnalyzerTest::onlyTheFirstChannelCounts()
{
    const std::vector<float> tone = sine(440, 44100, 2048);
    std::vector<float> stereo(2048 * 2);
    for (int i = 0; i < 2048; ++i) {
        stereo[2 * i] = tone[i];
        stereo[2 * i + 1] = (i % 2) ? 1.0f : -1.0f; // a loud tone at Nyquist on the right
    }
    SpectrumAnalyzer interleaved(56, 44100);
    SpectrumAnalyzer mono(56, 44100);
    // The length is in frames, not samples: 2048 frames of 2 channels are 4096 floats.
    interleaved.processInterleaved(stereo.data(), 2048, 2);
    mono.process(tone);
    QCOMPARE(interleaved.levels(), mono.levels());
}

void SpectrumAnalyzerTest::resetAndZeroBands()
{
    SpectrumAnalyzer analyzer(56, 44100);
    analyzer.process(sine(440, 44100, 2048));
    // Without this check the reset below could pass on levels that were zero all along.
    QVERIFY(analyzer.levels() != QList<float>(56, 0.0f));
    analyzer.reset();
    // After a reset the list keeps its 56 entries, all zero, rather than becoming empty.
    QCOMPARE(analyzer.levels(), QList<float>(56, 0.0f));

    // Zero bands is a valid setting: processing must then do no harm and give an empty list.
    SpectrumAnalyzer none(0, 44100);
    QVERIFY(none.bandBins().empty());
    none.process(sine(440, 44100, 2048));
    QVERIFY(none.levels().isEmpty());
}

QTEST_GUILESS_MAIN(SpectrumAnalyzerTest)
#include "SpectrumAnalyzerTest.moc"
