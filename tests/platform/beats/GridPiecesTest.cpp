// A track whose tempo changes, or that joins two tracks with a phase break between them, gets pieces of constant tempo,
// each fitted on its own, with a piece starting at each change.
#include "platform/beats/GridPieces.h"

#include "platform/beats/AubioBeatTracker.h"
#include "platform/beats/BeatGridFitter.h"
#include "platform/beats/BeatTestSupport.h"
#include "platform/beats/BedTracks.h"
#include "platform/beats/DrumPatterns.h"
#include "platform/beats/MusicJoins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace platform::beats
{
namespace
{

using kestro::test::DrumPattern;
using kestro::test::DrumTrack;
using kestro::test::DrumTrackSpec;
using kestro::test::renderDrumTrack;

constexpr double kRate = 44100.0;

DrumTrackSpec drums(DrumPattern pattern, double bpm, double seconds, double firstBeat, uint32_t seed)
{
    DrumTrackSpec spec;
    spec.pattern = pattern;
    spec.bpm = bpm;
    spec.seconds = seconds;
    spec.firstBeatSeconds = firstBeat;
    spec.seed = seed;
    return spec;
}

// The true tempo over the true beats from `from` to `to`.
double trueTempo(const std::vector<double>& truth, double from, double to)
{
    const auto first = std::lower_bound(truth.begin(), truth.end(), from - 0.01 * kRate);
    const auto last = std::upper_bound(truth.begin(), truth.end(), to + 0.01 * kRate);
    return last - first < 2 ? 0.0 : 60.0 * kRate * static_cast<double>(last - first - 1) / (*(last - 1) - *first);
}

struct PieceCase
{
    std::string name;
    DrumTrack track;
    std::vector<double> changes; // the true first beat of each later piece; none for a ramp
    bool ramp = false;
};

// Each piece within 0.1 BPM of the true tempo over its beats, a piece starting within a beat of each true change (and
// no other), the beats on the true ones. A join of two tracks of one tempo keeps that tempo.
TEST(GridPieces, JoinsAndTempoChangesGetConstantPiecesStartingAtEachChange)
{
    std::vector<PieceCase> cases;
    auto join = [&](const std::string& name, const std::vector<DrumTrackSpec>& parts) {
        PieceCase c{name, renderDrumTrack(parts.front()), {}};
        for (size_t i = 1; i < parts.size(); ++i) {
            const DrumTrack next = renderDrumTrack(parts[i]);
            c.changes.push_back(static_cast<double>(c.track.samples.size() / 2) + next.beats.front());
            c.track = kestro::test::joinTracks(c.track, next);
        }
        cases.push_back(std::move(c));
    };
    join("two tracks at 120 BPM, a phase break between them",
         {drums(DrumPattern::FourOnTheFloor, 120.0, 20.0, 0.25, 1),
          drums(DrumPattern::FourOnTheFloor, 120.0, 20.0, 0.44, 2)});
    join("120 BPM, then 128 BPM", {drums(DrumPattern::FourOnTheFloor, 120.0, 20.0, 0.25, 3),
                                   drums(DrumPattern::FourOnTheFloor, 128.0, 20.0, 0.11, 4)});
    // Half a beat off: every onset of the second part still lies on the first part's eighths (one grid for the whole
    // file sat a half beat off the first part).
    const double beat128 = 60.0 / 128.0;
    join("two tracks at 128 BPM, the second half a beat off",
         {drums(DrumPattern::FourOnTheFloor, 128.0, 20.0, 0.25, 7),
          drums(DrumPattern::FourOnTheFloor, 128.0, 20.0,
                std::fmod(0.25 + 0.5 * beat128 + 43.0 * beat128 - 20.0, beat128), 8)});
    // At 4:3 of each other: the pieces are searched near one beat of the track, the first part was read at 3:2 of its
    // tempo (90 and 80 BPM, then 180 and 160).
    join("120 BPM, then a breakbeat at 160 BPM", {drums(DrumPattern::FourOnTheFloor, 120.0, 30.0, 0.25, 5045),
                                                  drums(DrumPattern::Breakbeat, 160.0, 30.0, 0.4, 5046)});
    // At 3:2 of each other: the whole track read one grid at 174, the four-on-the-floor part's kicks on every second
    // beat of it; its tempo lies outside the range the pieces are searched in.
    join("116 BPM, then drum and bass at 174 BPM", {drums(DrumPattern::FourOnTheFloor, 116.0, 30.0, 0.25, 5049),
                                                    drums(DrumPattern::DrumAndBass, 174.0, 30.0, 0.1, 5050)});
    // Three parts of 20 s: each keeps fewer than ten bars outside the stretch where the breakbeat meets the last part.
    // The breakbeat's sixteenth after its last beat lies on neither grid; given to the later part, that part started a
    // beat early.
    join("120 BPM, a breakbeat at 126 BPM, then 120 BPM again",
         {drums(DrumPattern::FourOnTheFloor, 120.0, 20.0, 0.25, 20009),
          drums(DrumPattern::Breakbeat, 126.0, 20.0, 0.07, 20010),
          drums(DrumPattern::FourOnTheFloor, 120.0, 20.0, 0.33, 20011)});
    DrumTrackSpec step = drums(DrumPattern::Breakbeat, 124.0, 40.0, 0.3, 5);
    step.endBpm = 132.0;
    PieceCase stepCase{describe(step), renderDrumTrack(step), {}};
    stepCase.changes.push_back(
        *std::lower_bound(stepCase.track.beats.begin(), stepCase.track.beats.end(), 20.0 * kRate));
    cases.push_back(std::move(stepCase));
    // A ramp of 6 BPM over a minute: pieces of 16-24 beats, each within a tenth of the tempo it spans.
    DrumTrackSpec ramp = drums(DrumPattern::FourOnTheFloor, 120.0, 60.0, 0.3, 6);
    ramp.endBpm = 126.0;
    ramp.ramp = true;
    cases.push_back(PieceCase{describe(ramp), renderDrumTrack(ramp), {}, true});
    // A ramp of 0.6 BPM: its pieces meet without a break and lie within half a per cent of each other, but each lies
    // on its own beats clearly more closely than on one grid over both.
    DrumTrackSpec slowRamp = drums(DrumPattern::FourOnTheFloor, 124.0, 60.0, 0.25, 1);
    slowRamp.endBpm = 124.6;
    slowRamp.ramp = true;
    cases.push_back(PieceCase{describe(slowRamp), renderDrumTrack(slowRamp), {}, true});

    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.name);
        AubioBeatTracker tracker(44100, 2);
        test::feedAndAnalyse(tracker, c.track.samples, 2);
        const std::vector<double> beats = test::beatsOf(tracker);
        const std::vector<size_t>& starts = tracker.grid().pieceStarts;
        ASSERT_FALSE(beats.empty());
        EXPECT_FALSE(tracker.grid().constantTempo);
        if (!c.ramp) {
            EXPECT_EQ(starts.size(), c.changes.size() + 1);
        }
        ASSERT_GE(starts.size(), 2u);
        EXPECT_EQ(starts.front(), 0u);
        for (size_t i = 0; i < starts.size(); ++i) {
            const size_t end = i + 1 < starts.size() ? starts[i + 1] : beats.size();
            ASSERT_GE(end, starts[i] + 2) << "piece " << i;
            const std::vector<double> piece(beats.begin() + static_cast<long>(starts[i]),
                                            beats.begin() + static_cast<long>(end));
            EXPECT_GE(piece.size(), 12u) << "piece " << i << ": a short piece joins a neighbour";
            EXPECT_NEAR(gridBpm(piece, kRate), trueTempo(c.track.beats, piece.front(), piece.back()), 0.1)
                << "piece " << i;
            for (size_t k = 2; k < piece.size(); ++k)
                ASSERT_NEAR(piece[k] - piece[k - 1], piece[1] - piece[0], 1.5) << "piece " << i << " is constant";
        }
        // In beats of the part the nearest start lies in (not the long interval across the join).
        for (double change : c.changes) {
            double nearest = 1e18;
            for (size_t i = 1; i < starts.size(); ++i)
                if (std::fabs(beats[starts[i]] - change) < std::fabs(nearest))
                    nearest = beats[starts[i]] - change;
            const double tempo = nearest < 0.0 ? trueTempo(c.track.beats, change - 2.0 * kRate, change - 0.02 * kRate)
                                               : trueTempo(c.track.beats, change, change + 2.0 * kRate);
            EXPECT_LE(std::fabs(nearest), 60.0 * kRate / tempo) << "the change lies within a beat of a piece's start";
        }
        EXPECT_LT(test::meanBeatErrorMs(c.track.beats, beats, kRate), 10.0);
    }
    // The join of two tracks at 120 BPM reads 120, not the slope of beats across its phase break.
    AubioBeatTracker tracker(44100, 2);
    test::feedAndAnalyse(tracker, cases.front().track.samples, 2);
    EXPECT_NEAR(tracker.bpm(), 120.0, 0.1);
}

// A loosely played breakbeat joined to itself three quarters of a beat off: a grid at 4:3 of the beat catches both
// sides' hits over the whole track (and in the window over the break), the beat's own grid one side's only. It reads
// pieces at the beat. (Where the second piece starts is left to the table above: here the loose hits put it a couple
// of beats late.)
TEST(GridPieces, APhaseBreakThatAGridAtFourThirdsOfTheBeatCatchesReadsTheBeat)
{
    DrumTrackSpec first = drums(DrumPattern::Breakbeat, 125.0, 27.0, 0.25, 11);
    first.jitterMs = 8.0;
    DrumTrackSpec second = first;
    second.firstBeatSeconds = std::fmod(0.25 + 0.75 * 0.48 + 100.0 * 0.48 - 27.0, 0.48);
    second.seed = 111;
    const DrumTrack track = kestro::test::joinTracks(renderDrumTrack(first), renderDrumTrack(second));
    AubioBeatTracker tracker(44100, 2);
    test::feedAndAnalyse(tracker, track.samples, 2);
    const std::vector<double> beats = test::beatsOf(tracker);
    const std::vector<size_t>& starts = tracker.grid().pieceStarts;
    EXPECT_NEAR(tracker.bpm(), 125.0, 0.1);
    ASSERT_EQ(starts.size(), 2u);
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : beats.size();
        const std::vector<double> piece(beats.begin() + static_cast<long>(starts[i]),
                                        beats.begin() + static_cast<long>(end));
        EXPECT_NEAR(gridBpm(piece, kRate), 125.0, 0.1) << "piece " << i;
    }
}

