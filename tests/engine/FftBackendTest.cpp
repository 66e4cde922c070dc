#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace
{
struct ProbeOutput
{
    std::string backend;
    int verified = 0;
    std::vector<double> spectrum;   // 4098 values: bins 0..2048, re and im
    std::vector<double> bandPowers; // 5 values
};

ProbeOutput runProbe(const char* path)
{
    juce::ChildProcess child;
    ProbeOutput out;
    if (!child.start(juce::String(path), juce::ChildProcess::wantStdOut))
        return out;
    std::istringstream text(child.readAllProcessOutput().toStdString());
    text >> out.backend >> out.backend >> out.verified;
    std::vector<double> values;
    for (double v; text >> v;)
        values.push_back(v);
    if (values.size() == 4098 + 5)
    {
        out.spectrum.assign(values.begin(), values.begin() + 4098);
        out.bandPowers.assign(values.begin() + 4098, values.end());
    }
    return out;
}
} // namespace

// The plug-in runs dsp::FFT on a statically linked FFTW; JUCE's built-in engine
// must stay a drop-in replacement, equal within float rounding.
TEST(FftBackends, FftwAndBuiltInAgreeWithinFloatRounding)
{
    const auto fftw = runProbe(TARN6_FFT_PROBE_FFTW);
    const auto builtin = runProbe(TARN6_FFT_PROBE_BUILTIN);
    ASSERT_EQ(fftw.backend, "fftw");
    EXPECT_EQ(fftw.verified, 1) << "dsp::FFT is not running on FFTW";
    ASSERT_EQ(builtin.backend, "builtin");
    ASSERT_EQ(fftw.spectrum.size(), 4098u);
    ASSERT_EQ(builtin.spectrum.size(), 4098u);

    double peak = 0.0;
    for (const double v : fftw.spectrum)
        peak = std::max(peak, std::abs(v));
    double worst = 0.0;
    for (size_t i = 0; i < fftw.spectrum.size(); ++i)
        worst = std::max(worst, std::abs(fftw.spectrum[i] - builtin.spectrum[i]));
    // A 4096-point float transform carries rounding of a few float epsilons
    // (1.2e-7) times log2(4096) relative to the spectrum's peak.
    EXPECT_LT(worst / peak, 12 * 1.2e-7) << "largest difference " << worst << " of peak " << peak;

    ASSERT_EQ(fftw.bandPowers.size(), 5u);
    ASSERT_EQ(builtin.bandPowers.size(), 5u);
    for (size_t b = 0; b < 5; ++b)
        EXPECT_NEAR(builtin.bandPowers[b] / fftw.bandPowers[b], 1.0, 1e-5) << "band " << b;
}
