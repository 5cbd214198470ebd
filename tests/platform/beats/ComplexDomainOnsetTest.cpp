// The tempo tracker against aubio's own tempo object, which it replaces: its complex-domain onset function gives
// aubio's values hop after hop, and the whole tracker gives aubio's beats on a drum track.
#include "platform/beats/ComplexDomainOnset.h"
#include "platform/beats/AubioBeatTracker.h"
#include "platform/beats/DrumPatterns.h"
#include "platform/beats/PowerSpectrum.h"

#include <aubio/aubio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace platform::beats
{
namespace
{

TEST(ComplexDomainOnset, EachHopGivesAubiosComplexDomainValue)
{
    constexpr int32_t kWindow = 512;
    constexpr int32_t kHop = 256;
    PowerSpectrum spectrum(kWindow, kHop);
    ComplexDomainOnset onset(spectrum.bins());
    aubio_pvoc_t* pvoc = new_aubio_pvoc(kWindow, kHop);
    aubio_specdesc_t* complexDomain = new_aubio_specdesc("complex", kWindow);
    fvec_t* in = new_fvec(kHop);
    cvec_t* grain = new_cvec(kWindow);
    fvec_t* expected = new_fvec(1);
    ASSERT_TRUE(pvoc && complexDomain && in && grain && expected);

    // Tones that come and go over noise, a silent hop and a click: steady bins, new ones and zero ones.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    double worst = 0.0;
    double largest = 0.0;
    for (int hop = 0; hop < 40; ++hop) {
        for (int32_t i = 0; i < kHop; ++i) {
            const double t = hop * kHop + i;
            float v = static_cast<float>(0.4 * std::sin(0.07 * t));
            if (hop >= 10 && hop < 25)
                v += static_cast<float>(0.3 * std::sin(0.31 * t + 1.0));
            v += 0.05f * noise(random);
            if (hop == 30 && i == 17)
                v += 0.9f;
            in->data[i] = hop == 7 ? 0.0f : v;
        }
        aubio_pvoc_do(pvoc, in, grain);
        aubio_specdesc_do(complexDomain, grain, expected);
        spectrum.push(in->data);
        const float value = onset.push(spectrum.complexBins());
        largest = std::max(largest, static_cast<double>(expected->data[0]));
        worst = std::max(worst,
                         static_cast<double>(std::fabs(value - expected->data[0]) / std::max(1.0f, expected->data[0])));
    }
    EXPECT_GT(largest, 1.0);
    EXPECT_LT(worst, 1e-4) << "largest relative difference";
    del_fvec(expected);
    del_cvec(grain);
    del_fvec(in);
    del_aubio_specdesc(complexDomain);
    del_aubio_pvoc(pvoc);
}

// The onset value computed bin by bin in single precision, as the function is defined: the same value to the last
// bit, whatever way the bins are worked through, for spectra with zero bins, tiny ones and a NaN-free range of sizes.
TEST(ComplexDomainOnset, EachHopGivesTheBinByBinValueToTheLastBit)
{
    for (const int32_t bins : {1, 3, 4, 5, 129, 257}) {
        SCOPED_TRACE(bins);
        ComplexDomainOnset onset(bins);
        std::vector<float> magnitude(static_cast<size_t>(bins), 0.0f);
        std::vector<std::complex<float>> phasor(static_cast<size_t>(bins), 1.0f);
        std::vector<std::complex<float>> oldPhasor(static_cast<size_t>(bins), 1.0f);
        for (size_t k = 1; k < phasor.size(); k += 2)
            phasor[k] = -1.0f;
        std::mt19937 random(static_cast<uint32_t>(bins));
        std::uniform_real_distribution<float> value(-40.0f, 40.0f);
        std::vector<float> spectrum(2 * static_cast<size_t>(bins));
        for (int hop = 0; hop < 60; ++hop) {
            for (size_t i = 0; i < spectrum.size(); ++i) {
                const int kind = (hop + static_cast<int>(i)) % 11;
                spectrum[i] = kind == 0 ? 0.0f : kind == 1 ? value(random) * 1e-20f : value(random);
            }
            if (hop % 7 == 3)
                std::fill(spectrum.begin(), spectrum.end(), 0.0f);
            float expected = 0.0f;
            for (size_t k = 0; k < magnitude.size(); ++k) {
                const float re = spectrum[2 * k];
                const float im = spectrum[2 * k + 1];
                const float r = std::sqrt(re * re + im * im);
                const float ur = r > 0.0f ? re / r : 1.0f;
                const float ui = r > 0.0f ? im / r : 0.0f;
                const float ar = phasor[k].real();
                const float ai = phasor[k].imag();
                const float br = oldPhasor[k].real();
                const float bi = -oldPhasor[k].imag();
                const float sr = ar * ar - ai * ai;
                const float si = 2.0f * ar * ai;
                const float pr = sr * br - si * bi;
                const float pi = sr * bi + si * br;
                const float cosine = pr * ur + pi * ui;
                const float r1 = magnitude[k];
                expected += std::sqrt(std::fabs(r1 * r1 + r * r - 2.0f * r1 * r * cosine));
                oldPhasor[k] = phasor[k];
                phasor[k] = {ur, ui};
                magnitude[k] = r;
            }
            const float got = onset.push(spectrum.data());
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
                << "hop " << hop << ": " << got << " vs " << expected;
        }
    }
}

// At 22,050 Hz the tracker runs on its input as it comes (no halving), as aubio's tempo object with the complex
// domain, a 512-frame window and a 256-frame hop would: the same beats, to the frame.
TEST(ComplexDomainOnset, TheTrackerFindsAubiosTempoBeats)
{
    struct Case
    {
        kestro::test::DrumPattern pattern;
        double bpm;
    };
    for (const Case c :
         {Case{kestro::test::DrumPattern::Breakbeat, 126.0}, Case{kestro::test::DrumPattern::HipHop, 92.0}}) {
        kestro::test::DrumTrackSpec spec;
        spec.pattern = c.pattern;
        spec.bpm = c.bpm;
        spec.seconds = 20.0;
        const std::vector<float> stereo = kestro::test::renderDrumTrack(spec).samples;
        // Every second frame of the left channel: a 22,050 Hz signal (aliased, which both sides see alike).
        std::vector<float> mono;
        for (size_t i = 0; i < stereo.size(); i += 4)
            mono.push_back(stereo[i]);
        constexpr uint_t kRate = 22050;
        constexpr uint_t kHop = 256;

        AubioBeatTracker tracker(kRate, 1);
        ASSERT_TRUE(tracker.isValid());
        tracker.setFollowTempoChanges(true); // aubio's beats are kept only to be followed
        for (size_t start = 0; start < mono.size(); start += 4096) {
            const float* channel = mono.data() + start;
            tracker.process(&channel, static_cast<int32_t>(std::min<size_t>(4096, mono.size() - start)));
        }

        aubio_tempo_t* tempo = new_aubio_tempo("complex", 512, kHop, kRate);
        fvec_t* in = new_fvec(kHop);
        fvec_t* out = new_fvec(1);
        ASSERT_TRUE(tempo && in && out);
        std::vector<double> expected;
        for (size_t start = 0; start + kHop <= mono.size(); start += kHop) {
            std::copy_n(mono.begin() + static_cast<long>(start), kHop, in->data);
            aubio_tempo_do(tempo, in, out);
            if (out->data[0] != 0.0f)
                expected.push_back(aubio_tempo_get_last(tempo));
        }
        del_fvec(out);
        del_fvec(in);
        del_aubio_tempo(tempo);

        const std::vector<double>& found = tracker.features().trackerBeats;
        ASSERT_GE(expected.size(), 20u);
        ASSERT_EQ(found.size(), expected.size()) << kestro::test::describe(spec);
        for (size_t k = 0; k < found.size(); ++k)
            EXPECT_NEAR(found[k], expected[k], 0.5) << "beat " << k << ", " << kestro::test::describe(spec);
    }
}

} // namespace
} // namespace platform::beats