// Where two pieces meet: the later piece's grid starts at its first beat in its span; an earlier beat less than half
// a beat before it goes; at a tempo change without a phase break the earlier piece's last beat, which lies on the
// later grid too, is the later piece's first.
TEST(GridPieces, WhereTwoPiecesMeetNoBeatComesCloserThanHalfABeat)
{
    struct Case
    {
        const char* name;
        GridPiece second;
        std::vector<double> beats;
        size_t secondStart;
    };
    const GridPiece first{0.0, 100000.0, {0.0, 22050.0}}; // beats 0, 22050, 44100, 66150, 88200
    const Case cases[] = {
        {"a phase break more than half a beat after the last beat",
         {100000.0, 200000.0, {110000.0, 30000.0}},
         {0.0, 22050.0, 44100.0, 66150.0, 88200.0, 110000.0, 140000.0, 170000.0},
         5},
        {"a phase break less than half a beat after it: that beat goes",
         {97000.0, 200000.0, {97000.0, 30000.0}},
         {0.0, 22050.0, 44100.0, 66150.0, 97000.0, 127000.0, 157000.0, 187000.0},
         4},
        {"a change of tempo on the last beat",
         {100000.0, 200000.0, {88200.0, 30000.0}},
         {0.0, 22050.0, 44100.0, 66150.0, 88200.0, 118200.0, 148200.0, 178200.0},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<size_t> starts;
        const std::vector<double> beats = pieceBeats({first, c.second}, &starts);
        ASSERT_EQ(beats.size(), c.beats.size());
        for (size_t k = 0; k < beats.size(); ++k)
            EXPECT_NEAR(beats[k], c.beats[k], 1e-6) << k;
        EXPECT_EQ(starts, (std::vector<size_t>{0, c.secondStart}));
    }
}

constexpr double kHopFrames = 256.0;

// Onset strengths of drums, hop by hop, as the tracker gathers them (no audio): `seconds` long.
BeatFeatures silentFeatures(double seconds)
{
    BeatFeatures features;
    features.hop = static_cast<int32_t>(kHopFrames);
    const auto hops = static_cast<size_t>(seconds * kRate / kHopFrames);
    features.low.assign(hops, 0.0f);
    features.mid.assign(hops, 0.0f);
    features.high.assign(hops, 0.0f);
    features.frames = static_cast<int64_t>(seconds * kRate);
    return features;
}

void hit(std::vector<float>& band, double frame, float strength)
{
    const auto h = static_cast<size_t>(std::lround(frame / kHopFrames));
    if (h < band.size())
        band[h] += strength;
}

// Kick and snare onset strengths, hop by hop, as the tracker gathers them (no audio): `seconds` long, no hit yet.
DrumSignals silentDrums(double seconds)
{
    DrumSignals drums;
    drums.hop = kHopFrames;
    drums.sampleRate = kRate;
    const auto hops = static_cast<size_t>(seconds * kRate / kHopFrames);
    drums.kick.assign(hops, 0.0);
    drums.snare.assign(hops, 0.0);
    return drums;
}

// A hit of `weight` at `frame` in a track's weights per hop: each hop keeps the strongest hit placed on it.
void placeHit(std::vector<double>& weights, double frame, double weight)
{
    const auto h = static_cast<size_t>(std::lround(frame / kHopFrames));
    if (h < weights.size())
        weights[h] = std::max(weights[h], weight);
}

// The hits of each hop that holds one (its weight above 0), kicks and snares in turn, each an onset of the drums.
void addHits(DrumSignals& drums, const std::vector<double>& weights)
{
    for (size_t h = 0; h < weights.size(); ++h) {
        if (weights[h] <= 0.0)
            continue;
        (drums.onsets.size() % 2 == 0 ? drums.kick : drums.snare)[h] = weights[h];
        drums.onsets.push_back({static_cast<double>(h) * kHopFrames, weights[h]});
    }
}

// The onsets of `drums` placed in their kick and snare bands hop by hop, split at phase breaks of the grid of `beat`
// frames from `first` over `length` frames: `pieces` of them (none where the phase holds), the second from within a
// beat of `second`, each on its own part's beats.
void expectPhaseBreak(DrumSignals& drums, double first, double beat, double length, size_t pieces, double second)
{
    for (size_t h = 0; h < drums.kick.size(); ++h)
        if (drums.kick[h] + drums.snare[h] > 0.0)
            drums.onsets.push_back({static_cast<double>(h) * kHopFrames, drums.kick[h] + drums.snare[h]});
    const std::vector<GridPiece> found = splitAtPhaseBreaks(drums, drums.onsets, {first, beat}, length);
    ASSERT_EQ(found.size(), pieces);
    if (found.empty())
        return;
    EXPECT_NEAR(found[1].from, second, beat) << "the second piece starts within a beat of the break";
    EXPECT_LT(std::fabs(distanceToGrid(first + 10.0 * beat, found[0].grid)), 0.01 * kRate);
    EXPECT_LT(std::fabs(distanceToGrid(second + 10.0 * beat, found[1].grid)), 0.01 * kRate);
}

// The mix's energy (features.energy, already sized) over hits at `attacks` (frames, ascending): each loudest within a
// millisecond of its attack or, from attack `swellFrom` on, at two fifths of its loudest within one and swelling to it
// at 30 ms; each decays over 40 ms, over a faint floor.
void attackEnergy(BeatFeatures& features, const std::vector<double>& attacks, size_t swellFrom = SIZE_MAX)
{
    for (size_t b = 0; b < features.energy.size(); ++b) {
        const double frame = (static_cast<double>(b) + 0.5) * features.energyHop;
        const auto next = std::upper_bound(attacks.begin(), attacks.end(), frame);
        double amplitude = 0.01;
        if (next != attacks.begin()) {
            const double ms = (frame - *(next - 1)) / kRate * 1000.0;
            const bool swells = static_cast<size_t>(next - attacks.begin()) > swellFrom;
            const double peakMs = swells ? 30.0 : 1.0;
            if (ms < 1.0)
                amplitude += (swells ? 0.4 : 1.0) * ms;
            else if (ms < peakMs)
                amplitude += 0.4 + 0.6 * (ms - 1.0) / (peakMs - 1.0);
            else
                amplitude += std::exp(-(ms - peakMs) / 40.0);
        }
        features.energy[b] = static_cast<float>(amplitude * amplitude);
    }
}

// A stretch of drums up to `to` seconds, each beat's hits and the notes between them, at `bpm` from its first beat on.
struct DrumStretch
{
    double to;         // seconds
    double bpm;        // its own tempo
    double offset;     // its first beat, a share of a beat off the grid of the first stretch
    float beat;        // the hits on its beats
    float third;       // a third of a beat later
    float swung;       // two thirds of a beat later
    float half = 0.0f; // half a beat later
    float bar = 0.0f;  // when above 0, the hit on every fourth beat from its first instead of `beat`
};

// The stretches' hits in a track's weights per hop (placeHit), each stretch from the end of the one before it, its
// first beat on the grid of `beat` frames through `first` moved by its offset. Each stretch's first beat (frames).
std::vector<double> placeStretches(const std::vector<DrumStretch>& stretches, double first, double beat,
                                   std::vector<double>& weights)
{
    std::vector<double> starts;
    double from = 0.0;
    for (const DrumStretch& s : stretches) {
        const double phase = first + s.offset * beat;
        const double period = 60.0 * kRate / s.bpm;
        double at = phase + std::ceil((from - phase) / beat) * beat;
        starts.push_back(at);
        for (size_t n = 0; at < s.to * kRate; at += period, ++n) {
            placeHit(weights, at, s.bar > 0.0f && n % 4 == 0 ? s.bar : s.beat);
            placeHit(weights, at + period / 3.0, s.third);
            placeHit(weights, at + 2.0 * period / 3.0, s.swung);
            placeHit(weights, at + 0.5 * period, s.half);
        }
        from = s.to * kRate;
    }
    return starts;
}

// The beats of a grid at `bpm` whose beat 0 lies at `first` seconds, from `from` to `to` seconds: each is added to
// `beats` and handed to `place(k, frame, beatFrames)`.
template <class Place>
void eachBeat(double bpm, double from, double to, double first, std::vector<double>& beats, Place place)
{
    const double beat = 60.0 * kRate / bpm;
    for (int k = 0;; ++k) {
        const double at = first * kRate + beat * k;
        if (at >= to * kRate)
            break;
        if (at < from * kRate)
            continue;
        beats.push_back(at);
        place(k, at, beat);
    }
}

// A shuffle from `from` to `to` seconds, its beats on the grid of its first beat at `first` seconds: kicks on 1, 3 and
// the last triplet of 3, snares on 2 and 4, hi-hats and an arpeggio on every triplet eighth (`triplet` in the snare
// band; the arpeggio's low notes reach the kick band, `low`). The true beats are added to `beats`.
void shuffle(BeatFeatures& f, double bpm, double from, double to, double first, std::vector<double>& beats,
             float triplet = 0.6f, float low = 0.3f)
{
    eachBeat(bpm, from, to, first, beats, [&](int k, double at, double beat) {
        hit(k % 2 == 0 ? f.low : f.mid, at, 1.0f);
        if (k % 4 == 2)
            hit(f.low, at + 2.0 * beat / 3.0, 0.7f);
        for (int third = 0; third < 3; ++third) {
            hit(f.high, at + third * beat / 3.0, 0.6f);
            hit(f.mid, at + third * beat / 3.0, triplet);
            if (third > 0)
                hit(f.low, at + third * beat / 3.0, low);
        }
    });
}

// Four on the floor from `from` to `to` seconds, as shuffle places it: a kick on every beat, a snare on 2 and 4, an
// off-beat hat.
void fourOnTheFloor(BeatFeatures& f, double bpm, double from, double to, double first, std::vector<double>& beats)
{
    eachBeat(bpm, from, to, first, beats, [&](int k, double at, double beat) {
        hit(f.low, at, 1.0f);
        hit(f.mid, at, k % 2 ? 1.0f : 0.3f);
        hit(f.high, at + 0.5 * beat, 0.5f);
    });
}

// Kicks on 1 and 3 and snares on 2 and 4 from `from` to `to` seconds, as shuffle places them, under hats on every other
// triplet eighth (three to two beats: a grid at 3:2 of the beat); the hats reach the snare band by `mid` and, off the
// beat, the kick band by `low`. The true beats are added to `beats`.
void hemiola(BeatFeatures& f, double bpm, double from, double to, double first, std::vector<double>& beats, float mid,
             float low)
{
    eachBeat(bpm, from, to, first, beats, [&](int k, double at, double beat) {
        hit(k % 2 == 0 ? f.low : f.mid, at, 1.0f);
        for (int third = 0; third < 3; ++third) {
            if ((3 * k + third) % 2 != 0)
                continue;
            hit(f.high, at + third * beat / 3.0, 0.6f);
            hit(f.mid, at + third * beat / 3.0, mid);
            if (third > 0)
                hit(f.low, at + third * beat / 3.0, low);
        }
    });
}

// Two bars of a breakbeat on sixteenths: kicks, snares and ghost snares ('g').
constexpr const char* kBreakKicks = "X.X.......X.....X.X.......XX....";
constexpr const char* kBreakSnares = "....X..g....X..g....X..g.g..X.g.";

// Beat `k` of the breakbeat at `at` (frames), `beat` frames long, with a hi-hat on every eighth; a hit at or after
// `to` seconds is cut off.
void breakbeatBeat(BeatFeatures& f, int k, double at, double beat, double to)
{
    for (int s = 0; s < 4; ++s) {
        const double when = at + 0.25 * s * beat;
        if (when >= to * kRate)
            break;
        const size_t sixteenth = static_cast<size_t>(4 * (k % 8) + s);
        if (kBreakKicks[sixteenth] == 'X')
            hit(f.low, when, 1.0f);
        if (kBreakSnares[sixteenth] != '.')
            hit(f.mid, when, kBreakSnares[sixteenth] == 'X' ? 1.0f : 0.25f);
        if (s % 2 == 0)
            hit(f.high, when, 0.5f);
    }
}

// The breakbeat from `from` to `to` seconds, as shuffle places it (breakbeatBeat). The true beats are added to `beats`.
void breakbeat(BeatFeatures& f, double bpm, double from, double to, double first, std::vector<double>& beats)
{
    eachBeat(bpm, from, to, first, beats, [&](int k, double at, double beat) { breakbeatBeat(f, k, at, beat, to); });
}

// Where a breakbeat joined to itself a quarter beat off meets its second part, the ghost snare after the first part's
// last beat lies on the second part's grid, and the kick on that beat's "and" on neither part's beats. Joined at 3:2
// to a slower one, the ghost before the first part's last beat lies 20 ms off the second part's grid. Counted by how
// close they lie to the pieces' beats alone, the ghosts put the change a beat or more early; counted by where each
// piece's own hits lie in its beat, they go to the first part, and the second piece starts at its first beat.
TEST(GridPieces, HitsBetweenTheBeatsPlaceWhereTwoPiecesMeet)
{
    struct Case
    {
        const char* name;
        double bpm;
        double otherBpm;
        int lastBeat;         // the first part's last beat, in the breakbeat's two bars
        double cutBeats;      // the first part stops this share of a beat after it
        double secondSeconds; // the second part's first beat this long after it
    };
    const Case cases[] = {
        {"a breakbeat at 110 joined to itself a quarter beat off", 110.0, 110.0, 6, 0.6, 1.25 * 60.0 / 110.0},
        {"a breakbeat at 150, then one at 100", 150.0, 100.0, 2, 0.375, -0.25 * 60.0 / 150.0 + 0.62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double beat = 60.0 / c.bpm;
        int last = c.lastBeat;
        while (0.25 + (last + 8) * beat < 29.5)
            last += 8;
        const double lastAt = 0.25 + last * beat;
        const double first = lastAt + c.secondSeconds;
        BeatFeatures features = silentFeatures(first + 30.0);
        std::vector<double> truth;
        breakbeat(features, c.bpm, 0.0, lastAt + c.cutBeats * beat, 0.25, truth);
        const size_t firstOfSecond = truth.size();
        breakbeat(features, c.otherBpm, first, first + 30.0, first, truth);

        const BeatGrid grid = fitBeatGrid(features, false);
        const std::vector<size_t>& starts = grid.pieceStarts;
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_NEAR(grid.beats[starts[1]], truth[firstOfSecond], 0.25 * beat * kRate)
            << "the second piece starts at the second part's first beat";
        EXPECT_LT(test::meanBeatErrorMs(truth, grid.beats, kRate), 5.0);
    }
}

// Two tracks put together at tempi far apart: the first stops, and after a second of silence the second comes in with
// hats on its eighths for a while before its kicks and snares. The second piece starts at the second track's first
// beat, where its hats come in, not at its first kick.
TEST(GridPieces, ATrackThatComesInWithHatsBeforeItsDrumsStartsWhereItsHatsDo)
{
    constexpr double kFirstBpm = 87.5;
    constexpr double kSecondBpm = 125.0;
    constexpr double kCut = 40.0;         // seconds: the first track stops
    constexpr double kFirst = kCut + 1.0; // the second track's first beat
    const double beat = 60.0 / kSecondBpm;
    for (const int hatBeats : {1, 4}) {
        SCOPED_TRACE(std::to_string(hatBeats) + " beats of hats");
        BeatFeatures features = silentFeatures(kFirst + 40.0);
        std::vector<double> truth;
        fourOnTheFloor(features, kFirstBpm, 0.0, kCut, 0.25, truth);
        const size_t firstOfSecond = truth.size();
        const double drumsFrom = kFirst + (hatBeats - 0.5) * beat;
        eachBeat(kSecondBpm, kFirst, drumsFrom, kFirst, truth, [&](int, double at, double period) {
            hit(features.high, at, 0.5f);
            hit(features.high, at + 0.5 * period, 0.5f);
        });
        fourOnTheFloor(features, kSecondBpm, drumsFrom, kFirst + 40.0, kFirst, truth);

        const BeatGrid grid = fitBeatGrid(features, false);
        const std::vector<size_t>& starts = grid.pieceStarts;
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_NEAR(grid.beats[starts[1]], truth[firstOfSecond], 0.25 * beat * kRate)
            << "the second piece starts at the second track's first beat";
    }
}

// The mix's energy (features.energy) of a track `seconds` long: well above a pause's level (-20 dBFS) wherever it
// plays, digital silence from `from` to `to` seconds.
void pauseEnergy(BeatFeatures& features, double seconds, double from, double to)
{
    const auto energyHop = static_cast<size_t>(features.energyHop);
    features.energy.assign(static_cast<size_t>(seconds * kRate) / energyHop, 0.0f);
    for (size_t e = 0; e < features.energy.size(); ++e) {
        const double at = static_cast<double>(e * energyHop) / kRate;
        if (at < from || at >= to)
            features.energy[e] = static_cast<float>(0.01 * static_cast<double>(energyHop));
    }
}

// The loose last bar of a track that ends `end` frames in, before a pause and a track at `beat` frames that comes in
// two beats after `end`: hits off the first track's beats, two of them on the second track's grid (2 and 1 of its
// beats before `end`), each handed to `place(frame)`.
template <class Place> void looseEnding(double end, double beat, Place place)
{
    for (const double beats : {2.0, 1.6, 1.3, 1.0, 0.55})
        place(end - beats * beat);
}

// Two tracks put end to end with a pause between them: the first loosens in its last bars (hits between its beats,
// two of which happen to lie on the second track's grid) and falls silent; the second opens with two beats of
// silence. The onsets alone hand the second piece the first track's last bars (a beat of the second grid there is its
// first): the pause says where the tracks meet, and the second piece starts where the second track comes in.
TEST(GridPieces, TwoTracksWithAPauseBetweenThemMeetAtThePause)
{
    constexpr double kFirstBpm = 125.0;
    constexpr double kSecondBpm = 87.5;
    constexpr double kLoose = 38.4; // seconds: the first track keeps its beat until here
    constexpr double kEnd = 40.0;   // it falls silent
    const double beat = 60.0 / kSecondBpm;
    const double first = kEnd + 2.0 * beat; // the second track comes in on its first beat
    const double seconds = first + 40.0;
    BeatFeatures features = silentFeatures(seconds);
    pauseEnergy(features, seconds, kEnd, first);
    std::vector<double> firstTrack;
    fourOnTheFloor(features, kFirstBpm, 0.0, kLoose, 0.25, firstTrack);
    // The loose ending: the second grid's beats there, and hits between them, all off the first track's beats.
    looseEnding(kEnd * kRate, beat * kRate, [&](double at) {
        hit(features.low, at, 0.8f);
        hit(features.mid, at, 0.8f);
    });
    std::vector<double> second;
    fourOnTheFloor(features, kSecondBpm, first, seconds, first, second);

    const BeatGrid grid = fitBeatGrid(features, false);
    const std::vector<size_t>& starts = grid.pieceStarts;
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(grid.beats[starts[1]] / kRate, first, 0.25 * beat)
        << "the second piece starts where the second track comes in";
    const std::vector<double> later(grid.beats.begin() + static_cast<long>(starts[1]), grid.beats.end());
    EXPECT_LT(test::meanBeatErrorMs(second, later, kRate), 5.0) << "the second piece lies on the second track's beats";
}

// The same join as two stretches each fitted on its own, as the look at a track's windows hands them to joinPieces
// (real music takes this way): the pieces meet where the second track comes in.
TEST(GridPieces, JoinedStretchesMeetAtAPauseBetweenThem)
{
    const double a = 60.0 * kRate / 125.0;
    const double b = 60.0 * kRate / 87.5;
    const double end = 40.0 * kRate;
    const double first = end + 2.0 * b;
    const double length = first + 40.0 * kRate;
    DrumSignals drums = silentDrums(length / kRate);
    std::vector<double> weights(drums.kick.size(), 0.0);
    for (double at = 0.25 * kRate; at < 38.4 * kRate; at += a)
        placeHit(weights, at, 1.0);
    looseEnding(end, b, [&](double at) { placeHit(weights, at, 0.8); });
    for (double at = first; at < length; at += b)
        placeHit(weights, at, 1.0);
    addHits(drums, weights);
    const std::vector<GridPiece> stretches = {{0.0, 30.0 * kRate, {0.25 * kRate, a}},
                                              {50.0 * kRate, length, {first, b}}};
    const std::vector<std::pair<double, double>> pause = {{end, first}};

    const std::vector<GridPiece> joined = joinPieces(drums, drums.onsets, drums.onsets, pause, stretches, length);
    ASSERT_EQ(joined.size(), 2u);
    std::vector<size_t> starts;
    const std::vector<double> beats = pieceBeats(joined, &starts);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(beats[starts[1]], first, 0.25 * b) << "the second piece starts where the second track comes in";
    EXPECT_NEAR(joined[1].grid.period, b, 0.001 * b);
}

// Two tracks put end to end, four on the floor at 125 and then a beat at 104, whose pieces come to be joined with a
// piece of a few seconds at 95 before them (the first track's intro, read at a tempo of its own where its stretch was
// fitted alone). A piece shorter than twelve beats holds no tempo of its own: the intro goes to the first track's
// piece.
TEST(GridPieces, AJoinedPieceTooShortToHoldATempoGoesToItsNeighbour)
{
    const double a = 60.0 * kRate / 125.0;
    const double b = 60.0 * kRate / 104.0;
    const double cut = 60.0 * kRate;
    const double second = cut + 0.3 * kRate;
    const double length = second + 40.0 * kRate;
    DrumSignals drums = silentDrums(length / kRate);
    std::vector<double> weights(drums.kick.size(), 0.0);
    for (double at = 0.25 * kRate; at < cut; at += a)
        placeHit(weights, at, 1.0);
    for (double at = second; at < length; at += b)
        placeHit(weights, at, 1.0);
    addHits(drums, weights);
    const std::vector<GridPiece> pieces = {{0.0, 5.0 * kRate, {0.25 * kRate, 60.0 * kRate / 95.0}},
                                           {5.0 * kRate, cut, {0.25 * kRate, a}},
                                           {cut, length, {second, b}}};

    const std::vector<GridPiece> joined = joinPieces(drums, drums.onsets, drums.onsets, {}, pieces, length);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_NEAR(joined[0].grid.period, a, 0.001 * a);
    EXPECT_EQ(joined[0].from, 0.0);
    EXPECT_NEAR(joined[1].grid.period, b, 0.001 * b);
}

// A track on every sixteenth of its two bars, cut and joined to itself a quarter beat off: each sixteenth's weight
// (hats, kicks on the first and third beat of a bar, snares on the second and fourth, `accents` accents anywhere), its
// tempo and its cut drawn from `random` in that order.
struct SixteenthsJoin
{
    std::array<double, 32> sixteenths{};
    double period = 0.0;
    double start = 0.25 * kRate;
    double cut = 0.0;
    double from = 0.0; // where the second part starts in the track
    double length = 75.0 * kRate;
    double second = 0.0; // the second part's first beat
};

SixteenthsJoin joinSixteenths(std::mt19937& random, int accents)
{
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    SixteenthsJoin join;
    for (double& hat : join.sixteenths)
        hat = 0.25 + 0.2 * draw(random);
    for (const size_t kick : {0, 8, 16, 24})
        join.sixteenths[kick] = 1.0;
    for (const size_t snare : {4, 12, 20, 28})
        join.sixteenths[snare] = 0.9;
    for (int accent = 0; accent < accents; ++accent) {
        const double weight = 0.6 + 0.3 * draw(random);
        join.sixteenths[static_cast<size_t>(draw(random) * 32.0)] = weight;
    }
    join.period = 60.0 * kRate / (110.0 + 30.0 * draw(random));
    join.cut = (36.0 + 4.0 * draw(random)) * kRate;
    join.from = join.cut - 32.25 * join.period;
    join.second = join.start + std::ceil((join.from - join.start) / join.period) * join.period - join.from + join.cut;
    return join;
}

// A track that plays on every sixteenth (kicks and snares on its beats, hats between them, a few accents of its own in
// its two bars, each hit up to 6 ms about its place) cut and joined to itself a quarter beat off, its two stretches
// fitted each on its own as the look at a track's windows hands them to joinPieces. Every place in the beat holds
// hits of both sides of the join, and how closely the hits lie on either grid would put the meeting a beat before the
// second part's first beat: their places in each piece's two bars put it on that beat.
TEST(GridPieces, ATrackOnEverySixteenthJoinedToItselfAQuarterBeatOffMeetsOnTheSecondPartsFirstBeat)
{
    // Each track's accents, tempo, hats and timing drawn from a seed.
    for (const unsigned seed : {1u, 7u, 10u}) {
        SCOPED_TRACE("track " + std::to_string(seed));
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> draw(0.0, 1.0);
        const auto [sixteenths, period, start, cut, from, length, second] = joinSixteenths(random, 4);
        DrumSignals drums = silentDrums(length / kRate);
        std::vector<double> weights(drums.kick.size(), 0.0);
        for (size_t k = 0; start + static_cast<double>(k) * period / 4.0 < length; ++k) {
            const double at = start + static_cast<double>(k) * period / 4.0 + (draw(random) - 0.5) * 0.012 * kRate;
            if (at < cut)
                placeHit(weights, at, sixteenths[k % 32]);
            if (at >= from)
                placeHit(weights, at - from + cut, sixteenths[k % 32]);
        }
        addHits(drums, weights);
        const std::vector<GridPiece> stretches = {{0.0, cut - 8.0 * kRate, {start, period}},
                                                  {cut + 8.0 * kRate, length, {second, period}}};

        const std::vector<GridPiece> joined = joinPieces(drums, drums.onsets, drums.onsets, {}, stretches, length);
        std::vector<size_t> starts;
        const std::vector<double> beats = pieceBeats(joined, &starts);
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_NEAR(beats[starts[1]], second, 0.5 * period)
            << "the second piece starts on the second part's first beat";
    }
}

// A tempo change a few beats from a stop in the music: the change stays where the beats change, and neither tempo's
// beats between the stop and the change go to the other piece.
TEST(GridPieces, ATempoChangeAFewBeatsFromAStopStaysWhereTheBeatsChange)
{
    constexpr double kFirstBpm = 125.0;
    constexpr double kSecondBpm = 100.0;
    constexpr double kChange = 40.0; // seconds: the second tempo's first beat
    constexpr double kStop = 0.6;    // seconds of digital silence
    constexpr double kSeconds = kChange + 40.0;
    // Where the stop starts, in beats of the tempo that plays there: before the change, or after it.
    for (const double stopBeats : {-5.0, -3.0, 2.0, 3.0, 5.0}) {
        SCOPED_TRACE("a stop " + std::to_string(stopBeats) + " beats from the change");
        const double stopAt = kChange + stopBeats * 60.0 / (stopBeats < 0.0 ? kFirstBpm : kSecondBpm);
        BeatFeatures features = silentFeatures(kSeconds);
        pauseEnergy(features, kSeconds, stopAt, stopAt + kStop);
        std::vector<double> first;
        std::vector<double> second;
        fourOnTheFloor(features, kFirstBpm, 0.0, std::min(kChange, stopAt), 0.25, first);
        fourOnTheFloor(features, kFirstBpm, std::min(kChange, stopAt + kStop), kChange, 0.25, first);
        fourOnTheFloor(features, kSecondBpm, kChange, std::max(kChange, stopAt), kChange, second);
        fourOnTheFloor(features, kSecondBpm, std::max(kChange, stopAt + kStop), kSeconds, kChange, second);

        const BeatGrid grid = fitBeatGrid(features, false);
        const std::vector<size_t>& starts = grid.pieceStarts;
        ASSERT_EQ(starts.size(), 2u);
        EXPECT_NEAR(grid.beats[starts[1]] / kRate, kChange, 0.25 * 60.0 / kSecondBpm)
            << "the second piece starts where the tempo changes";
        const std::vector<double> earlier(grid.beats.begin(), grid.beats.begin() + static_cast<long>(starts[1]));
        const std::vector<double> later(grid.beats.begin() + static_cast<long>(starts[1]), grid.beats.end());
        EXPECT_LT(test::meanBeatErrorMs(first, earlier, kRate), 5.0);
        EXPECT_LT(test::meanBeatErrorMs(second, later, kRate), 5.0);
    }
}

// A join of two sounds whose hits reach their loudest at different times after they start: a sharp kick, loudest at
// once, then a soft hit that swells for 30 ms, whose onsets the tracker sees 15 ms after its start. Each part is long
// enough (two runs of 64 beats) to tell its own attack, and each piece's beats move onto its own part's attacks, not
// onto the whole grid's, which the longer first part decides.
TEST(GridPieces, EachPieceOfAJoinOfTwoSoundsLiesOnItsOwnAttacks)
{
    constexpr double kBpm = 128.0;
    constexpr double kCut = 70.0; // seconds
    constexpr double kSeconds = 132.0;
    constexpr double kSwellOnsetMs = 15.0;
    const double beat = 60.0 / kBpm;
    BeatFeatures features = silentFeatures(kSeconds);
    features.sampleRate = kRate;
    features.energyHop = 32;
    features.energy.assign(static_cast<size_t>(kSeconds * kRate / features.energyHop), 0.0f);
    // The hits' attacks (frames): the onsets of the swelling part lie kSwellOnsetMs after them.
    std::vector<double> attacks;
    fourOnTheFloor(features, kBpm, 0.0, kCut, 0.25, attacks);
    const size_t firstOfSecond = attacks.size();
    // The second part's first attack: on the first part's grid carried on, 0.4 of a beat off.
    const double first = kCut + std::fmod(0.25 + 0.4 * beat + 1000.0 * beat - kCut, beat);
    std::vector<double> onsets;
    eachBeat(kBpm, kCut, kSeconds, first + kSwellOnsetMs * 0.001, onsets, [&](int k, double at, double) {
        hit(features.low, at, 1.0f);
        hit(features.mid, at, k % 2 ? 1.0f : 0.3f);
        attacks.push_back(at - kSwellOnsetMs * 0.001 * kRate);
    });
    // The kicks loudest at once, the soft hits swelling.
    attackEnergy(features, attacks, firstOfSecond);

    const BeatGrid grid = fitBeatGrid(features, false);
    ASSERT_EQ(grid.pieceStarts.size(), 2u);
    // Each beat against its part's nearest attack, but for the beats within two of the change, which may fall to
    // either piece.
    const double change = attacks[firstOfSecond];
    for (const bool second : {false, true}) {
        SCOPED_TRACE(second ? "the swelling part" : "the sharp part");
        double worst = 0.0;
        size_t counted = 0;
        for (const double b : grid.beats) {
            if (std::fabs(b - change) < 2.0 * beat * kRate || (b > change) != second)
                continue;
            const auto next = std::lower_bound(attacks.begin(), attacks.end(), b);
            double nearest = next == attacks.end() ? 1e18 : std::fabs(*next - b);
            if (next != attacks.begin())
                nearest = std::min(nearest, std::fabs(*(next - 1) - b));
            worst = std::max(worst, nearest / kRate * 1000.0);
            ++counted;
        }
        EXPECT_GE(counted, 128u);
        EXPECT_LT(worst, 3.0) << "ms from the part's attacks";
    }
}

// Sharp hits at 128 BPM whose onsets the tracker sees `lagMs` after their attacks (before them where negative): the
// beats move onto the attacks. Where the track ends just after the attack of a hit whose onset it no longer holds, or
// starts just before the attack of a hit whose onset lay before it, that hit's beat comes inside the track only once
// the beats move: the grid holds it there, one constant grid or the pieces of two parts joined 0.4 of a beat off.
TEST(GridPieces, TheGridOnTheAttacksReachesTheHitsAtTheTracksEnds)
{
    constexpr double kBpm = 128.0;
    constexpr double kPartSeconds = 30.0;
    constexpr double kEdgeSeconds = 0.003; // from the end (or start) of the track to the hit's attack
    const double beat = 60.0 / kBpm;
    struct Case
    {
        const char* name;
        double lagMs;
        bool atEnd; // the hit at the end of the track, else at its start
        bool joined;
    };
    const Case cases[] = {
        {"one grid, the last hit's onset past the end", 10.0, true, false},
        {"a join, the last hit's onset past the end", 10.0, true, true},
        {"one grid, the first hit's onset before the start", -10.0, false, false},
        {"a join, the first hit's onset before the start", -10.0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The attacks (frames): the first part from kEdgeSeconds, the second (when joined) on the first part's grid
        // carried on, 0.4 of a beat off; the track cut kEdgeSeconds after the last one that fits.
        const double seconds = c.joined ? 2.0 * kPartSeconds : kPartSeconds;
        std::vector<double> attacks;
        size_t firstOfSecond = 0;
        eachBeat(kBpm, 0.0, c.joined ? kPartSeconds : seconds, kEdgeSeconds, attacks, [](int, double, double) {});
        if (c.joined) {
            firstOfSecond = attacks.size();
            const double first =
                kPartSeconds + std::fmod(kEdgeSeconds + 0.4 * beat + 1000.0 * beat - kPartSeconds, beat);
            eachBeat(kBpm, kPartSeconds, seconds, first, attacks, [](int, double, double) {});
        }
        const double length = c.atEnd ? attacks.back() / kRate + kEdgeSeconds : seconds;
        BeatFeatures features = silentFeatures(length);
        features.sampleRate = kRate;
        features.energy.assign(static_cast<size_t>(length * kRate / features.energyHop), 0.0f);
        for (size_t k = 0; k < attacks.size(); ++k) {
            const double onset = attacks[k] + c.lagMs * 0.001 * kRate;
            if (onset < 0.0)
                continue;
            hit(features.low, onset, 1.0f);
            hit(features.mid, onset, k % 2 ? 1.0f : 0.3f);
        }
        attackEnergy(features, attacks);

        const BeatGrid grid = fitBeatGrid(features, false);
        ASSERT_GE(grid.beats.size(), 2u);
        const double edge = c.atEnd ? attacks.back() : attacks.front();
        const double nearest = c.atEnd ? grid.beats.back() : grid.beats.front();
        EXPECT_NEAR(nearest, edge, 0.002 * kRate)
            << "the grid reaches the hit at the track's " << (c.atEnd ? "end" : "start");
        if (c.joined) {
            ASSERT_EQ(grid.pieceStarts.size(), 2u);
            EXPECT_NEAR(grid.beats[grid.pieceStarts[1]], attacks[firstOfSecond], 0.25 * beat * kRate)
                << "the second piece starts at the second part's first beat";
        } else {
            EXPECT_TRUE(grid.constantTempo);
        }
    }
}

// A track analysed by the tracker: its beats, each piece's first beat (none for a constant grid) and its tempo.
struct Analysed
{
    std::vector<double> beats;
    std::vector<size_t> starts;
    double bpm = 0.0;

    // The tempo of piece `i` over its own beats.
    [[nodiscard]] double pieceBpm(size_t i) const
    {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : beats.size();
        const std::vector<double> piece(beats.begin() + static_cast<long>(starts[i]),
                                        beats.begin() + static_cast<long>(end));
        return gridBpm(piece, kRate);
    }
};

Analysed analyse(const DrumTrack& track)
{
    AubioBeatTracker tracker(44100, 2);
    test::feedAndAnalyse(tracker, track.samples, 2);
    return {test::beatsOf(tracker), tracker.grid().pieceStarts, tracker.bpm()};
}

// The joined track analysed: two pieces, each at `bpm`, its beats within 15 ms of the parts' own on average.
void expectTwoPiecesAt(const DrumTrack& track, double bpm)
{
    const Analysed found = analyse(track);
    ASSERT_EQ(found.starts.size(), 2u);
    for (size_t i = 0; i < found.starts.size(); ++i)
        EXPECT_NEAR(found.pieceBpm(i), bpm, 0.1) << "piece " << i;
    EXPECT_NEAR(found.bpm, bpm, 0.1);
    EXPECT_LT(test::meanBeatErrorMs(track.beats, found.beats, kRate), 15.0);
}

// Half a beat off with another pattern: most of the second part's hits (a hip-hop kick on the "and"s, a breakbeat's
// eighth kicks) lie on the first part's grid carried on, so that grid lies on nearly as many onsets as two pieces do,
// but the second part's drums fold into their beat between its points: two pieces, each on its own beats. (Where the
// second starts, one or two beats either side, is left to the evaluation's table.)
TEST(GridPieces, HalfABeatOffWithAnotherPatternGivesTwoPiecesOnTheirBeats)
{
    const DrumPattern patterns[][2] = {{DrumPattern::Breakbeat, DrumPattern::HipHop},
                                       {DrumPattern::HipHop, DrumPattern::Breakbeat}};
    for (const auto& [first, second] : patterns) {
        const double bpm = first == DrumPattern::Breakbeat ? 100.0 : 96.0;
        const double beat = 60.0 / bpm;
        const DrumTrackSpec a = drums(first, bpm, 30.0, 0.25, 1);
        const DrumTrackSpec b = drums(second, bpm, 30.0, std::fmod(0.25 + 0.5 * beat + 100.0 * beat - 30.0, beat), 11);
        SCOPED_TRACE(describe(a) + " | " + describe(b));
        expectTwoPiecesAt(kestro::test::joinTracks(renderDrumTrack(a), renderDrumTrack(b)), bpm);
    }
}

// A rendered shuffle joined to itself a quarter or three quarters of a beat off (two 30 s parts, as the joins table
// renders them): its triplets lie on a grid at 3:2 of its beat, over which its kicks on 1 and 3 and the snares between
// fold about alike; each part is read at its beat. With the second pair of drums and three quarters of a beat, the
// whole track reads the grid at 3:2, which the break leaves on both parts' hits, and the pieces start there.
TEST(GridPieces, ARenderedShuffleJoinedToItselfIsReadAtItsBeat)
{
    constexpr double kBpm = 100.0;
    const double beat = 60.0 / kBpm;
    for (const uint32_t seed : {5053u, 15053u}) {
        for (const double breakBeats : {0.25, 0.75}) {
            const DrumTrackSpec a = drums(DrumPattern::Shuffle, kBpm, 30.0, 0.25, seed);
            const DrumTrackSpec b = drums(DrumPattern::Shuffle, kBpm, 30.0,
                                          std::fmod(0.25 + breakBeats * beat + 100.0 * beat - 30.0, beat), seed + 1);
            SCOPED_TRACE(describe(a) + ", " + std::to_string(breakBeats) + " of a beat off");
            expectTwoPiecesAt(kestro::test::joinTracks(renderDrumTrack(a), renderDrumTrack(b)), kBpm);
        }
    }
}

// A shuffle's triplets lie on a grid at 3:2 of its beat, which gathers more of its onsets than the beat's own grid,
// and its drums fold nearly as plainly over a grid at 3:4 of the beat; only over the beat do they fold into a backbeat.
// Joined to itself with a phase break, or to four on the floor at a tempo of no simple ratio, each part is read at
// its own beat: the pieces searched near the whole track's beat, and the parts the local look fits on their own.
TEST(GridPieces, AShuffleJoinedIsReadAtItsBeatNotAtThreeHalvesOrThreeQuartersOfIt)
{
    struct ShuffleJoin
    {
        const char* name;
        double bpm;
        double cut;        // seconds
        double seconds;    // the whole track
        double breakBeats; // the second shuffle's phase break (joined to itself)
        double otherBpm;   // when non-zero, four on the floor at this tempo from the cut on
        float triplet;     // the triplets' strength in the snare band
        float low;         // and in the kick band
    };
    const ShuffleJoin cases[] = {
        {"a shuffle at 104 joined to itself a quarter beat off", 104.0, 70.0, 120.0, 0.25, 0.0, 0.4f, 0.3f},
        {"a shuffle at 96 joined to itself three quarters of a beat off", 96.0, 40.0, 90.0, 0.75, 0.0, 0.6f, 0.3f},
        {"a shuffle at 112, then four on the floor at 125", 112.0, 70.0, 120.0, 0.0, 125.0, 0.6f, 0.3f},
        {"a shuffle at 96 with loud triplets, then four on the floor at 125", 96.0, 40.0, 90.0, 0.0, 125.0, 0.9f, 0.3f},
        {"a shuffle at 112, then four on the floor at 132", 112.0, 40.0, 90.0, 0.0, 132.0, 0.6f, 0.6f},
        {"a shuffle at 100 joined to itself a quarter beat off", 100.0, 70.0, 120.0, 0.25, 0.0, 0.6f, 0.3f},
    };
    for (const ShuffleJoin& c : cases) {
        SCOPED_TRACE(c.name);
        BeatFeatures features = silentFeatures(c.seconds);
        std::vector<double> truth;
        shuffle(features, c.bpm, 0.0, c.cut, 0.3, truth, c.triplet, c.low);
        const double second = c.otherBpm > 0.0 ? c.otherBpm : c.bpm;
        const double beat = 60.0 / second;
        // The second part's first beat: on the first part's grid, moved on by the break.
        const double first = c.cut + std::fmod(0.3 + c.breakBeats * beat + 1000.0 * beat - c.cut, beat);
        const size_t firstOfSecond = truth.size();
        if (c.otherBpm > 0.0)
            fourOnTheFloor(features, c.otherBpm, c.cut, c.seconds, first, truth);
        else
            shuffle(features, c.bpm, c.cut, c.seconds, first, truth, c.triplet, c.low);
        const double change = truth[firstOfSecond];

        const BeatGrid grid = fitBeatGrid(features, false);
        const std::vector<size_t>& starts = grid.pieceStarts;
        ASSERT_EQ(starts.size(), 2u);
        for (size_t i = 0; i < starts.size(); ++i) {
            const size_t end = i + 1 < starts.size() ? starts[i + 1] : grid.beats.size();
            ASSERT_GE(end, starts[i] + 2) << "piece " << i;
            const std::vector<double> piece(grid.beats.begin() + static_cast<long>(starts[i]),
                                            grid.beats.begin() + static_cast<long>(end));
            EXPECT_NEAR(gridBpm(piece, kRate), i == 0 ? c.bpm : second, 0.1) << "piece " << i;
        }
        EXPECT_LE(std::fabs(grid.beats[starts[1]] - change), 60.0 * kRate / c.bpm)
            << "the change within a beat (of the part before it)";
        EXPECT_LT(test::meanBeatErrorMs(truth, grid.beats, kRate), 5.0);
    }
}

// A track at one tempo whose first bars are soft hits: their peaks lie on the beats, but their attacks (the hits the
// period is fitted on) wander about them. Fitted alone, those bars read a few tenths of a per cent fast and the
// tracking ends them as a piece of their own, whose grid still meets the rest's without a break: one piece, on the
// beats. (Real music so split then had its first bars read at 4:3 of the beat.) Attacks late over two bars and early
// over the next two read fast over those bars, but on the beat over the first two bars alone, where the piece ends up
// after its meeting moves; attacks drifting steadily through their peaks read fast wherever the piece ends.
TEST(GridPieces, AFewBarsWhoseAttacksWanderAboutTheirPeaksStayOnePieceWithTheRest)
{
    struct Case
    {
        const char* name;
        int bars;                            // the soft bars at the start
        std::function<double(int)> wanderMs; // the attack of beat k, off its peak
    };
    const Case cases[] = {
        {"14 ms late over two bars, then 14 ms early over two", 4, [](int k) { return k < 8 ? 14.0 : -14.0; }},
        {"from 12 ms late to 12 ms early over six bars", 6, [](int k) { return 12.0 - k; }},
    };
    const double beat = 60.0 * kRate / 125.0;
    const double first = 0.3 * kRate;
    const double seconds = 60.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrumSignals drums = silentDrums(seconds);
        std::vector<Onset> attacks;
        for (int k = 0; first + k * beat < seconds * kRate; ++k) {
            const double peak = first + k * beat;
            const bool soft = k < 4 * c.bars;
            const double weight = soft ? 0.5 : 1.0;
            const auto hop = static_cast<size_t>(std::lround(peak / kHopFrames));
            (drums.onsets.size() % 2 == 0 ? drums.kick : drums.snare)[hop] = weight;
            drums.onsets.push_back({peak, weight});
            attacks.push_back({peak + (soft ? c.wanderMs(k) * 0.001 * kRate : 0.0), weight});
        }
        const std::vector<GridPiece> pieces = fitPieces(drums, attacks, {first, beat}, seconds * kRate);
        std::string starts;
        for (const GridPiece& p : pieces)
            starts += " " + std::to_string(p.from / kRate);
        ASSERT_EQ(pieces.size(), 1u) << "pieces start at (s):" << starts;
        EXPECT_NEAR(60.0 * kRate / pieces.front().grid.period, 125.0, 0.01);
        EXPECT_NEAR(distanceToGrid(first, pieces.front().grid) / kRate, 0.0, 0.002);
    }
}

// A track read at 3:4 of its beat (78 BPM for 104: a phase break smears the whole track's fold) gets its pieces
// searched near 78; the family check moves those whose onsets a grid at 104 gathers clearly more of, and leaves a piece
// whose onsets either grid gathers about as much of (a real shuffle's accents fall on both) between neighbours at 104.
// Onsets built hop by hop, the pieces searched from a beat at 78: a stretch whose hits lie on both grids alike takes
// its neighbours' tempo; a stretch whose hits keep to the 78 grid alone is a part at that tempo and keeps it.
TEST(GridPieces, APieceBetweenNeighboursAtFourThirdsOfItTakesTheirTempoWhereTheirGridFitsItsOnsetsAsWell)
{
    struct Case
    {
        const char* name;
        std::vector<double> stretches; // seconds; all but the first and the last are the middle
        float onBeat;                  // the middle stretches' hits on the 104 grid (0: none)
        float onSlower;                // and on the 78 grid
        bool slower;                   // the middle pieces are read at 78
    };
    const Case cases[] = {
        {"hits on both grids alike", {30.0, 30.0, 30.0}, 1.0f, 1.5f, false},
        {"hits on the 78 grid alone", {30.0, 30.0, 30.0}, 0.0f, 1.0f, true},
        // Only the run's ends have a neighbour at 104 until they take it.
        {"three stretches of hits on both grids alike", {60.0, 30.0, 30.0, 30.0, 60.0}, 1.0f, 1.5f, false},
    };
    const double beat = 60.0 * kRate / 104.0;
    const double slower = 60.0 * kRate / 78.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = static_cast<int>(c.stretches.size());
        std::vector<double> bounds = {0.0};
        for (const double stretch : c.stretches)
            bounds.push_back(bounds.back() + stretch * kRate);
        const double seconds = bounds.back() / kRate;
        const double middleFrom = bounds[1] / kRate;
        const double middleTo = bounds[count - 1] / kRate;
        DrumSignals drums = silentDrums(seconds);
        const size_t hops = drums.kick.size();
        // Each hop's hit at the strongest weight placed on it, kicks and snares in turn.
        std::vector<double> weights(hops, 0.0);
        auto place = [&](double frame, double weight) { placeHit(weights, frame, weight); };
        // The 104 grid from 0.3 s, and over each stretch a 78 grid through one of its beats: a beat at 104 is three
        // quarters of one at 78, so 78 grids through the beats 0, 1, 2 and 3 (counted in fours) lie apart, and the
        // pieces read at 78 break where the stretches meet.
        const double first = 0.3 * kRate;
        for (int stretch = 0; stretch < count; ++stretch) {
            const bool inMiddle = stretch > 0 && stretch + 1 < count;
            auto k = static_cast<long>(std::ceil((bounds[stretch] - first) / beat));
            while (k % 4 != stretch % 4)
                ++k;
            for (double at = first + static_cast<double>(k) * beat; at < bounds[stretch + 1]; at += slower)
                place(at, inMiddle ? c.onSlower : 0.5f);
            for (double at = first + std::ceil((bounds[stretch] - first) / beat) * beat; at < bounds[stretch + 1];
                 at += beat)
                place(at, inMiddle ? c.onBeat : 1.0f);
        }
        addHits(drums, weights);
        const std::vector<GridPiece> pieces = fitPieces(drums, drums.onsets, {first, slower}, seconds * kRate);
        // On one grid at 104 the pieces are one; a part at 78 is a piece of its own.
        EXPECT_EQ(pieces.size(), c.slower ? 3u : 1u);
        for (const GridPiece& p : pieces) {
            const double at = 0.5 * (p.from + p.to) / kRate;
            const bool inMiddle = at > middleFrom && at < middleTo;
            const double expected = inMiddle && c.slower ? 78.0 : 104.0;
            EXPECT_NEAR(60.0 * kRate / p.grid.period, expected, 0.1)
                << "the piece from " << p.from / kRate << " s to " << p.to / kRate << " s";
        }
    }
}

// Where the phase of one tempo moves for good, the pieces split there; a shuffle's drums lie on the beat's thirds, and
// where its swung note outweighs its beat for the rest of the track, the windows the phase is measured over read the
// swung note as the beat: a move by a third of a beat onto a place the drums before it already held is no break. A
// straight pattern joined to itself a third of a beat off holds nothing there, and a shuffle joined a quarter beat off
// moves to a place of neither of its notes: both are breaks. Kicks and snares built hop by hop.
TEST(GridPieces, AShufflesSwungNoteOutweighingItsBeatIsNoPhaseBreak)
{
    struct Note
    {
        double at; // in the beat
        double weight;
    };
    struct Case
    {
        const char* name;
        std::vector<Note> before;
        std::vector<Note> after;
        double breakBeats; // the second part's beat moved on by this much of a beat
        size_t pieces;     // none where the phase holds
    };
    const Case cases[] = {
        {"a shuffle whose swung note outweighs its beat from the middle on",
         {{0.0, 1.0}, {2.0 / 3.0, 0.6}},
         {{0.0, 0.6}, {2.0 / 3.0, 1.0}},
         0.0,
         0},
        {"a straight pattern joined to itself a third of a beat off",
         {{0.0, 1.0}, {0.5, 0.5}},
         {{0.0, 1.0}, {0.5, 0.5}},
         1.0 / 3.0,
         2},
        {"a shuffle joined to itself a quarter beat off",
         {{0.0, 1.0}, {2.0 / 3.0, 0.6}},
         {{0.0, 1.0}, {2.0 / 3.0, 0.6}},
         0.25,
         2},
    };
    constexpr double kSeconds = 60.0;
    constexpr double kCut = 30.0;
    const double beat = 60.0 * kRate / 100.0;
    const double first = 0.3 * kRate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrumSignals drums = silentDrums(kSeconds);
        // The beats in the kick band, the notes between them in the snare band.
        auto place = [&](double from, double to, double firstBeat, const std::vector<Note>& notes) {
            for (double at = firstBeat; at < to; at += beat) {
                if (at < from)
                    continue;
                for (const Note& n : notes)
                    placeHit(n.at == 0.0 ? drums.kick : drums.snare, at + n.at * beat, n.weight);
            }
        };
        const double cut = kCut * kRate;
        place(0.0, cut, first, c.before);
        const double second = first + (std::ceil((cut - first) / beat) + c.breakBeats) * beat;
        place(cut, kSeconds * kRate, second, c.after);
        expectPhaseBreak(drums, first, beat, kSeconds * kRate, c.pieces, second);
    }
}

