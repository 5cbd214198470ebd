// Hits that stand out over a steady bed (a tone, a chord, noise of any colour, a crackle) get their tempo whatever the
// bed fills; a bed alone gets no grid, and the tracker says why.
#include "platform/beats/AubioBeatTracker.h"

#include "platform/beats/BeatTestSupport.h"
#include "platform/beats/BedTracks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace platform::beats
{
namespace
{

using kestro::test::Bed;
using kestro::test::BedTrackSpec;
using kestro::test::Hits;

struct BedCase
{
    Hits hits;
    double bpm;
    Bed bed;
    double level; // tones: each note's amplitude; noise, crackle: dB under the hits' 0.7 peak
    double toneHz = 1000.0;
};

BedTrackSpec specOf(const BedCase& c, uint32_t seed)
{
    BedTrackSpec spec;
    spec.hits = c.hits;
    spec.bpm = c.bpm;
    spec.seconds = 30.0;
    spec.bed = c.bed;
    spec.level = c.bed == Bed::Sine || c.bed == Bed::Chord ? c.level : kestro::test::levelBelow(spec.hitPeak, c.level);
    spec.toneHz = c.toneHz;
    spec.firstBeatSeconds = 0.37;
    spec.seed = seed;
    return spec;
}

// A kick's energy lies below 150 Hz, where a bright tone, hiss or a noise floor put little: the kick counts. The
// first rows are a report's table, where a kick under a 1 kHz sine at 0.15 or white noise 27 dB down got no grid.
TEST(HitsOverABed, GetTheirTempoOnOneConstantGrid)
{
    const BedCase cases[] = {
        {Hits::Kick, 120.0, Bed::Sine, 0.15},
        {Hits::Kick, 128.0, Bed::WhiteNoise, -27.4},
        {Hits::Kick, 124.0, Bed::Chord, 0.10},
        {Hits::Kick, 132.0, Bed::PinkNoise, -20.0},
        {Hits::Clap, 124.0, Bed::WhiteNoise, -20.0},
        {Hits::KickAndClap, 128.0, Bed::Crackle, 0.0},
        // Loud beds: 18 dB under the kick's peak, and mains hum 12 dB under it, which leaves the kick a hit contrast
        // of 1.5-1.7 (no grid under a gate of 2).
        {Hits::Kick, 133.0, Bed::Crackle, -18.0},
        {Hits::Kick, 112.0, Bed::Pad, -18.0},
        {Hits::Kick, 150.0, Bed::BrownNoise, -18.0},
        {Hits::Kick, 124.0, Bed::Hum, -18.0},
        {Hits::Kick, 133.0, Bed::Hum, -12.0},
        {Hits::Kick, 90.0, Bed::Hum, -12.0},
        // A detuned pad 6-12 dB under the kick fills the kick's band with its own flutter and leaves nothing above
        // 5 kHz: anything else that repeats there (a kick cut off before it has died away clicks) is plainer than
        // the kick. Read at 77.5 BPM, in pieces at 148, or 0.4 s off the kicks.
        {Hits::Kick, 90.0, Bed::Pad, -6.0},
        {Hits::Kick, 133.0, Bed::Pad, -6.0},
        {Hits::Kick, 124.0, Bed::Pad, -12.0},
    };
    uint32_t seed = 11;
    for (const BedCase& c : cases) {
        const BedTrackSpec spec = specOf(c, seed++);
        SCOPED_TRACE(describe(spec));
        const kestro::test::DrumTrack track = kestro::test::renderBedTrack(spec);
        AubioBeatTracker tracker(44100, 2);
        test::feedAndAnalyse(tracker, track.samples, 2);

        EXPECT_NEAR(tracker.bpm(), c.bpm, 0.1);
        EXPECT_TRUE(tracker.grid().constantTempo);
        // On the beats (a clap, four bursts over 30 ms, is placed on its loudest).
        EXPECT_LT(test::meanBeatErrorMs(track.beats, test::beatsOf(tracker), 44100.0), 35.0);
    }
}

// A kick with a soft attack puts next to nothing into the snare band, which the bed's noise fills. Folded over the
// kicks' cycle that noise is flat but for the dip left at the kicks where their leak into the band is taken out, and
// the rest looked like a snare between every two kicks, on every beat of twice the tempo or as its backbeat: at
// 75-90 BPM the kick was read at twice its tempo. A minute each: over a shorter track the fold stays too uneven for
// the dip to show.
TEST(HitsOverABed, ASoftKickUnderNoiseKeepsItsOwnTempo)
{
    struct Case
    {
        BedCase bed;
        uint32_t seed;
        double firstBeatSeconds;
    };
    const Case cases[] = {
        {{Hits::Kick, 75.0, Bed::WhiteNoise, -18.0}, 31, 0.37},
        {{Hits::Kick, 85.0, Bed::PinkNoise, -24.0}, 32, 0.37},
        {{Hits::Kick, 85.0, Bed::BrownNoise, -24.0}, 33, 0.37},
        // Twice the tempo scored higher, the noise between the kicks counted as its backbeat.
        {{Hits::Kick, 90.0, Bed::WhiteNoise, -18.0}, 1, 0.431},
    };
    for (const Case& c : cases) {
        BedTrackSpec spec = specOf(c.bed, c.seed);
        spec.seconds = 60.0;
        spec.kickRiseSeconds = 0.008;
        spec.firstBeatSeconds = c.firstBeatSeconds;
        SCOPED_TRACE(describe(spec));
        const kestro::test::DrumTrack track = kestro::test::renderBedTrack(spec);
        AubioBeatTracker tracker(44100, 2);
        test::feedAndAnalyse(tracker, track.samples, 2);

        EXPECT_NEAR(tracker.bpm(), c.bed.bpm, 0.1);
        EXPECT_TRUE(tracker.grid().constantTempo);
        EXPECT_LT(test::meanBeatErrorMs(track.beats, test::beatsOf(tracker), 44100.0), 20.0);
    }
}

// A clap on every beat and nothing in the kick band but pink noise 20 dB down: folded over the few cycles of a minute,
// the noise's maxima between the claps looked like kicks on 1 and 3 with the claps on 2 and 4, and the clap was read
// at twice its tempo. The seeds are three where it was.
TEST(HitsOverABed, AClapAloneOverNoiseKeepsItsOwnTempo)
{
    for (const uint32_t seed : {6012u, 9012u, 18012u}) {
        BedTrackSpec spec = specOf({Hits::Clap, 90.0, Bed::PinkNoise, -20.0}, seed);
        spec.seconds = 60.0;
        spec.firstBeatSeconds = 0.356;
        SCOPED_TRACE(describe(spec) + ", seed " + std::to_string(seed));
        const kestro::test::DrumTrack track = kestro::test::renderBedTrack(spec);
        AubioBeatTracker tracker(44100, 2);
        test::feedAndAnalyse(tracker, track.samples, 2);

        EXPECT_NEAR(tracker.bpm(), 90.0, 0.1);
        EXPECT_TRUE(tracker.grid().constantTempo);
        EXPECT_LT(test::meanBeatErrorMs(track.beats, test::beatsOf(tracker), 44100.0), 35.0);
    }
}

// Without hits there is nothing to place beats on; random hits keep no tempo. No beats, tempo 0, and the reason.
TEST(HitsOverABed, ABedAloneOrHitsAtRandomGetNoGridAndTheTrackerSaysWhy)
{
    struct Case
    {
        BedCase bed;
        bool irregular;
        NoBeatReason reason;
    };
    const Case cases[] = {
        {{Hits::None, 0.0, Bed::Silence, 0.0}, false, NoBeatReason::NoHits},
        {{Hits::None, 0.0, Bed::Sine, 0.15}, false, NoBeatReason::NoHits},
        {{Hits::None, 0.0, Bed::Sine, 0.3, 60.0}, false, NoBeatReason::NoHits},
        {{Hits::None, 0.0, Bed::Chord, 0.10}, false, NoBeatReason::NoHits},
        {{Hits::None, 0.0, Bed::WhiteNoise, -20.0}, false, NoBeatReason::NoHits},
        {{Hits::None, 0.0, Bed::PinkNoise, -40.0}, false, NoBeatReason::NoHits},
        {{Hits::None, 0.0, Bed::Crackle, 0.0}, false, NoBeatReason::NoSteadyPulse},
        {{Hits::None, 0.0, Bed::Hum, -6.0}, false, NoBeatReason::NoHits},
        {{Hits::None, 0.0, Bed::BrownNoise, -6.0}, false, NoBeatReason::NoHits},
        {{Hits::KickAndClap, 0.0, Bed::Silence, 0.0}, true, NoBeatReason::NoSteadyPulse},
    };
    uint32_t seed = 21;
    for (const Case& c : cases) {
        BedTrackSpec spec = specOf(c.bed, seed++);
        spec.irregular = c.irregular;
        SCOPED_TRACE(describe(spec));
        const kestro::test::DrumTrack track = kestro::test::renderBedTrack(spec);
        AubioBeatTracker tracker(44100, 2);
        test::feedAndAnalyse(tracker, track.samples, 2);

        EXPECT_EQ(tracker.resultCount(), 0);
        EXPECT_EQ(tracker.bpm(), 0.0f);
        EXPECT_EQ(tracker.grid().reason, c.reason);
        EXPECT_EQ(std::string(tracker.noBeatsReason()), describe(c.reason));
    }
}

} // namespace
} // namespace platform::beats
