// The musical decisions of the beat fit, on idealised onset signals (one spike per hit, no audio): which multiple of
// the pulse is the beat, and how the tracker's own beats are corrected.
#include "platform/beats/GridFit.h"
#include "platform/beats/MetricalProfile.h"
#include "platform/beats/TrackerBeats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace platform::beats
{
namespace
{

constexpr double kRate = 44100.0;
constexpr double kHop = 256.0;

// Two bars of sixteenth steps per instrument ('X' a hit, '.' none), repeated for `seconds` at `bpm`: spikes in the
// kick and snare signals. A kick also leaves half its strength in the snare signal, as real kicks do in the snare
// band.
DrumSignals spikes(const std::string& kicks, const std::string& snares, double bpm, double seconds)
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
        drums.kick[h] += kick ? 1.0 : 0.0;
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

// One onset a beat on a 120 BPM grid for 64 s, the beats in [from, to) moved by `shiftMs`.
std::vector<Onset> gridOnsets(size_t from, size_t to, double shiftMs)
{
    std::vector<Onset> onsets;
    for (size_t k = 0; k < 128; ++k)
        onsets.push_back({static_cast<double>(k) * 22050.0 + (k >= from && k < to ? shiftMs * 44.1 : 0.0), 1.0});
    return onsets;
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

} // namespace
} // namespace platform::beats