// A track whose strongest place in the beat moves from phrase to phrase: six beats whose kicks outweigh a snare 0.3 of
// a beat before each, then six whose snares outweigh the kicks (a real track's fills and pickups do so). Over eight
// beats the strongest place falls on the kicks or on the snares by turns, never three windows in a row on one. Joined
// to itself a quarter of a beat off, the second part's snares fall 0.05 of a beat from the first part's kicks: the
// windows read the break only on the kicks' phrases and, between them, the phase back where it was. The pattern of
// kicks and snares moves as a whole at the break, and stays where it is without one. A fill that drags behind the beat
// for 20 beats and comes back moves the pattern too, but not for good: no piece of its own. Nor does a new section
// whose kicks come a little later, by less than a break, with its snares a quarter of a beat before them: its pattern
// lies best on the last one's a tenth of a beat on, where its snares meet the last section's, but its onsets place its
// beat within a break's size of the last one. Nor does a section of twelve seconds whose snares, louder than the kicks,
// come a fifth of a beat before them: the windows agree on its strongest place, as they never agree about the groove
// around it; after a break, the break stays where it is.
TEST(GridPieces, ATrackWhoseStrongestPlaceMovesFromPhraseToPhraseKeepsItsBreakAQuarterBeatOff)
{
    struct Case
    {
        const char* name;
        double breakBeats; // the second part's beat moved on by this much of a beat
        size_t pieces;     // none where the phase holds
        bool fill = false; // a fill of kFillBeats from kFillAt drags from 0.1 to 0.2 of a beat behind, then is back
        // From kFillAt on, the kicks kLaterKicks of a beat later and the snares kSnareBeforeKicks before them.
        bool newSection = false;
        // For kLoudSeconds from kFillAt, the snares kLoudSnareBefore of a beat before the kicks and louder.
        bool loudSnares = false;
    };
    const Case cases[] = {
        {"joined to itself a quarter beat off", 0.25, 2},
        {"without a break", 0.0, 0},
        {"joined to itself a quarter beat off, a fill dragging behind the beat", 0.25, 2, true},
        {"without a break, a fill dragging behind the beat", 0.0, 0, true},
        {"joined to itself a quarter beat off, then a section a little behind the beat", 0.25, 2, false, true},
        {"without a break, then a section a little behind the beat", 0.0, 0, false, true},
        {"joined to itself a quarter beat off, then a section of loud snares", 0.25, 2, false, false, true},
        {"without a break, then a section of loud snares", 0.0, 0, false, false, true},
    };
    constexpr double kLoudSeconds = 12.0;
    constexpr double kLoudSnareBefore = 0.2;
    constexpr double kLaterKicks = 0.055; // of a beat: less than a break
    constexpr double kSnareBeforeKicks = 0.255;
    constexpr double kFillAt = 65.0;
    constexpr double kFillBeats = 20.0;
    constexpr double kSeconds = 90.0;
    constexpr double kCut = 45.0;
    constexpr double kSnareBefore = 0.3; // of a beat
    constexpr int kPhraseBeats = 6;
    const double beat = 60.0 * kRate / 120.0;
    const double first = 0.3 * kRate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrumSignals drums = silentDrums(kSeconds);
        auto place = [&](double from, double to, double firstBeat) {
            int n = 0;
            for (double at = firstBeat; at < to; at += beat, ++n) {
                if (at - kSnareBefore * beat < from)
                    continue;
                const bool kicksLead = (n / kPhraseBeats) % 2 == 0;
                const double intoFill = (at - kFillAt * kRate) / beat;
                const double late = c.fill && intoFill >= 0.0 && intoFill < kFillBeats
                                        ? (0.1 + 0.1 * intoFill / kFillBeats) * beat
                                        : 0.0;
                const bool section = c.newSection && intoFill >= 0.0;
                const bool loud = c.loudSnares && intoFill >= 0.0 && at < (kFillAt + kLoudSeconds) * kRate;
                const double kick = at + late + (section ? kLaterKicks * beat : 0.0);
                placeHit(drums.kick, kick, kicksLead ? 1.0 : 0.5);
                const double before = section ? kSnareBeforeKicks : loud ? kLoudSnareBefore : kSnareBefore;
                placeHit(drums.snare, kick - before * beat, loud ? (kicksLead ? 0.9 : 1.5) : (kicksLead ? 0.5 : 0.9));
            }
        };
        const double cut = kCut * kRate;
        place(0.0, cut, first);
        const double second = first + (std::ceil((cut - first) / beat) + c.breakBeats) * beat;
        place(cut, kSeconds * kRate, second);
        expectPhaseBreak(drums, first, beat, kSeconds * kRate, c.pieces, second);
    }
}

