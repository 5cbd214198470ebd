// The musical decisions of the beat fit, on idealised onset signals (one spike per hit, no audio): which multiple of
// the pulse is the beat, and how the tracker's own beats are corrected.
#include "platform/beats/BeatGridFitter.h"
#include "platform/beats/GridFit.h"
#include "platform/beats/MetricalProfile.h"
#include "platform/beats/TrackerBeats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

namespace platform::beats
{
namespace
{

constexpr double kRate = 44100.0;
constexpr double kHop = 256.0;

// Two bars of sixteenth steps per instrument ('X' a hit, '.' none), repeated for `seconds` at `bpm`: spikes in the
// kick and snare signals. A kick also leaves half its strength in the snare signal, as real kicks do in the snare
// band; a snare leaves `snareInKick` of its strength in the kick signal (a snare with a deep body).
DrumSignals spikes(const std::string& kicks, const std::string& snares, double bpm, double seconds,
                   double snareInKick = 0.0)
{
    DrumSignals drums;
    const auto hops = static_cast<size_t>(seconds * kRate / kHop);
    drums.kick.assign(hops, 0.0);
    drums.snare.assign(hops, 0.0);
    drums.hop = kHop;
    drums.sampleRate = kRate;
    const double step = 60.0 * kRate / bpm / 4.0;
    for (size_t s = 0;; ++s) {
        const double frame = static_cast<double>(s) * step;
        const auto h = static_cast<size_t>(std::lround(frame / kHop));
        if (h >= hops)
            break;
        const bool kick = kicks[s % kicks.size()] == 'X';
        const bool snare = snares[s % snares.size()] == 'X';
        drums.kick[h] += (kick ? 1.0 : 0.0) + (snare ? snareInKick : 0.0);
        drums.snare[h] += (snare ? 1.0 : 0.0) + (kick ? 0.5 : 0.0);
        if (kick || snare)
            drums.onsets.push_back({h * kHop, kick && snare ? 2.0 : 1.0});
    }
    return drums;
}

struct LevelCase
{
    const char* name;
    const char* kicks;
    const char* snares;
    double bpm;
};

class BeatLevelChoice : public ::testing::TestWithParam<LevelCase>
{
};

// Folded over the true pulse (two beats here), the pattern picks its own tempo, not half or double, and the beat
// lies on the hits, not between them.
TEST_P(BeatLevelChoice, PicksTheTempoAndPhaseOfTheBackbeatOrOfThePulse)
{
    const LevelCase& c = GetParam();
    const DrumSignals drums = spikes(c.kicks, c.snares, c.bpm, 40.0);
    std::vector<double> positions(drums.kick.size());
    for (size_t h = 0; h < positions.size(); ++h)
        positions[h] = static_cast<double>(h) * kHop;
    const double beat = 60.0 * kRate / c.bpm;
    const MetricalProfile profile = foldProfile(drums.kick, drums.snare, 0, positions, 16.0 * beat, kHop, kRate);
    std::string log;
    const BeatLevel level = chooseBeatLevel(profile, 2.0 * beat, kRate, 70.0, 180.0, &log);

    EXPECT_NEAR(level.period, beat, 1e-6) << log;
    EXPECT_NEAR(level.offset, 0.0, 1e-6) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, BeatLevelChoice,
    ::testing::Values(
        // 85 or 170? The snare on every second beat says 85.
        LevelCase{"HipHop85", "X.....X.X.......X.........X.....", "....X.......X.......X.......X...", 85.0},
        // 170 or 85? Here the snare on every second beat says 170.
        LevelCase{"DrumAndBass170", "X.........X.....X.........X.....", "....X.......X.......X.......X...", 170.0},
        // A kick on every beat and nothing else: the fastest level whose every point is a hit.
        LevelCase{"KicksOnly175", "X...X...X...X...", "................", 175.0},
        // A break with nothing on beat 3 and kicks on the off-beats.
        LevelCase{"Break140", "X.X.......X.....X.X.......XX....", "....X.......X.......X.......X...", 140.0}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// Kicks and snares a third of a beat off the pulse grid's points: the keys and hats of a track played with a triplet
// feel over a straight accompaniment set the grid that every onset gathers on, and the drums fall between its quarters.
// The beat lies on the drums, not on the quarter of the grid nearest them; drums on the grid keep it.
TEST(BeatPhase, KicksAndSnaresAThirdOfABeatOffThePulseGridCarryTheBeat)
{
    const double beat = 60.0 * kRate / 120.0;
    for (const double drumsAt : {0.32, 0.68, 0.0}) {
        const DrumSignals drums = spikes("X.......X.......", "....X.......X...", 120.0, 40.0);
        std::vector<double> positions(drums.kick.size());
        for (size_t h = 0; h < positions.size(); ++h)
            positions[h] = static_cast<double>(h) * kHop + drumsAt * beat;
        const MetricalProfile profile = foldProfile(drums.kick, drums.snare, 0, positions, 16.0 * beat, kHop, kRate);
        std::string log;
        const BeatLevel level = chooseBeatLevel(profile, 2.0 * beat, kRate, 70.0, 180.0, &log);

        EXPECT_NEAR(level.period, beat, 1e-6) << drumsAt << "\n" << log;
        const double off = std::remainder(level.offset - drumsAt * beat, beat);
        EXPECT_LT(std::fabs(off), kPeakReachSeconds * kRate) << drumsAt << ": beat at " << level.offset / beat << "\n"
                                                             << log;
    }
}

// An amen-like break at 174 BPM (kicks on 1, the "and" of 1, the "and" and "a" of 3, snares on 2 and 4, one snare of
// four bars an eighth late), folded over its half tempo: its snares fall on every beat of 87 BPM with the kicks
// between, though not halfway between, and the break is read at 174 on its beats. So also where the snare reaches
// into the kick band (a deep electronic snare, up to a kick's strength there): kicks then seem to lie on the snares of
// the half tempo, and the kick's click in the snare band on its beats can look like a snare on every beat a quarter
// of 87's beat away from the real ones.
TEST(SnareOnEveryBeat, AnAmenBreakIsReadAtItsFullTempoAlsoWithADeepSnare)
{
    const char* kicks = "X.X.......XX....X.X.......XX....X.X.......X.......XX......X.....";
    const char* snares = "....X.......X.......X.......X.......X.........X.....X.......X...";
    constexpr double kBpm = 174.0;
    const double beat = 60.0 * kRate / kBpm;
    for (const double snareInKick : {0.0, 0.6, 1.0}) {
        const DrumSignals drums = spikes(kicks, snares, kBpm, 40.0, snareInKick);
        std::vector<double> positions(drums.kick.size());
        for (size_t h = 0; h < positions.size(); ++h)
            positions[h] = static_cast<double>(h) * kHop;
        const MetricalProfile profile = foldProfile(drums.kick, drums.snare, 0, positions, 32.0 * beat, kHop, kRate);
        std::string log;
        const BeatLevel level = chooseBeatLevel(profile, 2.0 * beat, kRate, 70.0, 180.0, &log);

        EXPECT_NEAR(level.period, beat, 1e-6) << "snare in the kick band " << snareInKick << "\n" << log;
        const double offBeat = std::remainder(level.offset, beat);
        EXPECT_LT(std::fabs(offBeat), 0.02 * beat) << "snare in the kick band " << snareInKick << "\n" << log;
    }
}

// A snare on every beat, and in the kick band only noise. Folded over a minute, the noise's maxima between the snares
// can stand as high as kicks would; they are no evidence, and the snares are as much the beat as a backbeat of twice
// their tempo: the tempo nearer the middle of 70-180 BPM stands. At 90 BPM the snares stay the beat; at 72 they are
// read at 144, as a backbeat read in half time with the kicks at their own level.
TEST(SnareOnEveryBeat, OverAKickBandOfNoiseTheTempoNearerTheRangesMiddleStands)
{
    const struct
    {
        double bpm;
        double expectedBpm;
    } cases[] = {{90.0, 90.0}, {72.0, 144.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpm);
        const double beat = 60.0 * kRate / c.bpm;
        for (const uint32_t seed : {1u, 2u, 3u}) {
            DrumSignals drums = spikes("X...", "X...", c.bpm, 60.0);
            std::mt19937 random(seed);
            std::exponential_distribution<double> noise(2.0);
            for (double& k : drums.kick)
                k = noise(random);
            std::vector<double> positions(drums.kick.size());
            for (size_t h = 0; h < positions.size(); ++h)
                positions[h] = static_cast<double>(h) * kHop;
            const MetricalProfile profile =
                foldProfile(drums.kick, drums.snare, 0, positions, 16.0 * beat, kHop, kRate);
            std::string log;
            const BeatLevel level = chooseBeatLevel(profile, beat, kRate, 70.0, 180.0, &log);

            EXPECT_NEAR(60.0 * kRate / level.period, c.expectedBpm, 1e-6) << "seed " << seed << "\n" << log;
            EXPECT_LT(std::fabs(std::remainder(level.offset, beat)), 0.02 * beat) << "seed " << seed << "\n" << log;
        }
    }
}

// A profile of eight beats of 72 BPM (a backbeat of 144 read in half time): on beat k a snare of snares[k] and a
// kick of 0.4; halfway between the beats a kick of 0.5 and a snare of 0.1.
MetricalProfile eightBeats(const std::vector<double>& snares)
{
    constexpr size_t kBinsPerBeat = 16;
    MetricalProfile profile;
    const double period = 60.0 * kRate / 72.0;
    profile.cycle = 8.0 * period;
    profile.kick.assign(8 * kBinsPerBeat, 0.0);
    profile.snare.assign(8 * kBinsPerBeat, 0.0);
    for (size_t k = 0; k < 8; ++k) {
        profile.snare[k * kBinsPerBeat] = snares[k];
        profile.kick[k * kBinsPerBeat] = 0.4;
        profile.snare[k * kBinsPerBeat + kBinsPerBeat / 2] = 0.1;
        profile.kick[k * kBinsPerBeat + kBinsPerBeat / 2] = 0.5;
    }
    return profile;
}

// One encoding of a short real track, read at half its tempo: over its pulse grid (144 BPM) the bass plays on every
// pulse and a snare on every second one, while accents between the pulses, a snare half a pulse after every fourth
// pulse and a kick two pulses later, fold into a backbeat at 72 BPM half a pulse off the grid, without the snare on
// every beat that doubles a reading in half time. Every beat and eighth of that reading misses the grid the drums
// play on: the pulse is the beat. The accents alone, with nothing on the pulse grid's points, keep their backbeat; so
// does a pulse above the tempo range.
TEST(PulseGrid, ABackbeatHalfAPulseOffItIsThePulseUnlessTheDrumsPlayOnlyBetween)
{
    const double pulse = 60.0 * kRate / 144.0;
    const double seconds = 26.0;
    struct Case
    {
        const char* name;
        double onThePulse; // the bass and snares on the pulse grid's points
        double maxBpm;
        double period; // the beat
        double offset;
    };
    const Case cases[] = {
        {"drums on the pulse and accents between", 0.6, 180.0, pulse, 0.0},
        {"the accents alone, between the pulse's points", 0.0, 180.0, 2.0 * pulse, 0.5 * pulse},
        {"a pulse above the range", 0.6, 140.0, 2.0 * pulse, 0.5 * pulse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hops = static_cast<size_t>(seconds * kRate / kHop);
        std::vector<double> kick(hops, 0.0);
        std::vector<double> snare(hops, 0.0);
        auto hit = [&](std::vector<double>& band, double frame, double strength) {
            const auto h = static_cast<size_t>(std::lround(frame / kHop));
            if (h < hops)
                band[h] += strength;
        };
        for (int k = 0; pulse * k < seconds * kRate; ++k) {
            hit(kick, pulse * k, c.onThePulse);
            if (k % 2 == 0)
                hit(snare, pulse * k, c.onThePulse);
            if (k % 4 == 0)
                hit(snare, pulse * (k + 0.5), 1.0);
            if (k % 4 == 2)
                hit(kick, pulse * (k + 0.5), 1.0);
        }
        std::vector<double> positions(hops);
        for (size_t h = 0; h < hops; ++h)
            positions[h] = static_cast<double>(h) * kHop;
        const MetricalProfile profile = foldProfile(kick, snare, 0, positions, 16.0 * pulse, kHop, kRate);
        std::string log;
        // The fold's own reading. With the drums on the pulse grid and the pulse in the range, the snares on every
        // second pulse are already a backbeat twice as fast as the 72 BPM reading, found a quarter of its beat off
        // it: the fold reads the pulse itself.
        const BeatLevel folded = chooseBeatLevel(profile, pulse, kRate, 70.0, c.maxBpm, &log);
        if (c.onThePulse > 0.0 && c.maxBpm >= 144.0) {
            ASSERT_NEAR(folded.period, pulse, 1e-6) << log;
            ASSERT_NEAR(std::fmod(folded.offset, pulse), 0.0, 1e-6) << log;
        } else {
            ASSERT_NEAR(folded.period, 2.0 * pulse, 1e-6) << log;
            ASSERT_NEAR(folded.offset, 0.5 * pulse, 1e-6) << log;
        }

        const BeatLevel beat = keepOnThePulseGrid(profile, pulse, folded, kRate, c.maxBpm, &log);
        EXPECT_NEAR(beat.period, c.period, 1e-6) << log;
        EXPECT_NEAR(beat.offset, c.offset, 1e-6) << log;
    }
}

// A snare on every beat with the kicks between says twice the tempo. Folded over two or three cycles only, one beat
// of the cycle can lie where the track's start or end has no snare: one weak beat of eight still counts, two do not,
// nor hip-hop's snare on every second beat.
TEST(SnareOnEveryBeat, OneWeakBeatInACycleOfEightStillCountsTwoDoNot)
{
    struct Case
    {
        const char* name;
        std::vector<double> snares;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"every beat", {1.0, 0.5, 0.9, 0.6, 1.0, 0.5, 0.9, 0.6}, true},
        {"one beat weak", {0.18, 0.9, 0.6, 1.0, 0.45, 0.85, 0.55, 0.95}, true},
        {"two beats weak", {0.18, 0.9, 0.6, 1.0, 0.15, 0.85, 0.55, 0.95}, false},
        {"every second beat", {1.0, 0.1, 0.9, 0.05, 1.0, 0.1, 0.9, 0.1}, false},
    };
    const double period = 60.0 * kRate / 72.0;
    const double reach = kPeakReachSeconds * kRate;
    for (const Case& c : cases) {
        const MetricalProfile profile = eightBeats(c.snares);
        EXPECT_EQ(snareOnEveryBeat(profile, period, 0.0, reach), c.expected) << c.name;
        const BeatLevel level = chooseBeatLevel(profile, period / 2.0, kRate, 60.0, 180.0);
        EXPECT_NEAR(level.period, c.expected ? period / 2.0 : period, 1e-6) << c.name;
    }
}

// One onset a beat on a 120 BPM grid for 64 s, the beats in [from, to) moved by `shiftMs`.
std::vector<Onset> gridOnsets(size_t from, size_t to, double shiftMs)
{
    std::vector<Onset> onsets;
    for (size_t k = 0; k < 128; ++k)
        onsets.push_back({static_cast<double>(k) * 22050.0 + (k >= from && k < to ? shiftMs * 44.1 : 0.0), 1.0});
    return onsets;
}

// Kicks off the half-beats count as between the snares only where every beat has one in its middle half: a break's
// kicks a sixteenth either side of the half-beat double the tempo; kicks in the middle of some beats only (two tracks
// a quarter beat apart folded together) do not.
TEST(SnareOnEveryBeat, KicksOffTheHalfBeatCountWhereEveryBeatHasOne)
{
    struct Case
    {
        const char* name;
        std::vector<bool> kickInTheMiddle; // per beat
        bool expected;
    };
    const std::vector<Case> cases = {
        {"every beat", {true, true, true, true, true, true, true, true}, true},
        {"half the beats", {true, false, false, true, true, false, false, true}, false},
    };
    const double period = 60.0 * kRate / 72.0;
    const double reach = kPeakReachSeconds * kRate;
    for (const Case& c : cases) {
        // On each beat a snare of 0.8 and a kick of 0.2 (the snare's body); a kick of 1 three sixteenths of a beat
        // after the half-beat.
        MetricalProfile profile = eightBeats({0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8});
        constexpr size_t kBinsPerBeat = 16;
        for (size_t k = 0; k < 8; ++k) {
            profile.kick[k * kBinsPerBeat] = 0.2;
            profile.snare[k * kBinsPerBeat + kBinsPerBeat / 2] = 0.0;
            profile.kick[k * kBinsPerBeat + kBinsPerBeat / 2] = 0.0;
            profile.kick[k * kBinsPerBeat + 11] = c.kickInTheMiddle[k] ? 1.0 : 0.0;
        }
        EXPECT_EQ(snareOnEveryBeat(profile, period, 0.0, reach), c.expected) << c.name;
    }
}

// A constant grid stays for a track whose drums keep their place on it; where half the track moves off it (a tempo
// step), the grid fits measurably worse and the beats that follow the drums are taken.
TEST(SteadyGrid, DrumsOnTheGridKeepItConstantATempoStepDoesNot)
{
    const GridFit grid{0.0, 22050.0};
    const double length = 128.0 * 22050.0;
    EXPECT_TRUE(isSteady(gridOnsets(0, 0, 0.0), grid, length, kRate));
    EXPECT_TRUE(isSteady(gridOnsets(0, 128, 15.0), grid, length, kRate)) << "all of it late alike";
    EXPECT_FALSE(isSteady(gridOnsets(64, 128, 35.0), grid, length, kRate)) << "half the track off";
    EXPECT_TRUE(isSteady(gridOnsets(48, 80, 250.0), grid, length, kRate)) << "a stretch on the off-beats alone";
    EXPECT_FALSE(isSteady(gridOnsets(48, 80, 125.0), grid, length, kRate)) << "a stretch a quarter beat off";
}

// Onsets a beat apart for 128 beats, the tempo going from `bpm` to `endBpm`: evenly over the track (ramp) or at its
// middle (step).
std::vector<Onset> changingOnsets(double bpm, double endBpm, bool ramp)
{
    std::vector<Onset> onsets;
    double frame = 0.0;
    for (size_t k = 0; k < 128; ++k) {
        onsets.push_back({frame, 1.0});
        const double share = ramp ? static_cast<double>(k) / 127.0 : (k >= 64 ? 1.0 : 0.0);
        frame += 60.0 * kRate / (bpm + share * (endBpm - bpm));
    }
    return onsets;
}

// A hit on each beat and a softer one on each half-beat, each up to 8 ms about its place (a player's timing), for 128
// beats at 120 BPM, from beat `at` on `late` of a beat later.
std::vector<Onset> wanderingOnsets(size_t at, double late)
{
    std::vector<Onset> onsets;
    for (size_t k = 0; k < 128; ++k) {
        for (const auto& [place, weight] : {std::pair{0.0, 1.0}, std::pair{0.5, 0.5}}) {
            const double beats = static_cast<double>(k) + place + (k >= at ? late : 0.0);
            const double wander = 8.0 * std::sin(7.3 * static_cast<double>(k) + 11.0 * place);
            onsets.push_back({beats * 22050.0 + wander * 44.1, weight});
        }
    }
    return onsets;
}

// The tempo holds where the hits only move to another place in the bar for a section (here eight bars that start
// where a run of 32 beats does), and where they move for good in the middle of a run (a join a quarter beat off, where
// a period that bends across the break gathers more of that run); it does not where another tempo fits a stretch
// measurably better, even by half a per cent.
TEST(SteadyGrid, TheTempoHoldsThroughMovedHitsButNotThroughATempoChange)
{
    const GridFit grid{0.0, 22050.0};
    const double length = 128.0 * 22050.0;
    EXPECT_TRUE(tempoHolds(gridOnsets(0, 0, 0.0), grid, length, kRate));
    EXPECT_TRUE(tempoHolds(gridOnsets(32, 64, 60.0), grid, length, kRate)) << "eight bars 60 ms late";
    EXPECT_TRUE(tempoHolds(gridOnsets(64, 128, 35.0), grid, length, kRate)) << "half the track 35 ms late";
    for (const auto& [at, beats] : {std::pair{48, 0.125}, std::pair{52, 0.125}, std::pair{48, 0.25}})
        EXPECT_TRUE(tempoHolds(wanderingOnsets(at, beats), grid, length, kRate))
            << "hits about their places, " << beats << " of a beat late from beat " << at << " on";
    const GridFit mean{0.0, 60.0 * kRate / 123.0};
    EXPECT_FALSE(tempoHolds(changingOnsets(120.0, 126.0, false), mean, length, kRate)) << "120, then 126 BPM";
    const GridFit middle{0.0, 60.0 * kRate / 124.3};
    EXPECT_FALSE(tempoHolds(changingOnsets(124.0, 124.6, true), middle, length, kRate)) << "a ramp of 0.5 %";
}

// The grid that gathers the most onsets is the music's tempo family, also when a pattern of three beats repeats.
TEST(SteadyGrid, TheBestAlignedGridIsTheTempoOfTheHits)
{
    std::vector<Onset> onsets;
    for (size_t k = 0; k < 240; ++k) // 120 BPM, an accent every third beat, a pickup an eighth before it
        onsets.push_back({static_cast<double>(k) * 22050.0, k % 3 == 0 ? 3.0 : 1.0});
    for (size_t k = 3; k < 240; k += 3)
        onsets.push_back({static_cast<double>(k) * 22050.0 - 11025.0, 1.0});
    std::sort(onsets.begin(), onsets.end(), [](const Onset& a, const Onset& b) { return a.frame < b.frame; });
    const std::vector<Alignment> candidates =
        alignmentCandidates(onsets, 60.0 * kRate / 180.0, 60.0 * kRate / 70.0, 3, kRate);
    ASSERT_FALSE(candidates.empty());
    const double octaves = std::log2(candidates.front().period / 22050.0);
    EXPECT_NEAR(octaves, std::round(octaves), 0.0005);
    EXPECT_GT(candidates.front().share, 0.6);
}

// A steady track whose hits sit 60 ms late for a stretch (a section with another pattern) keeps one constant grid at
// its tempo, all the way through.
TEST(SteadyGrid, HitsThatMoveForAStretchKeepTheConstantGrid)
{
    BeatFeatures features;
    const double seconds = 64.0;
    const auto hops = static_cast<size_t>(seconds * kRate / kHop);
    features.hop = static_cast<int32_t>(kHop);
    features.low.assign(hops, 0.0f);
    features.mid.assign(hops, 0.0f);
    features.high.assign(hops, 0.0f);
    features.frames = static_cast<int64_t>(seconds * kRate);
    for (size_t k = 0; k < 128; ++k) {
        const double frame = static_cast<double>(k) * 22050.0 + 11025.0 + (k >= 48 && k < 80 ? 0.06 * kRate : 0.0);
        const auto h = static_cast<size_t>(std::lround(frame / kHop));
        features.low[h] = 1.0f;                           // a kick on every beat
        features.mid[h] = k % 2 ? 1.0f : 0.3f;            // a snare on 2 and 4
        features.high[std::min(hops - 1, h + 43)] = 0.5f; // a hat on the off-beat
    }
    const BeatGrid grid = fitBeatGrid(features, false);
    EXPECT_TRUE(grid.constantTempo);
    EXPECT_NEAR(grid.bpm, 120.0, 0.05);
    ASSERT_GE(grid.beats.size(), 120u);
    for (size_t k = 1; k < grid.beats.size(); ++k)
        ASSERT_NEAR(grid.beats[k] - grid.beats[k - 1], 22050.0, 25.0) << "beat " << k;
}

// Beats that follow a tempo step become two runs of constant tempo, each on its own beats.
TEST(ConstantSegments, ATempoStepGivesTwoConstantRunsAndASteadyListStaysOne)
{
    std::vector<double> beats;
    for (const Onset& o : changingOnsets(120.0, 126.0, false))
        beats.push_back(o.frame + 44.1 * std::sin(static_cast<double>(beats.size()))); // 1 ms of wobble
    const std::vector<double> out = constantSegments(beats, 0.015 * kRate, 8);
    ASSERT_EQ(out.size(), beats.size());
    int changes = 0;
    for (size_t k = 2; k < out.size(); ++k) {
        EXPECT_NEAR(out[k], beats[k], 0.015 * kRate);
        if (std::fabs((out[k] - out[k - 1]) - (out[k - 1] - out[k - 2])) > 1.0)
            ++changes;
    }
    EXPECT_LE(changes, 2) << "one seam, where the runs meet";
    EXPECT_NEAR(out[10] - out[9], 22050.0, 5.0);
    EXPECT_NEAR(out[120] - out[119], 60.0 * kRate / 126.0, 5.0);

    std::vector<double> steady;
    for (size_t k = 0; k < 100; ++k)
        steady.push_back(static_cast<double>(k) * 21000.0 + 44.1 * std::sin(static_cast<double>(k)));
    const std::vector<double> one = constantSegments(steady, 0.015 * kRate, 8);
    for (size_t k = 1; k < one.size(); ++k)
        ASSERT_NEAR(one[k] - one[k - 1], one[1] - one[0], 1e-6);
}

// A shuffle: kicks on 1, 3 and the last triplet of 3, snares on 2 and 4, hi-hats and an arpeggio on every triplet
// eighth (the arpeggio's notes reach the snare band and, lower ones, the kick band). A grid at one and a half times
// the tempo gathers more of those onsets than the beat's own grid, but the drum pattern repeats only at the beat's:
// the beat keeps its tempo. With a louder arpeggio the pulse can lie at 3:2 of the beat, where the beat falls between
// that grid's points, or at 3:4 of it, where the beat lies on them: the beat's own fold is the plainer either way.
TEST(TempoFamily, AShuffleKeepsItsTempoNotOneAndAHalfOrThreeQuartersOfIt)
{
    struct Case
    {
        double bpm;
        double seconds;
        double triplet; // the arpeggio in the snare band
        double low;     // its low notes in the kick band
    };
    // At 100 BPM over two minutes the fold over the grid at 150 takes the kicks on 1 and 3, at 104 and 110 the snares.
    // The louder arpeggios read the pulse at 156 and 165 (the beat between its points) and at 78, the plain one at 120
    // at 90 (the beat on its points).
    const Case cases[] = {{104.0, 100.0, 0.6, 0.3}, {110.0, 100.0, 0.6, 0.3}, {100.0, 120.0, 0.6, 0.3},
                          {104.0, 100.0, 0.7, 0.8}, {110.0, 100.0, 0.9, 0.8}, {104.0, 100.0, 0.9, 0.5},
                          {120.0, 100.0, 0.6, 0.3}};
    for (const Case& c : cases) {
        BeatFeatures features;
        features.hop = static_cast<int32_t>(kHop);
        const auto hops = static_cast<size_t>(c.seconds * kRate / kHop);
        features.low.assign(hops, 0.0f);
        features.mid.assign(hops, 0.0f);
        features.high.assign(hops, 0.0f);
        features.frames = static_cast<int64_t>(c.seconds * kRate);
        auto hit = [&](std::vector<float>& band, double frame, float strength) {
            const auto h = static_cast<size_t>(std::lround(frame / kHop));
            if (h < hops)
                band[h] += strength;
        };
        const double beat = 60.0 * kRate / c.bpm;
        for (int k = 0; beat * k < static_cast<double>(features.frames); ++k) {
            const double at = 0.3 * kRate + beat * k;
            hit(k % 2 == 0 ? features.low : features.mid, at, 1.0f);
            if (k % 4 == 2)
                hit(features.low, at + 2.0 * beat / 3.0, 0.7f);
            for (int third = 0; third < 3; ++third) {
                hit(features.high, at + third * beat / 3.0, 0.6f);
                hit(features.mid, at + third * beat / 3.0, static_cast<float>(c.triplet));
                if (third > 0)
                    hit(features.low, at + third * beat / 3.0, static_cast<float>(c.low));
            }
        }
        BeatChoice choice;
        const BeatGrid grid = fitBeatGrid(features, false, &choice);
        EXPECT_NEAR(grid.bpm, c.bpm, 0.05) << c.bpm << " BPM, arpeggio " << c.triplet << " and " << c.low << "\n"
                                           << choice.log;
    }
}

// aubio's own beats on a hip-hop track at 100 BPM, locked at half the tempo and on the off-beat: corrected, they
// land on the beats.
TEST(FollowTrackerBeats, CorrectsTheOctaveAndThePhaseAndFillsTheTrack)
{
    const double bpm = 100.0;
    const double seconds = 40.0;
    const DrumSignals drums = spikes("X.....X.X.......X.........X.....", "....X.......X...", bpm, seconds);
    const double beat = 60.0 * kRate / bpm;
    std::vector<double> tracker;
    for (double t = 3.0 * kRate + 0.5 * beat; t < seconds * kRate - kRate; t += 2.0 * beat)
        tracker.push_back(t + 200.0); // a hop late, too

    const std::vector<double> beats = followTrackerBeats(tracker, drums, seconds * kRate, bpm, 70.0, 180.0, 0.04);

    ASSERT_FALSE(beats.empty());
    EXPECT_LT(beats.front(), beat);
    EXPECT_GT(beats.back(), seconds * kRate - 2.0 * beat);
    EXPECT_NEAR(meanBpm(beats, kRate), bpm, 0.5);
    int offBeat = 0;
    for (double b : beats) {
        const double fromBeat = std::remainder(b, beat);
        if (std::fabs(fromBeat) > kHop)
            ++offBeat;
    }
    EXPECT_EQ(offBeat, 0);
}

TEST(FollowTrackerBeats, TooFewTrackerBeatsComeBackAsTheyAre)
{
    const DrumSignals drums = spikes("X...", "..X.", 120.0, 10.0);
    EXPECT_TRUE(followTrackerBeats({}, drums, 10.0 * kRate, 120.0, 70.0, 180.0, 0.04).empty());
    EXPECT_EQ(followTrackerBeats({1000.0}, drums, 10.0 * kRate, 120.0, 70.0, 180.0, 0.04), std::vector<double>{1000.0});
}

// Whichever step found it, a grid is kept in 70-180 BPM, piece by piece: a constant grid at 66.5 BPM gets the beats
// between its own, a piece at 200 BPM every second beat, and the pieces' first beats follow.
TEST(FoldIntoRange, EveryPieceOfAGridIsFoldedIntoTheDjRange)
{
    auto grid = [](const std::vector<double>& bpms, size_t beatsEach) {
        BeatGrid g;
        double at = 1000.0;
        for (const double bpm : bpms) {
            g.pieceStarts.push_back(g.beats.size());
            for (size_t k = 0; k < beatsEach; ++k, at += 60.0 * kRate / bpm)
                g.beats.push_back(at);
        }
        if (bpms.size() == 1)
            g.pieceStarts.clear();
        return g;
    };
    BeatGrid slow = grid({66.5}, 40);
    foldIntoRange(slow, kRate);
    ASSERT_EQ(slow.beats.size(), 79u);
    EXPECT_NEAR(gridBpm(slow.beats, kRate), 133.0, 1e-6);
    EXPECT_TRUE(slow.pieceStarts.empty());

    BeatGrid pieces = grid({60.0, 200.0, 120.0}, 40);
    foldIntoRange(pieces, kRate);
    ASSERT_EQ(pieces.pieceStarts, (std::vector<size_t>{0, 79, 99}));
    ASSERT_EQ(pieces.beats.size(), 139u);
    auto bpmOf = [&](size_t from, size_t to) {
        return gridBpm(std::vector<double>(pieces.beats.begin() + static_cast<long>(from),
                                           pieces.beats.begin() + static_cast<long>(to)),
                       kRate);
    };
    EXPECT_NEAR(bpmOf(0, 79), 120.0, 1e-6);
    EXPECT_NEAR(bpmOf(79, 99), 100.0, 1e-6);
    EXPECT_NEAR(bpmOf(99, 139), 120.0, 1e-6);
}

} // namespace
} // namespace platform::beats
