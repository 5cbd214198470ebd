// Measured quality of resampling as its callers use it: period after period through a staging buffer (an output
// device), read after read at absolute positions (a decoder wrapper), and downsampling without aliases.
#include "engine/output/LimiterSampleformatConversion.h"
#include "engine/output/RationalResampler.h"
#include "engine/output/ResampleStaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <vector>

namespace
{

const engine::SampleFormat kFloat(engine::PCM_FLOAT);
constexpr double kPi = std::numbers::pi;

double decibels(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-30));
}

// A stereo sine source, as a node that fills any range of frames on request.
struct SineSource
{
    double amplitude;
    double radiansPerFrame;

    void fill(float* out, int64_t position, int32_t frames) const
    {
        for (int32_t i = 0; i < frames; ++i) {
            const auto v =
                static_cast<float>(amplitude * std::sin(radiansPerFrame * static_cast<double>(position + i)));
            out[2 * i] = v;
            out[2 * i + 1] = -v;
        }
    }
    std::vector<float> frames(int64_t count) const
    {
        std::vector<float> all(static_cast<size_t>(count * 2));
        fill(all.data(), 0, static_cast<int32_t>(count));
        return all;
    }
    // The ideal output of frame j at `step`: the source at position j x step, 16 frames later.
    double ideal(int64_t j, double step) const
    {
        return amplitude * std::sin(radiansPerFrame * (static_cast<double>(j) * step + 16.0));
    }
};

// A device's periods: each asks the staging buffer for its source frames and start, pulls, converts.
std::vector<float> convertByPeriods(const SineSource& source, double step, int32_t periods, int32_t periodFrames,
                                    bool carryPhase)
{
    std::vector<float> out(static_cast<size_t>(periods * periodFrames * 2));
    ResampleStaging staging(2, 4);
    int64_t pulled = 0;
    for (int32_t period = 0; period < periods; ++period) {
        const ResampleStaging::Period p = staging.nextPeriod(periodFrames, step);
        const ResampleStaging::Pull pull = staging.prepareNext(p.sourceFrames);
        source.fill(reinterpret_cast<float*>(pull.buffer + pull.keptBytes), pulled, pull.frames);
        pulled += pull.frames;
        LimiterSampleformatConversion(pull.buffer, p.sourceFrames, kFloat, &out[period * periodFrames * 2],
                                      periodFrames, kFloat, 2, step, carryPhase ? p.startPosition : 0.0, true);
    }
    return out;
}

// The whole signal in one call: no seams.
std::vector<float> convertAtOnce(const SineSource& source, double step, int32_t frames)
{
    const auto sourceFrames = static_cast<int32_t>(std::ceil(frames * step));
    const std::vector<float> all = source.frames(sourceFrames + 33);
    std::vector<float> out(static_cast<size_t>(frames * 2));
    LimiterSampleformatConversion(all.data(), sourceFrames, kFloat, out.data(), frames, kFloat, 2, step, 0.0, false);
    return out;
}

// Largest |a - b| over the left channel of frames [from, to).
double maxDifference(const std::vector<float>& a, const std::vector<float>& b, int32_t from, int32_t to)
{
    double worst = 0.0;
    for (int32_t j = from; j < to; ++j)
        worst = std::max(worst, std::abs(static_cast<double>(a[2 * j]) - b[2 * j]));
    return worst;
}

double maxErrorAgainstIdeal(const std::vector<float>& out, const SineSource& source, double step, int32_t from,
                            int32_t to)
{
    double worst = 0.0;
    for (int32_t j = from; j < to; ++j)
        worst = std::max(worst, std::abs(out[2 * j] - source.ideal(j, step)));
    return worst;
}

