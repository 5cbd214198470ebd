// kestro_beat_eval: measures the beat tracker on generated drum tracks and prints a table: every pattern at every
// tempo (steady), then tracks whose tempo changes. Per track: aubio's own tempo and beat error (its beats as they
// come), the tracker's tempo, tempo error and mean beat error against the true beats, and whether the result is one
// constant grid. Not run by the test suite (the suite runs a representative share of the table).
//
//   kestro_beat_eval [--seconds S] [--seed N] [--jitter MS] [--noise RMS]
//                    [--table kits|beds|pieces|breakbeats|loudbeds]
//
// Defaults: 60 s tracks, seed 1, 2 ms timing jitter (standard deviation), noise floor RMS 0.002.
// Exit status 1 when a steady track misses the target (tempo within 0.1 BPM, beats within 10 ms).
//
// Then the same patterns, and drum-and-bass breaks, played on sampled kits (the hydrogen-drumkits package): per
// track the tempo error, the signed mean and the largest beat error, the share of beats within 10 ms and whether the
// grid is one constant grid; then a steady track whose drums stop for a breakdown of chord stabs on the off-beats
// (its grid must stay constant and on the beats through it); last, two-step breaks and hip-hop over a sub-bass line.
// Targets there: tempo within 0.05 BPM, signed mean within 3 ms, every beat within 10 ms, breaks at their full tempo.
//
// Then hits over steady beds (a kick, a clap or both under white or pink noise, tones, chords or a vinyl-like crackle)
// and the beds alone: targets, the hits' tempo within 0.1 BPM on one constant grid, no grid for a bed alone. Last,
// tracks joined with a phase break, tempo steps and ramps, and hits at random intervals: targets, each piece of
// constant tempo within 0.1 BPM of the true tempo over its beats, one piece per part (a ramp: any number), each change
// within a beat of a piece's start, a join's mean beat error within 5 ms; no grid without a steady pulse. The joins
// include tracks of one tempo joined 1/8, 1/4 and 1/2 beat off, with and without a change of kit, and tracks at 4:3
// and 3:2 of each other's tempo. Then an amen-like break (ghost notes, rolls, straight and swung) at 170-178 BPM on
// every kit: targets, its full tempo within 0.1 BPM, beats within 10 ms, one constant grid. Last, kicks under loud
// beds (pink and brown noise, a detuned pad, a crackle, mains hum) from -6 to -30 dB and the beds alone: targets, at
// -18 dB and below the kick's tempo on one constant grid on its beats, at -12 dB so for three of the four kinds of
// bed, at no level a grid off the kick's tempo or beats, no grid for a bed alone. `--table beds`, `--table pieces`,
// `--table breakbeats` and `--table loudbeds` print those alone.
//
//   kestro_beat_eval --music [FILE ...]
//
// Real music instead (by default the game soundtracks `scripts/setup --bench-music` installs): each file decoded by
// ffmpeg to 44,100 Hz stereo and analysed as the beat generator does. Per track: the tempo, whether the grid is one
// constant grid, the share of beat intervals within 1 % of the grid tempo, the largest beat deviation from the
// straight line through the beats, the share of strong onsets within 30 ms of a beat, and beside it the tempo of
// `aubio tempo` and of `bpm` (bpm-tools). With --encodings, every file is then also encoded as MP3, OGG, FLAC and
// WAV (ffmpeg), each encoding's tempo printed, and how far apart they are, and last the joins below again, each
// re-encoded at 22,050 Hz as MP3, OGG and M4A and analysed at that rate (as the library analyses such a file). Before
// that, the steady tracks joined to themselves a quarter beat off and to each other, measured as the joins above
// against each part's own grid.
#include "platform/beats/AubioBeatTracker.h"
#include "platform/beats/BeatGridFitter.h"
#include "platform/beats/BeatTestSupport.h"
#include "platform/beats/BedTracks.h"
#include "platform/beats/DrumKits.h"
#include "platform/beats/DrumPatterns.h"
#include "platform/beats/MusicJoins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace
{

using kestro::test::DrumPattern;
using kestro::test::DrumTrackSpec;
using kestro::test::MusicJoin;
using kestro::test::SteadyMusic;
using platform::beats::AubioBeatTracker;

constexpr double kRate = 44100.0;
constexpr double kTempoTarget = 0.1;    // BPM
constexpr double kBeatTarget = 10.0;    // ms
constexpr double kJoinBeatTarget = 5.0; // ms, the mean beat error of a join

struct Row
{
    double aubioBpm = 0.0;
    double aubioError = 0.0;
    double bpm = 0.0;
    double error = 0.0;
    bool constant = false;
    size_t pieces = 0; // pieces of constant tempo (0: one grid, or the beats one by one)
};

double meanBpm(const std::vector<double>& beats)
{
    if (beats.size() < 2)
        return 0.0;
    return 60.0 * kRate * static_cast<double>(beats.size() - 1) / (beats.back() - beats.front());
}

Row measure(const DrumTrackSpec& spec, std::vector<double>& truth);

constexpr double kKitTempoTarget = 0.05; // BPM
constexpr double kKitMeanTarget = 3.0;   // ms, either side
constexpr double kKitMaxTarget = 10.0;   // ms

struct KitRow
{
    double bpm = 0.0;
    platform::beats::test::BeatErrors errors;
    bool constant = false;
};

KitRow measureKit(const DrumTrackSpec& spec)
{
    const kestro::test::DrumTrack track = kestro::test::renderDrumTrack(spec);
    AubioBeatTracker tracker(static_cast<int32_t>(kRate), 2);
    platform::beats::test::feedAndAnalyse(tracker, track.samples, 2);
    return {tracker.bpm(),
            platform::beats::test::beatErrors(track.beats, platform::beats::test::beatsOf(tracker), kRate),
            tracker.grid().constantTempo};
}

// The sampled kits' table; false when a track misses a target (or a kit is not installed).
bool sampledKitTable(const DrumTrackSpec& base)
{
    struct Case
    {
        DrumPattern pattern;
        double bpm;
        bool breakdown = false; // drums out for chord stabs on the off-beats, from a third to a half of the length
        bool subBass = false;
    };
    const Case cases[] = {{DrumPattern::FourOnTheFloor, 120.0},
                          {DrumPattern::FourOnTheFloor, 128.0},
                          {DrumPattern::FourOnTheFloor, 140.0},
                          {DrumPattern::Breakbeat, 110.0},
                          {DrumPattern::HipHop, 88.0},
                          {DrumPattern::HipHop, 96.0},
                          {DrumPattern::Syncopated, 126.0},
                          {DrumPattern::DrumAndBass, 170.0},
                          {DrumPattern::DrumAndBass, 174.0},
                          {DrumPattern::DrumAndBass, 178.0},
                          {DrumPattern::FourOnTheFloor, 124.0, true},
                          {DrumPattern::TwoStepBreak, 170.0, false, true},
                          {DrumPattern::TwoStepBreak, 174.0, false, true},
                          {DrumPattern::TwoStepBreak, 178.0, false, true},
                          {DrumPattern::HipHop, 85.0, false, true},
                          {DrumPattern::HipHop, 92.0, false, true},
                          {DrumPattern::HipHop, 100.0, false, true}};
    std::printf("\nsampled kits; targets: tempo within %.2f BPM, signed mean beat error within %.0f ms, every beat "
                "within %.0f ms\n",
                kKitTempoTarget, kKitMeanTarget, kKitMaxTarget);
    std::printf("%-9s %-35s %8s | %9s %9s %9s %9s %8s %-9s | %s\n", "kit", "pattern", "true BPM", "BPM", "error",
                "mean err", "max err", "<=10 ms", "grid", "target");
    int passed = 0;
    int total = 0;
    for (const kestro::test::DrumKit& kit : kestro::test::sampledKits()) {
        kestro::test::KitSounds sounds;
        std::string error;
        if (!kestro::test::loadKit(kit, sounds, &error)) {
            std::printf("%-9s %s (install hydrogen-drumkits)\n", kit.name, error.c_str());
            ++total;
            continue;
        }
        for (const Case& c : cases) {
            DrumTrackSpec spec = base;
            spec.kit = &sounds;
            spec.pattern = c.pattern;
            spec.bpm = c.bpm;
            spec.firstBeatSeconds = 0.3 + 0.01 * static_cast<double>(total % 37);
            spec.seed = base.seed * 7000u + static_cast<uint32_t>(total);
            spec.subBass = c.subBass;
            if (c.breakdown) {
                spec.breakdownFrom = base.seconds / 3.0;
                spec.breakdownTo = base.seconds / 2.0;
            }
            const KitRow row = measureKit(spec);
            const double tempoError = row.bpm - c.bpm;
            const bool pass = std::fabs(tempoError) <= kKitTempoTarget &&
                              std::fabs(row.errors.signedMeanMs) <= kKitMeanTarget &&
                              row.errors.maxMs <= kKitMaxTarget && (row.constant || !c.breakdown);
            passed += pass ? 1 : 0;
            ++total;
            const std::string pattern = std::string(kestro::test::patternName(c.pattern)) +
                                        (c.breakdown ? " + stabs breakdown" : "") + (c.subBass ? " + sub-bass" : "");
            std::printf("%-9s %-35s %8.2f | %9.3f %+9.3f %+6.2f ms %6.2f ms %7.1f%% %-9s | %s\n", kit.name,
                        pattern.c_str(), c.bpm, row.bpm, tempoError, row.errors.signedMeanMs,
                        std::min(row.errors.maxMs, 999.99), 100.0 * row.errors.shareWithin,
                        row.constant ? "constant" : "followed", pass ? "met" : "MISSED");
        }
    }
    std::printf("\nsampled kits: %d of %d within target\n", passed, total);
    return passed == total;
}

std::string ms(double value)
{
    char text[32];
    if (value >= 1e6)
        std::snprintf(text, sizeof text, "%9s", "none");
    else
        std::snprintf(text, sizeof text, "%7.2f ms", value);
    return text;
}

// ---- hits over a steady bed ----------------------------------------------------------------------------------

struct BedCase
{
    kestro::test::Hits hits;
    double bpm;
    kestro::test::Bed bed;
    double level; // tones: each note's amplitude; noise, crackle: dB under the hits' peak
    double toneHz = 1000.0;
};

// The hits over beds table: per track the tempo, whether the grid is constant and the contrasts the analysis measured
// (the level contrast and each band's: below 150 Hz, 150-400 Hz, 400 Hz-5 kHz, above 5 kHz). Targets: a track with
// hits within kTempoTarget of its tempo on one constant grid, a bed alone no grid. False when a track misses.
bool bedTable(const DrumTrackSpec& base)
{
    using kestro::test::Bed;
    using kestro::test::Hits;
    const BedCase cases[] = {
        // A 0.7-peak kick over a 1 kHz sine, white noise and a chord: a report's table, where two of them got no grid.
        {Hits::Kick, 120.0, Bed::Silence, 0.0},
        {Hits::Kick, 120.0, Bed::Sine, 0.05},
        {Hits::Kick, 120.0, Bed::Sine, 0.15},
        {Hits::Kick, 128.0, Bed::WhiteNoise, -27.4},
        {Hits::Kick, 124.0, Bed::Chord, 0.10},
        // Kicks and claps under white and pink noise from -40 to -20 dB.
        {Hits::Kick, 96.0, Bed::WhiteNoise, -20.0},
        {Hits::Clap, 124.0, Bed::WhiteNoise, -20.0},
        {Hits::KickAndClap, 140.0, Bed::WhiteNoise, -20.0},
        {Hits::Kick, 172.0, Bed::WhiteNoise, -30.0},
        {Hits::Clap, 100.0, Bed::WhiteNoise, -30.0},
        {Hits::KickAndClap, 128.0, Bed::WhiteNoise, -40.0},
        {Hits::Kick, 132.0, Bed::PinkNoise, -20.0},
        {Hits::Clap, 90.0, Bed::PinkNoise, -20.0},
        {Hits::KickAndClap, 174.0, Bed::PinkNoise, -20.0},
        {Hits::Kick, 110.0, Bed::PinkNoise, -30.0},
        {Hits::Clap, 150.0, Bed::PinkNoise, -30.0},
        {Hits::KickAndClap, 122.0, Bed::PinkNoise, -40.0},
        // Under sustained tones and chords.
        {Hits::Kick, 126.0, Bed::Sine, 0.3, 60.0},
        {Hits::Clap, 118.0, Bed::Sine, 0.15, 1000.0},
        {Hits::KickAndClap, 136.0, Bed::Sine, 0.3, 3000.0},
        {Hits::Kick, 98.0, Bed::Chord, 0.2},
        {Hits::Clap, 128.0, Bed::Chord, 0.1},
        {Hits::KickAndClap, 170.0, Bed::Chord, 0.2},
        // Under a vinyl-like crackle.
        {Hits::Kick, 120.0, Bed::Crackle, -6.0},
        {Hits::Clap, 95.0, Bed::Crackle, -6.0},
        {Hits::KickAndClap, 128.0, Bed::Crackle, 0.0},
        {Hits::KickAndClap, 160.0, Bed::Crackle, -12.0},
        // The beds alone.
        {Hits::None, 0.0, Bed::Silence, 0.0},
        {Hits::None, 0.0, Bed::Sine, 0.15},
        {Hits::None, 0.0, Bed::Sine, 0.3, 60.0},
        {Hits::None, 0.0, Bed::Chord, 0.10},
        {Hits::None, 0.0, Bed::WhiteNoise, -20.0},
        {Hits::None, 0.0, Bed::WhiteNoise, -40.0},
        {Hits::None, 0.0, Bed::PinkNoise, -20.0},
        {Hits::None, 0.0, Bed::Crackle, -6.0},
        {Hits::None, 0.0, Bed::Crackle, 0.0},
    };
    std::printf("\nhits over a steady bed; targets: hits within %.1f BPM on one constant grid, a bed alone no grid\n",
                kTempoTarget);
    std::printf("%-38s %8s | %9s %8s %-9s | %27s %6s | %s\n", "material", "true BPM", "BPM", "error", "grid",
                "hit contrast per band", "pulse", "target");
    int passed = 0;
    int total = 0;
    for (const BedCase& c : cases) {
        kestro::test::BedTrackSpec spec;
        spec.hits = c.hits;
        spec.bpm = c.hits == Hits::None ? 120.0 : c.bpm;
        spec.seconds = base.seconds;
        spec.bed = c.bed;
        const bool tone = c.bed == Bed::Sine || c.bed == Bed::Chord;
        spec.level = tone ? c.level : kestro::test::levelBelow(spec.hitPeak, c.level);
        spec.toneHz = c.toneHz;
        spec.firstBeatSeconds = 0.2 + 0.013 * static_cast<double>(total % 29);
        spec.seed = base.seed * 3000u + static_cast<uint32_t>(total);
        const kestro::test::DrumTrack track = kestro::test::renderBedTrack(spec);
        AubioBeatTracker tracker(static_cast<int32_t>(kRate), 2);
        platform::beats::test::feedAndAnalyse(tracker, track.samples, 2);
        platform::beats::BeatChoice choice;
        (void)platform::beats::fitBeatGrid(tracker.features(), false, &choice);
        std::array<double, 4> bands{};
        (void)platform::beats::hitContrast(tracker.features(), &bands);
        const double bpm = tracker.bpm();
        const bool none = tracker.resultCount() == 0;
        const bool pass =
            c.hits == Hits::None ? none : std::fabs(bpm - c.bpm) <= kTempoTarget && tracker.grid().constantTempo;
        passed += pass ? 1 : 0;
        ++total;
        char error[16] = "";
        if (c.hits != Hits::None)
            std::snprintf(error, sizeof error, "%+8.3f", bpm - c.bpm);
        const char* grid = none ? "none" : tracker.grid().constantTempo ? "constant" : "pieces";
        std::printf("%-38s %8s | %9.3f %8s %-9s | %6.1f %6.1f %6.1f %6.1f %6.2f | %s\n", describe(spec).c_str(),
                    c.hits == Hits::None ? "-" : std::to_string(static_cast<int>(c.bpm)).c_str(), bpm, error, grid,
                    bands[0], bands[1], bands[2], bands[3], choice.pulseStrength, pass ? "met" : "MISSED");
        std::fflush(stdout);
    }
    std::printf("\nhits over a steady bed: %d of %d within target\n", passed, total);
    return passed == total;
}

// ---- breakbeats at drum-and-bass tempi -----------------------------------------------------------------------

// An amen-like break (ghost notes, a snare roll every four bars) at 170-178 BPM, straight and with swung sixteenths,
// on the synthesised kit and each sampled kit. Targets: the full tempo within kTempoTarget, the beats within
// kBeatTarget, one constant grid. False when a track misses.
bool breakbeatTable(const DrumTrackSpec& base)
{
    std::printf("\nbreakbeats with ghost notes, rolls and swing; targets: the full tempo within %.1f BPM, mean beat "
                "error within %.0f ms, one constant grid\n",
                kTempoTarget, kBeatTarget);
    std::printf("%-12s %-28s %8s | %9s %8s %11s %-9s | %s\n", "kit", "pattern", "true BPM", "BPM", "error", "beat err",
                "grid", "target");
    std::vector<std::pair<std::string, kestro::test::KitSounds>> kits(1);
    kits.front().first = "synthesised";
    for (const kestro::test::DrumKit& kit : kestro::test::sampledKits()) {
        kestro::test::KitSounds sounds;
        if (kestro::test::loadKit(kit, sounds))
            kits.emplace_back(kit.name, std::move(sounds));
        else
            std::printf("%-12s not installed (hydrogen-drumkits)\n", kit.name);
    }
    int passed = 0;
    int total = 0;
    for (const auto& [name, sounds] : kits) {
        for (const double swing : {0.0, 0.62}) {
            for (const double bpm : {170.0, 174.0, 178.0}) {
                DrumTrackSpec spec = base;
                spec.pattern = DrumPattern::AmenBreak;
                spec.bpm = bpm;
                spec.swing16 = swing;
                spec.kit = sounds.kick.empty() ? nullptr : &sounds;
                spec.firstBeatSeconds = 0.2 + 0.017 * static_cast<double>(total % 23);
                spec.seed = base.seed * 9000u + static_cast<uint32_t>(total);
                std::vector<double> truth;
                const Row row = measure(spec, truth);
                const bool pass = std::fabs(row.bpm - bpm) <= kTempoTarget && row.error <= kBeatTarget && row.constant;
                passed += pass ? 1 : 0;
                ++total;
                std::printf("%-12s %-28s %8.2f | %9.3f %+8.3f %11s %-9s | %s\n", name.c_str(), describe(spec).c_str(),
                            bpm, row.bpm, row.bpm - bpm, ms(row.error).c_str(),
                            row.constant     ? "constant"
                            : row.pieces > 0 ? "pieces"
                                             : "followed",
                            pass ? "met" : "MISSED");
                std::fflush(stdout);
            }
        }
    }
    std::printf("\nbreakbeats: %d of %d within target\n", passed, total);
    return passed == total;
}

// ---- kicks under loud beds ----------------------------------------------------------------------------------

// A kick on every beat under noise (pink, brown), a detuned pad, a crackle or mains hum from 6 to 30 dB under the
// kick's peak (the bed's RMS; the crackle's pops' peak), at 90-160 BPM, and the beds alone. Targets: at -18 dB and
// below every track the kick's tempo within kTempoTarget on one constant grid, its beats within kBeatTarget; at -12 dB
// at least three of the four kinds of bed (noise, pad, crackle, hum) with every track so; at no level a wrong grid
// (off the kick's tempo or its beats: none is honest); a bed alone no grid. False when a target is missed.
bool loudBedTable(const DrumTrackSpec& base)
{
    using kestro::test::Bed;
    using kestro::test::Hits;
    struct Kind
    {
        const char* name;
        std::vector<Bed> beds;
    };
    const Kind kinds[] = {{"noise", {Bed::PinkNoise, Bed::BrownNoise}},
                          {"pad", {Bed::Pad}},
                          {"crackle", {Bed::Crackle}},
                          {"hum", {Bed::Hum}}};
    const double levels[] = {-6.0, -12.0, -18.0, -24.0, -30.0};
    const double tempi[] = {90.0, 100.0, 112.0, 124.0, 133.0, 140.0, 150.0, 160.0};
    std::printf("\nkicks under loud beds; targets: at -18 dB and below the kick's tempo within %.1f BPM on one "
                "constant grid, mean beat error within %.0f ms, at -12 dB so for 3 of 4 kinds of bed, no wrong grid "
                "(WRONG), a bed alone no grid\n",
                kTempoTarget, kBeatTarget);
    std::printf("%-40s %8s | %9s %8s %-9s | %11s %6s %6s | %s\n", "material", "true BPM", "BPM", "error", "grid",
                "beat err", "hits", "pulse", "target");
    bool met = true;
    int total = 0;
    int wrongGrids = 0;
    // Per level, how many kinds had every track right.
    std::vector<int> kindsRight(std::size(levels), 0);
    auto render = [&](Hits hits, double bpm, Bed bed, double level) {
        kestro::test::BedTrackSpec spec;
        spec.hits = hits;
        spec.bpm = bpm;
        spec.seconds = base.seconds;
        spec.bed = bed;
        spec.level = kestro::test::levelBelow(spec.hitPeak, level);
        spec.firstBeatSeconds = 0.2 + 0.011 * static_cast<double>(total % 31);
        spec.seed = base.seed * 11000u + static_cast<uint32_t>(total);
        ++total;
        return spec;
    };
    auto analyse = [&](const kestro::test::BedTrackSpec& spec, std::vector<double>& truth) {
        const kestro::test::DrumTrack track = kestro::test::renderBedTrack(spec);
        truth = track.beats;
        auto tracker = std::make_unique<AubioBeatTracker>(static_cast<int32_t>(kRate), 2);
        platform::beats::test::feedAndAnalyse(*tracker, track.samples, 2);
        return tracker;
    };
    for (size_t l = 0; l < std::size(levels); ++l) {
        for (const Kind& kind : kinds) {
            bool kindRight = true;
            for (const Bed bed : kind.beds) {
                for (int t = 0; t < 2; ++t) {
                    const double bpm =
                        tempi[(l * 3 + static_cast<size_t>(t) * 4 + kind.beds.size() + static_cast<size_t>(bed)) %
                              std::size(tempi)];
                    const kestro::test::BedTrackSpec spec = render(Hits::Kick, bpm, bed, levels[l]);
                    std::vector<double> truth;
                    const auto tracker = analyse(spec, truth);
                    platform::beats::BeatChoice choice;
                    (void)platform::beats::fitBeatGrid(tracker->features(), false, &choice);
                    const bool none = tracker->resultCount() == 0;
                    const double error =
                        platform::beats::test::meanBeatErrorMs(truth, platform::beats::test::beatsOf(*tracker), kRate);
                    const bool right = !none && std::fabs(tracker->bpm() - bpm) <= kTempoTarget &&
                                       tracker->grid().constantTempo && error <= kBeatTarget;
                    // A grid off the kick's tempo or its beats is worse than none.
                    const bool wrong = !none && !right;
                    wrongGrids += wrong ? 1 : 0;
                    kindRight = kindRight && right;
                    if (!right && levels[l] <= -18.0)
                        met = false;
                    std::printf("%-40s %8.0f | %9.3f %+8.3f %-9s | %11s %6.2f %6.2f | %s\n", describe(spec).c_str(),
                                bpm, tracker->bpm(), tracker->bpm() - bpm,
                                none                            ? "none"
                                : tracker->grid().constantTempo ? "constant"
                                                                : "pieces",
                                ms(error).c_str(), choice.hitContrast, choice.pulseStrength,
                                right                ? "met"
                                : wrong              ? "WRONG"
                                : levels[l] <= -18.0 ? "MISSED"
                                                     : "missed");
                    std::fflush(stdout);
                }
            }
            kindsRight[l] += kindRight ? 1 : 0;
        }
    }
    // The beds alone.
    int alone = 0;
    int aloneRight = 0;
    for (const double level : {-6.0, -18.0}) {
        for (const Bed bed : {Bed::PinkNoise, Bed::BrownNoise, Bed::Pad, Bed::Crackle, Bed::Hum}) {
            const kestro::test::BedTrackSpec spec = render(Hits::None, 120.0, bed, level);
            std::vector<double> truth;
            const auto tracker = analyse(spec, truth);
            const bool none = tracker->resultCount() == 0;
            ++alone;
            aloneRight += none ? 1 : 0;
            std::printf("%-40s %8s | %9.3f %8s %-9s | %11s %6s %6s | %s\n", describe(spec).c_str(), "-", tracker->bpm(),
                        "", none ? "none" : "grid", "", "", "", none ? "met" : "MISSED");
            std::fflush(stdout);
        }
    }
    std::printf("\nkicks under loud beds, kinds of bed with every track right per level:");
    for (size_t l = 0; l < std::size(levels); ++l)
        std::printf(" %.0f dB %d of %zu%s", levels[l], kindsRight[l], std::size(kinds),
                    l + 1 < std::size(levels) ? "," : "\n");
    std::printf("beds alone: %d of %d without a grid\n", aloneRight, alone);
    std::printf("kicks under loud beds with a wrong grid (off the kick's tempo or its beats): %d\n", wrongGrids);
    const bool twelve = kindsRight[1] >= 3;
    return met && twelve && aloneRight == alone && wrongGrids == 0;
}

// ---- pieces: joins, tempo changes, no pulse -------------------------------------------------------------------

struct PieceCase
{
    std::string name;
    kestro::test::DrumTrack track;
    std::vector<double> changes; // the true first beat of every piece after the first (frames); none for a ramp
    bool ramp = false;
    bool pulse = true;         // false: no steady pulse, no grid expected
    double beatTargetMs = 0.0; // when non-zero, the mean beat error must stay within it (joins)
    double rate = kRate;       // the samples' rate (the true beats and changes are at kRate)
};

// The true tempo over the true beats in [from, to]: the mean of their intervals (0 with fewer than two). Where `from`
// is a change (the later part's first true beat) the beats start there: the earlier part's last beat may lie a few
// milliseconds before it (two real tracks put end to end), and its interval is neither part's.
double trueTempo(const std::vector<double>& truth, double from, double to, bool fromChange = false)
{
    const auto first = std::lower_bound(truth.begin(), truth.end(), fromChange ? from : from - 0.01 * kRate);
    const auto last = std::upper_bound(truth.begin(), truth.end(), to + 0.01 * kRate);
    if (last - first < 2)
        return 0.0;
    return 60.0 * kRate * static_cast<double>(last - first - 1) / (*(last - 1) - *first);
}

// Analyses each case at its own rate and prints its row (see pieceTable for the columns, which `header` prints
// first); the number of rows within target.
int pieceRows(const std::vector<PieceCase>& cases, bool header = true)
{
    if (header)
        std::printf("%-44s | %6s %6s | %-28s %8s %9s %10s %11s | %s\n", "track", "pieces", "found", "tempi", "BPM",
                    "worst err", "change at", "beat err", "target");
    int passed = 0;
    for (const PieceCase& c : cases) {
        AubioBeatTracker tracker(static_cast<int32_t>(c.rate), 2);
        platform::beats::test::feedAndAnalyse(tracker, c.track.samples, 2);
        std::vector<double> beats = platform::beats::test::beatsOf(tracker);
        for (double& beat : beats)
            beat *= kRate / c.rate;
        std::vector<size_t> starts = tracker.grid().pieceStarts;
        if (starts.empty() && !beats.empty())
            starts.push_back(0);
        std::string tempi;
        double worst = 0.0;
        for (size_t i = 0; i < starts.size(); ++i) {
            const size_t first = starts[i];
            const size_t last = i + 1 < starts.size() ? starts[i + 1] - 1 : beats.size() - 1;
            const std::vector<double> piece(beats.begin() + static_cast<long>(first),
                                            beats.begin() + static_cast<long>(last) + 1);
            const double bpm = platform::beats::gridBpm(piece, kRate);
            // Against the true part that holds the piece's middle: a piece may reach up to a beat into the next part
            // (the target for a change), and the one long interval across the join is not either part's tempo.
            double from = piece.front();
            double to = piece.back();
            bool fromChange = false;
            const double middle = 0.5 * (from + to);
            for (const double change : c.changes) {
                if (change <= middle) {
                    fromChange = change >= from;
                    from = std::max(from, change);
                } else {
                    to = std::min(to, change - 0.02 * kRate);
                }
            }
            const double truth = trueTempo(c.track.beats, from, to, fromChange);
            worst = std::max(worst, std::fabs(bpm - truth));
            char text[32];
            std::snprintf(text, sizeof text, "%s%.2f", i ? " " : "", bpm);
            tempi += text;
        }
        // Each true change against the nearest piece start, in beats of the part it lies in: the earlier part's
        // when the piece starts early, the later one's when it starts late (not the long interval across the join).
        double changeError = 0.0;
        for (double change : c.changes) {
            double nearest = 1e18;
            for (size_t i = 1; i < starts.size(); ++i)
                if (std::fabs(beats[starts[i]] - change) < std::fabs(nearest))
                    nearest = beats[starts[i]] - change;
            const double tempo = nearest < 0.0 ? trueTempo(c.track.beats, change - 2.0 * kRate, change - 0.02 * kRate)
                                               : trueTempo(c.track.beats, change, change + 2.0 * kRate, true);
            changeError = std::max(changeError, std::fabs(nearest) / (60.0 * kRate / std::max(1.0, tempo)));
        }
        const double beatError = platform::beats::test::meanBeatErrorMs(c.track.beats, beats, kRate);
        const size_t expected = c.ramp ? 0 : c.changes.size() + 1;
        bool pass = false;
        if (!c.pulse)
            pass = beats.empty();
        else
            pass = !beats.empty() && worst <= kTempoTarget && (c.ramp || starts.size() == expected) &&
                   changeError <= 1.0 && (c.beatTargetMs <= 0.0 || beatError <= c.beatTargetMs);
        passed += pass ? 1 : 0;
        char expectedText[8] = "-";
        if (c.pulse && !c.ramp)
            std::snprintf(expectedText, sizeof expectedText, "%zu", expected);
        std::printf("%-44s | %6s %6zu | %-28.28s %8.3f %9.3f %10.2f %11s | %s\n", c.name.c_str(), expectedText,
                    beats.empty() ? size_t{0} : starts.size(), beats.empty() ? "none" : tempi.c_str(), tracker.bpm(),
                    worst, std::min(changeError, 9999.0), c.pulse ? ms(beatError).c_str() : "",
                    pass ? "met" : "MISSED");
        std::fflush(stdout);
    }
    return passed;
}

// A part of a join in a few words: "4/4 124", "breakbeat kit 110" (on a sampled kit).
std::string shortName(const DrumTrackSpec& spec)
{
    const char* names[] = {"clicks", "4/4", "breakbeat", "hip-hop", "syncopated", "dnb", "two-step", "amen", "shuffle"};
    char text[48];
    std::snprintf(text, sizeof text, "%s%s %.0f", names[static_cast<int>(spec.pattern)], spec.kit ? " kit" : "",
                  spec.bpm);
    return text;
}

// The joins and tempo changes table: per track the pieces found, the largest tempo error of a piece against the true
// tempo over its beats, the largest distance of a change from the true one (in beats), the mean beat error. Targets:
// every piece within kTempoTarget, as many pieces as the track has (a ramp: any number), each change within a beat;
// no grid without a steady pulse. False when a track misses.
bool pieceTable(const DrumTrackSpec& base)
{
    using kestro::test::DrumTrack;
    using kestro::test::renderDrumTrack;
    auto part = [&](DrumPattern pattern, double bpm, double seconds, double firstBeat, uint32_t seed) {
        DrumTrackSpec spec = base;
        spec.pattern = pattern;
        spec.bpm = bpm;
        spec.seconds = seconds;
        spec.firstBeatSeconds = firstBeat;
        spec.seed = base.seed * 5000u + seed;
        return renderDrumTrack(spec);
    };
    auto joined = [&](const std::string& name, const std::vector<DrumTrack>& parts) {
        PieceCase c{name, parts.front(), {}};
        c.beatTargetMs = kJoinBeatTarget;
        for (size_t i = 1; i < parts.size(); ++i) {
            const auto start = static_cast<double>(c.track.samples.size() / 2);
            c.changes.push_back(start + parts[i].beats.front());
            c.track = kestro::test::joinTracks(c.track, parts[i]);
        }
        return c;
    };
    auto changing = [&](DrumPattern pattern, double bpm, double endBpm, bool ramp, uint32_t seed) {
        DrumTrackSpec spec = base;
        spec.pattern = pattern;
        spec.bpm = bpm;
        spec.endBpm = endBpm;
        spec.ramp = ramp;
        spec.seed = base.seed * 5000u + seed;
        PieceCase c{describe(spec), renderDrumTrack(spec), {}, ramp};
        if (!ramp) // the first beat at or after half the length starts the new tempo
            c.changes.push_back(
                *std::lower_bound(c.track.beats.begin(), c.track.beats.end(), base.seconds * kRate / 2.0));
        return c;
    };
    auto random = [&](kestro::test::Hits hits, double slowest, double fastest, uint32_t seed) {
        kestro::test::BedTrackSpec spec;
        spec.hits = hits;
        spec.seconds = base.seconds;
        spec.irregular = true;
        spec.slowestBpm = slowest;
        spec.fastestBpm = fastest;
        spec.seed = base.seed * 5000u + seed;
        PieceCase c{describe(spec), kestro::test::renderBedTrack(spec), {}};
        c.pulse = false;
        return c;
    };
    const double half = base.seconds / 2.0;
    const double third = base.seconds / 3.0;
    std::vector<PieceCase> cases;
    cases.push_back(
        joined("join four-on-the-floor 120 | 120", {part(DrumPattern::FourOnTheFloor, 120.0, half, 0.25, 1),
                                                    part(DrumPattern::FourOnTheFloor, 120.0, half, 0.44, 2)}));
    cases.push_back(
        joined("join four-on-the-floor 120 | 128", {part(DrumPattern::FourOnTheFloor, 120.0, half, 0.25, 3),
                                                    part(DrumPattern::FourOnTheFloor, 128.0, half, 0.11, 4)}));
    cases.push_back(
        joined("join breakbeat 124 | syncopated 132", {part(DrumPattern::Breakbeat, 124.0, half, 0.3, 5),
                                                       part(DrumPattern::Syncopated, 132.0, half, 0.2, 6)}));
    cases.push_back(joined("join hip-hop 94 | 94", {part(DrumPattern::HipHop, 94.0, half, 0.3, 7),
                                                    part(DrumPattern::HipHop, 94.0, half, 0.45, 8)}));
    cases.push_back(joined("join 120 | 126 | 120", {part(DrumPattern::FourOnTheFloor, 120.0, third, 0.25, 9),
                                                    part(DrumPattern::Breakbeat, 126.0, third, 0.07, 10),
                                                    part(DrumPattern::FourOnTheFloor, 120.0, third, 0.33, 11)}));
    cases.push_back(changing(DrumPattern::FourOnTheFloor, 124.0, 132.0, false, 12));
    cases.push_back(changing(DrumPattern::Breakbeat, 120.0, 128.0, false, 13));
    cases.push_back(changing(DrumPattern::Syncopated, 170.0, 160.0, false, 14));
    cases.push_back(changing(DrumPattern::FourOnTheFloor, 120.0, 126.0, true, 15));
    cases.push_back(changing(DrumPattern::HipHop, 90.0, 96.0, true, 16));
    cases.push_back(random(kestro::test::Hits::KickAndClap, 36.0, 120.0, 17));
    cases.push_back(random(kestro::test::Hits::Kick, 60.0, 180.0, 18));
    // Joins at one tempo whose second part starts a set share of a beat off the first part's grid, with the same
    // drums or another pattern on a sampled kit; then two steady parts at 4:3 and 3:2 of each other's tempo.
    kestro::test::KitSounds house;
    kestro::test::KitSounds breaksKit;
    const bool kits = kestro::test::loadKit(kestro::test::sampledKits()[1], house) &&
                      kestro::test::loadKit(kestro::test::sampledKits()[2], breaksKit);
    auto spec = [&](DrumPattern pattern, double bpm, const kestro::test::KitSounds* kit, uint32_t seed) {
        DrumTrackSpec s = base;
        s.pattern = pattern;
        s.bpm = bpm;
        s.seconds = half;
        s.firstBeatSeconds = 0.25;
        s.seed = base.seed * 5000u + seed;
        s.kit = kits ? kit : nullptr;
        return s;
    };
    auto shifted = [&](DrumTrackSpec a, DrumTrackSpec b, double breakBeats) {
        // The second part's first beat where the first part's grid, carried on, is `breakBeats` of a beat behind it.
        const double period = 60.0 * kRate / a.bpm;
        const double length = std::floor(a.seconds * kRate);
        double first = std::fmod(a.firstBeatSeconds * kRate + breakBeats * period - length, period);
        first += first < 0.0 ? period : 0.0;
        b.firstBeatSeconds = first / kRate;
        std::string name = "join " + shortName(a) + " | " + shortName(b);
        if (a.bpm == b.bpm) {
            // The break as a fraction of a beat: 1/8, 1/4, 3/4 and the like.
            const int eighths = static_cast<int>(std::lround(breakBeats * 8.0));
            const int common = std::gcd(eighths, 8);
            char text[32];
            std::snprintf(text, sizeof text, ", %d/%d beat off", eighths / common, 8 / common);
            name += text;
        }
        return joined(name, {renderDrumTrack(a), renderDrumTrack(b)});
    };
    struct Break
    {
        DrumPattern first;
        DrumPattern second;
        double bpm;
        double beats;
        bool kitChange;
    };
    const Break breaks[] = {{DrumPattern::FourOnTheFloor, DrumPattern::FourOnTheFloor, 120.0, 0.125, false},
                            {DrumPattern::HipHop, DrumPattern::HipHop, 92.0, 0.125, false},
                            {DrumPattern::FourOnTheFloor, DrumPattern::FourOnTheFloor, 124.0, 0.25, false},
                            {DrumPattern::Breakbeat, DrumPattern::Breakbeat, 110.0, 0.25, false},
                            {DrumPattern::FourOnTheFloor, DrumPattern::FourOnTheFloor, 128.0, 0.5, false},
                            {DrumPattern::HipHop, DrumPattern::HipHop, 96.0, 0.5, false},
                            {DrumPattern::FourOnTheFloor, DrumPattern::Breakbeat, 120.0, 0.125, true},
                            {DrumPattern::Breakbeat, DrumPattern::FourOnTheFloor, 132.0, 0.125, true},
                            {DrumPattern::FourOnTheFloor, DrumPattern::Breakbeat, 124.0, 0.25, true},
                            {DrumPattern::HipHop, DrumPattern::FourOnTheFloor, 90.0, 0.25, true},
                            {DrumPattern::FourOnTheFloor, DrumPattern::FourOnTheFloor, 128.0, 0.5, true},
                            {DrumPattern::Breakbeat, DrumPattern::HipHop, 100.0, 0.5, true}};
    uint32_t seed = 19;
    for (const Break& b : breaks) {
        cases.push_back(shifted(
            spec(b.first, b.bpm, nullptr, seed),
            spec(b.second, b.bpm,
                 b.kitChange ? (b.second == DrumPattern::FourOnTheFloor ? &house : &breaksKit) : nullptr, seed + 1),
            b.beats));
        seed += 2;
    }
    struct Ratio
    {
        DrumPattern first;
        double bpm;
        DrumPattern second;
        double secondBpm;
    };
    const Ratio ratios[] = {{DrumPattern::FourOnTheFloor, 90.0, DrumPattern::FourOnTheFloor, 120.0},
                            {DrumPattern::FourOnTheFloor, 120.0, DrumPattern::Breakbeat, 160.0},
                            {DrumPattern::Breakbeat, 150.0, DrumPattern::HipHop, 100.0},
                            {DrumPattern::FourOnTheFloor, 116.0, DrumPattern::DrumAndBass, 174.0}};
    for (const Ratio& r : ratios) {
        cases.push_back(
            shifted(spec(r.first, r.bpm, nullptr, seed), spec(r.second, r.secondBpm, nullptr, seed + 1), 0.3));
        seed += 2;
    }
    // A shuffle joined to itself a quarter and three quarters of a beat off: its triplets lie on a grid at 3:2 of its
    // beat, which a join may not be read on.
    for (const double breakBeats : {0.25, 0.75}) {
        cases.push_back(shifted(spec(DrumPattern::Shuffle, 100.0, nullptr, seed),
                                spec(DrumPattern::Shuffle, 100.0, nullptr, seed + 1), breakBeats));
        seed += 2;
    }

    std::printf(
        "\njoins, tempo changes and no pulse; targets: each piece within %.1f BPM of the true tempo over its beats, "
        "as many pieces as the track has, each change within a beat, a join's mean beat error within %.0f ms; no "
        "pulse, no grid\n",
        kTempoTarget, kJoinBeatTarget);
    const int passed = pieceRows(cases);
    std::printf("\njoins, tempo changes and no pulse: %d of %zu within target\n", passed, cases.size());
    return passed == static_cast<int>(cases.size());
}

Row measure(const DrumTrackSpec& spec, std::vector<double>& truth)
{
    const kestro::test::DrumTrack track = kestro::test::renderDrumTrack(spec);
    truth = track.beats;
    // Fed following the tempo, so that aubio's own beats are gathered for their columns; analysed as the library
    // analyses, without.
    AubioBeatTracker tracker(static_cast<int32_t>(kRate), 2);
    tracker.setFollowTempoChanges(true);
    platform::beats::test::feed(tracker, track.samples, 2);
    tracker.setFollowTempoChanges(false);
    tracker.analyse();
    Row row;
    const std::vector<double>& aubio = tracker.features().trackerBeats;
    row.aubioBpm = meanBpm(aubio);
    row.aubioError = platform::beats::test::meanBeatErrorMs(truth, aubio, kRate);
    row.bpm = tracker.bpm();
    row.error = platform::beats::test::meanBeatErrorMs(truth, platform::beats::test::beatsOf(tracker), kRate);
    row.constant = tracker.grid().constantTempo;
    row.pieces = tracker.grid().pieceStarts.size();
    return row;
}

// ---- real music ----------------------------------------------------------------------------------------------

// The default files: the OGG soundtracks of neverball-data and extremetuxracer-data.
std::vector<std::string> defaultMusic()
{
    std::vector<std::string> files;
    for (const char* folder : {"/usr/share/games/neverball/bgm", "/usr/share/games/etr/music"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".ogg")
                files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The command's standard output; empty when it fails.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// `aubio tempo`'s tempo (its last line), 0 when it is missing.
double aubioTempo(const std::string& file)
{
    const std::string out = run("aubio tempo " + quoted(file) + " 2>/dev/null | tail -n 1");
    return std::atof(out.c_str());
}

// bpm-tools' tempo on the mono mix, 0 when it is missing.
double bpmToolsTempo(const std::string& file)
{
    const std::string out = run("ffmpeg -v quiet -i " + quoted(file) +
                                " -f f32le -acodec pcm_f32le -ac 1 -ar 44100 - 2>/dev/null | bpm 2>/dev/null");
    return std::atof(out.c_str());
}

struct MusicRow
{
    double seconds = 0.0;
    double bpm = 0.0;
    bool constant = false;
    double within1 = 0.0;      // share of intervals within 1 % of the grid tempo
    double deviation = 0.0;    // the largest distance of a beat from the least-squares line, seconds
    double onsetsOnBeat = 0.0; // share of strong onsets within 30 ms of a beat
    size_t pieces = 0;         // pieces of constant tempo
    platform::beats::BeatChoice choice;
    std::vector<double> beats; // the grid
};

MusicRow measureMusic(const std::vector<float>& samples)
{
    MusicRow row;
    row.seconds = static_cast<double>(samples.size() / 2) / kRate;
    AubioBeatTracker tracker(static_cast<int32_t>(kRate), 2);
    platform::beats::test::feedAndAnalyse(tracker, samples, 2);
    const std::vector<double> beats = platform::beats::test::beatsOf(tracker);
    row.beats = beats;
    row.bpm = tracker.bpm();
    row.constant = tracker.grid().constantTempo;
    row.pieces = tracker.grid().pieceStarts.size();
    (void)platform::beats::fitBeatGrid(tracker.features(), false, &row.choice);
    if (beats.size() < 3 || row.bpm <= 0.0)
        return row;
    const double period = 60.0 * kRate / row.bpm;
    int within = 0;
    for (size_t k = 1; k < beats.size(); ++k)
        within += std::fabs(beats[k] - beats[k - 1] - period) <= 0.01 * period ? 1 : 0;
    row.within1 = static_cast<double>(within) / static_cast<double>(beats.size() - 1);
    // The straight line through the beats (least squares over their index).
    const double n = static_cast<double>(beats.size());
    double meanBeat = 0.0;
    for (double b : beats)
        meanBeat += b / n;
    const double meanK = (n - 1.0) / 2.0;
    double skb = 0.0;
    double skk = 0.0;
    for (size_t k = 0; k < beats.size(); ++k) {
        skb += (static_cast<double>(k) - meanK) * (beats[k] - meanBeat);
        skk += (static_cast<double>(k) - meanK) * (static_cast<double>(k) - meanK);
    }
    const double slope = skb / skk;
    for (size_t k = 0; k < beats.size(); ++k)
        row.deviation = std::max(row.deviation,
                                 std::fabs(beats[k] - (meanBeat + (static_cast<double>(k) - meanK) * slope)) / kRate);
    // The strong onsets (kicks and snares) the tracker kept, against the beats.
    const platform::beats::BeatFeatures& f = tracker.features();
    std::vector<double> strength(std::min(f.low.size(), f.mid.size()));
    for (size_t h = 0; h < strength.size(); ++h)
        strength[h] = f.low[h] + f.mid[h];
    std::vector<double> sorted = strength;
    std::sort(sorted.begin(), sorted.end());
    const double threshold = sorted.empty() ? 0.0 : sorted[static_cast<size_t>(0.98 * (sorted.size() - 1))];
    int strong = 0;
    int onBeat = 0;
    for (size_t h = 1; h + 1 < strength.size(); ++h) {
        if (strength[h] < threshold || strength[h] < strength[h - 1] || strength[h] < strength[h + 1])
            continue;
        const double frame = f.firstHopFrame + static_cast<double>(h) * f.hop;
        ++strong;
        const auto it = std::lower_bound(beats.begin(), beats.end(), frame);
        double nearest = 1e12;
        if (it != beats.end())
            nearest = std::min(nearest, *it - frame);
        if (it != beats.begin())
            nearest = std::min(nearest, frame - *(it - 1));
        onBeat += nearest <= 0.03 * kRate ? 1 : 0;
    }
    row.onsetsOnBeat = strong > 0 ? static_cast<double>(onBeat) / strong : 0.0;
    return row;
}

// Real tracks joined with a break (joinSteadyMusic), measured as the joins table measures generated ones against each
// part's own grid. The number of rows and of rows within target.
std::pair<int, int> musicJoins(const std::vector<SteadyMusic>& steady)
{
    std::vector<PieceCase> cases;
    for (MusicJoin& join : kestro::test::joinSteadyMusic(steady)) {
        PieceCase c{std::move(join.name), std::move(join.track), std::move(join.changes)};
        c.beatTargetMs = kJoinBeatTarget;
        cases.push_back(std::move(c));
    }
    std::printf("\nreal music joined with a break; targets: each piece within %.1f BPM of its part's own grid, as many "
                "pieces as parts, each join within a beat, mean beat error within %.0f ms of the parts' own grids\n",
                kTempoTarget, kJoinBeatTarget);
    const int passed = pieceRows(cases);
    return {static_cast<int>(cases.size()), passed};
}

// The joins of `steady` again, each encoded as the analysis benchmark re-encodes a track (kReencodings, at
// kReencodedRate) in `folder`, decoded at that rate and analysed at it as the library analyses such a file, measured
// as musicJoins measures them. The number of rows and of rows within target.
std::pair<int, int> reencodedJoins(const std::vector<SteadyMusic>& steady, const std::filesystem::path& folder)
{
    std::printf("\nreal music joined with a break, re-encoded at %d Hz and analysed at that rate; targets as above\n",
                kestro::test::kReencodedRate);
    int rows = 0;
    int passed = 0;
    bool header = true;
    for (MusicJoin& join : kestro::test::joinSteadyMusic(steady)) {
        for (const kestro::test::Reencoding& encoding : kestro::test::kReencodings) {
            const std::string out = (folder / (std::string("join.") + encoding.extension)).string();
            const bool written = kestro::test::reencode(join.track.samples, encoding, out);
            std::vector<float> samples =
                written ? kestro::test::decodeMusic(out, kestro::test::kReencodedRate) : std::vector<float>();
            std::filesystem::remove(out);
            const std::string name = join.name + ", " + encoding.codec;
            ++rows;
            if (samples.empty()) {
                std::printf("%-44s could not be made\n", name.c_str());
                continue;
            }
            PieceCase c{name, {std::move(samples), join.track.beats}, join.changes};
            c.beatTargetMs = kJoinBeatTarget;
            c.rate = kestro::test::kReencodedRate;
            passed += pieceRows({c}, header);
            header = false;
        }
    }
    return {rows, passed};
}

int musicTable(std::vector<std::string> files, bool encodings, bool verbose)
{
    if (files.empty())
        files = defaultMusic();
    if (files.empty()) {
        std::printf("no music: run scripts/setup --bench-music\n");
        return 1;
    }
    std::printf("%-22s %7s | %9s %-9s %8s %9s %9s | %9s %9s\n", "track", "seconds", "BPM", "grid", "<=1 %", "max dev",
                "onsets", "aubio", "bpm-tools");
    std::vector<SteadyMusic> steady;
    for (const std::string& file : files) {
        const std::vector<float> samples = kestro::test::decodeMusic(file);
        if (samples.empty()) {
            std::printf("%-22s cannot be decoded\n", std::filesystem::path(file).filename().c_str());
            continue;
        }
        const MusicRow row = measureMusic(samples);
        std::printf("%-22s %7.1f | %9.3f %-9s %7.1f%% %7.3f s %8.1f%% | %9.2f %9.2f\n",
                    std::filesystem::path(file).filename().c_str(), row.seconds, row.bpm,
                    row.constant     ? "constant"
                    : row.pieces > 0 ? "pieces"
                                     : "followed",
                    100.0 * row.within1, row.deviation, 100.0 * row.onsetsOnBeat, aubioTempo(file),
                    bpmToolsTempo(file));
        if (verbose)
            std::printf("    pulse %.3f, beat %.3f, local %.3f, steady %d, score %.3f, hit contrast %.2f, pulse "
                        "strength %.2f, pieces %zu\n%s",
                        row.choice.pulseBpm, row.choice.beatBpm, row.choice.localBpm, row.choice.steady ? 1 : 0,
                        row.choice.score, row.choice.hitContrast, row.choice.pulseStrength, row.choice.pieces,
                        row.choice.log.c_str());
        std::fflush(stdout);
        if (kestro::test::joinsTake(steady, row.constant, row.beats.size()))
            steady.push_back({std::filesystem::path(file).stem().string(), samples, row.beats});
    }
    const auto [joins, joinsMet] = musicJoins(steady);
    std::printf("\nreal music joined with a break: %d of %d within target\n", joinsMet, joins);
    if (encodings) {
        // Every track again in each encoding: a lossy codec moves the attacks a little, the tempo must not move
        // further than kEncodingSpread between them.
        constexpr double kEncodingSpread = 0.05;
        // A folder of this run's own: two runs at once must not encode over each other's files.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("kestro_beat_eval_encodings-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        const char* formats[][2] = {{"mp3", "-codec:a libmp3lame -b:a 192k"},
                                    {"ogg", "-codec:a libvorbis -q:a 5"},
                                    {"flac", "-codec:a flac"},
                                    {"wav", "-codec:a pcm_s16le"}};
        int apart = 0;
        for (const std::string& source : files) {
            std::printf("\n%s in other encodings\n", std::filesystem::path(source).filename().c_str());
            double lowest = 1e9;
            double highest = 0.0;
            for (const auto& format : formats) {
                const std::string out = (folder / (std::string("track.") + format[0])).string();
                run("ffmpeg -v quiet -y -i " + quoted(source) + " " + format[1] + " " + quoted(out) + " 2>/dev/null");
                const std::vector<float> samples = kestro::test::decodeMusic(out);
                std::filesystem::remove(out);
                if (samples.empty()) {
                    std::printf("%-5s could not be made\n", format[0]);
                    continue;
                }
                const MusicRow row = measureMusic(samples);
                std::printf("%-5s %9.3f BPM %-9s %7.1f%% within 1 %%\n", format[0], row.bpm,
                            row.constant     ? "constant"
                            : row.pieces > 0 ? "pieces"
                                             : "followed",
                            100.0 * row.within1);
                lowest = std::min(lowest, row.bpm);
                highest = std::max(highest, row.bpm);
                std::fflush(stdout);
            }
            if (highest >= lowest) {
                const bool within = highest - lowest <= kEncodingSpread;
                apart += within ? 0 : 1;
                std::printf("spread %.3f BPM%s\n", highest - lowest, within ? "" : " (too far apart)");
            }
        }
        std::printf("\nencodings: %d of %zu tracks more than %.2f BPM apart\n", apart, files.size(), kEncodingSpread);
        const auto [reencoded, reencodedMet] = reencodedJoins(steady, folder);
        std::printf("\nreal music joined with a break, re-encoded: %d of %d within target\n", reencodedMet, reencoded);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && !std::strcmp(argv[1], "--music")) {
        std::vector<std::string> files;
        bool encodings = false;
        bool verbose = false; // how the beat was chosen
        for (int i = 2; i < argc; ++i) {
            if (!std::strcmp(argv[i], "--encodings"))
                encodings = true;
            else if (!std::strcmp(argv[i], "--verbose"))
                verbose = true;
            else
                files.push_back(argv[i]);
        }
        return musicTable(files, encodings, verbose);
    }
    DrumTrackSpec base;
    base.seconds = 60.0;
    bool kitsOnly = false;   // --table kits: the sampled kits' table alone
    bool bedsOnly = false;   // --table beds: the hits over beds table alone
    bool piecesOnly = false; // --table pieces: the joins and tempo changes table alone
    bool breaksOnly = false; // --table breakbeats: the breakbeats table alone
    bool loudOnly = false;   // --table loudbeds: the kicks under loud beds table alone
    for (int i = 1; i + 1 < argc; i += 2) {
        const double value = std::atof(argv[i + 1]);
        if (!std::strcmp(argv[i], "--seconds"))
            base.seconds = value;
        else if (!std::strcmp(argv[i], "--seed"))
            base.seed = static_cast<uint32_t>(value);
        else if (!std::strcmp(argv[i], "--jitter"))
            base.jitterMs = value;
        else if (!std::strcmp(argv[i], "--noise"))
            base.noiseLevel = value;
        else if (!std::strcmp(argv[i], "--table") && !std::strcmp(argv[i + 1], "kits"))
            kitsOnly = true;
        else if (!std::strcmp(argv[i], "--table") && !std::strcmp(argv[i + 1], "beds"))
            bedsOnly = true;
        else if (!std::strcmp(argv[i], "--table") && !std::strcmp(argv[i + 1], "pieces"))
            piecesOnly = true;
        else if (!std::strcmp(argv[i], "--table") && !std::strcmp(argv[i + 1], "breakbeats"))
            breaksOnly = true;
        else if (!std::strcmp(argv[i], "--table") && !std::strcmp(argv[i + 1], "loudbeds"))
            loudOnly = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--seed N] [--jitter MS] [--noise RMS] [--table "
                         "kits|beds|pieces|breakbeats|loudbeds]\n",
                         argv[0]);
            return 2;
        }
    }
    std::printf("%.0f s tracks, seed %u, jitter %.1f ms, noise RMS %.4f; targets: tempo within %.1f BPM, mean beat "
                "error within %.0f ms\n\n",
                base.seconds, base.seed, base.jitterMs, base.noiseLevel, kTempoTarget, kBeatTarget);
    if (kitsOnly)
        return sampledKitTable(base) ? 0 : 1;
    if (bedsOnly)
        return bedTable(base) ? 0 : 1;
    if (piecesOnly)
        return pieceTable(base) ? 0 : 1;
    if (breaksOnly)
        return breakbeatTable(base) ? 0 : 1;
    if (loudOnly)
        return loudBedTable(base) ? 0 : 1;
    std::printf("%-18s %8s | %9s %11s | %9s %8s %11s %-9s | %s\n", "pattern", "true BPM", "aubio BPM", "aubio err",
                "BPM", "error", "beat err", "grid", "target");

    const DrumPattern patterns[] = {DrumPattern::Clicks, DrumPattern::FourOnTheFloor, DrumPattern::Breakbeat,
                                    DrumPattern::HipHop, DrumPattern::Syncopated};
    const double tempi[] = {85.0, 100.0, 120.0, 128.0, 140.0, 160.0, 175.0};
    int passed = 0;
    int total = 0;
    double worstTempo = 0.0;
    double worstBeat = 0.0;
    for (DrumPattern pattern : patterns) {
        for (double bpm : tempi) {
            DrumTrackSpec spec = base;
            spec.pattern = pattern;
            spec.bpm = bpm;
            spec.firstBeatSeconds = 0.25 + 0.37 * (bpm - 85.0) / 90.0; // a different phase per tempo
            spec.seed = base.seed * 1000u + static_cast<uint32_t>(bpm);
            std::vector<double> truth;
            const Row row = measure(spec, truth);
            const double tempoError = row.bpm - bpm;
            const bool pass = std::fabs(tempoError) <= kTempoTarget && row.error <= kBeatTarget;
            passed += pass ? 1 : 0;
            ++total;
            worstTempo = std::max(worstTempo, std::fabs(tempoError));
            worstBeat = std::max(worstBeat, row.error);
            std::printf("%-18s %8.2f | %9.2f %11s | %9.3f %+8.3f %11s %-9s | %s\n", kestro::test::patternName(pattern),
                        bpm, row.aubioBpm, ms(row.aubioError).c_str(), row.bpm, tempoError, ms(row.error).c_str(),
                        row.constant ? "constant" : "followed", pass ? "met" : "MISSED");
        }
    }
    std::printf("\nsteady tempo: %d of %d within target; worst tempo error %.3f BPM, worst mean beat error %.2f ms\n\n",
                passed, total, worstTempo, worstBeat);

    struct Change
    {
        DrumPattern pattern;
        double bpm;
        double endBpm;
        bool ramp;
    };
    const Change changes[] = {{DrumPattern::FourOnTheFloor, 120.0, 130.0, true},
                              {DrumPattern::HipHop, 90.0, 96.0, true},
                              {DrumPattern::FourOnTheFloor, 124.0, 124.6, true},
                              {DrumPattern::Breakbeat, 120.0, 128.0, false},
                              {DrumPattern::Syncopated, 170.0, 160.0, false}};
    std::printf("%-40s | %9s %11s | %9s %9s %11s %s\n", "changing tempo", "aubio BPM", "aubio err", "mean BPM", "BPM",
                "beat err", "grid");
    for (const Change& change : changes) {
        DrumTrackSpec spec = base;
        spec.pattern = change.pattern;
        spec.bpm = change.bpm;
        spec.endBpm = change.endBpm;
        spec.ramp = change.ramp;
        std::vector<double> truth;
        const Row row = measure(spec, truth);
        std::printf("%-40s | %9.2f %11s | %9.3f %9.3f %11s %s\n", describe(spec).c_str(), row.aubioBpm,
                    ms(row.aubioError).c_str(), meanBpm(truth), row.bpm, ms(row.error).c_str(),
                    row.constant     ? "constant"
                    : row.pieces > 0 ? ("pieces " + std::to_string(row.pieces)).c_str()
                                     : "followed");
    }
    const bool kits = sampledKitTable(base);
    const bool beds = bedTable(base);
    const bool pieces = pieceTable(base);
    const bool breakbeats = breakbeatTable(base);
    const bool loudBeds = loudBedTable(base);
    return passed == total && kits && beds && pieces && breakbeats && loudBeds ? 0 : 1;
}
