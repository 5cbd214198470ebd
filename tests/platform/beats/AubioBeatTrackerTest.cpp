/*
 * Runs the whole beat tracker on rendered drum tracks whose true beats are known, and compares the
 * tempo and beats it finds with them. The usual path is to fill in a spec, render it, feed the
 * interleaved samples in chunks, analyse, and then read the results. Tests of results alone go
 * through the interface from makeTracker(); those that look at the grid or the gathered features,
 * or announce a length, build the AubioBeatTracker directly. Parameterised suites cover steady
 * tempi, changing tempi and declared sample rates, and the single tests cover input handling,
 * tracks without beats and refused arguments.
 */
#include "platform/beats/AubioBeatTracker.h"

#include "platform/beats/BeatGridFitter.h"
#include "platform/beats/BeatTestSupport.h"
#include "platform/beats/DrumPatterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace platform::beats
{
namespace
{

using kestro::test::DrumPattern;
using kestro::test::DrumTrackSpec;
using kestro::test::renderDrumTrack;
using test::beatsOf;
using test::feedAndAnalyse;
using test::meanBeatErrorMs;

// EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
// used in a function that returns one.
std::unique_ptr<BeatTrackerIf> makeTracker(int32_t sampleRate = 44100, int32_t channels = 2)
{
    std::unique_ptr<BeatTrackerIf> tracker;
    EXPECT_EQ(createBeatTracker(sampleRate, channels, tracker), kBeatTrackerCreated);
    return tracker;
}

// A representative share of the evaluation table (kestro_beat_eval prints all of it): each pattern, the tempi at
// both ends of the range where half and double tempo both fit it, and a tempo that is not a whole number.
struct SteadyCase
{
    DrumPattern pattern;
    double bpm;
};

class SteadyTempo : public ::testing::TestWithParam<SteadyCase>
{
};

TEST_P(SteadyTempo, GivesTheTempoWithinATenthOfABpmAndTheBeatsWithinTenMilliseconds)
{
    DrumTrackSpec spec;
    spec.pattern = GetParam().pattern;
    spec.bpm = GetParam().bpm;
    spec.seconds = 24.0;
    // Keeps the beats off a grid that starts at frame zero: at 120 BPM they are 0.5 s apart, so
    // these lie 110 ms after such a grid's points, far outside the 10 ms allowed.
    spec.firstBeatSeconds = 0.61;
    spec.seed = 5;
    const kestro::test::DrumTrack track = renderDrumTrack(spec);
    const auto tracker = makeTracker();
    tracker->setFollowTempoChanges(false);
    feedAndAnalyse(*tracker, track.samples, 2);

    // The two bounds complement each other. At 120 BPM an error of 0.1 BPM adds up to 20 ms over
    // 24 s, and the beat error also catches a right tempo at the wrong phase.
    EXPECT_NEAR(tracker->bpm(), spec.bpm, 0.1) << describe(spec);
    EXPECT_LT(meanBeatErrorMs(track.beats, beatsOf(*tracker), 44100.0), 10.0) << describe(spec);
}

INSTANTIATE_TEST_SUITE_P(
    DrumPatterns, SteadyTempo,
    ::testing::Values(SteadyCase{DrumPattern::Clicks, 120.0}, SteadyCase{DrumPattern::Clicks, 175.0},
                      SteadyCase{DrumPattern::FourOnTheFloor, 128.0}, SteadyCase{DrumPattern::FourOnTheFloor, 160.0},
                      SteadyCase{DrumPattern::Breakbeat, 175.0}, SteadyCase{DrumPattern::Breakbeat, 93.7},
                      SteadyCase{DrumPattern::HipHop, 85.0}, SteadyCase{DrumPattern::Syncopated, 140.0},
                      // Its kicks on 1, the "and" of 1 and of 3: read at 87, 89 BPM with every second beat missed.
                      SteadyCase{DrumPattern::AmenBreak, 174.0}, SteadyCase{DrumPattern::AmenBreak, 178.0}),
    [](const ::testing::TestParamInfo<SteadyCase>& info) {
        // gtest takes only letters, digits and underscores in these names, and they must be unique
        // within the suite.
        std::string name = kestro::test::patternName(info.param.pattern);
        std::erase(name, '-');
        std::erase(name, ' ');
        // Ten times the tempo keeps one decimal without a point, so 93.7 becomes 937 and 175
        // becomes 1750. Rounding matters because 93.7 has no exact binary form and a plain cast
        // could cut it to 936.
        return name + "_" + std::to_string(static_cast<int>(std::lround(info.param.bpm * 10)));
    });

TEST(AubioBeatTracker, ResultItemsAlternateBeatAndTheOffBeatHalfwayAndAscend)
{
    DrumTrackSpec spec;
    spec.pattern = DrumPattern::FourOnTheFloor;
    spec.bpm = 126.0;
    spec.seconds = 12.0;
    const kestro::test::DrumTrack track = renderDrumTrack(spec);
    const auto tracker = makeTracker();
    feedAndAnalyse(*tracker, track.samples, 2);

    const int32_t count = tracker->resultCount();
    // 12 s at 126 BPM hold about 25 beats, which makes 49 items; the bound leaves room for a few
    // beats missing at the ends.
    ASSERT_GT(count, 40);
    EXPECT_EQ(count % 2, 1) << "n beats give 2n - 1 items";
    for (int32_t i = 1; i < count; ++i)
        EXPECT_GT(tracker->resultItem(i), tracker->resultItem(i - 1)) << i;
    // Odd items are the off-beats, each compared with the middle of the beats on either side; one
    // frame of tolerance covers rounding.
    for (int32_t i = 1; i < count; i += 2)
        EXPECT_NEAR(tracker->resultItem(i), 0.5 * (tracker->resultItem(i - 1) + tracker->resultItem(i + 1)), 1.0) << i;
    EXPECT_GE(tracker->resultItem(0), 0);
    EXPECT_LT(tracker->resultItem(count - 1), static_cast<int32_t>(track.samples.size() / 2));
    // An index out of range gives 0, which could also be a real position, so callers have to go by
    // resultCount().
    EXPECT_EQ(tracker->resultItem(-1), 0);
    EXPECT_EQ(tracker->resultItem(count), 0);
}

// Tempo changes: the tracker's own beats, corrected, follow them; a grid of one tempo would drift off.
struct ChangingCase
{
    DrumPattern pattern;
    double bpm;
    double endBpm;
    // True spreads the change over the track, false makes it a step.
    bool ramp;
};

class ChangingTempo : public ::testing::TestWithParam<ChangingCase>
{
};

TEST_P(ChangingTempo, BeatsFollowTheChange)
{
    DrumTrackSpec spec;
    spec.pattern = GetParam().pattern;
    spec.bpm = GetParam().bpm;
    spec.endBpm = GetParam().endBpm;
    spec.ramp = GetParam().ramp;
    spec.seconds = 40.0;
    spec.seed = 9;
    const kestro::test::DrumTrack track = renderDrumTrack(spec);
    AubioBeatTracker tracker(44100, 2);
    feedAndAnalyse(tracker, track.samples, 2);

    // n beats span n - 1 intervals, and the positions are frames: 83 intervals over 39.84 s give
    // 125 BPM.
    const double meanBpm =
        60.0 * 44100.0 * static_cast<double>(track.beats.size() - 1) / (track.beats.back() - track.beats.front());
    const std::vector<double> found = beatsOf(tracker);
    EXPECT_FALSE(tracker.grid().constantTempo) << describe(spec);
    EXPECT_NEAR(tracker.bpm(), meanBpm, 0.02 * meanBpm) << describe(spec) << ": a beat or so may go at a step";
    // The tempo is the one of the beats written, so that beat sync and the grid agree.
    EXPECT_NEAR(tracker.bpm(), gridBpm(found, 44100.0), 1e-3) << describe(spec);
    EXPECT_LT(meanBeatErrorMs(track.beats, found, 44100.0), 15.0) << describe(spec);
    // A low mean could hide a stretch where the beats are lost, so each true beat is also checked
    // on its own. The bound is whole-number arithmetic: of 83 beats, 74 must have a found beat
    // within 20 ms.
    size_t hits = 0;
    for (double beat : track.beats)
        hits += meanBeatErrorMs({beat}, found, 44100.0) < 20.0 ? 1 : 0;
    EXPECT_GE(hits, track.beats.size() * 9 / 10) << describe(spec);
}

INSTANTIATE_TEST_SUITE_P(DrumPatterns, ChangingTempo,
                         ::testing::Values(ChangingCase{DrumPattern::FourOnTheFloor, 120.0, 130.0, true},
                                           ChangingCase{DrumPattern::Breakbeat, 120.0, 128.0, false}));

TEST(AubioBeatTracker, FollowingTempoChangesOnASteadyTrackStillFindsItsBeats)
{
    DrumTrackSpec spec;
    spec.pattern = DrumPattern::HipHop;
    spec.bpm = 96.0;
    spec.seconds = 24.0;
    const kestro::test::DrumTrack track = renderDrumTrack(spec);
    AubioBeatTracker tracker(44100, 2);
    // With following on, the grid does not count as constant even though the track is steady, and
    // the tempo comes from beats placed one by one; hence 0.5 BPM of tolerance here against 0.1 in
    // the steady suite.
    tracker.setFollowTempoChanges(true);
    feedAndAnalyse(tracker, track.samples, 2);

    EXPECT_FALSE(tracker.grid().constantTempo);
    EXPECT_NEAR(tracker.bpm(), 96.0, 0.5);
    EXPECT_LT(meanBeatErrorMs(track.beats, beatsOf(tracker), 44100.0), 10.0);
}

// The audio is rendered at 44,100 Hz and declared at another rate: positions stay in input frames, the tempo is
// the declared rate's.
struct RateCase
{
    int32_t declaredRate;
    double renderedBpm;
};

class DeclaredRate : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(DeclaredRate, PositionsAreFramesOfTheInputAndTheTempoFollowsTheRate)
{
    DrumTrackSpec spec;
    spec.pattern = DrumPattern::FourOnTheFloor;
    spec.bpm = GetParam().renderedBpm;
    spec.seconds = 24.0;
    const kestro::test::DrumTrack track = renderDrumTrack(spec);
    const auto tracker = makeTracker(GetParam().declaredRate);
    feedAndAnalyse(*tracker, track.samples, 2);

    // The same frames played faster have a faster tempo: 128 BPM declared at 48,000 Hz is about
    // 139.3 BPM, and 80 BPM declared at 88,200 Hz is 160.
    EXPECT_NEAR(tracker->bpm(), spec.bpm * GetParam().declaredRate / 44100.0, 0.1);
    // The true beats are frames of the rendered audio, and so are the found ones, whatever rate
    // was declared. The 44100 here only turns frames into milliseconds.
    EXPECT_LT(meanBeatErrorMs(track.beats, beatsOf(*tracker), 44100.0), 10.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, DeclaredRate, ::testing::Values(RateCase{48000, 128.0}, RateCase{88200, 80.0}));

TEST(AubioBeatTracker, MonoInputAndAnyChunkSizeGiveTheSameBeats)
{
    DrumTrackSpec spec;
    spec.pattern = DrumPattern::Breakbeat;
    spec.bpm = 132.0;
    spec.seconds = 16.0;
    const kestro::test::DrumTrack track = renderDrumTrack(spec);
    const auto big = makeTracker();
    // The chunk size may not change anything, so the results for 16384 and 1000 frames are
    // compared exactly: whatever is left over at the end of one call has to carry into the next.
    feedAndAnalyse(*big, track.samples, 2, 16384);
    const auto small = makeTracker();
    feedAndAnalyse(*small, track.samples, 2, 1000);
    std::vector<float> mono(track.samples.size() / 2);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (track.samples[2 * i] + track.samples[2 * i + 1]);
    const auto single = makeTracker(44100, 1);
    feedAndAnalyse(*single, mono, 1);

    // Two empty results would also be equal, so make sure there are beats to compare.
    ASSERT_GT(big->resultCount(), 0);
    EXPECT_EQ(beatsOf(*small), beatsOf(*big));
    EXPECT_EQ(small->bpm(), big->bpm());
    EXPECT_NEAR(single->bpm(), big->bpm(), 0.01);
    EXPECT_LT(meanBeatErrorMs(track.beats, beatsOf(*single), 44100.0), 10.0);
}

// The track's expected length only keeps room: told the right length, too little, far too much (beyond what it keeps
// room for) or nothing, a tracker gathers the same features and finds the same beats.
TEST(AubioBeatTracker, TheExpectedLengthChangesNothingItFinds)
{
    DrumTrackSpec spec;
    spec.pattern = DrumPattern::HipHop;
    spec.bpm = 94.0;
    spec.seconds = 12.0;
    const std::vector<float> stereo = renderDrumTrack(spec).samples;
    const auto frames = static_cast<int64_t>(stereo.size() / 2);
    AubioBeatTracker untold(44100, 2);
    feedAndAnalyse(untold, stereo, 2, 4096);
    ASSERT_GT(untold.resultCount(), 0);
    // In turn the right length, one that the track outgrows, a negative one for a length not
    // known, and one so large that making room for it literally would fail.
    for (const int64_t expected : {frames, frames / 3, int64_t{-1}, std::numeric_limits<int64_t>::max()}) {
        SCOPED_TRACE(expected);
        AubioBeatTracker told(44100, 2);
        told.expectFrames(expected);
        feedAndAnalyse(told, stereo, 2, 4096);
        const BeatFeatures& a = told.features();
        const BeatFeatures& b = untold.features();
        EXPECT_EQ(a.low, b.low);
        EXPECT_EQ(a.high, b.high);
        EXPECT_EQ(a.energy, b.energy);
        EXPECT_EQ(a.upperEnergy, b.upperEnergy);
        EXPECT_EQ(a.frames, b.frames);
        EXPECT_EQ(beatsOf(told), beatsOf(untold));
    }
}

// A stereo stream is analysed as its channels' mix, (left + right) / 2 in single precision, a broken frame (NaN or
// infinity in the mix) as silence: everything gathered is what the mono mix itself gives, to the last bit.
TEST(AubioBeatTracker, StereoIsAnalysedAsItsMixToTheLastBit)
{
    for (const int32_t rate : {44100, 22050}) {
        SCOPED_TRACE(rate);
        DrumTrackSpec spec;
        spec.pattern = DrumPattern::HipHop;
        spec.bpm = 94.0;
        spec.seconds = 12.0;
        std::vector<float> stereo = renderDrumTrack(spec).samples;
        // The odd step from an odd start alternates between right and left samples. The index
        // modulo 3 runs 1, 2, 0, so two NaNs are followed by one negative infinity.
        for (size_t i = 3001; i < stereo.size(); i += 17389)
            stereo[i] = i % 3 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
        std::vector<float> mono(stereo.size() / 2);
        for (size_t i = 0; i < mono.size(); ++i) {
            // The order of the additions matters to the last bit, so the mix must be formed
            // exactly like this. The test for a finite value is on the sum: one broken side
            // silences the whole frame.
            const float sum = (0.0f + stereo[2 * i]) + stereo[2 * i + 1];
            mono[i] = std::isfinite(sum) ? sum * 0.5f : 0.0f;
        }
        AubioBeatTracker both(rate, 2);
        AubioBeatTracker mix(rate, 1);
        // Following the tempo, so that aubio's beats are gathered too.
        both.setFollowTempoChanges(true);
        mix.setFollowTempoChanges(true);
        feedAndAnalyse(both, stereo, 2, 3001);
        feedAndAnalyse(mix, mono, 1, 3001);
        const BeatFeatures& a = both.features();
        const BeatFeatures& b = mix.features();
        EXPECT_EQ(a.low, b.low);
        EXPECT_EQ(a.mid, b.mid);
        EXPECT_EQ(a.high, b.high);
        EXPECT_EQ(a.energy, b.energy);
        EXPECT_EQ(a.bandContrast, b.bandContrast);
        EXPECT_EQ(a.trackerBeats, b.trackerBeats);
        // Empty vectors would pass the comparisons above without proving anything.
        EXPECT_FALSE(a.low.empty());
        EXPECT_FALSE(a.trackerBeats.empty());
    }
}

TEST(AubioBeatTracker, NothingToFindGivesNoResultsAndTempoZero)
{
    const std::vector<float> silence(static_cast<size_t>(20 * 44100) * 2, 0.0f);
    DrumTrackSpec spec;
    spec.pattern = DrumPattern::Clicks;
    spec.seconds = 2.0; // too short to tell a tempo
    const std::vector<float> shortClicks = renderDrumTrack(spec).samples;

    for (const std::vector<float>* audio : {&silence, &shortClicks}) {
        const auto tracker = makeTracker();
        // Asking for results before analyse() is allowed and finds none.
        EXPECT_EQ(tracker->resultCount(), 0) << "before analyse";
        feedAndAnalyse(*tracker, *audio, 2);
        EXPECT_EQ(tracker->resultCount(), 0);
        EXPECT_EQ(tracker->resultItem(0), 0);
        EXPECT_EQ(tracker->bpm(), 0.0f);
    }
}

// Sound without hits has no beats: a steady tone (whose spectrum a window still makes flicker, regularly), a low one,
// steady noise, a tone over faint noise. No beats, no tempo, whichever rate the track has; the same tone with a
// click on every beat gets its grid.
TEST(AubioBeatTracker, ATrackWithoutHitsGetsNoBeatsAndNoTempo)
{
    struct Sound
    {
        const char* name;
        double toneHz;
        double toneLevel;
        double noiseLevel;
    };
    const Sound sounds[] = {{"440 Hz tone", 440.0, 0.5, 0.0},
                            {"55 Hz tone", 55.0, 0.5, 0.0},
                            {"white noise", 0.0, 0.0, 0.1},
                            {"440 Hz tone over faint noise", 440.0, 0.5, 0.005}};
    for (const int32_t rate : {44100, 22050}) {
        for (const Sound& sound : sounds) {
            const auto frames = static_cast<size_t>(30 * rate);
            std::vector<float> samples(frames * 2);
            // Seeded afresh for each sound, so a failure can be repeated and does not depend on
            // which sounds ran before it.
            std::mt19937 random(7);
            std::normal_distribution<double> noise(0.0, 1.0);
            for (size_t i = 0; i < frames; ++i) {
                const double t = static_cast<double>(i) / rate;
                const auto v =
                    static_cast<float>(sound.toneLevel * std::sin(2.0 * std::numbers::pi * sound.toneHz * t) +
                                       sound.noiseLevel * noise(random));
                samples[2 * i] = v;
                samples[2 * i + 1] = v;
            }
            const auto tracker = makeTracker(rate);
            feedAndAnalyse(*tracker, samples, 2);
            EXPECT_EQ(tracker->resultCount(), 0) << sound.name << " at " << rate << " Hz";
            EXPECT_EQ(tracker->bpm(), 0.0f) << sound.name << " at " << rate << " Hz";
        }
    }

    // The check in the other direction: a tracker that turned down every track with a steady tone
    // in it would pass all of the above.
    DrumTrackSpec spec;
    spec.pattern = DrumPattern::Clicks;
    spec.bpm = 100.0;
    spec.seconds = 30.0;
    kestro::test::DrumTrack track = renderDrumTrack(spec);
    // Samples are interleaved, so i / 2 is the frame; both channels of a frame get the same point
    // of the sine.
    for (size_t i = 0; i < track.samples.size(); ++i)
        track.samples[i] +=
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i / 2) / 44100.0));
    const auto tracker = makeTracker();
    feedAndAnalyse(*tracker, track.samples, 2);
    EXPECT_NEAR(tracker->bpm(), 100.0, 0.1) << "clicks over the tone";
}