// A track of kicks, snares on the backbeat and hats on every sixteenth, joined to itself a quarter of a beat off,
// whose second part opens with two bars that play the sixteenth before each beat at half a kick's weight and drag
// their kicks and snares 15 ms behind: those notes lie on the first part's beats, closer to them than the dragging
// hits to their own. The second part's loud hits place where the parts meet: on its first beat, not after the two
// bars.
TEST(GridPieces, AJoinWhoseSecondPartOpensWithNotesBeforeItsBeatsMeetsOnItsFirstBeat)
{
    constexpr double kOpeningBeats = 8.0;
    constexpr double kBeforeBeat = 0.5;    // the weight of the sixteenth before each beat in the opening
    constexpr double kDragSeconds = 0.015; // the opening's kicks and snares behind their beats
    // Each track's hats, tempo, cut and timing drawn from a seed.
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE("track " + std::to_string(seed));
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> draw(0.0, 1.0);
        const auto [sixteenths, period, start, cut, from, length, second] = joinSixteenths(random, 0);
        DrumSignals drums = silentDrums(length / kRate);
        for (size_t k = 0; start + static_cast<double>(k) * period / 4.0 < length; ++k) {
            const double at = start + static_cast<double>(k) * period / 4.0 + (draw(random) - 0.5) * 0.012 * kRate;
            const bool onBeat = k % 4 == 0;
            std::vector<double>& band = k % 8 == 0 ? drums.kick : drums.snare;
            if (at < cut)
                placeHit(band, at, sixteenths[k % 32]);
            if (at < from)
                continue;
            const bool opening = at < from + kOpeningBeats * period;
            if (opening && k % 4 == 3)
                placeHit(band, at - from + cut, kBeforeBeat);
            else
                placeHit(band, at - from + cut + (opening && onBeat ? kDragSeconds * kRate : 0.0), sixteenths[k % 32]);
        }
        expectPhaseBreak(drums, start, period, length, 2, second);
    }
}

