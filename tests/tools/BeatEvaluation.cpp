// kestro_beat_eval: measures the beat tracker on generated drum tracks and prints a table: every pattern at every
// tempo (steady), then tracks whose tempo changes. Per track: aubio's own tempo and beat error (its beats as they
// come), the tracker's tempo, tempo error and mean beat error against the true beats, and whether the result is one
// constant grid. Not run by the test suite (the suite runs a representative share of the table).
//
//   kestro_beat_eval [--seconds S] [--seed N] [--jitter MS] [--noise RMS]
//
// Defaults: 60 s tracks, seed 1, 2 ms timing jitter (standard deviation), noise floor RMS 0.002.
// Exit status 1 when a steady track misses the target (tempo within 0.1 BPM, beats within 10 ms).
#include "platform/beats/AubioBeatTracker.h"
#include "platform/beats/BeatTestSupport.h"
#include "platform/beats/DrumPatterns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using kestro::test::DrumPattern;
using kestro::test::DrumTrackSpec;
using platform::beats::AubioBeatTracker;

constexpr double kRate = 44100.0;
constexpr double kTempoTarget = 0.1; // BPM
constexpr double kBeatTarget = 10.0; // ms

struct Row
{
    double aubioBpm = 0.0;
    double aubioError = 0.0;
    double bpm = 0.0;
    double error = 0.0;
    bool constant = false;
};

double meanBpm(const std::vector<double>& beats)
{
    if (beats.size() < 2)
        return 0.0;
    return 60.0 * kRate * static_cast<double>(beats.size() - 1) / (beats.back() - beats.front());
}

Row measure(const DrumTrackSpec& spec, std::vector<double>& truth)
{
    const kestro::test::DrumTrack track = kestro::test::renderDrumTrack(spec);
    truth = track.beats;
    AubioBeatTracker tracker(static_cast<int32_t>(kRate), 2);
    platform::beats::test::feedAndAnalyse(tracker, track.samples, 2);
    Row row;
    const std::vector<double>& aubio = tracker.features().trackerBeats;
    row.aubioBpm = meanBpm(aubio);
    row.aubioError = platform::beats::test::meanBeatErrorMs(truth, aubio, kRate);
    row.bpm = tracker.bpm();
    row.error = platform::beats::test::meanBeatErrorMs(truth, platform::beats::test::beatsOf(tracker), kRate);
    row.constant = tracker.grid().constantTempo;
    return row;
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

} // namespace

int main(int argc, char** argv)
{
    DrumTrackSpec base;
    base.seconds = 60.0;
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
        else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--seed N] [--jitter MS] [--noise RMS]\n", argv[0]);
            return 2;
        }
    }
    std::printf("%.0f s tracks, seed %u, jitter %.1f ms, noise RMS %.4f; targets: tempo within %.1f BPM, mean beat "
                "error within %.0f ms\n\n",
                base.seconds, base.seed, base.jitterMs, base.noiseLevel, kTempoTarget, kBeatTarget);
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
                    row.constant ? "constant" : "followed");
    }
    return passed == total ? 0 : 1;
}
