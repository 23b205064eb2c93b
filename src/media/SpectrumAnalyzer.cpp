#include "media/SpectrumAnalyzer.h"

#include "platform/LibraryFunctions.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fftw3.h>
#include <numbers>

namespace Vorel {

namespace {

// The transform library is opened with the first spectrum rather than linked, so that a
// start maps none of it.
#define VOREL_FFTW_FUNCTIONS(X)                                                                    \
    X(fftwf_alloc_complex)                                                                         \
    X(fftwf_alloc_real)                                                                            \
    X(fftwf_destroy_plan)                                                                          \
    X(fftwf_execute_dft_r2c)                                                                       \
    X(fftwf_free)                                                                                  \
    X(fftwf_plan_dft_r2c_1d)

VOREL_FUNCTION_TABLE(FftwLibrary, VOREL_FFTW_FUNCTIONS)

// Resolved once and kept for the process; null when the library is not installed, and
// then no spectrum is made: the levels stay at zero.
const FftwLibrary *fftwLibrary()
{
    static const FftwLibrary *functions =
        loadLibraryFunctions<FftwLibrary>(QStringLiteral("fftw3f"), 3);
    return functions;
}

// Only where a plan exists, so after a load that succeeded.
const FftwLibrary &fftw() { return *fftwLibrary(); }

// Plan creation in the transform library is not thread-safe, executing a plan with
// new arrays is; plans are therefore made under one process-wide lock.
std::mutex &planLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

SpectrumAnalyzer::SpectrumAnalyzer(int bandCount, double sampleRate)
    : m_bandCount(std::max(bandCount, 0))
    , m_latest(m_bandCount, 0.0f)
    , m_window(size)
{
    for (int k = 0; k < size; ++k)
        m_window[k] = float(0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * k / size)));
    if (const FftwLibrary *library = fftwLibrary()) {
        std::lock_guard guard(planLock());
        float *in = library->fftwf_alloc_real(size);
        fftwf_complex *out = library->fftwf_alloc_complex(size / 2 + 1);
        m_plan = library->fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
        library->fftwf_free(in);
        library->fftwf_free(out);
    }
    if (m_bandCount == 0)
        return;
    const double binWidth = sampleRate * 0.00048828125;
    const double top = std::min(sampleRate * 0.5, 16000.0);
    const double ratio = top / 40.0;
    auto edge = [&](int i) { return 40.0 * std::pow(ratio, double(i) / m_bandCount); };
    m_bandBins.reserve(m_bandCount);
    for (int i = 0; i < m_bandCount; ++i) {
        const int lo = std::max(int(edge(i) / binWidth), 1);
        const int hi = std::max(lo + 1, int(edge(i + 1) / binWidth));
        m_bandBins.emplace_back(lo, hi);
    }
}

QString SpectrumAnalyzer::missingLibraryNotice()
{
    return QCoreApplication::translate("Vorel::SpectrumAnalyzer", "The spectrum isn\u2019t shown. ")
           + missingLibraryMessage(QStringLiteral("fftw3f"), 3);
}

SpectrumAnalyzer::~SpectrumAnalyzer()
{
    if (m_plan) {
        std::lock_guard guard(planLock());
        fftw().fftwf_destroy_plan(static_cast<fftwf_plan>(m_plan));
    }
}

void SpectrumAnalyzer::process(std::span<const float> firstChannel)
{
    std::vector<float> samples(size, 0.0f);
    std::copy_n(firstChannel.begin(), std::min<size_t>(firstChannel.size(), size), samples.begin());
    analyse(samples);
}

void SpectrumAnalyzer::processInterleaved(const float *frames, int frameCount, int channels)
{
    if (!frames || channels < 1)
        return;
    std::vector<float> samples(size, 0.0f);
    const int count = std::min(frameCount, size);
    for (int i = 0; i < count; ++i)
        samples[i] = frames[size_t(i) * channels];
    analyse(samples);
}

void SpectrumAnalyzer::analyse(std::vector<float> &samples)
{
    if (!m_plan)
        return;
    for (int k = 0; k < size; ++k)
        samples[k] *= m_window[k];
    // A real input has a mirrored spectrum, so the upper half of the full complex
    // transform equals the conjugate of the lower; bands never go above bin size/2.
    const FftwLibrary &library = fftw();
    float *in = library.fftwf_alloc_real(size);
    fftwf_complex *out = library.fftwf_alloc_complex(size / 2 + 1);
    std::copy(samples.begin(), samples.end(), in);
    library.fftwf_execute_dft_r2c(static_cast<fftwf_plan>(m_plan), in, out);
    auto magnitude = [&](int bin) {
        const int b = bin <= size / 2 ? bin : size - bin;
        return std::sqrt(out[b][0] * out[b][0] + out[b][1] * out[b][1]);
    };
    QList<float> levels;
    levels.reserve(m_bandCount);
    for (const auto &[lo, hi] : m_bandBins) {
        float sum = 0.0f;
        for (int bin = lo; bin < hi; ++bin)
            sum += magnitude(bin);
        const float mean = sum / float(hi - lo) * 0.001953125f;
        const float db = 20.0f * std::log10(std::max(mean, 0.000001f));
        levels.append(std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f));
    }
    library.fftwf_free(in);
    library.fftwf_free(out);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(m_lock);
    m_latest.swap(levels);
    m_latestAt = now;
}

void SpectrumAnalyzer::reset()
{
    QList<float> zeros(m_bandCount, 0.0f);
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard guard(m_lock);
    m_latest.swap(zeros);
    m_latestAt = now;
}

QList<float> SpectrumAnalyzer::levels() const
{
    std::lock_guard guard(m_lock);
    return m_latest;
}

QList<float> SpectrumAnalyzer::levels(std::chrono::steady_clock::time_point *madeAt) const
{
    std::lock_guard guard(m_lock);
    if (madeAt)
        *madeAt = m_latestAt;
    return m_latest;
}

} // namespace Vorel