// A steady track whose strongest place moves from phrase to phrase (kicks on the beat, a snare 0.3 of a beat before,
// leading by turns every six beats), with a fill of 20 beats from 65 s: its kicks left out, or a note 0.15 of a beat
// after each beat outweighing the rest. The fill makes its stretch the busiest, where the whole track's pulse is
// searched; the track keeps one constant grid on its beats.
TEST(GridPieces, AFillOffTheBeatLeavesASteadyTracksGridOnItsBeats)
{
    struct Case
    {
        const char* name;
        bool kicks;     // the kicks go on through the fill
        float lateNote; // the weight of the note 0.15 of a beat after each beat of the fill (0: none)
    };
    const Case cases[] = {
        {"the kicks left out", false, 0.0f},
        {"a loud note after each beat", true, 1.2f},
    };
    constexpr double kBpm = 120.0;
    constexpr double kSeconds = 90.0;
    constexpr double kFillAt = 65.0;
    constexpr double kFillBeats = 20.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BeatFeatures features = silentFeatures(kSeconds);
        std::vector<double> truth;
        eachBeat(kBpm, 0.0, kSeconds, 0.3, truth, [&](int k, double at, double beat) {
            const bool kicksLead = (k / 6) % 2 == 0;
            const bool fill = at >= kFillAt * kRate && at < kFillAt * kRate + kFillBeats * beat;
            if (!fill || c.kicks)
                hit(features.low, at, kicksLead ? 1.0f : 0.5f);
            hit(features.mid, at - 0.3 * beat, kicksLead ? 0.5f : 0.9f);
            if (fill && c.lateNote > 0.0f)
                hit(features.mid, at + 0.15 * beat, c.lateNote);
        });
        const BeatGrid grid = fitBeatGrid(features, false);
        EXPECT_TRUE(grid.constantTempo);
        EXPECT_NEAR(gridBpm(grid.beats, kRate), kBpm, 0.01);
        EXPECT_LT(test::meanBeatErrorMs(truth, grid.beats, kRate), 2.0);
    }
}