// Magnitudes of the first half of the spectrum of `signal` (a power of two long) under a 4-term Blackman-Harris
// window (side lobes below -92 dB).
std::vector<double> spectrum(const std::vector<double>& signal)
{
    const size_t n = signal.size();
    std::vector<std::complex<double>> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(n);
        const double w = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
        x[i] = signal[i] * w;
    }
    for (size_t i = 1, j = 0; i < n; ++i) { // bit-reversal permutation
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const std::complex<double> root = std::polar(1.0, -2.0 * kPi / static_cast<double>(length));
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < length / 2; ++k, w *= root) {
                const std::complex<double> u = x[start + k];
                const std::complex<double> v = x[start + k + length / 2] * w;
                x[start + k] = u + v;
                x[start + k + length / 2] = u - v;
            }
        }
    }
    std::vector<double> magnitude(n / 2);
    for (size_t k = 0; k < n / 2; ++k)
        magnitude[k] = std::abs(x[k]);
    return magnitude;
}

// Left channel of a conversion, as doubles.
std::vector<double> leftChannel(const std::vector<float>& out, size_t from, size_t count)
{
    std::vector<double> left(count);
    for (size_t i = 0; i < count; ++i)
        left[i] = out[2 * (from + i)];
    return left;
}

} // namespace

// 44,100 -> 48,000 Hz in 100 periods of 512 frames, the way an output device converts. Carrying the fraction of a
// source frame from period to period makes the result the same as one conversion of the whole signal; restarting
// each period at phase 0 shifts every period by up to a frame.
TEST(ResampleQualityTest, NoPhaseJumpAtThePeriodSeams)
{
    const SineSource source{0.5, 2.0 * kPi * 1000.0 / 44100.0};
    const double step = 44100.0 / 48000.0;
    constexpr int32_t periods = 100;
    constexpr int32_t periodFrames = 512;
    constexpr int32_t total = periods * periodFrames;

    const std::vector<float> byPeriods = convertByPeriods(source, step, periods, periodFrames, true);
    const std::vector<float> atOnce = convertAtOnce(source, step, total);
    const double seamError = maxDifference(byPeriods, atOnce, 0, total) / source.amplitude;

    double errorAtSeams = 0.0;
    for (int32_t period = 1; period < periods; ++period) {
        const int32_t seam = period * periodFrames;
        errorAtSeams = std::max(errorAtSeams, maxErrorAgainstIdeal(byPeriods, source, step, seam - 2, seam + 2));
    }
    errorAtSeams /= source.amplitude;
    const double errorOverall = maxErrorAgainstIdeal(byPeriods, source, step, 0, total) / source.amplitude;

    const std::vector<float> restarting = convertByPeriods(source, step, periods, periodFrames, false);
    const double restartError = maxErrorAgainstIdeal(restarting, source, step, 0, total) / source.amplitude;

    std::printf("seams: against one conversion %.1f dB; against the ideal sine %.1f dB at the seams, %.1f dB "
                "overall; phase restarted at 0: %.1f dB\n",
                decibels(seamError), decibels(errorAtSeams), decibels(errorOverall), decibels(restartError));
    EXPECT_LT(decibels(seamError), -100.0);
    // The interpolator itself stays within about -60 dB of an ideal 1 kHz sine (33 taps, rows not normalised);
    // a seam adds nothing to that.
    EXPECT_LT(decibels(errorOverall), -55.0);
    EXPECT_LE(errorAtSeams, errorOverall);
    EXPECT_GT(decibels(restartError), -40.0) << "the measurement does not see a phase jump";
}

