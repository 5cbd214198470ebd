// The beat grid on drums that sound like drums: sampled kits whose hits have a natural attack and a body (a kick's
// low end peaks tens of milliseconds after its attack), and the two kicks of one pattern placing its grid alike.
#include "platform/beats/AubioBeatTracker.h"
#include "platform/beats/BeatTestSupport.h"
#include "platform/beats/BedTracks.h"
#include "platform/beats/DrumKits.h"
#include "platform/beats/DrumPatterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::beats
{
namespace
{

using kestro::test::DrumPattern;
using kestro::test::DrumTrackSpec;

constexpr double kRate = 44100.0;

BeatGrid analyse(const DrumTrackSpec& spec, std::vector<double>* truth = nullptr)
{
    const kestro::test::DrumTrack track = kestro::test::renderDrumTrack(spec);
    if (truth)
        *truth = track.beats;
    AubioBeatTracker tracker(static_cast<int32_t>(kRate), 2);
    test::feedAndAnalyse(tracker, track.samples, 2);
    BeatGrid grid = tracker.grid();
    grid.bpm = tracker.bpm();
    return grid;
}

// Two parts joined end to end, as the evaluation's joins table makes them, fed to `tracker` and analysed.
kestro::test::DrumTrack analyseJoin(const DrumTrackSpec& first, const DrumTrackSpec& second, AubioBeatTracker& tracker)
{
    kestro::test::DrumTrack track =
        kestro::test::joinTracks(kestro::test::renderDrumTrack(first), kestro::test::renderDrumTrack(second));
    test::feedAndAnalyse(tracker, track.samples, 2);
    return track;
}

// Analyses the track and checks its grid against the track's beats: the tempo within 0.05 BPM and every beat within
// 10 ms, and with `onAverage` the beats within 3 ms of the attacks on average.
void expectGridOnTheBeats(const DrumTrackSpec& spec, const std::string& what, bool onAverage)
{
    std::vector<double> truth;
    const BeatGrid grid = analyse(spec, &truth);
    const test::BeatErrors errors = test::beatErrors(truth, grid.beats, kRate);
    EXPECT_NEAR(grid.bpm, spec.bpm, 0.05) << what;
    if (onAverage) {
        EXPECT_NEAR(errors.signedMeanMs, 0.0, 3.0) << what;
    }
    EXPECT_LE(errors.maxMs, 10.0) << what;
}

struct KitCase
{
    DrumPattern pattern;
    double bpm;
};

class SampledKit : public ::testing::TestWithParam<KitCase>
{
};

// Every kit: the tempo at its full value (a drum-and-bass break is not read in half time, hip-hop not in double),
// the grid on the hits' attacks, every beat within 10 ms.
TEST_P(SampledKit, GridLiesOnTheAttacksAtTheFullTempo)
{
    for (const kestro::test::DrumKit& kit : kestro::test::sampledKits()) {
        kestro::test::KitSounds sounds;
        std::string error;
        if (!kestro::test::loadKit(kit, sounds, &error))
            GTEST_SKIP() << error << " (the hydrogen-drumkits package)";
        const DrumTrackSpec spec{.pattern = GetParam().pattern,
                                 .bpm = GetParam().bpm,
                                 .seconds = 30.0,
                                 .firstBeatSeconds = 0.43,
                                 .seed = 11,
                                 .kit = &sounds};
        expectGridOnTheBeats(spec, std::string(kit.name) + " kit, " + describe(spec), true);
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, SampledKit,
                         ::testing::Values(KitCase{DrumPattern::DrumAndBass, 174.0}, KitCase{DrumPattern::HipHop, 90.0},
                                           KitCase{DrumPattern::FourOnTheFloor, 126.0}),
                         [](const ::testing::TestParamInfo<KitCase>& info) {
                             std::string name = kestro::test::patternName(info.param.pattern);
                             std::erase(name, '-');
                             return name + "_" + std::to_string(static_cast<int>(info.param.bpm));
                         });

// A two-step break over a sub-bass on 1 and 3, at drum-and-bass tempi, and hip-hop over the same bass: the break at
// its full tempo (not in half time, on its snares or on its kicks and bass), hip-hop at its own (not doubled); each
// case on every kit, with the seed that brought out the half-time reading on the house kit. One case per test, so
// that each fits its time under the sanitizers.
struct BassCase
{
    DrumPattern pattern;
    double bpm;
    uint32_t seed;
};

class SampledKitOverABass : public ::testing::TestWithParam<BassCase>
{
};

TEST_P(SampledKitOverABass, BreaksAtTheFullTempoHipHopAtItsOwn)
{
    const BassCase& c = GetParam();
    for (const kestro::test::DrumKit& kit : kestro::test::sampledKits()) {
        kestro::test::KitSounds sounds;
        std::string error;
        if (!kestro::test::loadKit(kit, sounds, &error))
            GTEST_SKIP() << error << " (the hydrogen-drumkits package)";
        const DrumTrackSpec spec{.pattern = c.pattern,
                                 .bpm = c.bpm,
                                 .seconds = 30.0,
                                 .firstBeatSeconds = 0.43,
                                 .seed = c.seed,
                                 .kit = &sounds,
                                 .subBass = true};
        expectGridOnTheBeats(
            spec, std::string(kit.name) + " kit, " + describe(spec) + ", seed " + std::to_string(c.seed), false);
    }
}

INSTANTIATE_TEST_SUITE_P(SubBass, SampledKitOverABass,
                         ::testing::Values(BassCase{DrumPattern::TwoStepBreak, 174.0, 11},
                                           BassCase{DrumPattern::TwoStepBreak, 178.0, 3},
                                           BassCase{DrumPattern::TwoStepBreak, 170.0, 1},
                                           BassCase{DrumPattern::HipHop, 85.0, 3},
                                           BassCase{DrumPattern::HipHop, 96.0, 11}),
                         [](const ::testing::TestParamInfo<BassCase>& info) {
                             return kestro::test::patternIdentifier(info.param.pattern) + "_" +
                                    std::to_string(static_cast<int>(info.param.bpm)) + "_seed" +
                                    std::to_string(info.param.seed);
                         });

// A sub-bass line whose notes start on the beats fills the time before the hits with its low ripple, which dips where
// its notes change. On these tracks (kit, pattern, tempo, first beat and seed as the evaluation's table makes them)
// the grid came out 3.3 to 25 ms after the attacks; each on the attacks now, within 3 ms on average.
struct AttackCase
{
    size_t kit; // in sampledKits()
    DrumPattern pattern;
    double bpm;
    double firstBeatSeconds;
    uint32_t seed;
};

class SampledKitAttackOverABass : public ::testing::TestWithParam<AttackCase>
{
};

TEST_P(SampledKitAttackOverABass, GridLiesOnTheAttacks)
{
    const AttackCase& c = GetParam();
    ASSERT_LT(c.kit, kestro::test::sampledKits().size());
    const kestro::test::DrumKit& kit = kestro::test::sampledKits()[c.kit];
    kestro::test::KitSounds sounds;
    std::string error;
    if (!kestro::test::loadKit(kit, sounds, &error))
        GTEST_SKIP() << error << " (the hydrogen-drumkits package)";
    const DrumTrackSpec spec{.pattern = c.pattern,
                             .bpm = c.bpm,
                             .seconds = 60.0,
                             .firstBeatSeconds = c.firstBeatSeconds,
                             .seed = c.seed,
                             .kit = &sounds,
                             .subBass = true};
    expectGridOnTheBeats(spec, std::string(kit.name) + " kit, " + describe(spec) + ", seed " + std::to_string(c.seed),
                         true);
}

INSTANTIATE_TEST_SUITE_P(SubBass, SampledKitAttackOverABass,
                         ::testing::Values(AttackCase{1, DrumPattern::TwoStepBreak, 174.0, 0.59, 7029},
                                           AttackCase{1, DrumPattern::HipHop, 92.0, 0.62, 7032},
                                           AttackCase{2, DrumPattern::HipHop, 100.0, 0.43, 7050}),
                         [](const ::testing::TestParamInfo<AttackCase>& info) {
                             return "kit" + std::to_string(info.param.kit) + "_" +
                                    kestro::test::patternIdentifier(info.param.pattern) + "_" +
                                    std::to_string(static_cast<int>(info.param.bpm));
                         });

// An amen-like break on the house kit, whose snare reaches deep into the kick band: read at half its tempo at 174 and
// 178 BPM (its snares fall on every beat of the half tempo, and so, it seemed, did kicks), while at 170 it was read at
// its full tempo; a swung one at 170 that fell into pieces, where the meeting of two of the pieces the tracking found
// stayed at the end of the stretch it searched, every onset there given to the earlier piece; and straight ones at
// 170 and 178 read at 2:3 of their tempo (113.3 and 118.7 BPM), their beat at twice the half tempo taken a sixteenth
// off its snares. And quantized to the sample (no timing spread), where its snare's body stood in the kick band as
// strongly as the kicks between the snares, and a straight one at 178 was read in half time. Each track as the
// evaluation's breakbeat table makes it (tempo, swing, first beat, seed, timing spread): at its full tempo on its
// beats.
struct AmenCase
{
    double bpm;
    double swing16;
    double firstBeatSeconds;
    uint32_t seed;
    double jitterMs = 2.0;
};

// The case's break on `kit`: at its full tempo, on one constant grid, on its beats.
void expectAmenAtItsFullTempo(const AmenCase& c, const kestro::test::KitSounds& kit)
{
    const DrumTrackSpec spec{.pattern = DrumPattern::AmenBreak,
                             .bpm = c.bpm,
                             .seconds = 60.0,
                             .firstBeatSeconds = c.firstBeatSeconds,
                             .jitterMs = c.jitterMs,
                             .seed = c.seed,
                             .kit = &kit,
                             .swing16 = c.swing16};
    std::vector<double> truth;
    const BeatGrid grid = analyse(spec, &truth);
    const std::string what = describe(spec) + ", seed " + std::to_string(c.seed);
    EXPECT_NEAR(grid.bpm, c.bpm, 0.1) << what;
    EXPECT_TRUE(grid.constantTempo) << what;
    EXPECT_LT(test::meanBeatErrorMs(truth, grid.beats, kRate), 10.0) << what;
}

class HouseKitAmenBreak : public ::testing::TestWithParam<AmenCase>
{
};

TEST_P(HouseKitAmenBreak, IsReadAtItsFullTempo)
{
    kestro::test::KitSounds sounds;
    std::string error;
    if (!kestro::test::loadKit(kestro::test::sampledKits()[1], sounds, &error))
        GTEST_SKIP() << error << " (the hydrogen-drumkits package)";
    expectAmenAtItsFullTempo(GetParam(), sounds);
}

INSTANTIATE_TEST_SUITE_P(Breakbeats, HouseKitAmenBreak,
                         ::testing::Values(AmenCase{170.0, 0.0, 0.404, 9012}, AmenCase{174.0, 0.0, 0.421, 9013},
                                           AmenCase{178.0, 0.0, 0.438, 9014}, AmenCase{178.0, 0.62, 0.489, 9017},
                                           AmenCase{170.0, 0.62, 0.455, 45015}, AmenCase{170.0, 0.0, 0.404, 27012},
                                           AmenCase{178.0, 0.0, 0.438, 18014},
                                           AmenCase{178.0, 0.0, 0.438, 9014, 0.0}),
                         [](const ::testing::TestParamInfo<AmenCase>& info) {
                             return std::to_string(static_cast<int>(info.param.bpm)) +
                                    (info.param.swing16 > 0.5 ? "_swung_" : "_straight_") +
                                    std::to_string(info.param.seed) + (info.param.jitterMs > 0.0 ? "" : "_quantized");
                         });

// A swung amen-like break on the breaks kit, whose beat lies on the pulse grid: its kicks and snares fold over the grid
// at 3:4 of its tempo about 2.5 times as plainly as over its beat, and it was read there (127.5 BPM for 170, 133.5 for
// 178). Each track as the evaluation's breakbeat table makes it (seeds 4 and 6): at its full tempo on its beats.
TEST(SampledKit, ASwungAmenBreakOnTheBreaksKitIsNotReadAtThreeQuartersOfItsTempo)
{
    kestro::test::KitSounds sounds;
    std::string error;
    if (!kestro::test::loadKit(kestro::test::sampledKits()[2], sounds, &error))
        GTEST_SKIP() << error << " (the hydrogen-drumkits package)";
    for (const AmenCase& c : {AmenCase{170.0, 0.62, 0.557, 36021}, AmenCase{178.0, 0.62, 0.2, 36023},
                              AmenCase{170.0, 0.62, 0.557, 54021}})
        expectAmenAtItsFullTempo(c, sounds);
}

// A breakbeat at 100 BPM, then hip-hop at 100 on the breaks kit half a beat off its grid: the breakbeat's hits between
// its beats lie on the hip-hop's beats, so the meeting of the two pieces by their patterns gave the hip-hop the
// breakbeat's last two beats (its hits on its own beats, where the hip-hop plays nothing), or, placed two beats early
// by its beats alone, stayed there with every onset of the stretch searched given to the breakbeat. Each join as the
// evaluation's table makes it (seeds 2 and 5): the hip-hop's piece starts within a beat of its first beat.
TEST(SampledKit, HipHopHalfABeatOffABreakbeatStartsWhereItComesIn)
{
    kestro::test::KitSounds breaks;
    std::string error;
    if (!kestro::test::loadKit(kestro::test::sampledKits()[2], breaks, &error))
        GTEST_SKIP() << error << " (the hydrogen-drumkits package)";
    constexpr double kBpm = 100.0;
    constexpr double kSeconds = 30.0;
    for (const uint32_t seed : {10041u, 25041u}) {
        SCOPED_TRACE(seed);
        const DrumTrackSpec first{.pattern = DrumPattern::Breakbeat, .bpm = kBpm, .seconds = kSeconds, .seed = seed};
        const DrumTrackSpec second{.pattern = DrumPattern::HipHop,
                                   .bpm = kBpm,
                                   .seconds = kSeconds,
                                   .firstBeatSeconds = 0.25 + 0.3, // half of the breakbeat's beat (0.6 s) later
                                   .seed = seed + 1,
                                   .kit = &breaks};
        AubioBeatTracker tracker(static_cast<int32_t>(kRate), 2);
        const kestro::test::DrumTrack track = analyseJoin(first, second, tracker);
        const std::vector<double> beats = test::beatsOf(tracker);
        const std::vector<size_t>& starts = tracker.grid().pieceStarts;
        ASSERT_EQ(starts.size(), 2u);
        const double hipHop = *std::lower_bound(track.beats.begin(), track.beats.end(), kSeconds * kRate);
        EXPECT_NEAR(beats[starts[1]], hipHop, 60.0 * kRate / kBpm) << "the hip-hop's piece starts within a beat";
        EXPECT_LT(test::meanBeatErrorMs(track.beats, beats, kRate), 5.0);
    }
}

// Hip-hop at 90 BPM, then four-on-the-floor on the house kit a quarter of a beat off: two sounds whose hits rise at
// different times before their onsets' peaks, each part 45 beats long, too short for two runs. Left on the whole
// grid's attack, the hip-hop sat 7.0 ms early (seed 20037) and 8.2 ms (30037). On seed 20037 each part's own attack lay
// within 4 ms of the whole grid's (3.9 and 2.4 ms), but 6.4 ms from the other's. Each join as the evaluation's table
// makes it (seeds 4 and 6): each part's beats lie on its true beats within 4 ms on average.
TEST(SampledKit, EachPartOfAJoinOfTwoSoundsSitsOnItsOwnAttacks)
{
    kestro::test::KitSounds house;
    std::string error;
    if (!kestro::test::loadKit(kestro::test::sampledKits()[1], house, &error))
        GTEST_SKIP() << error << " (the hydrogen-drumkits package)";
    constexpr double kBpm = 90.0;
    constexpr double kSeconds = 30.0;
    for (const uint32_t seed : {20037u, 30037u}) {
        SCOPED_TRACE(seed);
        const DrumTrackSpec first{.pattern = DrumPattern::HipHop, .bpm = kBpm, .seconds = kSeconds, .seed = seed};
        const DrumTrackSpec second{.pattern = DrumPattern::FourOnTheFloor,
                                   .bpm = kBpm,
                                   .seconds = kSeconds,
                                   .firstBeatSeconds = 18375.0 / kRate, // a quarter beat after the hip-hop's grid
                                   .seed = seed + 1,
                                   .kit = &house};
        AubioBeatTracker tracker(static_cast<int32_t>(kRate), 2);
        const kestro::test::DrumTrack track = analyseJoin(first, second, tracker);
        ASSERT_EQ(tracker.grid().pieceStarts.size(), 2u);
        const std::vector<double> beats = test::beatsOf(tracker);
        const auto join = std::lower_bound(track.beats.begin(), track.beats.end(), kSeconds * kRate);
        const std::vector<double> hipHop(track.beats.begin(), join);
        const std::vector<double> fourOnTheFloor(join, track.beats.end());
        EXPECT_LE(std::fabs(test::beatErrors(hipHop, beats, kRate).signedMeanMs), 4.0) << "the hip-hop";
        EXPECT_LE(std::fabs(test::beatErrors(fourOnTheFloor, beats, kRate).signedMeanMs), 4.0) << "the house kit";
    }
}

// One pattern, one tempo, two kicks: the house kit's short, punchy one and the acoustic kit's, whose long body
// peaks well after its attack (each on the same snare and hats). Both grids lie on the same beats, so two such
// tracks play in phase.
TEST(SampledKit, TwoDifferentKicksGiveTheSameGrid)
{
    const auto& kits = kestro::test::sampledKits();
    kestro::test::KitSounds shortKick;
    kestro::test::KitSounds longKick;
    std::string error;
    if (!kestro::test::loadKit(kits[1], shortKick, &error) || !kestro::test::loadKit(kits[0], longKick, &error))
        GTEST_SKIP() << error << " (the hydrogen-drumkits package)";
    longKick.snare = shortKick.snare;
    longKick.closedHat = shortKick.closedHat;
    longKick.openHat = shortKick.openHat;
    ASSERT_LT(shortKick.kick.size() * 2, longKick.kick.size());

    DrumTrackSpec spec;
    spec.pattern = DrumPattern::FourOnTheFloor;
    spec.bpm = 120.0;
    spec.seconds = 30.0;
    spec.seed = 3;
    spec.kit = &shortKick;
    const BeatGrid a = analyse(spec);
    spec.kit = &longKick;
    const BeatGrid b = analyse(spec);
    ASSERT_GE(a.beats.size(), 50u);
    const test::BeatErrors apart = test::beatErrors(a.beats, b.beats, kRate, 3.0);
    EXPECT_LE(apart.maxMs, 3.0) << "signed mean " << apart.signedMeanMs << " ms";
    EXPECT_EQ(apart.shareWithin, 1.0);
}

// A steady track whose drums stop for a breakdown of chord stabs on the off-beats (and a pad under them): the grid
// stays one constant grid through it, on every beat (the breakdown's too), with the tempo of the music.
TEST(SampledKit, ABreakdownOfOffBeatStabsKeepsOneConstantGrid)
{
    kestro::test::KitSounds sounds;
    std::string error;
    if (!kestro::test::loadKit(kestro::test::sampledKits()[1], sounds, &error))
        GTEST_SKIP() << error << " (the hydrogen-drumkits package)";
    DrumTrackSpec spec;
    spec.kit = &sounds;
    spec.pattern = DrumPattern::FourOnTheFloor;
    spec.bpm = 124.0;
    spec.seconds = 60.0;
    spec.seed = 5;
    spec.breakdownFrom = 24.0;
    spec.breakdownTo = 40.0;
    std::vector<double> truth;
    const BeatGrid grid = analyse(spec, &truth);
    const test::BeatErrors errors = test::beatErrors(truth, grid.beats, kRate);
    EXPECT_TRUE(grid.constantTempo);
    EXPECT_NEAR(grid.bpm, spec.bpm, 0.05);
    EXPECT_LE(errors.maxMs, 10.0) << "signed mean " << errors.signedMeanMs << " ms";
}

// Drums quantized to the sample, as a track made in a sequencer has them: every kick starts on the same sample of its
// wave, and the fold of the hits keeps the ripple of the kick's body, whose dips below the attack's level stopped the
// search for the attack inside the body. Four-on-the-floor without any timing spread on the breaks kit sat 11 ms late,
// on the house kit 20 ms (the evaluation's track on seed 4); now every beat within 10 ms.
TEST(SampledKit, QuantizedDrumsGetTheGridOnTheirAttacks)
{
    struct Case
    {
        size_t kit; // in sampledKits()
        double bpm;
        double seconds;
        double firstBeatSeconds;
        uint32_t seed;
    };
    const Case cases[] = {{2, 120.0, 30.0, 0.43, 11}, {2, 140.0, 30.0, 0.43, 11}, {1, 140.0, 60.0, 0.49, 28019}};
    for (const Case& c : cases) {
        const kestro::test::DrumKit& kit = kestro::test::sampledKits()[c.kit];
        kestro::test::KitSounds sounds;
        std::string error;
        if (!kestro::test::loadKit(kit, sounds, &error))
            GTEST_SKIP() << error << " (the hydrogen-drumkits package)";
        const DrumTrackSpec spec{.pattern = DrumPattern::FourOnTheFloor,
                                 .bpm = c.bpm,
                                 .seconds = c.seconds,
                                 .firstBeatSeconds = c.firstBeatSeconds,
                                 .jitterMs = 0.0,
                                 .seed = c.seed,
                                 .kit = &sounds};
        expectGridOnTheBeats(spec, std::string(kit.name) + " kit, " + describe(spec), false);
    }
}

} // namespace
} // namespace platform::beats
