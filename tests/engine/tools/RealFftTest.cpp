#include "engine/tools/RealFft.h"

#include "platform/beats/BeatTrackerIf.h"

#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace engine::tools
{
namespace
{

const double kPi = 4.0 * std::atan(1.0);

void fillSine(RealFft& fft, double bin, double amplitude, double phase = 0.0)
{
    for (int i = 0; i < fft.size(); ++i)
        fft.timeData()[i] = static_cast<float>(amplitude * std::cos(2.0 * kPi * bin * i / fft.size() + phase));
}

// Sines on whole bins land on their bin with magnitude amplitude x N / 2 (unscaled); DC and Nyquist are real and
// carry amplitude x N.
TEST(RealFft, ForwardPutsSinesOnTheirBins)
{
    struct Case
    {
        int size;
        int bin;
        double amplitude;
        double expected; // |X[bin]|
    };
    for (const Case c : {Case{2048, 100, 0.5, 512.0}, Case{8192, 23, 1.0, 4096.0}, Case{8192, 0, 0.25, 2048.0},
                         Case{8192, 4096, 0.5, 4096.0}, Case{16, 3, 1.0, 8.0}}) {
        RealFft fft(c.size);
        fillSine(fft, c.bin, c.amplitude);
        fft.forward();
        std::vector<float> magnitudes(static_cast<size_t>(fft.binCount()));
        fft.magnitudes(magnitudes.data(), fft.binCount() + 5); // a count above the bins is cut
        for (int k = 0; k < fft.binCount(); ++k) {
            const double want = k == c.bin ? c.expected : 0.0;
            ASSERT_NEAR(magnitudes[static_cast<size_t>(k)], want, 1e-3 * c.size) << "size " << c.size << " bin " << k;
        }
        EXPECT_NEAR(fft.spectrum()[0].imag(), 0.0f, 1e-3f);
        EXPECT_NEAR(fft.spectrum()[c.size / 2].imag(), 0.0f, 1e-3f);
    }
}

// Forward then inverse gives N times the input; forward keeps the time buffer.
TEST(RealFft, InverseUndoesForwardTimesTheSize)
{
    RealFft fft(8192);
    std::vector<float> input(8192);
    uint32_t noise = 12345;
    for (float& x : input) {
        noise = noise * 1664525u + 1013904223u;
        x = static_cast<float>(noise >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    }
    std::copy(input.begin(), input.end(), fft.timeData());
    fft.forward();
    for (int i = 0; i < 8192; ++i)
        ASSERT_EQ(fft.timeData()[i], input[static_cast<size_t>(i)]) << "forward keeps its input";
    fft.inverse();
    for (int i = 0; i < 8192; ++i)
        ASSERT_NEAR(fft.timeData()[i] / 8192.0f, input[static_cast<size_t>(i)], 1e-5f) << i;
}

TEST(RealFft, OptimalBlackmanWindow)
{
    constexpr int n = 2048;
    std::vector<float> w(n);
    RealFft::optimalBlackmanWindow(w.data(), n);
    const double alpha = -0.5 / (1.0 + std::cos(2.0 * kPi / (n - 1)));
    EXPECT_NEAR(w[0], (alpha + 1.0) / 2.0 - 0.5 - alpha / 2.0, 1e-7) << "the ends are (nearly) zero";
    EXPECT_NEAR(w[0], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(w[n - 1], w[0]);
    for (int i = 0; i < n / 2; ++i)
        ASSERT_FLOAT_EQ(w[static_cast<size_t>(i)], w[static_cast<size_t>(n - 1 - i)]) << "symmetric";
    EXPECT_NEAR(w[n / 2], 1.0f, 1e-3f) << "peak near 1 in the middle";
    float one = 0.0f;
    RealFft::optimalBlackmanWindow(&one, 1);
    EXPECT_EQ(one, 1.0f);
}

TEST(RealFft, RejectsOddAndTinySizes)
{
    EXPECT_THROW(RealFft(0), std::invalid_argument);
    EXPECT_THROW(RealFft(7), std::invalid_argument);
    EXPECT_THROW(RealFft(-2), std::invalid_argument);
}

// Transforms allocate nothing and take no lock; objects made on several threads at once (plans under the planner
// lock) all work.
TEST(RealFft, TransformsAreRealtimeSafeAndPlansAreThreadSafe)
{
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &ok] {
            for (int round = 0; round < 5; ++round) {
                RealFft fft(1024 << (t % 3));
                fillSine(fft, 5, 1.0);
                fft.forward();
                ok[static_cast<size_t>(t)] += std::abs(std::abs(fft.spectrum()[5]) - fft.size() / 2.0f) < 0.1f;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int count : ok)
        EXPECT_EQ(count, 5);

    if (!kestro::test::RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";
    RealFft fft(8192);
    fillSine(fft, 7, 1.0);
    fft.forward();
    fft.inverse(); // warm up
    std::vector<float> magnitudes(4097);
    kestro::test::RealtimeScope scope;
    for (int i = 0; i < 4; ++i) {
        fft.forward();
        fft.magnitudes(magnitudes.data(), 4097);
        fft.inverse();
    }
    scope.end();
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}

// The beat tracker's aubio plans its FFTs in the same process-wide FFTW planner, under a lock of its own: analyses on
// several threads make real FFTs (the waveform) and beat trackers at the same time, and the two must not plan at
// once.
TEST(RealFft, PlansAreSafeBesideBeatTrackersMadeOnOtherThreads)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int round = 0; round < kRounds; ++round) {
                if (t % 2 == 0) {
                    std::unique_ptr<platform::beats::BeatTrackerIf> tracker;
                    if (platform::beats::createBeatTracker(22050 + 1000 * ((t + round) % 8), 2, tracker) == 0)
                        made.fetch_add(1);
                } else {
                    RealFft fft(512 << ((t + round) % 4));
                    made.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(made.load(), kThreads * kRounds);
}

} // namespace
} // namespace engine::tools

namespace engine::tools
{
namespace
{

// The magnitudes are the plain roots of the bins' squares in single precision, to the last bit, for every count of
// bins asked for (also counts that are not a multiple of four, and more than there are).
TEST(RealFft, MagnitudesAreTheRootsOfTheSquaresToTheLastBit)
{
    RealFft fft(64);
    uint32_t seed = 3u;
    for (int i = 0; i < fft.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        fft.timeData()[i] = static_cast<float>(static_cast<int32_t>(seed)) * 1e-9f;
    }
    fft.forward();
    for (const int count : {0, 1, 3, 4, 5, 31, 33, 40}) {
        std::vector<float> out(static_cast<size_t>(count) + 1, -1.0f);
        fft.magnitudes(out.data(), count);
        const int n = std::min(count, fft.binCount());
        for (int k = 0; k < n; ++k) {
            const float re = fft.spectrum()[k].real();
            const float im = fft.spectrum()[k].imag();
            const float expected = std::sqrt(re * re + im * im);
            ASSERT_EQ(std::memcmp(&out[static_cast<size_t>(k)], &expected, sizeof expected), 0)
                << "bin " << k << " of " << count;
        }
        EXPECT_EQ(out[static_cast<size_t>(n)], -1.0f) << "nothing past the bins asked for";
    }
}

} // namespace
} // namespace engine::tools