// A decoder at 48,000 Hz read in blocks of 441 output frames at 44,100 Hz: each read prepares its window at the
// absolute source position and starts at the fraction of output position x step.
TEST(ResampleQualityTest, ReadsAtAbsolutePositionsJoinSeamlessly)
{
    const SineSource source{0.5, 2.0 * kPi * 3000.0 / 48000.0};
    const double ratio = 48000.0 / 44100.0;
    constexpr int32_t channels = 2;
    constexpr int32_t block = 441;
    constexpr int32_t blocks = 60;
    std::vector<float> byReads(static_cast<size_t>(block * blocks * 2));
    ResampleStaging staging(channels, 4);
    for (int32_t b = 0; b < blocks; ++b) {
        const int64_t p = static_cast<int64_t>(b) * block;
        const auto s = static_cast<int32_t>(std::ceil(channels * block * ratio) / channels);
        const auto q = static_cast<int64_t>(std::floor(channels * p * ratio) / channels);
        const ResampleStaging::Pull pull = staging.prepare(q, s);
        ASSERT_NE(pull.buffer, nullptr);
        if (b > 0) {
            ASSERT_GT(pull.keptBytes, 0);
        }
        source.fill(reinterpret_cast<float*>(pull.buffer + pull.keptBytes), pull.position, pull.frames);
        LimiterSampleformatConversion(pull.buffer, s, kFloat, &byReads[static_cast<size_t>(p * 2)], block, kFloat,
                                      channels, ratio, static_cast<double>(p) * ratio - static_cast<double>(q), false);
    }
    const std::vector<float> atOnce = convertAtOnce(source, ratio, block * blocks);
    const double error = maxDifference(byReads, atOnce, 0, block * blocks) / source.amplitude;
    std::printf("reads at absolute positions: against one conversion %.1f dB\n", decibels(error));
    EXPECT_LT(decibels(error), -100.0);
}

// Downsampling: a 20 kHz tone from 48,000 to 44,100 Hz, whose image at 28 kHz would fold to 16.1 kHz; and a 30 kHz
// tone from 88,200 to 44,100 Hz, which lies above the destination's Nyquist frequency and must not fold to 14.1 kHz.
TEST(ResampleQualityTest, DownsamplingLeavesNoAliases)
{
    constexpr int32_t n = 8192;
    constexpr int32_t skip = 64;
    {
        const SineSource tone{0.5, 2.0 * kPi * 20000.0 / 48000.0};
        const std::vector<float> out = convertAtOnce(tone, 48000.0 / 44100.0, n + skip);
        const std::vector<double> magnitude = spectrum(leftChannel(out, skip, n));
        const auto toneBin = static_cast<int32_t>(std::lround(20000.0 / 44100.0 * n));
        double peak = 0.0;
        double worstSpur = 0.0;
        int32_t worstBin = 0;
        for (int32_t k = 0; k < n / 2; ++k) {
            if (std::abs(k - toneBin) <= 6) {
                peak = std::max(peak, magnitude[k]);
            } else if (magnitude[k] > worstSpur) {
                worstSpur = magnitude[k];
                worstBin = k;
            }
        }
        const double spurDb = decibels(worstSpur / peak);
        std::printf("20 kHz tone 48,000 -> 44,100: largest other component %.1f dB at %.0f Hz\n", spurDb,
                    worstBin * 44100.0 / n);
        EXPECT_LT(spurDb, -60.0);
        // The tone itself passes (within the edge of the pass band).
        EXPECT_GT(decibels(peak / (tone.amplitude * n / 2.0 * 0.35875)), -1.5);
    }
    {
        const SineSource high{0.5, 2.0 * kPi * 30000.0 / 88200.0};
        const std::vector<float> out = convertAtOnce(high, 2.0, n + skip);
        const std::vector<double> left = leftChannel(out, skip, n);
        double power = 0.0;
        for (double v : left)
            power += v * v;
        const double rms = std::sqrt(power / n);
        const double aliasDb = decibels(rms / (0.5 / std::sqrt(2.0)));
        std::printf("30 kHz tone 88,200 -> 44,100: what folds below 22,050 Hz %.1f dB\n", aliasDb);
        EXPECT_LT(aliasDb, -60.0);
    }
}

