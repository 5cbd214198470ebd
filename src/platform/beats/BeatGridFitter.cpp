#include "platform/beats/BeatGridFitter.h"

#include "platform/beats/AttackAlign.h"

#include "platform/beats/GridFit.h"
#include "platform/beats/GridPieces.h"
#include "platform/beats/GridSearch.h"
#include "platform/beats/MetricalProfile.h"
#include "platform/beats/OnsetSignal.h"
#include "platform/beats/TrackerBeats.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace platform::beats
{

namespace
{

// An onset is the strongest value within this many hops on either side (about 30 ms at 44,100 Hz): a snare's or a
// cymbal's noisy tail keeps raising the spectrum here and there after its attack, and those smaller peaks would
// drag the fits late.
constexpr int kPeakRadiusHops = 5;
// Onsets weaker than this share of a typical strong onset are left out.
constexpr double kOnsetShare = 0.2;
// The onset strength of one hit often rises in two near-equal peaks a few hops apart (the attack, then the body or a
// second transient), and which of them is the higher can change with a lossy encoding of the same music: the peak's
// time then jumps by 17-35 ms on some of the hits, and a least-squares grid follows them (measured: 36 of 380 kicks
// and snares of a 26 s track moved so, and its tempo by 0.05 BPM). Where a picked peak has another maximum within
// kPeakRadiusHops of at least kTwinShare of its height, the tempo's fit takes that hit at the maximum of the onset
// strength smoothed by a Gaussian of kHitSmoothingSeconds instead (onset::smoothedPeak), which lies between two such
// peaks up to about 17 ms apart whichever is the higher, and moves little with the signal. Measured on real music in
// eight encodings: 8 ms kept the encodings' tempi closest, 10-15 ms moved the short tracks by more than the codecs
// do; smoothing every hit, not only the doubled ones, moved the sampled kits' grids by a few tenths of a millisecond.
constexpr double kHitSmoothingSeconds = 0.008;
constexpr double kTwinShare = 0.7;

// The pulse in hops: the lag between 0.3 and 1 s at which, and at whose halves, quarters, doubles and quadruples,
// the autocorrelation is highest on average. Drum patterns are built in halves and doubles (sixteenths, eighths,
// beats, two beats, bars), so the pulse comes out as a power-of-two multiple of the beat, never, say, one and a half
// beats, where a syncopated pattern also repeats in part. Measured where the autocorrelation peaks near four times it.
double pulseLag(const std::vector<double>& acf, double hopsPerSecond)
{
    double best = 0.0;
    double bestScore = -1e9;
    for (double lag = std::ceil(0.3 * hopsPerSecond); lag <= 1.0 * hopsPerSecond; lag += 1.0) {
        double score = 0.0;
        for (double multiple : {0.25, 0.5, 1.0, 2.0, 4.0})
            score += onset::maxNear(acf, multiple * lag, std::max(1.0, 0.02 * multiple * lag));
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    if (best <= 0.0)
        return 0.0;
    const double reach = std::max(2.0, 0.02 * 4.0 * best);
    const double four = onset::strongestLag(acf, 4.0 * best - reach, 4.0 * best + reach);
    return four > 0.0 ? four / 4.0 : best;
}

// How regularly the onsets repeat at the pulse: the autocorrelation at the pulse's lag or at twice it, whichever is
// higher (a pattern may repeat more plainly over two pulses). 0 without a pulse.
double pulseStrength(const std::vector<double>& acf, double pulse)
{
    if (pulse <= 0.0)
        return 0.0;
    return std::max(onset::maxNear(acf, pulse, std::max(1.0, 0.02 * pulse)),
                    onset::maxNear(acf, 2.0 * pulse, std::max(1.0, 0.04 * pulse)));
}

// Below this pulse strength (the onsets' autocorrelation at the pulse, pulseStrength) the onsets repeat no more
// regularly than random hits do: no grid from the whole track, and none of its searches, only the look at its windows
// (fitBeatGrid). Measured: hits at random intervals and a vinyl crackle of 20-60 s 0.09 and less; generated drums 0.49
// and more, a tempo ramp 0.25, game soundtracks 0.12 and more; a shuffle at 120 joined to four on the floor at 87.5
// -0.02, each part alone 0.4 and more.
constexpr double kMinPulseStrength = 0.1;

// Beats of a changing tempo are cut into runs of at least kSegmentMinBeats beats that stay within
// kSegmentToleranceSeconds of one constant tempo each.
constexpr double kSegmentToleranceSeconds = 0.004;
constexpr size_t kSegmentMinBeats = 4;

// A track of fewer beats than this gives isSteady too few runs of 16 beats to rule out a drift by itself.
constexpr double kShortTrackBeats = 128.0;

// How much more onset weight another tempo family's grid must gather than the pulse's to replace it.
constexpr double kFamilyMargin = 1.15;

// How much clearer (its beat level's score) the drum pattern folded over another tempo family's grid must be, and what
// share of the pulse family's onset alignment that grid must gather, to replace the pulse's family.
constexpr double kClarityMargin = 1.3;
constexpr double kClarityShare = 0.5;

// A beat on the pulse grid whose score the same beat half a beat later reaches this share of may be the kicks or the
// snares of a pattern that repeats at another tempo family; that family's fold must then be kHalfBeatClarity times as
// clear to replace it. Measured: shuffles at 100-110 BPM folded over the grid at 3:2 of their beat 0.67-0.94, their
// own family's fold 2.8-5.9 times as clear; an amen break at 178 BPM 0.66, a grid at 2:3 of it 1.5 times as clear.
constexpr double kHalfBeatShare = 0.6;
constexpr double kHalfBeatClarity = 2.5;

// A shuffle's triplet eighths are the eighths of the grid at 3:2 of its beat, and the grid at 3:4 of it holds a beat
// of four of them: the pulse can lie on either, and the kicks and snares fold over it too. Where the beat falls
// between that grid's points and a family at 3:2 or 4:3 of it has its beat on its own grid's points, that family's
// fold need only be kTripletClarity times as clear to replace the pulse's. Measured: generated shuffles at 104 and
// 110 BPM with a loud arpeggio, read at 3:2 of their beat, their own fold 1.10-1.30 times as clear; a real track at
// 104 BPM read at 3:4 of it over its encodings 1.17-1.35; no family at such a ratio that was not the beat above 1.0.
// Not 1.0: that real track joined to itself, its family taken at 1.03, then came out in pieces at 3:2 and 3:4 of its
// beat, which the pieces' own check (kPieceClarityMargin) let stand. Where the beat lies on the pulse grid's points, a
// family at 3:2 or 4:3 of the pulse is asked too, and must fold kOnGridTripletClarity times as clearly.
constexpr double kTripletClarity = 1.1;
// Measured: shuffles read at 3:4 of their beat, their own fold 3.8-4.5 times as clear (the tests' shuffle keeps its
// beat with this margin anywhere up to 3.8, not at 5); swung amen-like breaks at 170-178 BPM on a sampled breaks kit,
// whose beat lies on the pulse grid, the grid at 3:4 of it 2.48-2.52 times as clear (at kHalfBeatClarity they were
// read there); the families at such a ratio that real music's tracks ask 2.03 at most.
constexpr double kOnGridTripletClarity = 3.0;

// The whole track's pulse is searched in its busiest stretch. Where loud notes off the beat make a stretch the busiest
// (a fill, stabs), its phase follows those notes, and the fold, which places the beat at quarters and thirds of the
// pulse, cannot move it by less. The beat's grid then moves to where the kicks and snares of the whole track gather
// clearly more (kPieceGain) within kPhaseNudge of a beat, when that lies more than kSteadyLimitSeconds away (nearer,
// the fit on the hits has placed it). Measured: a steady track whose notes 0.15 of a beat after the beat outweigh the
// rest for 20 of its 180 beats, its grid 0.16 of a beat late.
constexpr double kPhaseNudge = 0.2;
// How closely an onset lies on a grid point to count on it (a Gaussian of this many seconds): closeShare, and the
// move of the beat onto the kicks and snares.
constexpr double kCloseSeconds = 0.01;

// How far `beat` moves onto the whole track's kicks and snares (`onsets`), as above; 0 where they say nothing better.
double nudgeOntoTheBeats(const std::vector<Onset>& onsets, const GridFit& beat, double sampleRate)
{
    const double sigma = kCloseSeconds * sampleRate;
    const std::vector<OnsetSpan> spans = {{onsets.data(), onsets.data() + onsets.size()}};
    const double shift = bestPhaseShift(spans, beat, sigma, kPhaseNudge, 0.001 * sampleRate);
    if (std::fabs(shift) <= kSteadyLimitSeconds * sampleRate ||
        gatheredWeight(spans, {beat.phase + shift, beat.period}, sigma) <=
            kPieceGain * gatheredWeight(spans, beat, sigma))
        return 0.0;
    return shift;
}

// The best alignment share among the power-of-two multiples of `period` whose tempo lies in the DJ range.
double familyShare(const std::vector<Onset>& onsets, double period, double sampleRate)
{
    double best = 0.0;
    for (double p = period / 16.0; p <= period * 16.0; p *= 2.0) {
        const double bpm = 60.0 * sampleRate / p;
        if (bpm >= kMinGridBpm && bpm <= kMaxGridBpm)
            best = std::max(best, alignmentShare(onsets, p, sampleRate));
    }
    return best;
}

// The time of a hit whose onset strength peaks at `peak`: the peak's own, or where the peak has a near-equal twin
// within kPeakRadiusHops, the maximum of the smoothed signal that a hill climb from it reaches (see kTwinShare).
double hitTime(const std::vector<double>& signal, const onset::Peak& peak, double smoothingHops)
{
    const long at = std::lround(peak.hop);
    const long first = std::max(1L, at - kPeakRadiusHops - 1);
    const long last = std::min(static_cast<long>(signal.size()) - 2, at + kPeakRadiusHops + 1);
    for (long h = first; h <= last; ++h) {
        const double v = signal[static_cast<size_t>(h)];
        if (h != at && v >= kTwinShare * peak.strength && v >= signal[static_cast<size_t>(h - 1)] &&
            v > signal[static_cast<size_t>(h + 1)])
            return onset::smoothedPeak(signal, peak.hop, smoothingHops);
    }
    return peak.hop;
}

// The onsets: the signal's peaks at their own times; `hits`, when given, receives the same onsets at the hits' times
// (hitTime).
std::vector<Onset> onsetsOf(const std::vector<double>& signal, const BeatFeatures& features,
                            std::vector<Onset>* hits = nullptr)
{
    const double smoothingHops = kHitSmoothingSeconds * features.sampleRate / features.hop;
    std::vector<Onset> onsets;
    const auto seconds = static_cast<size_t>(static_cast<double>(signal.size()) * features.hop / features.sampleRate);
    const double threshold = onset::strongPeakThreshold(signal, kOnsetShare, std::max<size_t>(seconds, 1));
    if (hits)
        hits->clear();
    for (const onset::Peak& p : onset::peaks(signal, kPeakRadiusHops, threshold)) {
        onsets.push_back({features.firstHopFrame + p.hop * features.hop, p.strength});
        if (hits)
            hits->push_back({features.firstHopFrame + hitTime(signal, p, smoothingHops) * features.hop, p.strength});
    }
    return onsets;
}

// The beat level of the kicks and snares in [from, to) (from `from` on when `to` is not above it), folded over cycles
// of the pulse `fit` of at least `minCycleSeconds`; `folded`, when given, receives the fold.
BeatLevel chooseLevel(const DrumSignals& drums, const GridFit& fit, double from, double to, double minCycleSeconds,
                      std::string* log, MetricalProfile* folded = nullptr)
{
    double cycle = fit.period;
    while (cycle < minCycleSeconds * drums.sampleRate)
        cycle *= 2.0;
    std::vector<double> positions(drums.kick.size());
    for (size_t h = 0; h < positions.size(); ++h) {
        const double frame = drums.firstHopFrame + static_cast<double>(h) * drums.hop;
        const bool inside = frame >= from && (to <= from || frame < to);
        positions[h] = inside ? frame - fit.phase : std::nan("");
    }
    MetricalProfile profile = foldProfile(drums.kick, drums.snare, 0, positions, cycle, drums.hop, drums.sampleRate);
    const BeatLevel level = chooseBeatLevel(profile, fit.period, drums.sampleRate, kMinGridBpm, kMaxGridBpm, log);
    if (folded)
        *folded = std::move(profile);
    return level;
}

// A pause: at least kPauseSeconds of the mono mix below kPauseLevel (mean square, -50 dBFS). Two tracks put end to end
// leave one between them (a fade's tail, the later one's silent start); within a track the music seldom rests that
// long that quietly. Measured on the game soundtracks: none inside a track, one at the end of six of them (0.5-3.2 s).
constexpr double kPauseSeconds = 0.5;
constexpr double kPauseLevel = 1e-5;

// The pauses of the track (frames, ascending), from its energy envelope.
std::vector<std::pair<double, double>> pausesOf(const BeatFeatures& features)
{
    std::vector<std::pair<double, double>> pauses;
    const double hop = features.energyHop;
    const double threshold = kPauseLevel * hop;
    const double minimum = kPauseSeconds * features.sampleRate;
    size_t start = 0;
    bool quiet = false;
    for (size_t e = 0; e <= features.energy.size(); ++e) {
        const bool now = e < features.energy.size() && features.energy[e] < threshold;
        if (now && !quiet)
            start = e;
        if (!now && quiet && static_cast<double>(e - start) * hop >= minimum)
            pauses.emplace_back(static_cast<double>(start) * hop, static_cast<double>(e) * hop);
        quiet = now;
    }
    return pauses;
}

// The onsets of a track: the kicks and snares (drums.onsets at their peaks, `hits` at the hits' times) and every
// onset, hi-hats too (`all`, from `signal`, the three bands' onset strengths summed); and its pauses (pausesOf), where
// pieces meet.
struct TrackOnsets
{
    DrumSignals drums;
    std::vector<Onset> hits;
    std::vector<Onset> all;
    std::vector<double> signal;
    std::vector<std::pair<double, double>> pauses;
    // The pulse: its lag in hops where the autocorrelation of `signal` peaks (0 for none), and its strength there.
    double pulse = 0.0;
    double pulseStrength = 0.0;
    bool read = false; // filled from a track's features
};

TrackOnsets trackOnsets(const BeatFeatures& features, size_t hops)
{
    TrackOnsets t;
    t.read = true;
    DrumSignals& drums = t.drums;
    drums.kick = onset::normalised(features.low);
    drums.snare = onset::normalised(features.mid);
    drums.firstHopFrame = features.firstHopFrame;
    drums.hop = features.hop;
    drums.sampleRate = features.sampleRate;
    t.signal.resize(hops);
    for (size_t h = 0; h < hops; ++h)
        t.signal[h] = drums.kick[h] + drums.snare[h];
    // `hits`: the kicks and snares whose times set the beat grid's tempo (steps 4 and 5), each hit at one time however
    // its two near-equal peaks fall.
    drums.onsets = onsetsOf(t.signal, features, &t.hits);
    const std::vector<double> hats = onset::normalised(features.high);
    for (size_t h = 0; h < hops; ++h)
        t.signal[h] += hats[h];
    t.all = onsetsOf(t.signal, features);
    t.pauses = pausesOf(features);
    const double hopsPerSecond = features.sampleRate / features.hop;
    const std::vector<double> acf = onset::correlation(t.signal, t.signal, static_cast<size_t>(4.2 * hopsPerSecond));
    t.pulse = pulseLag(acf, hopsPerSecond);
    t.pulseStrength = pulseStrength(acf, t.pulse);
    return t;
}

// Which pieces fitOnOnsets looks for where the onsets drift off the constant grid.
enum class PieceSearch
{
    TempoAndPhase, // pieces of their own tempo (step 6), then phase breaks at one tempo (step 7)
    PhaseOnly,     // where the tempo holds, phase breaks only: a stretch the local look found of one tempo family
    None,          // no grid at all: the beat's level and how plainly the drums fold into it (BeatChoice) only
};

// The grid as the onset strengths place it (see fitBeatGrid, which moves it onto the attacks). With `family` (a
// period in frames) the beat is taken from that tempo family alone: no other family is searched. `kept`, when given,
// holds the track's onsets: read into it from `features` unless an earlier fit of the same features read them (left
// unread when the track is too short to fit).
BeatGrid fitOnOnsets(const BeatFeatures& features, bool followTempoChanges, BeatChoice& choice, bool log,
                     double family = 0.0, TrackOnsets* kept = nullptr,
                     PieceSearch search = PieceSearch::TempoAndPhase)
{
    BeatGrid grid;
    BeatChoice* diagnostics = log ? &choice : nullptr;
    const size_t hops = std::min({features.low.size(), features.mid.size(), features.high.size()});
    const double sr = features.sampleRate;
    const double hopsPerSecond = sr / features.hop;
    const double length = static_cast<double>(features.frames);
    if (hops < static_cast<size_t>(4.0 * hopsPerSecond) || features.frames <= 0) {
        grid.reason = NoBeatReason::TooShort;
        return grid;
    }

    TrackOnsets own;
    TrackOnsets& track = kept != nullptr ? *kept : own;
    if (!track.read)
        track = trackOnsets(features, hops);
    const DrumSignals& drums = track.drums;
    const std::vector<Onset>& hits = track.hits;
    // The beat grid from `start` on the kicks and snares over the whole track: its period from the hits' times, its
    // phase where the peaks place it at the middle of the track (the hits' times lag the peaks a little, and the
    // attack is looked for from there, step 6).
    auto fitBeat = [&](const GridFit& start) {
        const double tolerance = matchTolerance(start.period, sr);
        const GridFit onPeaks = leastSquares(drums.onsets, start, 0.0, length, tolerance, sr);
        const double period = leastSquares(hits, start, 0.0, length, tolerance, sr).period;
        double n = 0.0;
        const double middle = 0.5 * length;
        const double point = middle - distanceToGrid(middle, onPeaks, &n);
        return GridFit{point - n * period, period};
    };
    auto follow = [&](double targetBpm) {
        // Constant segments, each with its own tempo, rather than beats that wander one by one.
        grid.beats = constantSegments(followTrackerBeats(features.trackerBeats, drums, length, targetBpm, kMinGridBpm,
                                                         kMaxGridBpm, kMaxToleranceSeconds),
                                      kSegmentToleranceSeconds * sr, kSegmentMinBeats);
        grid.constantTempo = false;
        return grid;
    };

    // 1, 2. The pulse, from every onset (hi-hats too: they mark the pattern's finest steps).
    const double pulse = track.pulse;
    const std::vector<Onset>& onsets = track.all;
    choice.pulseStrength = track.pulseStrength;
    // No pulse to build on: no grid (and none of the searches below).
    auto noPulse = [&] {
        if (followTempoChanges)
            return follow(0.0);
        grid.reason = NoBeatReason::NoSteadyPulse;
        return grid;
    };
    if (pulse <= 0.0 || onsets.size() < 8 || choice.pulseStrength < kMinPulseStrength)
        return noPulse();
    TrackFit fit = fitWholeTrack(onsets, family > 0.0 ? family : pulse * features.hop, length, sr);
    // The tempo family (the tempo up to powers of two) of the grid that gathers the most onsets over the whole track,
    // when it gathers clearly more than the pulse's: the autocorrelation of melodic music can favour a pattern of
    // three beats or three halves, whose grid misses every beat but one in a few.
    // A fit within a given family asks none of this (nor of the candidates below).
    const std::vector<Alignment> aligned =
        family > 0.0 ? std::vector<Alignment>()
                     : alignmentCandidates(onsets, 60.0 * sr / kMaxGridBpm, 60.0 * sr / kMinGridBpm, 3, sr);
    if (family <= 0.0 && !aligned.empty() && !sameFamily(aligned.front().period, fit.whole.period) &&
        aligned.front().share > kFamilyMargin * familyShare(onsets, fit.whole.period, sr))
        fit = fitWholeTrack(onsets, aligned.front().period, length, sr);
    choice.pulseBpm = 60.0 * sr / fit.whole.period;

    // 3. The beat, from the whole track folded over cycles of two bars or more.
    MetricalProfile profile;
    BeatLevel level = chooseLevel(drums, fit.whole, 0.0, length, 6.5, diagnostics ? &choice.log : nullptr, &profile);
    // A beat between the pulse grid's points (a quarter, a third or a half of the way) says that grid may not carry the
    // drum pattern: a shuffle's triplets make a grid at one and a half times its tempo gather more onsets than the
    // beat's own, though the pattern repeats only at the beat's. Then the grid of another tempo family that gathers a
    // fair share of the onsets is taken when the kicks and snares fold into a clearly plainer pattern over it. So may a
    // beat on the grid that scores nearly as well half a beat later: a shuffle's kicks on 1 and 3 and its snares on 2
    // and 4 both lie on the grid at one and a half times its tempo, and the fold's choice between them is close (a
    // shuffle at 100 BPM took its kicks and stayed on that grid, one at 104 its snares, off it); another family must
    // then fold far more plainly. A family at 3:2 or 4:3 of the pulse, which a shuffle's triplets make of its beat, is
    // asked whatever the beat (kTripletClarity, kOnGridTripletClarity).
    auto betweenPoints = [](const BeatLevel& l) {
        return l.period > 0.0 && std::lround(4.0 * l.offset / l.period) % 4 != 0;
    };
    const bool offTheGrid = betweenPoints(level) && !level.onBackbeat;
    const bool halfBeatAlike = !offTheGrid && !level.onBackbeat && level.score > 0.0 &&
                               scoreBeatLevel(profile, level.period, level.offset + 0.5 * level.period,
                                              kPeakReachSeconds * sr) > kHalfBeatShare * level.score;
    const double pulseShare = familyShare(onsets, fit.whole.period, sr);
    for (const Alignment& candidate : aligned) {
        const bool triplets = threeToTwoOrFourToThree(candidate.period, fit.whole.period);
        if (family > 0.0 || !(offTheGrid || halfBeatAlike || triplets) ||
            sameFamily(candidate.period, fit.whole.period) || candidate.share < kClarityShare * pulseShare)
            continue;
        const TrackFit other = fitWholeTrack(onsets, candidate.period, length, sr);
        MetricalProfile otherProfile;
        const BeatLevel otherLevel =
            chooseLevel(drums, other.whole, 0.0, length, 6.5, diagnostics ? &choice.log : nullptr, &otherProfile);
        if (otherLevel.period <= 0.0)
            continue;
        const bool onItsGrid = !betweenPoints(otherLevel) && !otherLevel.onBackbeat;
        double clarity = offTheGrid ? kClarityMargin : kHalfBeatClarity;
        if (offTheGrid && triplets && onItsGrid)
            clarity = kTripletClarity;
        else if (!offTheGrid && !halfBeatAlike) // asked for its ratio to the pulse alone
            clarity = kOnGridTripletClarity;
        if (otherLevel.score > clarity * std::max(level.score, 0.0)) {
            fit = other;
            level = otherLevel;
            profile = std::move(otherProfile);
            choice.pulseBpm = 60.0 * sr / fit.whole.period;
        }
    }
    // Once the family is settled (a beat between the grid's points first asks whether another family carries the
    // pattern): a beat at half the pulse's tempo half a pulse off its grid, though the drums also play on that grid,
    // is the pulse. Two encodings of one short track folded the same drums over pulses 0.1 % apart into either
    // reading.
    level = keepOnThePulseGrid(profile, fit.whole.period, level, sr, kMaxGridBpm, diagnostics ? &choice.log : nullptr);
    choice.score = level.score;
    if (search == PieceSearch::None)
        return grid;
    if (level.period <= 0.0)
        return noPulse();
    choice.beatBpm = 60.0 * sr / level.period;
    choice.offset = level.offset / level.period;

    // 4. The beat's grid on the kicks and snares.
    GridFit beat{fit.whole.phase + level.offset, level.period};
    beat = fitBeat(beat);
    if (const double nudge = nudgeOntoTheBeats(drums.onsets, beat, sr); nudge != 0.0)
        beat = fitBeat({beat.phase + nudge, beat.period});

    // 5. A tempo that changes: the tempo octave from the busiest window alone, where one tempo holds (folded over
    // cycles of a bar or more so that the fold still averages a few), and pieces of constant tempo from there.
    // On the grid: the onsets keep their place on it, and, on a short track, no stretch keeps another tempo either (a
    // short track gives isSteady few runs to compare, and beats that drift through them can still agree by chance;
    // over a long one they do not, and the second test is spared).
    const bool keepsPlace = isSteady(drums.onsets, beat, length, sr);
    const bool shortTrack = length < kShortTrackBeats * beat.period;
    const bool holds = (!keepsPlace || shortTrack) && tempoHolds(onsets, beat, length, sr);
    bool onGrid = keepsPlace && (holds || !shortTrack);
    choice.steady = keepsPlace || holds;
    if (!choice.steady && family <= 0.0) {
        // Unless another tempo holds: the autocorrelation of melodic music can favour a pulse of three beats' or
        // three halves' length, whose grid drifts off the music. The grids that gather the most onsets over the
        // whole track, each with its own beat, and the first that the onsets keep to.
        const double minPeriod = 60.0 * sr / kMaxGridBpm;
        const double maxPeriod = 60.0 * sr / kMinGridBpm;
        for (const Alignment& candidate : alignmentCandidates(onsets, minPeriod, maxPeriod, 3, sr)) {
            const TrackFit other = fitWholeTrack(onsets, candidate.period, length, sr);
            const BeatLevel otherLevel =
                chooseLevel(drums, other.whole, 0.0, length, 6.5, diagnostics ? &choice.log : nullptr);
            if (otherLevel.period <= 0.0)
                continue;
            GridFit otherBeat{other.whole.phase + otherLevel.offset, otherLevel.period};
            otherBeat = fitBeat(otherBeat);
            const bool otherKeepsPlace = isSteady(drums.onsets, otherBeat, length, sr);
            const bool otherShort = length < kShortTrackBeats * otherBeat.period;
            const bool otherHolds = (!otherKeepsPlace || otherShort) && tempoHolds(onsets, otherBeat, length, sr);
            if (otherKeepsPlace || otherHolds) {
                beat = otherBeat;
                onGrid = otherKeepsPlace && (otherHolds || !otherShort);
                choice.steady = true;
                choice.pulseBpm = 60.0 * sr / other.whole.period;
                choice.beatBpm = 60.0 * sr / otherLevel.period;
                choice.score = otherLevel.score;
                break;
            }
        }
    }
    // The beat where the onsets are busiest, when they drift off the whole track's grid: over a tempo change or a
    // join the whole track's fold is smeared, and its tempo family may be neither piece's.
    // Of the whole track's tempo family, though, its octave is the whole track's (the fold over the whole track has
    // more cycles to tell it).
    GridFit localBeat = beat;
    if (!onGrid) {
        const BeatLevel local =
            chooseLevel(drums, fit.window, fit.windowFrom, fit.windowTo, 3.5, diagnostics ? &choice.log : nullptr);
        choice.localBpm = local.period > 0.0 ? 60.0 * sr / local.period : 0.0;
        if (local.period > 0.0) {
            localBeat = GridFit{fit.window.phase + local.offset, local.period};
            if (sameFamily(local.period, beat.period))
                localBeat.period = local.period * std::exp2(std::round(std::log2(beat.period / local.period)));
        }
    }
    if (followTempoChanges)
        return follow(choice.steady ? choice.beatBpm : choice.localBpm);

    // 6. Where the onsets drift off the constant grid (a tempo change, pieces joined with a phase break between
    // them), pieces of constant tempo, each fitted on its own; none when no piece keeps a steady pulse. A track whose
    // tempo holds keeps its constant grid when the pieces say nothing better.
    // A stretch of one tempo family whose tempo holds is spared the tracking: its pieces would differ only in phase,
    // which step 7 looks for.
    if (!onGrid && !(search == PieceSearch::PhaseOnly && choice.steady)) {
        const std::vector<GridPiece> pieces = fitPieces(drums, hits, localBeat, length, &onsets, &track.pauses);
        choice.pieces = pieces.size();
        // Where one tempo holds, the pieces replace the constant grid only when they lie on clearly more of the
        // onsets: hits that move about on a steady grid (another pattern for a while) make pieces too.
        const bool better = !choice.steady || gridShare(drums.onsets, pieces, sr) >
                                                  kPieceGain * gridShare(drums.onsets, {{0.0, length, beat}}, sr);
        if (pieces.size() >= 2 && better) {
            grid.beats = pieceBeats(pieces, &grid.pieceStarts);
            grid.constantTempo = false;
            return grid;
        }
        if (pieces.size() == 1 && !choice.steady)
            beat = pieces.front().grid;
        else if (pieces.empty() && !choice.steady)
            return noPulse();
    }

    // 7. One tempo whose phase moves for good (tracks of one tempo joined with a break, even half a beat, which leaves
    // every onset on the grid's eighths): pieces of that tempo, each on its own phase, when they lie on clearly more
    // of the onsets than the constant grid, or on more of them where a piece's drums fold into their beat between the
    // constant grid's points (half a beat off with another pattern, whose off-beat hits the constant grid catches).
    if (const std::vector<GridPiece> pieces = splitAtPhaseBreaks(drums, hits, beat, length); pieces.size() >= 2) {
        const double split = gridShare(drums.onsets, pieces, sr);
        const double constant = gridShare(drums.onsets, {{0.0, length, beat}}, sr);
        if (split > kPieceGain * constant ||
            (split > constant && beatsMovedOffGrid(drums, hits, pieces, beat, length))) {
            choice.pieces = pieces.size();
            grid.beats = pieceBeats(pieces, &grid.pieceStarts);
            grid.constantTempo = false;
            return grid;
        }
    }

    grid.constantTempo = true;
    for (double n = std::ceil(-beat.phase / beat.period);; n += 1.0) {
        const double at = beat.phase + n * beat.period;
        if (at >= length)
            break;
        grid.beats.push_back(at);
    }
    return grid;
}

// The local look: the strongest tempo (its grid gathers the most onset weight, in the DJ range) in windows of
// kLocalWindowSeconds every kLocalStepSeconds; a tempo family that kLocalRunWindows windows in a row agree on holds
// there. Their tempo families agree within kLocalFamilyShare (a tempo's own grid over a dozen seconds of real music
// peaks a few tenths of a per cent off). A window with fewer than kLocalMinOnsets onsets or less than kQuietWindowShare
// of a typical window's onset weight says nothing.
constexpr double kLocalWindowSeconds = 12.0;
constexpr double kLocalStepSeconds = 6.0;
constexpr size_t kLocalRunWindows = 2;
constexpr double kLocalTempoStep = 0.002;
constexpr double kLocalFamilyShare = 0.01;
constexpr size_t kLocalMinOnsets = 8;
constexpr double kQuietWindowShare = 0.25;
// A family whose grid gathers less than this share of what it gathers in a typical window over the whole track has no
// one phase throughout.
constexpr double kPhaseKeptShare = 0.8;

// `period` halved or doubled into the grid's tempo range (kMinGridBpm..kMaxGridBpm) at `sampleRate`.
double intoGridRange(double period, double sampleRate)
{
    while (period < 60.0 * sampleRate / kMaxGridBpm)
        period *= 2.0;
    while (period > 60.0 * sampleRate / kMinGridBpm)
        period *= 0.5;
    return period;
}

// The pieces of a grid's beats (one piece for a constant grid): each piece's first beat and mean period, the pieces
// meeting halfway between one piece's last beat and the next one's first; the first from 0, the last to `length`.
std::vector<GridPiece> piecesOf(const std::vector<double>& beats, const std::vector<size_t>& pieceStarts, double length)
{
    std::vector<GridPiece> pieces;
    const std::vector<size_t> starts = pieceStarts.empty() ? std::vector<size_t>{0} : pieceStarts;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t first = starts[i];
        const size_t last = i + 1 < starts.size() ? starts[i + 1] - 1 : beats.size() - 1;
        if (last <= first || last >= beats.size())
            continue;
        const double period = (beats[last] - beats[first]) / static_cast<double>(last - first);
        const double from = pieces.empty() ? 0.0 : 0.5 * (pieces.back().to + beats[first]);
        if (!pieces.empty())
            pieces.back().to = from;
        pieces.push_back({from, beats[last], {beats[first], period}});
    }
    if (!pieces.empty())
        pieces.back().to = length;
    return pieces;
}

// The share of the onsets' weight on the pieces' grids, each onset counted by how close it lies to its piece's nearest
// grid point (a Gaussian of kCloseSeconds): a grid of a tempo of neither part catches a few of each part's hits within
// a fit's tolerance, and fewer closely.
double closeShare(const std::vector<Onset>& onsets, const std::vector<GridPiece>& pieces, double sampleRate)
{
    const double sigma = kCloseSeconds * sampleRate;
    double total = 0.0;
    double on = 0.0;
    size_t p = 0;
    for (const Onset& o : onsets) {
        total += o.weight;
        while (p + 1 < pieces.size() && o.frame >= pieces[p].to)
            ++p;
        if (pieces.empty())
            continue;
        const double d = distanceToGrid(o.frame, pieces[p].grid);
        on += o.weight * std::exp(-0.5 * d * d / (sigma * sigma));
    }
    return total > 0.0 ? on / total : 0.0;
}

// The features of frames [firstHop * hop, lastHop * hop) alone, as a track of its own (frame 0 at the first hop's
// frame less firstHopFrame): the onset strengths and the length, what fitOnOnsets reads.
BeatFeatures stretchOf(const BeatFeatures& features, size_t firstHop, size_t lastHop)
{
    BeatFeatures part;
    part.sampleRate = features.sampleRate;
    part.hop = features.hop;
    part.firstHopFrame = features.firstHopFrame;
    auto slice = [&](const std::vector<float>& v) {
        return std::vector<float>(v.begin() + static_cast<long>(std::min(firstHop, v.size())),
                                  v.begin() + static_cast<long>(std::min(lastHop, v.size())));
    };
    part.low = slice(features.low);
    part.mid = slice(features.mid);
    part.high = slice(features.high);
    const auto start = static_cast<int64_t>(firstHop) * features.hop;
    part.frames =
        std::max<int64_t>(0, std::min<int64_t>(features.frames, static_cast<int64_t>(lastHop) * features.hop) - start);
    return part;
}

// What the local look's window scan costs every track is spared a track whose grid reads every window alike. Two
// signs that it does not, each from the windows the scan reads (see kLocalWindowSeconds):
// - neighbouring windows where a grid at 3:4, 2:3, 4:3, 3:2, 4:5 or 5:4 of the grid's beat gathers at least
//   kRivalShare of what the beat's own family gathers at its best phase (a phase break caught by a grid of neither
//   side's tempo, or a part at 3:2 of the other; a part at 5:4 of the other, as 125 beside 156, catches hits on the
//   other's grid often enough by chance that the share on the grid's beats need not fall far);
// - the share of the onsets' weight on the grid's beats falling by kSideDrop or more from one stretch of windows to
//   the rest (a part at a tempo of no simple ratio to the grid's, whose hits lie on it by chance).
constexpr double kRivalShare = 0.95;
constexpr double kSideDrop = 1.8;

bool readsAlike(const BeatFeatures& features, const BeatGrid& grid, const std::vector<Onset>& all)
{
    const double sr = features.sampleRate;
    const double length = static_cast<double>(features.frames);
    const double window = kLocalWindowSeconds * sr;
    const double step = kLocalStepSeconds * sr;
    const std::vector<double>& beats = grid.beats;
    auto byFrame = [](const Onset& o, double f) { return o.frame < f; };
    struct Window
    {
        double from;
        double to;
        size_t first;
        size_t last;
        double weight;
        double on;
    };
    std::vector<Window> windows;
    std::vector<double> weights;
    for (double from = 0.0; from + 0.75 * window <= length; from += step) {
        const double to = std::min(from + window, length);
        Window w{from, to, 0, 0, 0.0, 0.0};
        w.first = static_cast<size_t>(std::lower_bound(all.begin(), all.end(), from, byFrame) - all.begin());
        w.last = static_cast<size_t>(
            std::lower_bound(all.begin() + static_cast<long>(w.first), all.end(), to, byFrame) - all.begin());
        size_t b = static_cast<size_t>(std::lower_bound(beats.begin(), beats.end(), from) - beats.begin());
        b = b > 0 ? b - 1 : 0;
        for (size_t i = w.first; i < w.last; ++i) {
            const double f = all[i].frame;
            while (b + 1 < beats.size() && beats[b + 1] <= f)
                ++b;
            const double period = b + 1 < beats.size() ? beats[b + 1] - beats[b] : beats[b] - beats[b - 1];
            double d = std::fabs(f - beats[b]);
            if (b + 1 < beats.size())
                d = std::min(d, beats[b + 1] - f);
            w.weight += all[i].weight;
            w.on += d <= matchTolerance(period, sr) ? all[i].weight : 0.0;
        }
        windows.push_back(w);
        weights.push_back(w.weight);
    }
    if (windows.empty())
        return true;
    std::nth_element(weights.begin(), weights.begin() + static_cast<long>(weights.size() / 2), weights.end());
    const double typical = weights[weights.size() / 2];
    std::vector<double> shares;
    bool rivalBefore = false;
    for (const Window& w : windows) {
        if (w.last - w.first < kLocalMinOnsets || w.weight < kQuietWindowShare * typical)
            continue;
        shares.push_back(w.on / w.weight);
        const auto first = std::lower_bound(beats.begin(), beats.end(), w.from);
        auto last = std::lower_bound(first, beats.end(), w.to);
        if (last - first < 2)
            continue;
        --last;
        const double period = (*last - *first) / static_cast<double>(last - first);
        const std::vector<Onset> onsets(all.begin() + static_cast<long>(w.first),
                                        all.begin() + static_cast<long>(w.last));
        const double own = std::max(alignmentShare(onsets, period, sr), alignmentShare(onsets, 0.5 * period, sr));
        double rival = 0.0;
        for (const double ratio : {0.75, 2.0 / 3.0, 4.0 / 3.0, 1.5, 0.8, 1.25})
            rival = std::max(rival, alignmentShare(onsets, intoGridRange(period * ratio, sr), sr));
        const bool rivals = rival >= kRivalShare * own;
        if (rivals && rivalBefore)
            return false;
        rivalBefore = rivals;
    }
    // The two stretches (of two windows or more) whose mean shares lie furthest apart.
    const size_t n = shares.size();
    std::vector<double> sums(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
        sums[i + 1] = sums[i] + shares[i];
    for (size_t k = 2; k + 2 <= n; ++k) {
        const double before = sums[k] / static_cast<double>(k);
        const double after = (sums[n] - sums[k]) / static_cast<double>(n - k);
        if (std::max(before, after) >= kSideDrop * std::min(before, after))
            return false;
    }
    return true;
}

// The onsets of [from, to) (`onsets` ascending).
std::vector<Onset> onsetsIn(const std::vector<Onset>& onsets, double from, double to)
{
    auto byFrame = [](const Onset& o, double f) { return o.frame < f; };
    const auto first = std::lower_bound(onsets.begin(), onsets.end(), from, byFrame);
    return std::vector<Onset>(first, std::lower_bound(first, onsets.end(), to, byFrame));
}

// The onsets of [from, to), their frames counted from `from`: a stretch's onsets as a track of its own.
std::vector<Onset> onsetsFrom(const std::vector<Onset>& onsets, double from, double to)
{
    std::vector<Onset> part = onsetsIn(onsets, from, to);
    for (Onset& o : part)
        o.frame -= from;
    return part;
}

// The pieces of `grid`, read of the hops [firstHop, lastHop) of a track as a track of its own (stretchOf), in the
// track's frames.
std::vector<GridPiece> piecesInTrack(const BeatFeatures& features, const BeatGrid& grid, size_t firstHop,
                                     size_t lastHop)
{
    const double start = static_cast<double>(firstHop) * features.hop;
    const double frames =
        std::min(static_cast<double>(features.frames), static_cast<double>(lastHop) * features.hop) - start;
    std::vector<GridPiece> pieces = piecesOf(grid.beats, grid.pieceStarts, frames);
    for (GridPiece& p : pieces) {
        p.from += start;
        p.to += start;
        p.grid.phase += start;
    }
    return pieces;
}

// The mean period of a grid's beats (at least two).
double meanPeriod(const std::vector<double>& beats)
{
    return (beats.back() - beats.front()) / static_cast<double>(beats.size() - 1);
}

// A part of a track as partOnItsOwn reads it: its grid, whether it keeps one tempo (BeatChoice::steady) and how
// plainly its drums fold into the beat it chose (BeatChoice::score); and its onsets, as its fits read them.
struct PartReading
{
    BeatGrid grid;
    bool steady = false;
    double score = 0.0;
    TrackOnsets onsets;
};

// A part of a track fitted on its own (lookLocally), its tempo family checked: the drums of a shuffle fold nearly as
// plainly over a grid at 3:4 of the beat as over the beat (its triplets lie on the grid at 3:2), and the whole track's
// choice between them, made over more bars, does not reach a part. The part fitted within the family at 4:3 and at 3:4
// of its beat (each started in the DJ range) is taken where its beat level scores clearly higher (kPieceGain) and it
// lies on clearly more of the part's kicks and snares (closeShare). A part is a stretch whose windows agree on one
// tempo family: where its tempo holds it is split at phase breaks only, not tracked for tempi of its own. `part`: the
// part's features; `drums`: the whole track's kicks and snares; `start`: the part's first frame in the track.
PartReading partOnItsOwn(const BeatFeatures& part, const std::vector<Onset>& drums, double start)
{
    const double sr = part.sampleRate;
    const double length = static_cast<double>(part.frames);
    BeatChoice choice;
    TrackOnsets onsets;
    BeatGrid grid = fitOnOnsets(part, false, choice, false, 0.0, &onsets, PieceSearch::PhaseOnly);
    foldIntoRange(grid, sr);
    if (grid.beats.size() < 2 || !choice.steady)
        return {std::move(grid), choice.steady, choice.score, std::move(onsets)};
    const std::vector<Onset> hits = onsetsFrom(drums, start, start + length);
    const double close = closeShare(hits, piecesOf(grid.beats, grid.pieceStarts, length), sr);
    const double period = meanPeriod(grid.beats);
    const double ownShare = alignmentShare(hits, period, sr);
    PartReading best{std::move(grid), true, choice.score, {}};
    double bestScore = kPieceGain * choice.score;
    for (const double ratio : {4.0 / 3.0, 3.0 / 4.0}) {
        const double family = intoGridRange(period / ratio, sr);
        // A family whose grid at its best phase gathers no more of the kicks and snares than the part's beat does
        // cannot lie on clearly more of them: not fitted.
        if (alignmentShare(hits, family, sr) < ownShare)
            continue;
        BeatChoice other;
        BeatGrid candidate = fitOnOnsets(part, false, other, false, family, &onsets, PieceSearch::PhaseOnly);
        foldIntoRange(candidate, sr);
        if (candidate.beats.size() < 2 || !other.steady || other.score <= bestScore ||
            closeShare(hits, piecesOf(candidate.beats, candidate.pieceStarts, length), sr) < kPieceGain * close)
            continue;
        best = {std::move(candidate), true, other.score, {}};
        bestScore = other.score;
    }
    best.onsets = std::move(onsets);
    return best;
}

// A window of the local look (see kLocalWindowSeconds): its span, its onsets' weight, and the strongest period of
// its onsets.
struct LocalWindow
{
    double from;
    double to;
    double weight;
    double period; // the strongest, 0 when the window says nothing
    double share;  // the share of the window's onset weight its grid gathers
};

// What the local look reads of a track whatever grid it weighs, each read once when first asked for: the windows'
// strongest tempi, and each stretch fitted on its own (partOnItsOwn). fitBeatGrid looks again where a piece read alone
// took another reading (readPiecesAlone), over the same windows and mostly the same stretches.
class LocalReadings
{
  public:
    LocalReadings(const BeatFeatures& features, const TrackOnsets& track)
        : features_(features)
        , track_(track)
    {}

    const std::vector<LocalWindow>& windows()
    {
        if (!scanned_)
            scan();
        scanned_ = true;
        return windows_;
    }

    // The stretch of hops [firstHop, lastHop) fitted as a track of its own; the reading stays where it is while later
    // stretches are read.
    PartReading& part(size_t firstHop, size_t lastHop)
    {
        for (Part& p : parts_)
            if (p.firstHop == firstHop && p.lastHop == lastHop)
                return p.reading;
        parts_.push_back({firstHop, lastHop,
                          partOnItsOwn(stretchOf(features_, firstHop, lastHop), track_.drums.onsets,
                                       static_cast<double>(firstHop) * features_.hop)});
        return parts_.back().reading;
    }

  private:
    struct Part
    {
        size_t firstHop;
        size_t lastHop;
        PartReading reading;
    };

    void scan()
    {
        const double sr = features_.sampleRate;
        const double length = static_cast<double>(features_.frames);
        const double window = kLocalWindowSeconds * sr;
        for (double from = 0.0; from + 0.75 * window <= length; from += kLocalStepSeconds * sr)
            windows_.push_back({from, std::min(from + window, length), 0.0, 0.0, 0.0});
        std::vector<std::vector<Onset>> onsetsOf;
        std::vector<double> weights;
        for (LocalWindow& w : windows_) {
            onsetsOf.push_back(onsetsIn(track_.all, w.from, w.to));
            for (const Onset& o : onsetsOf.back())
                w.weight += o.weight;
            weights.push_back(w.weight);
        }
        if (weights.empty())
            return;
        std::nth_element(weights.begin(), weights.begin() + static_cast<long>(weights.size() / 2), weights.end());
        const double typical = weights[weights.size() / 2];
        // Each window's strongest period: in steps of kLocalTempoStep, then refined around the strongest.
        std::vector<double> steps;
        for (double period = 60.0 * sr / kMaxGridBpm; period <= 60.0 * sr / kMinGridBpm;
             period *= 1.0 + kLocalTempoStep)
            steps.push_back(period);
        std::vector<double> refined;
        for (size_t i = 0; i < windows_.size(); ++i) {
            LocalWindow& w = windows_[i];
            const std::vector<Onset>& onsets = onsetsOf[i];
            if (onsets.size() < kLocalMinOnsets || w.weight < kQuietWindowShare * typical)
                continue;
            Alignment best = strongestAlignment(onsets, steps, {}, sr);
            const double coarse = best.period;
            refined.clear();
            for (double r = -kLocalTempoStep; r <= kLocalTempoStep; r += 0.25 * kLocalTempoStep)
                refined.push_back(coarse * (1.0 + r));
            best = strongestAlignment(onsets, refined, best, sr);
            w.period = best.period;
            w.share = best.share;
        }
    }

    const BeatFeatures& features_;
    const TrackOnsets& track_;
    bool scanned_ = false;
    std::vector<LocalWindow> windows_;
    std::deque<Part> parts_;
};

// Where the tempi of a track's parts lie far apart (two tracks joined, at tempi of no power-of-two ratio), or where a
// phase break lets a grid at 4:3 or 3:2 of the beat catch both parts' hits, the whole track's fit reads one grid at a
// tempo of neither part, and its pieces, searched near that tempo, cannot mend it. The strongest tempo of each window
// tells (see kLocalWindowSeconds): where every run of agreeing windows agrees with `grid` (folded), it stands.
// - One family throughout, none of whose windows reads the grid's (a grid at 4:3 of the beat over a phase break): the
//   track fitted again within that family, taken where that finds pieces (its phase break); a steady track whose
//   windows favour another family finds none there and keeps the beat its drums chose.
// - Runs of other families: each run's stretch fitted on its own, its family and octave as its drums choose them
//   there, a run whose onsets a neighbour's family gathers nearly as much of dropped, and the pieces put together
//   (joinPieces); taken where they lie on clearly more of the kicks and snares than `grid` (kPieceGain), or on nearly
//   as many as more pieces of `grid` do.
// With no `grid` (the whole track's pulse kept no tempo), only runs of two families or more give one.
BeatGrid lookLocally(const BeatFeatures& features, const TrackOnsets& track, const BeatGrid& grid, BeatChoice& choice,
                     LocalReadings& readings)
{
    const double sr = features.sampleRate;
    const double length = static_cast<double>(features.frames);
    const double window = kLocalWindowSeconds * sr;
    const bool none = grid.beats.empty();
    if ((!none && grid.beats.size() < 2) || length < 2.0 * window)
        return grid;
    const std::vector<Onset>& all = track.all;
    if (!none && readsAlike(features, grid, all))
        return grid;
    const std::vector<LocalWindow>& windows = readings.windows();
    // The grid's beat around a time: the beats' mean period over the window.
    auto gridPeriod = [&](double from, double to) {
        const auto first = std::lower_bound(grid.beats.begin(), grid.beats.end(), from);
        auto last = std::lower_bound(first, grid.beats.end(), to);
        if (last - first < 2)
            return 0.0;
        --last;
        return (*last - *first) / static_cast<double>(last - first);
    };
    // Runs of windows on one family (windows that say nothing are skipped).
    struct Run
    {
        double from;
        double to;
        double period;
        size_t windows;
    };
    std::vector<Run> runs;
    for (const LocalWindow& w : windows) {
        if (w.period <= 0.0)
            continue;
        if (!runs.empty() && sameFamily(w.period, runs.back().period, 1.0 + kLocalFamilyShare)) {
            runs.back().to = w.to;
            ++runs.back().windows;
        } else {
            runs.push_back({w.from, w.to, w.period, 1});
        }
    }
    std::erase_if(runs, [](const Run& r) { return r.windows < kLocalRunWindows; });
    // Runs of one family with only short runs between them are one.
    for (size_t i = 1; i < runs.size();) {
        if (sameFamily(runs[i].period, runs[i - 1].period, 1.0 + kLocalFamilyShare)) {
            runs[i - 1].to = runs[i].to;
            runs[i - 1].windows += runs[i].windows;
            runs.erase(runs.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    const bool agrees = std::all_of(runs.begin(), runs.end(), [&](const Run& r) {
        const double own = gridPeriod(r.from, r.to);
        return own <= 0.0 || sameFamily(r.period, own, 1.0 + kLocalFamilyShare);
    });
    if (runs.empty() || (agrees && !none) || (none && runs.size() < 2))
        return grid;

    BeatChoice scratch;
    BeatGrid candidate;
    if (runs.size() == 1) {
        // One family throughout, but not the grid's: a phase break can let a grid at 4:3 or 3:2 of the beat catch both
        // sides' hits. The beat of the windows' family, where it finds the break; no run of windows may read the
        // grid's own (a single window can: the one over the break, where the grid catches both sides' hits).
        const double own = gridPeriod(0.0, length);
        bool ownRun = false;
        bool ownBefore = false;
        for (const LocalWindow& w : windows) {
            if (w.period <= 0.0)
                continue;
            const bool reads = sameFamily(w.period, own, 1.0 + kLocalFamilyShare);
            ownRun = ownRun || (reads && ownBefore);
            ownBefore = reads;
        }
        if (!grid.pieceStarts.empty() || ownRun)
            return grid;
        // A steady track keeps the phase of its windows' family: their grid over the whole track gathers about the
        // share it does in each window. Over a phase break it gathers one side's hits only.
        const double family = runs.front().period;
        const std::vector<Alignment> whole =
            alignmentCandidates(all, family * (1.0 - kLocalFamilyShare), family * (1.0 + kLocalFamilyShare), 1, sr);
        std::vector<double> shares;
        for (const LocalWindow& w : windows)
            if (w.period > 0.0)
                shares.push_back(w.share);
        std::nth_element(shares.begin(), shares.begin() + static_cast<long>(shares.size() / 2), shares.end());
        if (whole.empty() || whole.front().share >= kPhaseKeptShare * shares[shares.size() / 2])
            return grid;
        candidate = fitOnOnsets(features, false, scratch, false, family);
        if (candidate.pieceStarts.size() < 2)
            return grid;
        foldIntoRange(candidate, sr);
        const std::vector<GridPiece> joined =
            joinPieces(track.drums, track.hits, track.all, track.pauses,
                       piecesOf(candidate.beats, candidate.pieceStarts, length), length);
        if (joined.size() < 2)
            return grid;
        candidate.beats = pieceBeats(joined, &candidate.pieceStarts);
        choice.pieces = candidate.pieceStarts.size();
        return candidate;
    }
    // Each run alone, from where the run before it ends to where the next one starts (the stretch that windows of no
    // other family reached), less half a window either side (a window reads the family of most of its hits), on its
    // own: its tempo family and octave as its drums choose them there. A run too short for that, or whose onsets a
    // neighbour's tempo family gathers nearly as much of (kPieceGain), is no part of its own: it goes, and the rest
    // are fitted again.
    std::vector<GridPiece> pieces;
    for (bool again = true; again && runs.size() >= 2;) {
        again = false;
        pieces.clear();
        std::vector<double> periods;
        for (size_t i = 0; i < runs.size() && !again; ++i) {
            const double from = i == 0 ? 0.0 : std::max(runs[i].from, runs[i - 1].to) + 0.5 * window;
            const double to = i + 1 == runs.size() ? length : std::min(runs[i].to, runs[i + 1].from) - 0.5 * window;
            const auto firstHop = static_cast<size_t>(std::max(0.0, from / features.hop));
            const auto lastHop = static_cast<size_t>(std::max(0.0, std::ceil(to / features.hop)));
            BeatGrid partGrid;
            if (to - from >= window) {
                partGrid = readings.part(firstHop, lastHop).grid;
                double longest = 0.0;
                for (const GridPiece& p : piecesInTrack(features, partGrid, firstHop, lastHop)) {
                    pieces.push_back(p);
                    if (p.to - p.from > longest) {
                        longest = p.to - p.from;
                        periods.resize(i);
                        periods.push_back(p.grid.period);
                    }
                }
            }
            if (partGrid.beats.size() < 2 || periods.size() != i + 1) {
                runs.erase(runs.begin() + static_cast<long>(i));
                again = true;
            }
        }
        if (again)
            continue;
        for (size_t i = 0; i < runs.size() && !again; ++i) {
            const std::vector<Onset> onsets = onsetsIn(all, runs[i].from, runs[i].to);
            const double own = familyShare(onsets, periods[i], sr);
            for (size_t n : {i - 1, i + 1}) {
                if (n >= runs.size() || again)
                    continue;
                if (kPieceGain * familyShare(onsets, periods[n], sr) >= own) {
                    runs.erase(runs.begin() + static_cast<long>(i));
                    again = true;
                }
            }
        }
    }
    if (runs.size() < 2)
        return grid;
    pieces = joinPieces(track.drums, track.hits, track.all, track.pauses, std::move(pieces), length);
    candidate.beats = pieceBeats(pieces, &candidate.pieceStarts);
    candidate.constantTempo = false;
    if (candidate.pieceStarts.size() < 2)
        return grid;
    foldIntoRange(candidate, sr);
    const std::vector<GridPiece> gridPieces = piecesOf(grid.beats, grid.pieceStarts, length);
    const std::vector<GridPiece> candidatePieces = piecesOf(candidate.beats, candidate.pieceStarts, length);
    // Where `grid` is the whole track's one constant grid, its tempo family was chosen over every part at once, and
    // the pieces are weighed against it only where the windows read another family than its own. Where they read its
    // family, the part there was fitted as a track of its own, its beat chosen by its drums as they would choose it
    // alone: a part whose hits fall on every other triplet of its beat lies on fewer of them on its beat than on a grid
    // at 3:2 of it (which the windows read), and is no worse read for that. Pieces of `grid` were each fitted on their
    // own: against them, the pieces are weighed on all the kicks and snares.
    std::vector<Onset> disputed;
    if (grid.pieceStarts.empty()) {
        for (const Onset& o : track.drums.onsets) {
            const bool otherFamily = std::any_of(runs.begin(), runs.end(), [&](const Run& r) {
                const double its = gridPeriod(r.from, r.to);
                return o.frame >= r.from && o.frame < r.to &&
                       (its <= 0.0 || !sameFamily(r.period, its, 1.0 + kLocalFamilyShare));
            });
            if (otherFamily)
                disputed.push_back(o);
        }
    }
    const std::vector<Onset>& weighed = grid.pieceStarts.empty() ? disputed : track.drums.onsets;
    const double own = closeShare(weighed, gridPieces, sr);
    const double other = closeShare(weighed, candidatePieces, sr);
    // Fewer pieces that lie on nearly as many onsets are the plainer reading (pieces of the tracking at a tempo of
    // neither part catch a few of each part's hits).
    const bool plainer = candidate.pieceStarts.size() < std::max<size_t>(grid.pieceStarts.size(), 1) &&
                         kPieceGain * closeShare(track.drums.onsets, candidatePieces, sr) >=
                             closeShare(track.drums.onsets, gridPieces, sr);
    if (other <= kPieceGain * own && !plainer)
        return grid;
    choice.pieces = candidate.pieceStarts.size();
    return candidate;
}

// Each piece of `grid` at least a window long (kLocalWindowSeconds) read as a track of its own (partOnItsOwn): where
// its drums fold into a beat of another tempo family clearly more plainly (kClarityMargin) than its stretch fitted
// within its own family does, the piece takes that reading, and the pieces meet again (joinPieces). The pieces of the
// whole track's fit are tracked near its one beat, and the local look weighs pieces by the onsets they lie on; a grid
// on a part's triplets lies on more of its hits than its beat's own (a part at 104 BPM whose hats fall on every other
// triplet, read at 156 beside four on the floor at 125), and the fold that reads such a part at its beat when alone
// is smeared over the join. A piece whose reading alone folds no more plainly stays (the first bars of a shuffle, read
// alone at 3:2 of its beat, fold twice as plainly within the beat's family). Where such a piece read another family
// alone, not plainly enough, the stretch of its family's pieces about it is read alone as a whole, and takes that
// family where it folds clearly more plainly there: the tracking can cut a part read at 3:2 of its beat into several
// pieces with breaks between them, none long enough to fold plainly alone. Measured on a shuffle at 104 BPM in AAC at
// 22 kHz after a track at 125, read at 156 in five pieces and one at 90 among them: the longest, 46 s, alone read
// 104.4 and folded 0.92 times as plainly as at 156; the stretch of all six, 108 s, read 104.0 and folded 1.67 times
// as plainly. True when a piece took another reading; each piece or stretch that did is added to `left` as it was.
bool readPiecesAlone(const BeatFeatures& features, const TrackOnsets& track, BeatGrid& grid, LocalReadings& readings,
                     std::vector<GridPiece>& left)
{
    if (grid.pieceStarts.size() < 2)
        return false;
    const double sr = features.sampleRate;
    const double length = static_cast<double>(features.frames);
    // A piece fitted alone costs what a track of its length does: it is fitted only where its drums, folded over a
    // grid of the family at 4:3 or 3:4 of its beat through one of its beats (chooseLevel), fold more plainly than over
    // its own grid. Measured: the pieces of real-music joins that took another reading (the analysis benchmark's and
    // the beat evaluation's) folded 1.05 to 1.30 times as plainly there; 13 of the 70 pieces of the analysis
    // benchmark's files a window long or more pass.
    auto mayReadOtherwise = [&](const GridPiece& p) {
        auto byFrame = [](const Onset& o, double f) { return o.frame < f; };
        const auto first = std::lower_bound(track.all.begin(), track.all.end(), p.from, byFrame);
        if (std::lower_bound(first, track.all.end(), p.to, byFrame) - first < 8)
            return false;
        double best = 0.0;
        double own = 0.0;
        for (const double ratio : {1.0, 4.0 / 3.0, 3.0 / 4.0}) {
            const GridFit other{p.grid.phase, intoGridRange(p.grid.period / ratio, sr)};
            const double score = chooseLevel(track.drums, other, p.from, p.to, 6.5, nullptr).score;
            if (ratio == 1.0)
                own = score;
            else
                best = std::max(best, score);
        }
        return best > own;
    };
    std::vector<GridPiece> pieces;
    bool changed = false;
    // The stretch `p` covers read alone, in a family other than its own (and `family`'s, where one is given), taken
    // where its drums fold into that family's beat clearly more plainly (kClarityMargin) than within its own: its
    // pieces appended, `p` added to `left`, true. A reading of another family not taken is left in `pointed`.
    auto readAlone = [&](const GridPiece& p, double* pointed, double family) {
        const auto firstHop = static_cast<size_t>(std::max(0.0, p.from / features.hop));
        const auto lastHop = static_cast<size_t>(std::ceil(p.to / features.hop));
        PartReading& alone = readings.part(firstHop, lastHop);
        const std::vector<double>& beats = alone.grid.beats;
        const bool other = alone.steady && beats.size() >= 2 && !sameFamily(meanPeriod(beats), p.grid.period, 1.01) &&
                           (family <= 0.0 || sameFamily(meanPeriod(beats), family, 1.01));
        if (!other)
            return false;
        // How plainly the stretch's drums fold within the piece's own family: its beat's score alone.
        BeatChoice own;
        (void)fitOnOnsets(stretchOf(features, firstHop, lastHop), false, own, false, intoGridRange(p.grid.period, sr),
                          &alone.onsets, PieceSearch::None);
        std::vector<GridPiece> read;
        if (alone.score > kClarityMargin * std::max(own.score, 0.0))
            read = piecesInTrack(features, alone.grid, firstHop, lastHop);
        if (read.empty()) {
            if (pointed != nullptr)
                *pointed = meanPeriod(beats);
            return false;
        }
        for (GridPiece& q : read) {
            q.from = std::max(q.from, p.from);
            q.to = std::min(q.to, p.to);
        }
        read.front().from = p.from;
        read.back().to = p.to;
        pieces.insert(pieces.end(), read.begin(), read.end());
        left.push_back(p);
        return true;
    };
    // The pieces in stretches of one family; a piece shorter than a window between two of a family is part of its
    // stretch (a few bars the tracking read at a tempo of their own).
    const std::vector<GridPiece> ofGrid = piecesOf(grid.beats, grid.pieceStarts, length);
    const double window = kLocalWindowSeconds * sr;
    for (size_t i = 0; i < ofGrid.size();) {
        size_t end = i + 1;
        while (end < ofGrid.size()) {
            if (sameFamily(ofGrid[end].grid.period, ofGrid[i].grid.period, 1.01))
                ++end;
            else if (end + 1 < ofGrid.size() && ofGrid[end].to - ofGrid[end].from < window &&
                     sameFamily(ofGrid[end + 1].grid.period, ofGrid[i].grid.period, 1.01))
                end += 2;
            else
                break;
        }
        const size_t first = pieces.size();
        const size_t leftBefore = left.size();
        double pointed = 0.0;
        for (size_t k = i; k < end; ++k) {
            const GridPiece& p = ofGrid[k];
            if (p.to - p.from >= window && mayReadOtherwise(p) && readAlone(p, &pointed, 0.0))
                changed = true;
            else
                pieces.push_back(p);
        }
        // A piece whose reading alone took another family, but not clearly enough (too short to fold plainly), says
        // what its stretch may be: the stretch of the family's pieces read alone as a whole.
        if (pointed > 0.0 && end - i >= 2) {
            const std::vector<GridPiece> kept(pieces.begin() + static_cast<long>(first), pieces.end());
            const std::vector<GridPiece> keptLeft(left.begin() + static_cast<long>(leftBefore), left.end());
            pieces.resize(first);
            left.resize(leftBefore);
            if (readAlone({ofGrid[i].from, ofGrid[end - 1].to, ofGrid[i].grid}, nullptr, pointed)) {
                changed = true;
            } else {
                pieces.insert(pieces.end(), kept.begin(), kept.end());
                left.insert(left.end(), keptLeft.begin(), keptLeft.end());
            }
        }
        i = end;
    }
    if (!changed)
        return false;
    pieces = joinPieces(track.drums, track.hits, track.all, track.pauses, std::move(pieces), length);
    grid.beats = pieceBeats(pieces, &grid.pieceStarts);
    grid.constantTempo = grid.pieceStarts.size() < 2;
    if (grid.constantTempo)
        grid.pieceStarts.clear();
    foldIntoRange(grid, sr);
    return true;
}

// True when a piece of `grid` lies over most of one of `left` (pieces that took another family when read alone) in
// that piece's family again.
bool readsAFamilyLeft(const BeatGrid& grid, const std::vector<GridPiece>& left, double length)
{
    for (const GridPiece& q : piecesOf(grid.beats, grid.pieceStarts, length))
        for (const GridPiece& l : left)
            if (std::min(q.to, l.to) - std::max(q.from, l.from) > 0.5 * (l.to - l.from) &&
                sameFamily(q.grid.period, l.grid.period, 1.01))
                return true;
    return false;
}

} // namespace

namespace
{

// True when two pieces meet with a phase break: the interval where they meet is neither piece's, by more than the
// pieces of a ramp drift off where they meet.
bool hasPhaseBreak(const std::vector<double>& beats, const std::vector<size_t>& starts)
{
    constexpr double kOdd = 0.05;
    for (size_t s : starts) {
        if (s < 2 || s + 1 >= beats.size())
            continue;
        const double meeting = beats[s] - beats[s - 1];
        const double before = beats[s - 1] - beats[s - 2];
        const double after = beats[s + 1] - beats[s];
        if (std::fabs(meeting / before - 1.0) > kOdd && std::fabs(meeting / after - 1.0) > kOdd)
            return true;
    }
    return false;
}

// The tempo the pieces share: the least-squares slope of the beats over their index within each piece (each piece
// with a phase of its own), per minute; for one piece its gridBpm.
double piecesBpm(const std::vector<double>& beats, const std::vector<size_t>& starts, double sampleRate)
{
    double skb = 0.0;
    double skk = 0.0;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t from = starts[i];
        const size_t to = i + 1 < starts.size() ? starts[i + 1] : beats.size();
        if (to <= from + 1)
            continue;
        const double n = static_cast<double>(to - from);
        const double meanK = (n - 1.0) / 2.0;
        double meanBeat = 0.0;
        for (size_t k = from; k < to; ++k)
            meanBeat += beats[k] / n;
        for (size_t k = from; k < to; ++k) {
            const double dk = static_cast<double>(k - from) - meanK;
            skb += dk * (beats[k] - meanBeat);
            skk += dk * dk;
        }
    }
    return skk > 0.0 && skb > 0.0 ? 60.0 * sampleRate * skk / skb : 0.0;
}

// True when the onsets keep their place (isSteady) on each of `pieces` through its span.
bool piecesKeepTheirPlace(const std::vector<Onset>& onsets, const std::vector<GridPiece>& pieces, double sampleRate)
{
    for (const GridPiece& p : pieces) {
        std::vector<Onset> part;
        for (const Onset& o : onsets)
            if (o.frame >= p.from && o.frame < p.to)
                part.push_back({o.frame - p.from, o.weight});
        if (!isSteady(part, GridFit{p.grid.phase - p.from, p.grid.period}, p.to - p.from, sampleRate))
            return false;
    }
    return true;
}

} // namespace

double gridBpm(const std::vector<double>& beats, double sampleRate)
{
    if (beats.size() < 2)
        return 0.0;
    // Least squares of beat = a + k * slope, k = 0..n-1, taken about the means for precision.
    const double n = static_cast<double>(beats.size());
    const double meanK = (n - 1.0) / 2.0;
    double meanBeat = 0.0;
    for (double b : beats)
        meanBeat += b / n;
    double skb = 0.0;
    double skk = 0.0;
    for (size_t k = 0; k < beats.size(); ++k) {
        const double dk = static_cast<double>(k) - meanK;
        skb += dk * (beats[k] - meanBeat);
        skk += dk * dk;
    }
    const double slope = skb / skk;
    return slope > 0.0 ? 60.0 * sampleRate / slope : 0.0;
}

void foldIntoRange(BeatGrid& grid, double sampleRate)
{
    if (grid.beats.size() < 2)
        return;
    const std::vector<size_t> starts = grid.pieceStarts.empty() ? std::vector<size_t>{0} : grid.pieceStarts;
    std::vector<double> beats;
    std::vector<size_t> folded;
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t to = i + 1 < starts.size() ? starts[i + 1] : grid.beats.size();
        std::vector<double> piece(grid.beats.begin() + static_cast<long>(starts[i]),
                                  grid.beats.begin() + static_cast<long>(to));
        for (int octaves = 0; octaves < 4 && piece.size() >= 2; ++octaves) {
            const double bpm =
                60.0 * sampleRate * static_cast<double>(piece.size() - 1) / (piece.back() - piece.front());
            std::vector<double> other;
            if (bpm < kMinGridBpm) {
                for (size_t k = 0; k < piece.size(); ++k) {
                    other.push_back(piece[k]);
                    if (k + 1 < piece.size())
                        other.push_back(0.5 * (piece[k] + piece[k + 1]));
                }
            } else if (bpm > kMaxGridBpm && piece.size() >= 4) {
                for (size_t k = 0; k < piece.size(); k += 2)
                    other.push_back(piece[k]);
            } else {
                break;
            }
            piece = std::move(other);
        }
        folded.push_back(beats.size());
        beats.insert(beats.end(), piece.begin(), piece.end());
    }
    grid.beats = std::move(beats);
    if (!grid.pieceStarts.empty())
        grid.pieceStarts = std::move(folded);
}

double hitContrast(const BeatFeatures& features, std::array<double, 4>* perBand)
{
    double best = 0.0;
    for (size_t band = 0; band < features.bandContrast.size(); ++band) {
        double quartile = 0.0;
        if (!features.bandContrast[band].empty()) {
            std::vector<float> contrast = features.bandContrast[band];
            const auto at = contrast.begin() + static_cast<long>(contrast.size() * 3 / 4);
            std::nth_element(contrast.begin(), at, contrast.end());
            quartile = *at / kNoiseBandContrast[band];
        }
        if (perBand)
            (*perBand)[band] = quartile;
        best = std::max(best, quartile);
    }
    return best;
}

const char* describe(NoBeatReason reason)
{
    switch (reason) {
    case NoBeatReason::None:
        return "beats found";
    case NoBeatReason::TooShort:
        return "too short to tell a tempo (under four seconds)";
    case NoBeatReason::NoHits:
        return "no hits: nothing stands out of a steady sound";
    case NoBeatReason::NoSteadyPulse:
        return "no steady pulse: the hits keep no tempo";
    }
    return "";
}

BeatGrid fitBeatGrid(const BeatFeatures& features, bool followTempoChanges, BeatChoice* diagnostics)
{
    BeatChoice unused;
    BeatChoice& choice = diagnostics ? *diagnostics : unused;
    choice = {};
    // A steady tone, a chord or noise without hits: no beats, rather than a grid on the flicker of its spectrum
    // (which a pure tone's window makes regular), nor on silence. Features gathered without band contrasts (shorter
    // than a stretch) skip the test.
    choice.hitContrast = hitContrast(features);
    const bool measured = features.contrastStretches > 0;
    if (measured && choice.hitContrast < kMinFaintHitContrast) {
        BeatGrid none;
        none.reason = NoBeatReason::NoHits;
        return none;
    }
    TrackOnsets track;
    BeatGrid grid = fitOnOnsets(features, followTempoChanges, choice, diagnostics != nullptr, 0.0, &track);
    // Hits that stand out of a loud bed only a little (a kick 6-12 dB over noise or mains hum) count where they keep
    // a clear pulse; steady noise, whose contrast stays at 1, never comes this far.
    if (measured && choice.hitContrast < kMinHitContrast && choice.pulseStrength < kMinFaintPulseStrength) {
        BeatGrid none;
        none.reason = NoBeatReason::NoHits;
        return none;
    }
    // A pulse that keeps no tempo over the whole track may still be parts at tempi of their own, which the windows
    // tell apart; so may onsets that repeat at no pulse over the whole track (two parts whose beats, put together,
    // cancel each other's in the autocorrelation). There, each part must keep its place on its grid: the windows of a
    // tempo ramp agree from one to the next, and a part fitted over them sits on a tempo it keeps nowhere.
    const bool partsAlone = grid.beats.empty() && grid.reason == NoBeatReason::NoSteadyPulse && !followTempoChanges;
    LocalReadings readings(features, track);
    if (partsAlone) {
        grid = lookLocally(features, track, grid, choice, readings);
        if (choice.pulseStrength < kMinPulseStrength && !grid.beats.empty() &&
            !piecesKeepTheirPlace(track.drums.onsets,
                                  piecesOf(grid.beats, grid.pieceStarts, static_cast<double>(features.frames)),
                                  features.sampleRate)) {
            grid = BeatGrid{};
            grid.reason = NoBeatReason::NoSteadyPulse;
        }
    }
    if (grid.beats.empty()) {
        if (grid.reason == NoBeatReason::None)
            grid.reason = NoBeatReason::NoSteadyPulse;
        grid.constantTempo = false;
        return grid;
    }
    foldIntoRange(grid, features.sampleRate);
    if (!followTempoChanges && !partsAlone) {
        grid = lookLocally(features, track, grid, choice, readings);
        // The local look weighs what the pieces read alone make of the parts, but by the onsets its pieces lie on,
        // which a grid on a part's triplets gathers more of than the part's beat: where its pieces read a piece's
        // family again after the piece, read alone, left it for a beat its drums fold into clearly more plainly, the
        // pieces read alone stand.
        std::vector<GridPiece> left;
        if (readPiecesAlone(features, track, grid, readings, left)) {
            choice.pieces = grid.pieceStarts.size();
            const size_t pieces = choice.pieces;
            BeatGrid looked = lookLocally(features, track, grid, choice, readings);
            if (readsAFamilyLeft(looked, left, static_cast<double>(features.frames)))
                choice.pieces = pieces;
            else
                grid = std::move(looked);
        }
    }
    // Onto the attacks; a constant grid, and the first and last of a grid's pieces, keep covering the whole track:
    // the beat the shift brings inside it at either end (a period before the first beat, or after the last) is added.
    const double shift = attackOffset(features, grid.beats);
    choice.attackShift = shift / features.sampleRate;
    const std::vector<double> shifts = pieceAttackOffsets(features, grid.beats, grid.pieceStarts, shift);
    for (size_t k = 0; k < grid.beats.size(); ++k)
        grid.beats[k] += shifts[k];
    const double length = static_cast<double>(features.frames);
    const bool pieces = grid.pieceStarts.size() >= 2;
    if ((grid.constantTempo || pieces) && grid.beats.size() >= 2) {
        const size_t n = grid.beats.size();
        // A piece of one beat has no period of its own.
        const bool firstHasTwo = !pieces || grid.pieceStarts[1] >= 2;
        const bool lastHasTwo = !pieces || n - grid.pieceStarts.back() >= 2;
        const double lastPeriod = grid.beats[n - 1] - grid.beats[n - 2];
        if (lastHasTwo && grid.beats.back() + lastPeriod < length)
            grid.beats.push_back(grid.beats.back() + lastPeriod);
        const double firstPeriod = grid.beats[1] - grid.beats[0];
        if (firstHasTwo && grid.beats.front() - firstPeriod >= 0.0) {
            grid.beats.insert(grid.beats.begin(), grid.beats.front() - firstPeriod);
            // Every later piece's first beat moved one on.
            for (size_t i = 1; i < grid.pieceStarts.size(); ++i)
                ++grid.pieceStarts[i];
        }
    }
    const auto before = static_cast<size_t>(
        std::count_if(grid.beats.begin(), grid.beats.end(), [](double beat) { return beat < 0.0; }));
    std::erase_if(grid.beats, [&](double beat) { return beat < 0.0 || beat >= length; });
    // The pieces' first beats, where they still are.
    for (size_t& start : grid.pieceStarts)
        start = start > before ? start - before : 0;
    std::erase_if(grid.pieceStarts, [&](size_t start) { return start >= grid.beats.size(); });
    grid.pieceStarts.erase(std::unique(grid.pieceStarts.begin(), grid.pieceStarts.end()), grid.pieceStarts.end());
    if (grid.pieceStarts.size() < 2)
        grid.pieceStarts.clear();
    // The tempo is the grid's own: beat sync and the grid then agree over the whole track. Across a phase break
    // between pieces (a join) the beats' slope over their index says nothing: there, the tempo the pieces share.
    grid.bpm = hasPhaseBreak(grid.beats, grid.pieceStarts)
                   ? piecesBpm(grid.beats, grid.pieceStarts, features.sampleRate)
                   : gridBpm(grid.beats, features.sampleRate);
    return grid;
}

} // namespace platform::beats