TEST(AubioBeatTracker, BrokenSamplesAndInputAfterTheEndAreIgnored)
{
    DrumTrackSpec spec;
    spec.pattern = DrumPattern::Clicks;
    spec.bpm = 110.0;
    spec.seconds = 16.0;
    kestro::test::DrumTrack track = renderDrumTrack(spec);
    // A step of 44100 samples is half a second of stereo. Every index is even, so the left channel
    // is hit each time, with infinity first and NaN next in turn.
    for (size_t i = 1000; i < track.samples.size(); i += 44100)
        track.samples[i] =
            (i / 44100) % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    AubioBeatTracker tracker(44100, 2);
    feedAndAnalyse(tracker, track.samples, 2);
    // Taken after the first analyse(), which ends the input. The loud samples processed next may
    // neither raise this count nor change what a second analyse() gives.
    const int64_t frames = tracker.features().frames;
    const std::vector<float> noise(20000, 0.9f);
    // process() takes one pointer per channel rather than interleaved samples, so both can point
    // at the same buffer.
    const float* channels[] = {noise.data(), noise.data()};
    tracker.process(channels, 20000);
    tracker.analyse();

    EXPECT_EQ(tracker.features().frames, frames);
    EXPECT_NEAR(tracker.bpm(), 110.0, 0.1);
    EXPECT_LT(meanBeatErrorMs(track.beats, beatsOf(tracker), 44100.0), 10.0);
}

struct BadArguments
{
    int32_t sampleRate;
    int32_t channels;
    int expected;
};

TEST(AubioBeatTracker, CreationRefusesRatesAndChannelCountsItCannotAnalyse)
{
    // Each row has a single bad argument beside one that is accepted elsewhere in these tests, so
    // the code returned shows which of the two was refused.
    for (const BadArguments& bad :
         {BadArguments{7999, 2, kBeatTrackerBadSampleRate}, BadArguments{192001, 2, kBeatTrackerBadSampleRate},
          BadArguments{44100, 0, kBeatTrackerBadChannelCount}, BadArguments{44100, 9, kBeatTrackerBadChannelCount}}) {
        // Starts with a real tracker in the pointer, so that the null check below proves a refused
        // creation clears it; a pointer that was null from the start would prove nothing.
        std::unique_ptr<BeatTrackerIf> tracker = std::make_unique<AubioBeatTracker>(44100, 2);
        EXPECT_EQ(createBeatTracker(bad.sampleRate, bad.channels, tracker), bad.expected)
            << bad.sampleRate << " Hz, " << bad.channels << " channels";
        EXPECT_EQ(tracker, nullptr);
    }
}

} // namespace
} // namespace platform::beats