// A shuffle joined to itself a quarter of a beat off, its phase break searched at 3:4 of its beat (a grid whose points
// fall on its triplets, as the whole track's pulse may be read): the pieces split where that grid's phase moves are
// read at the shuffle's beat, each on its own part's beats. Kicks and snares built hop by hop, each bar's first beat
// the loudest.
TEST(GridPieces, AShufflesPhaseBreakSearchedAtThreeQuartersOfItsBeatIsReadAtItsBeat)
{
    constexpr double kSeconds = 90.0;
    constexpr double kBreakBeats = 0.25; // three sixteenths of the searched grid's beat
    const double beat = 60.0 * kRate / 104.0;
    const double first = 0.3 * kRate;
    DrumSignals drums = silentDrums(kSeconds);
    std::vector<double> weights(drums.kick.size(), 0.0);
    const std::vector<double> starts = placeStretches({{45.0, 104.0, 0.0, 1.0f, 0.0f, 0.6f, 0.0f, 1.5f},
                                                       {kSeconds, 104.0, kBreakBeats, 1.0f, 0.0f, 0.6f, 0.0f, 1.5f}},
                                                      first, beat, weights);
    const double second = starts[1];
    addHits(drums, weights);

    const std::vector<GridPiece> pieces =
        splitAtPhaseBreaks(drums, drums.onsets, {first, 60.0 * kRate / 78.0}, kSeconds * kRate);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_NEAR(pieces[1].from, second, beat) << "the second piece starts within a beat of the break";
    for (const GridPiece& p : pieces)
        EXPECT_NEAR(60.0 * kRate / p.grid.period, 104.0, 0.1);
    EXPECT_LT(std::fabs(distanceToGrid(first + 10.0 * beat, pieces[0].grid)), 0.01 * kRate);
    EXPECT_LT(std::fabs(distanceToGrid(second + 10.0 * beat, pieces[1].grid)), 0.01 * kRate);
}

// Two parts at tempi of their own, 90 s each (longer than the joins table's), where the whole track's grid is of one
// part's tempo family and its phase moves over the other part. At 4:3 that grid catches every third hit of the slower
// part, and the pieces it splits into turn out to be of two tempo families: no phase break of one tempo. A breakbeat
// at 140 then a shuffle at 100, the grid at 100: the family check moves the breakbeat's piece to 150, and the
// shuffle's piece, whose triplets that grid lies on too, keeps its beat beside it, its drums folding far more plainly
// over its own grid. Two shuffles at 4:3: the pieces the grid of the first splits into, once the later one is read
// at its own tempo, meet where that grid's phase moved, seconds after the join. A shuffle at 80 beside four on the
// floor at 120 lies on the grid at 120 with its beats and swung notes, which gathers more of its hits than its beat's
// own grid, but its drums fold into a beat only over its own. A breakbeat at 125 or 128 then four on the floor at 87.5
// or 90: the whole track's pulse, at 2:3 of the breakbeat, keeps no tempo, and the tracking near it finds only the
// four on the floor, too little of the onsets for a grid; the windows tell the two parts apart. A part of 80 or 87.5
// beside one at 120 or 125 (3:2 of it), read at that tempo by the tracking, is of the family the check searches at
// 160 or 175, whose grid gathers the most of its hits; its drums fold into their beat at 80 or 87.5 only. Hip-hop at 80
// is read at 133 for a few bars (5:3 of it), between two stretches on one grid at 80 that lies on its hits nearly as
// well. A breakbeat or a shuffle at 140 then a breakbeat at 100: the tracking finds the second part only in its last
// seconds and reads it at 133 (4:3 of it), whose grid gathers fewer of its hits by chance than the first part's, so
// the change first lands 38 s late; once the later piece is read at 100, the change is looked for again over the whole
// stretch the tracking left. A breakbeat at 87.5 then a part at 125: the breakbeat's last hits, between its beats,
// lie on neither grid; they go to the earlier piece, whose pattern holds them, not to the later one two beats before
// its first. Each part is read at its own tempo, the later starting at the join. Each join is a case of its own: a
// track of 180 s takes seconds to analyse under the sanitizers.
struct Part
{
    DrumPattern pattern;
    double bpm;
};

struct PartsJoin
{
    Part first;
    Part second;
};

void PrintTo(const PartsJoin& join, std::ostream* out)
{
    *out << kestro::test::patternName(join.first.pattern) << ' ' << join.first.bpm << " | "
         << kestro::test::patternName(join.second.pattern) << ' ' << join.second.bpm;
}

class TwoPartsAtTempiOfTheirOwn : public ::testing::TestWithParam<PartsJoin>
{
};