namespace
{

// A source window as the decoder wrapper holds it: `channels` channels of `source` (1: its left channel) from 16
// frames before source frame 0 (silence there) up to where output frame `frames` - 1 reaches.
std::vector<float> windowOf(const RationalResampler& resampler, const SineSource& source, int32_t frames,
                            int32_t channels)
{
    const int64_t count = resampler.firstTapFrame(frames - 1) + 33 + RationalResampler::CentreTap;
    const std::vector<float> stereo = source.frames(count);
    std::vector<float> window(static_cast<size_t>(count * channels), 0.0f);
    for (int64_t k = RationalResampler::CentreTap; k < count; ++k)
        for (int32_t c = 0; c < channels; ++c)
            window[static_cast<size_t>(k * channels + c)] =
                stereo[static_cast<size_t>((k - RationalResampler::CentreTap) * 2 + c)];
    return window;
}

} // namespace

// The precomputed kernels of a decoder wrapper's fixed step give what the per-frame kernel gives from the same window
// (so the alias and seam figures above hold for them), for 48,000, 96,000 and 88,200 Hz sources, stereo and mono, a
// tone in the pass band and one near its edge.
TEST(ResampleQualityTest, PrecomputedKernelsMatchThePerFrameKernel)
{
    constexpr int32_t n = 8192;
    for (const int32_t rate : {48000, 96000, 88200}) {
        const std::shared_ptr<const RationalResampler> resampler = RationalResampler::forRates(rate, 44100);
        ASSERT_NE(resampler, nullptr) << rate;
        const double step = static_cast<double>(rate) / 44100.0;
        for (const double frequency : {3000.0, 20000.0}) {
            const SineSource tone{0.5, 2.0 * kPi * frequency / rate};
            const std::vector<float> window = windowOf(*resampler, tone, n, 2);
            const std::vector<float> monoWindow = windowOf(*resampler, tone, n, 1);
            const auto sourceFrames = static_cast<int32_t>(window.size() / 2 - 33);
            std::vector<float> reference(static_cast<size_t>(n * 2));
            LimiterSampleformatConversion(window.data(), sourceFrames, kFloat, reference.data(), n, kFloat, 2, step,
                                          0.0, false);
            std::vector<float> stereo(static_cast<size_t>(n * 2));
            std::vector<float> mono(static_cast<size_t>(n));
            resampler->convert(window.data(), -RationalResampler::CentreTap, 2, stereo.data(), 0, n);
            resampler->convert(monoWindow.data(), -RationalResampler::CentreTap, 1, mono.data(), 0, n);
            // Where the position is a whole frame, the running sum of the reference lands a hair below it and takes
            // the kernel of the fraction 0.99999...: there the reference is that one frame converted at its exact
            // position.
            const int64_t p = resampler->stepNumerator();
            const int64_t q = resampler->stepDenominator();
            double worst = 0.0;
            for (int32_t j = 0; j < n; ++j) {
                float expected[2] = {reference[2 * j], reference[2 * j + 1]};
                if (j * p % q == 0)
                    LimiterSampleformatConversion(window.data(), sourceFrames, kFloat, expected, 1, kFloat, 2, step,
                                                  static_cast<double>(j * p / q), false);
                worst = std::max(worst, static_cast<double>(std::abs(stereo[2 * j] - expected[0])));
                worst = std::max(worst, static_cast<double>(std::abs(stereo[2 * j + 1] - expected[1])));
                worst = std::max(worst, static_cast<double>(std::abs(mono[j] - expected[0])));
            }
            std::printf("%d Hz, %.0f Hz tone: precomputed against per-frame kernel %.1f dB\n", rate, frequency,
                        decibels(worst / tone.amplitude));
            EXPECT_LT(decibels(worst / tone.amplitude), -100.0) << rate << " Hz, " << frequency << " Hz tone";
        }
    }
    EXPECT_EQ(RationalResampler::forRates(44100, 44100), nullptr) << "not a downsampling step";
    EXPECT_EQ(RationalResampler::forRates(47999, 44100), nullptr) << "too many phases";
    EXPECT_EQ(RationalResampler::forRates(48000, 44100), RationalResampler::forRates(96000, 88200)) << "shared";
}
