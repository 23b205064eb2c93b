#pragma once

#include <QList>
#include <QString>
#include <chrono>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace Vorel {

// Turns blocks of rendered audio into band levels between 0 and 1 for the spectrum ring.
// The playback tap calls process() on its decode thread while the view copies levels()
// on the main thread at every refresh; the mutex is held only to swap or copy the list,
// never during the transform, so neither side waits for the other's work.
class SpectrumAnalyzer final
{
public:
    static constexpr int size = 2048;

    SpectrumAnalyzer(int bandCount, double sampleRate);
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer &) = delete;
    SpectrumAnalyzer &operator=(const SpectrumAnalyzer &) = delete;

    int bandCount() const { return m_bandCount; }
    // Whether levels are made: not when the transform library is missing, whose package
    // `missingLibraryNotice` names.
    bool makesLevels() const { return m_plan != nullptr; }
    static QString missingLibraryNotice();
    // Half-open bin ranges, one per band.
    const std::vector<std::pair<int, int>> &bandBins() const { return m_bandBins; }

    // Analyses the first channel's samples: at most `size` are used, fewer are padded
    // with zeros.
    void process(std::span<const float> firstChannel);
    // Analyses interleaved frames, taking the first channel only.
    void processInterleaved(const float *frames, int frameCount, int channels);
    void reset();
    QList<float> levels() const;
    // The levels with the time process() made them; reset() counts as making them.
    QList<float> levels(std::chrono::steady_clock::time_point *madeAt) const;

private:
    void analyse(std::vector<float> &samples);

    const int m_bandCount;
    mutable std::mutex m_lock;
    QList<float> m_latest;
    std::chrono::steady_clock::time_point m_latestAt;
    std::vector<float> m_window;
    std::vector<std::pair<int, int>> m_bandBins;
    void *m_plan = nullptr; // fftwf_plan, made once on the constructing thread
};

} // namespace Vorel