TEST_P(TwoPartsAtTempiOfTheirOwn, AreEachReadAtItsOwnTempo)
{
    constexpr double kSeconds = 90.0;
    const auto& [a, b] = GetParam();
    const DrumTrackSpec first = drums(a.pattern, a.bpm, kSeconds, 0.25, 4);
    const DrumTrackSpec second = drums(b.pattern, b.bpm, kSeconds, 0.3, 5);
    const DrumTrack track = kestro::test::joinTracks(renderDrumTrack(first), renderDrumTrack(second));
    const Analysed found = analyse(track);
    ASSERT_EQ(found.starts.size(), 2u);
    EXPECT_NEAR(found.pieceBpm(0), a.bpm, 0.1);
    EXPECT_NEAR(found.pieceBpm(1), b.bpm, 0.1);
    // The later piece starts between the parts' beats that face each other across the join.
    const double change = found.beats[found.starts[1]];
    const auto later = std::lower_bound(track.beats.begin(), track.beats.end(), kSeconds * kRate);
    EXPECT_GT(change, *(later - 1) + 0.01 * kRate);
    EXPECT_LT(change, *later + 0.01 * kRate);
}

std::string partsName(const ::testing::TestParamInfo<PartsJoin>& info)
{
    auto part = [](const Part& p) {
        return kestro::test::patternIdentifier(p.pattern) + std::to_string(static_cast<int>(p.bpm));
    };
    return part(info.param.first) + "_then_" + part(info.param.second);
}

INSTANTIATE_TEST_SUITE_P(
    GridPieces, TwoPartsAtTempiOfTheirOwn,
    ::testing::Values(PartsJoin{{DrumPattern::FourOnTheFloor, 128.0}, {DrumPattern::Breakbeat, 96.0}},
                      PartsJoin{{DrumPattern::Breakbeat, 96.0}, {DrumPattern::FourOnTheFloor, 128.0}},
                      PartsJoin{{DrumPattern::Breakbeat, 140.0}, {DrumPattern::Shuffle, 100.0}},
                      PartsJoin{{DrumPattern::Breakbeat, 140.0}, {DrumPattern::Breakbeat, 100.0}},
                      PartsJoin{{DrumPattern::Shuffle, 140.0}, {DrumPattern::Breakbeat, 100.0}},
                      PartsJoin{{DrumPattern::Shuffle, 128.0}, {DrumPattern::Shuffle, 96.0}},
                      PartsJoin{{DrumPattern::FourOnTheFloor, 120.0}, {DrumPattern::Shuffle, 80.0}},
                      PartsJoin{{DrumPattern::Shuffle, 80.0}, {DrumPattern::FourOnTheFloor, 120.0}},
                      PartsJoin{{DrumPattern::Breakbeat, 125.0}, {DrumPattern::FourOnTheFloor, 87.5}},
                      PartsJoin{{DrumPattern::Breakbeat, 128.0}, {DrumPattern::FourOnTheFloor, 90.0}},
                      PartsJoin{{DrumPattern::Breakbeat, 87.5}, {DrumPattern::Breakbeat, 125.0}},
                      PartsJoin{{DrumPattern::Breakbeat, 87.5}, {DrumPattern::HipHop, 125.0}},
                      PartsJoin{{DrumPattern::FourOnTheFloor, 125.0}, {DrumPattern::HipHop, 87.5}},
                      PartsJoin{{DrumPattern::HipHop, 80.0}, {DrumPattern::FourOnTheFloor, 120.0}},
                      PartsJoin{{DrumPattern::Breakbeat, 80.0}, {DrumPattern::Shuffle, 120.0}},
                      PartsJoin{{DrumPattern::HipHop, 80.0}, {DrumPattern::HipHop, 120.0}}),
    partsName);

// A breakbeat at 150 then hip-hop at 100: the tracking searches near the track's beat of 150 and can read the hip-hop
// at 166.7 (5:3 of it), whose grid meets the hip-hop's beats only on every third of them. As a piece of its own that
// reading stayed (a run of 7 s between the two parts), or went on to 125 (4:3 down from 166.7), 48 ms off the
// hip-hop's beats; the grid at 100 gathers about twice the onsets of the one at 166.7. Two renderings that were read
// so, each part 30 s, the hip-hop starting 0.3 of a beat after where the breakbeat's grid carried on puts one.
TEST(GridPieces, APartReadAtFiveThirdsOfItsTempoIsReadAtItsOwn)
{
    constexpr double kSeconds = 30.0;
    constexpr double kFirstBpm = 150.0;
    constexpr double kSecondBpm = 100.0;
    const double shifted = std::fmod(0.25 + 0.3 * 0.4 + 100.0 * 0.4 - kSeconds, 0.4); // the breakbeat's beat: 0.4 s
    for (const uint32_t seed : {10047u, 15047u}) {
        SCOPED_TRACE(seed);
        const DrumTrackSpec first = drums(DrumPattern::Breakbeat, kFirstBpm, kSeconds, 0.25, seed);
        const DrumTrackSpec second = drums(DrumPattern::HipHop, kSecondBpm, kSeconds, shifted, seed + 1);
        const DrumTrack track = kestro::test::joinTracks(renderDrumTrack(first), renderDrumTrack(second));
        const Analysed found = analyse(track);
        ASSERT_EQ(found.starts.size(), 2u);
        EXPECT_NEAR(found.pieceBpm(0), kFirstBpm, 0.1);
        EXPECT_NEAR(found.pieceBpm(1), kSecondBpm, 0.1);
        const auto later = std::lower_bound(track.beats.begin(), track.beats.end(), kSeconds * kRate);
        EXPECT_NEAR(found.beats[found.starts[1]], *later, 60.0 * kRate / kSecondBpm)
            << "the second piece starts within a beat of the hip-hop's first";
        EXPECT_LT(test::meanBeatErrorMs(track.beats, found.beats, kRate), 5.0);
    }
}

// Four on the floor at 125 joined to a track at 104 whose hats fall on every other triplet of its beat. Over the whole
// join the hats make a pulse at 156 (3:2 of 104), and the grid there catches some of the four on the floor too (at 5:4
// of it); the part at 104 fitted alone reads its beat from its kicks and snares. Three ways a grid at 156 stayed:
// - the look at the windows was spared, since no window read a grid at 3:2 or 4:3 of 156 and the share of the onsets
//   on its beats fell by less than its threshold across the join; a grid at 5:4 of 156 rivals it in the windows of
//   the four on the floor;
// - the pieces [125 | 104] were weighed against the grid on all the kicks and snares, where the grid at 156 lies on
//   more of the hemiola's than its own beat does; they are weighed where the windows read another family than 156;
// - the look at the windows fitted the hemiola alone from the end of its run of windows, a few bars after the join,
//   and read 156 there ([125 | 156]); the piece it made, fitted alone over its whole span, folds at 104 three times
//   as plainly as within 156's family, and takes that reading.
// Where the whole track's pieces already read both parts right, they stay: the part at 104 fitted alone over a shorter
// stretch can read 156 there, on more of its hits. So do the pieces read alone: with loud hats in every band, the look
// at the windows, run again over them, read the part at 156 from the end of its run of windows, and its pieces, lying
// on more of the hits, put 156 back.
TEST(GridPieces, APartWhoseHatsFallOnEveryOtherTripletIsReadAtItsBeatBesideAPartAtAnotherTempo)
{
    struct Case
    {
        const char* name;
        bool hemiolaFirst;
        double fourSeconds;
        double hemiolaSeconds;
        float mid; // the hats in the snare band
        float low; // and in the kick band
    };
    const Case cases[] = {
        {"four on the floor, then hats in their own band", false, 50.0, 100.0, 0.0f, 0.0f},
        {"four on the floor, then hats in every band", false, 40.0, 150.0, 0.5f, 0.3f},
        {"hats in every band, then four on the floor", true, 40.0, 150.0, 0.5f, 0.6f},
        {"loud snare-band hats, then four on the floor", true, 40.0, 150.0, 0.8f, 0.0f},
        {"four on the floor, then loud snare-band hats", false, 40.0, 150.0, 0.8f, 0.0f},
        {"four on the floor, then loud hats in every band", false, 40.0, 150.0, 0.8f, 0.3f},
        {"four on the floor for 50 s, then loud hats in every band", false, 50.0, 120.0, 0.8f, 0.3f},
        {"loud hats in every band, then four on the floor", true, 40.0, 150.0, 0.8f, 0.3f},
    };
    constexpr double kFourBpm = 125.0;
    constexpr double kHemiolaBpm = 104.0;
    constexpr double kGap = 0.3; // seconds from the first part's end to the second part's first beat
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double firstSeconds = c.hemiolaFirst ? c.hemiolaSeconds : c.fourSeconds;
        const double seconds = c.fourSeconds + c.hemiolaSeconds + 1.0;
        BeatFeatures features = silentFeatures(seconds);
        std::vector<double> truth;
        if (c.hemiolaFirst) {
            hemiola(features, kHemiolaBpm, 0.0, firstSeconds, 0.25, truth, c.mid, c.low);
            fourOnTheFloor(features, kFourBpm, firstSeconds + kGap, seconds, firstSeconds + kGap, truth);
        } else {
            fourOnTheFloor(features, kFourBpm, 0.0, firstSeconds, 0.25, truth);
            hemiola(features, kHemiolaBpm, firstSeconds + kGap, seconds, firstSeconds + kGap, truth, c.mid, c.low);
        }
        const BeatGrid grid = fitBeatGrid(features, false);
        const std::vector<size_t>& starts = grid.pieceStarts;
        if (starts.size() != 2) {
            ADD_FAILURE() << starts.size() << " pieces, at " << gridBpm(grid.beats, kRate) << " BPM overall";
            continue;
        }
        const std::vector<double> first(grid.beats.begin(), grid.beats.begin() + static_cast<long>(starts[1]));
        const std::vector<double> second(grid.beats.begin() + static_cast<long>(starts[1]), grid.beats.end());
        EXPECT_NEAR(gridBpm(first, kRate), c.hemiolaFirst ? kHemiolaBpm : kFourBpm, 0.1);
        EXPECT_NEAR(gridBpm(second, kRate), c.hemiolaFirst ? kFourBpm : kHemiolaBpm, 0.1);
        EXPECT_NEAR(grid.beats[starts[1]], (firstSeconds + kGap) * kRate, 60.0 * kRate / kHemiolaBpm)
            << "the second piece starts within a beat of the second part's first";
        EXPECT_LT(test::meanBeatErrorMs(truth, grid.beats, kRate), 5.0);
    }
}

// Two real tracks put end to end, four on the floor at 125 BPM and then a shuffle at 104 whose hats fall on triplets,
// in AAC at 22,050 Hz as the library analyses such a file: the tracking cuts the shuffle into five pieces at 156 (3:2
// of its beat), with breaks between them, and a short one at 90. None of them read alone folds clearly more plainly at
// 104 than at 156 (the longest, 46 s, 0.92 times as plainly), but together, read alone as one stretch, they do (1.67
// times). The music comes with the bench-music packages (scripts/setup --bench-music); without them the case is
// skipped.
TEST(GridPieces, ARealShuffleCutIntoPiecesAtThreeHalvesOfItsBeatIsReadAtItsBeatAsAWhole)
{
    const std::string folder = "/usr/share/games/etr/music/";
    const std::vector<float> four = kestro::test::decodeMusic(folder + "race1-jt.ogg");
    const std::vector<float> shuffle = kestro::test::decodeMusic(folder + "spunkyrace-ks.ogg");
    if (four.empty() || shuffle.empty())
        GTEST_SKIP() << "no real music to join (the extremetuxracer-data package)";
    std::vector<float> joined = four;
    joined.insert(joined.end(), shuffle.begin(), shuffle.end());
    const auto m4a = std::find_if(std::begin(kestro::test::kReencodings), std::end(kestro::test::kReencodings),
                                  [](const kestro::test::Reencoding& r) { return std::string(r.codec) == "M4A"; });
    const std::string file =
        (std::filesystem::temp_directory_path() / ("kestro_grid_pieces_join-" + std::to_string(getpid()) + ".m4a"))
            .string();
    ASSERT_TRUE(kestro::test::reencode(joined, *m4a, file)) << "the join could not be encoded";
    const std::vector<float> samples = kestro::test::decodeMusic(file, kestro::test::kReencodedRate);
    std::filesystem::remove(file);
    ASSERT_FALSE(samples.empty());

    const double rate = kestro::test::kReencodedRate;
    AubioBeatTracker tracker(kestro::test::kReencodedRate, 2);
    test::feedAndAnalyse(tracker, samples, 2);
    const std::vector<double> beats = test::beatsOf(tracker);
    const std::vector<size_t>& starts = tracker.grid().pieceStarts;
    ASSERT_EQ(starts.size(), 2u) << gridBpm(beats, rate) << " BPM overall";
    const std::vector<double> first(beats.begin(), beats.begin() + static_cast<long>(starts[1]));
    const std::vector<double> second(beats.begin() + static_cast<long>(starts[1]), beats.end());
    EXPECT_NEAR(gridBpm(first, rate), 125.0, 0.1);
    EXPECT_NEAR(gridBpm(second, rate), 104.0, 0.1);
    EXPECT_NEAR(beats[starts[1]], static_cast<double>(four.size() / 2) / 2.0, 60.0 * rate / 104.0)
        << "the second piece starts within a beat of the second track";
}

