/*
 * Renders short drum tracks and checks the reported beat positions against the tempo arithmetic.
 * One test also measures peaks in the audio around each beat, so that the beat list and the sound
 * are held to each other; the other looks only at beat spacing across a tempo change.
 */
#include "platform/beats/DrumPatterns.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestro::test
{
namespace
{

// The peak level of the first `frames` frames from `start` (both channels).
float peakAfter(const DrumTrack& track, double start, int frames)
{
    float peak = 0.0f;
    // Doubling the rounded frame lands on the first sample of an interleaved pair; start must not
    // be negative, as the index is unsigned.
    const auto first = static_cast<size_t>(std::llround(start)) * 2;
    for (size_t i = first; i < first + static_cast<size_t>(frames) * 2 && i < track.samples.size(); ++i)
        peak = std::max(peak, std::fabs(track.samples[i]));
    return peak;
}

TEST(DrumPatterns, BeatsLieOnTheTempoAndEveryBeatOfFourOnTheFloorStartsAKick)
{
    DrumTrackSpec spec;
    spec.pattern = DrumPattern::FourOnTheFloor;
    spec.bpm = 128.0;
    spec.seconds = 10.0;
    // The default 2 ms could shift a hit by up to 6 ms, about 265 frames, past the 200-frame
    // window measured below.
    spec.jitterMs = 0.0;
    const DrumTrack track = renderDrumTrack(spec);

    ASSERT_EQ(track.samples.size(), static_cast<size_t>(10.0 * 44100) * 2);
    ASSERT_EQ(track.beats.size(), 21u); // 0.25 s + 20 * 0.46875 s < 10 s
    for (size_t k = 0; k < track.beats.size(); ++k) {
        EXPECT_NEAR(track.beats[k], 0.25 * 44100 + k * 60.0 * 44100 / 128.0, 1e-6);
        // Hats fading out just before the beat, the kick right on it.
        const float before = peakAfter(track, track.beats[k] - 300, 290);
        const float on = peakAfter(track, track.beats[k], 200);
        EXPECT_GT(on, 0.3f) << "beat " << k;
        EXPECT_GT(on, 4.0f * before) << "beat " << k;
    }
}

TEST(DrumPatterns, ATempoStepChangesTheBeatSpacingAtHalfTheLength)
{
    DrumTrackSpec spec;
    spec.pattern = DrumPattern::HipHop;
    spec.bpm = 120.0;
    // With ramp left false the tempo steps at 10 s, so the first and last gaps each lie wholly
    // within one tempo: 22050 and 29400 frames.
    spec.endBpm = 90.0;
    spec.seconds = 20.0;
    const DrumTrack track = renderDrumTrack(spec);

    ASSERT_GT(track.beats.size(), 10u);
    EXPECT_NEAR(track.beats[1] - track.beats[0], 22050.0, 1e-6);
    EXPECT_NEAR(track.beats.back() - track.beats[track.beats.size() - 2], 60.0 * 44100 / 90.0, 1e-6);
    EXPECT_LT(track.beats.back(), 20.0 * 44100);
}

} // namespace
} // namespace kestro::test
