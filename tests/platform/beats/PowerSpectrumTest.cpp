// The onset strengths' power spectrum against aubio's phase vocoder, which framed them before: the same frames of
// the same signal give the same magnitudes, hop after hop (the window slides, zeros before the first samples).
#include "platform/beats/PowerSpectrum.h"

#include <aubio/aubio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace platform::beats
{
namespace
{

TEST(PowerSpectrum, EachHopGivesTheSquaredMagnitudesOfAubiosPhaseVocoder)
{
    struct Case
    {
        int32_t window;
        int32_t hop;
    };
    for (const Case c : {Case{512, 128}, Case{1024, 256}, Case{256, 256}}) {
        SCOPED_TRACE(::testing::Message() << "window " << c.window << ", hop " << c.hop);
        PowerSpectrum spectrum(c.window, c.hop);
        ASSERT_TRUE(spectrum.isValid());
        ASSERT_EQ(spectrum.bins(), c.window / 2 + 1);
        aubio_pvoc_t* pvoc = new_aubio_pvoc(static_cast<uint_t>(c.window), static_cast<uint_t>(c.hop));
        fvec_t* in = new_fvec(static_cast<uint_t>(c.hop));
        cvec_t* grain = new_cvec(static_cast<uint_t>(c.window));
        ASSERT_NE(pvoc, nullptr);

        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        double worst = 0.0;
        for (int hop = 0; hop < 12; ++hop) {
            // A tone over noise, silent in hop 5 (the window still holds the earlier hops).
            for (int32_t i = 0; i < c.hop; ++i) {
                const double t = hop * c.hop + i;
                in->data[i] = hop == 5 ? 0.0f : static_cast<float>(0.5 * std::sin(0.05 * t)) + 0.1f * noise(random);
            }
            aubio_pvoc_do(pvoc, in, grain);
            spectrum.push(in->data);
            float peak = 0.0f;
            for (int32_t k = 0; k < spectrum.bins(); ++k)
                peak = std::max(peak, grain->norm[k] * grain->norm[k]);
            for (int32_t k = 0; k < spectrum.bins(); ++k) {
                const double expected = static_cast<double>(grain->norm[k]) * grain->norm[k];
                worst = std::max(worst, std::fabs(spectrum.power()[k] - expected) / peak);
            }
        }
        EXPECT_LT(worst, 1e-5) << "largest difference, relative to the largest bin";
        del_cvec(grain);
        del_fvec(in);
        del_aubio_pvoc(pvoc);
    }
}

TEST(PowerSpectrum, SizesItCannotFrameMakeNoPlan)
{
    EXPECT_FALSE(PowerSpectrum(1, 1).isValid());
    EXPECT_FALSE(PowerSpectrum(512, 0).isValid());
    EXPECT_FALSE(PowerSpectrum(512, 513).isValid());
}

} // namespace
} // namespace platform::beats