// A part at 120 with a note on every third of its beat, then one at 87.5 that comes in with a hit a bar for a while,
// the pieces searched from the beat at 87.5: the first part is tracked at 90 (3:4 of its beat, whose grid lies on its
// thirds), and the family check moves it to 120. Its meeting with the part at 87.5 was placed while the two read 90
// and 87.5, where the sparse bars lie about as well on either grid: seconds late, out of reach of the search about it
// after the move. The meeting is looked for again over the whole of the moved piece.
TEST(GridPieces, APieceMovedToItsBeatFromATempoNearItsNeighboursMeetsThemWhereItsPartEnds)
{
    constexpr double kCut = 30.0; // seconds: the first part stops
    constexpr double kSeconds = kCut + 100.0;
    const double firstBeat = 60.0 * kRate / 120.0;
    const double secondBeat = 60.0 * kRate / 87.5;
    const double secondFrom = (kCut + 0.2) * kRate;
    for (const double barsSeconds : {10.0, 14.0}) {
        SCOPED_TRACE(std::to_string(barsSeconds) + " s of a hit a bar");
        DrumSignals drums = silentDrums(kSeconds);
        std::vector<double> weights(drums.kick.size(), 0.0);
        for (double at = 0.3 * kRate; at < kCut * kRate; at += firstBeat) {
            placeHit(weights, at, 1.0);
            placeHit(weights, at + firstBeat / 3.0, 0.6);
            placeHit(weights, at + 2.0 * firstBeat / 3.0, 0.6);
        }
        int n = 0;
        for (double at = secondFrom; at < kSeconds * kRate; at += secondBeat, ++n) {
            if (at >= secondFrom + barsSeconds * kRate || n % 4 == 0)
                placeHit(weights, at, 1.0);
        }
        addHits(drums, weights);

        const std::vector<GridPiece> pieces =
            fitPieces(drums, drums.onsets, {secondFrom, secondBeat}, kSeconds * kRate);
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_NEAR(60.0 * kRate / pieces[0].grid.period, 120.0, 0.1);
        EXPECT_NEAR(60.0 * kRate / pieces[1].grid.period, 87.5, 0.1);
        const std::vector<double> beats = pieceBeats(pieces, nullptr);
        const auto second = std::lower_bound(beats.begin(), beats.end(), pieces[1].from);
        ASSERT_NE(second, beats.end());
        EXPECT_NEAR(*second, secondFrom, secondBeat) << "the second piece starts within a beat of its part's first";
    }
}

// A shuffle at 120 and four on the floor at 87.5, either first: each part's onsets repeat plainly (an
// autocorrelation of 0.4 and more at its pulse), but over the whole join their beats cancel each other's, and it
// measured about 0, below random hits. The whole track then gave no grid, and the windows that tell the parts apart
// were not asked.
TEST(GridPieces, PartsWhoseBeatsCancelOverTheWholeTrackAreEachReadAtTheirOwnTempo)
{
    constexpr double kShuffleSeconds = 30.0;
    constexpr double kFourSeconds = 80.0;
    constexpr double kSeconds = kShuffleSeconds + kFourSeconds;
    for (const bool shuffleFirst : {true, false}) {
        SCOPED_TRACE(shuffleFirst ? "the shuffle first" : "four on the floor first");
        BeatFeatures features = silentFeatures(kSeconds);
        std::vector<double> truth;
        const double cut = shuffleFirst ? kShuffleSeconds : kFourSeconds;
        if (shuffleFirst)
            shuffle(features, 120.0, 0.0, cut, 0.3, truth, 0.3f, 0.0f);
        else
            fourOnTheFloor(features, 87.5, 0.0, cut, 0.3, truth);
        const size_t firstOfSecond = truth.size();
        if (shuffleFirst)
            fourOnTheFloor(features, 87.5, cut + 0.2, kSeconds, cut + 0.2, truth);
        else
            shuffle(features, 120.0, cut + 0.2, kSeconds, cut + 0.2, truth, 0.3f, 0.0f);

        const BeatGrid grid = fitBeatGrid(features, false);
        const std::vector<size_t>& starts = grid.pieceStarts;
        if (starts.size() != 2) {
            ADD_FAILURE() << starts.size() << " pieces, " << grid.beats.size() << " beats";
            continue;
        }
        const std::vector<double> first(grid.beats.begin(), grid.beats.begin() + static_cast<long>(starts[1]));
        const std::vector<double> second(grid.beats.begin() + static_cast<long>(starts[1]), grid.beats.end());
        EXPECT_NEAR(gridBpm(first, kRate), shuffleFirst ? 120.0 : 87.5, 0.1);
        EXPECT_NEAR(gridBpm(second, kRate), shuffleFirst ? 87.5 : 120.0, 0.1);
        EXPECT_NEAR(grid.beats[starts[1]], truth[firstOfSecond], 0.25 * 60.0 / 120.0 * kRate)
            << "the second piece starts at the second part's first beat";
        EXPECT_LT(test::meanBeatErrorMs(truth, grid.beats, kRate), 5.0);
    }
}

// A breakbeat whose tempo falls steadily from 140 over minutes repeats at no pulse over the whole track either. Its
// windows agree from one to the next, and the parts fitted over runs of them sit on tempi they keep nowhere (62-143 ms
// off its beats): no part keeps its place on its grid, and the track gets no grid.
TEST(GridPieces, ATempoRampWithNoPulseOverTheWholeTrackGetsNoGrid)
{
    struct Ramp
    {
        double seconds;
        double endBpm;
    };
    for (const Ramp& r : {Ramp{200.0, 120.0}, Ramp{300.0, 100.0}, Ramp{300.0, 120.0}}) {
        SCOPED_TRACE(std::to_string(r.seconds) + " s down to " + std::to_string(r.endBpm));
        BeatFeatures features = silentFeatures(r.seconds);
        double at = 0.25 * kRate;
        for (int k = 0; at < r.seconds * kRate; ++k) {
            const double bpm = 140.0 + (r.endBpm - 140.0) * at / (r.seconds * kRate);
            const double beat = 60.0 * kRate / bpm;
            breakbeatBeat(features, k, at, beat, r.seconds);
            at += beat;
        }
        const BeatGrid grid = fitBeatGrid(features, false);
        EXPECT_TRUE(grid.beats.empty()) << grid.beats.size() << " beats in " << grid.pieceStarts.size() << " pieces";
        EXPECT_EQ(grid.reason, NoBeatReason::NoSteadyPulse);
    }
}

// A shuffle's swung note lies two thirds of the way through its beat, on a grid a third of a beat off the beat's. Where
// the swung note outweighs the beat for a while, the piece tracked there sits a third off the rest, though its onsets
// lie nearly as well on the rest's grid: it is read on that grid, as one piece with the rest. A join truly a third of a
// beat off, whose second part's beats (its heaviest hits) lie off the first part's grid, keeps its two pieces, each on
// its own beats. Onsets built hop by hop (each hit's band in turn), the pieces searched from the beat at 104.
TEST(GridPieces, APieceAThirdOfABeatOffItsNeighboursAtOneTempoIsReadOnTheirGridWhereItsOnsetsLieAsWellOnIt)
{
    struct Case
    {
        const char* name;
        std::vector<DrumStretch> stretches;
        size_t pieces; // one where the stretches share one grid
    };
    const Case cases[] = {
        {"a shuffle whose swung note outweighs its beat over its last 30 s",
         {{60.0, 104.0, 0.0, 1.0f, 0.0f, 0.8f}, {90.0, 104.0, 0.0, 0.8f, 0.0f, 1.0f}},
         1},
        {"a shuffle joined to itself a third of a beat off",
         {{45.0, 104.0, 0.0, 1.0f, 0.0f, 0.5f}, {90.0, 104.0, 1.0 / 3.0, 1.0f, 0.0f, 0.5f}},
         2},
        {"straight eighths joined to themselves a third of a beat off",
         {{45.0, 104.0, 0.0, 1.0f, 0.0f, 0.0f, 0.5f}, {90.0, 104.0, 1.0 / 3.0, 1.0f, 0.0f, 0.0f, 0.5f}},
         2},
    };
    constexpr double kSeconds = 90.0;
    const double beat = 60.0 * kRate / 104.0;
    const double first = 0.3 * kRate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrumSignals drums = silentDrums(kSeconds);
        std::vector<double> weights(drums.kick.size(), 0.0);
        const std::vector<double> starts = placeStretches(c.stretches, first, beat, weights);
        addHits(drums, weights);
        const std::vector<GridPiece> pieces = fitPieces(drums, drums.onsets, {first, beat}, kSeconds * kRate);
        ASSERT_EQ(pieces.size(), c.pieces);
        for (const GridPiece& p : pieces) {
            EXPECT_NEAR(60.0 * kRate / p.grid.period, 104.0, 0.1);
            // On the beats of the stretch that holds the piece's middle.
            const double middle = 0.5 * (p.from + p.to);
            size_t s = 0;
            while (s + 1 < c.stretches.size() && middle >= c.stretches[s].to * kRate)
                ++s;
            const double apart = distanceToGrid(starts[s], p.grid) / kRate;
            EXPECT_LT(std::fabs(apart), 0.01) << "the piece from " << p.from / kRate << " s to " << p.to / kRate
                                              << " s, its beats " << apart * 1000.0 << " ms off";
        }
    }
}

// A shuffle joined to itself a quarter of a beat off, read at 3:4 of its beat (78 BPM for 104), its pieces moved to
// 104 by the family check. Over some bars its swung note or the third after its beat outweighs the beat: the pieces
// read there sit a third off, before the break on the swung note and after it on the other third, a twelfth of a beat
// apart. Where the stretch before the break runs a little fast, its piece's grid closes that twelfth up by the middle
// of the last piece; taken as one grid, those two would swallow the piece between them, and the break with it. Onsets
// built hop by hop (each hit's band in turn), the pieces searched from the beat at 78.
TEST(GridPieces, AShuffleJoinedAQuarterBeatOffKeepsItsBreakWhereItsPiecesSitOnDifferentThirds)
{
    struct Case
    {
        const char* name;
        double fastBpm; // the stretch before the break
    };
    const Case cases[] = {
        {"in time throughout", 104.0},
        {"the stretch before the break a little fast", 104.05},
    };
    constexpr double kSeconds = 126.0;
    const double beat = 60.0 * kRate / 104.0;
    const double first = 0.3 * kRate;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DrumStretch> stretches = {
            {38.0, 104.0, 0.0, 1.0f, 0.5f, 0.8f},
            {58.0, c.fastBpm, 0.0, 0.8f, 0.5f, 1.0f},
            {94.0, 104.0, 0.25, 1.0f, 0.5f, 0.8f},
            {kSeconds, 104.0, 0.25, 0.8f, 1.0f, 0.5f},
        };
        DrumSignals drums = silentDrums(kSeconds);
        std::vector<double> weights(drums.kick.size(), 0.0);
        const std::vector<double> starts = placeStretches(stretches, first, beat, weights);
        addHits(drums, weights);
        const std::vector<GridPiece> pieces =
            fitPieces(drums, drums.onsets, {first, 60.0 * kRate / 78.0}, kSeconds * kRate);
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_NEAR(pieces[1].from, starts[2], beat) << "the second piece starts within a beat of the break";
        for (size_t i = 0; i < pieces.size(); ++i) {
            const GridPiece& p = pieces[i];
            EXPECT_NEAR(60.0 * kRate / p.grid.period, 104.0, 0.1);
            // On the beats of its part's stretch whose beats outweigh its other notes.
            const double apart = distanceToGrid(starts[2 * i] + 20.0 * beat, p.grid) / kRate;
            EXPECT_LT(std::fabs(apart), 0.01) << "the piece from " << p.from / kRate << " s to " << p.to / kRate
                                              << " s, its beats " << apart * 1000.0 << " ms off";
        }
    }
}

} // namespace
} // namespace platform::beats
