#include "platform/beats/GridPieces.h"

#include "platform/beats/GridSearch.h"
#include "platform/beats/MetricalProfile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

namespace platform::beats
{

namespace
{

// How closely the onsets must lie on a grid to count as on it when a piece is tested or its end placed (a Gaussian of
// this many seconds, as isSteady takes them), and when a piece's seed is searched (wider: its grid is not refined yet).
constexpr double kFitSigmaSeconds = 0.01;
constexpr double kSeedSigmaSeconds = 0.015;
// A stretch holding less than this share of a typical stretch's onset weight (or fewer than two onsets) says nothing
// about the grid: a break, a breakdown, a quiet intro.
constexpr double kQuietShare = 0.25;
// Two grids are one where their periods differ by less than this share and their points by less than
// kSteadyLimitSeconds.
constexpr double kSamePeriod = 0.002;
// The range a piece's tempo is checked in against the tempi at 3:2, 4:3 and 5:3 of it (the DJ range), and how much
// more of its onsets such a tempo must gather to replace it.
constexpr double kPieceMinBpm = 70.0;
constexpr double kPieceMaxBpm = 180.0;
constexpr double kPieceFamilyMargin = 1.15;
// How much plainer (beatClarity) a piece's drums must fold over its own grid than over the grid of such a tempo to keep
// their own. Measured: a generated shuffle 2.2 against 0.6 at 3:2 of its beat; the pieces of real music whose family
// the whole track's bars settle within 0.8-1.2 of each other.
constexpr double kPieceClarityMargin = 1.3;
// A piece that no such tempo gathers more of is still read at 2:3 or 3:4 of its own (up to powers of two) where over
// that grid its kicks and snares fold into a beat kPlainerMargin times as plainly (beatClarity) as over its own, when
// that grid gathers at least kPlainerShare of what its own gathers: a shuffle read at 3:2 of its beat, a grid on its
// triplets that gathers more of its onsets than its beat's own, folds into a beat only over its beat's grid. The margin
// is the one by which the whole track's beat takes another family's plainer fold. Measured on joins of generated parts
// 90 s long: shuffles read at 3:2 of their beat 2.4-4.7; every other piece 2.2 at most (a breakbeat at 140, which folds
// poorly over its own grid too). The search for such a grid's place steps kPlainerStepSeconds (the fit then places
// it on the hits).
constexpr double kPlainerMargin = 2.5;
constexpr double kPlainerShare = 0.5;
constexpr double kPlainerStepSeconds = 0.004;
// Two grids whose tempi lie within this ratio drift less than a beat apart over a piece's seed (kPieceSeedBeats): the
// onsets of a stretch that long lie about as well on either, and where two pieces tracked at such tempi meet the
// onsets cannot tell.
constexpr double kCloseTempi = 1.05;
// A piece read at 3:2 of a shuffle's beat puts every third of its beats on the middle note of the shuffle's triplets,
// which it leaves out: over cycles of three of the piece's beats, the onsets gather far less at one of them
// (kUnevenThirds of the strongest). A piece at its true tempo runs three beats at a time through every place in its
// bars, and they gather alike. There the grid at 2:3 of the piece's tempo need only fold kThirdsPlainerMargin times as
// plainly. Measured on 60 s joins and the real-music joins: the generated shuffle at 100 BPM read at 150 on both sides
// of a break of 3/4 beat, 0.51 and its beat's fold 1.88 and 2.44 times as plain (30 s parts, read at 150 over the
// whole track); pieces at their true tempo 0.63 and above; pieces of real music read at a tempo of none of their
// parts (156-182 BPM) 0.21-0.62, their fold at 2:3 of it at most 1.35 times as plain.
constexpr double kUnevenThirds = 0.6;
constexpr double kThirdsPlainerMargin = 1.5;
// A pause between two pieces places their meeting unless the onsets it would move from one piece to the other lean
// at least this share of their weight towards the beats of the piece they lie in (changeBeside), each onset by how
// much nearer it lies to that piece's grid than to the other's (a Gaussian of kFitSigmaSeconds). Measured: a tempo
// change 2-5 beats from a stop 0.96-0.99; real tracks' loose or fading last bars before a pause 0.01-0.14.
constexpr double kPauseLean = 0.5;
// Where two pieces meet, a beat of the earlier piece this close to the later one's grid (a share of its period) is
// the later piece's first beat.
constexpr double kSharedBeat = 0.02;
// Where two pieces meet, an onset counts for a piece by how much of the piece's own onset weight lies at its place in
// the piece's beat when both pieces hold at least this many beats outside the stretch searched (ten bars of their
// pattern); a shorter piece (a stretch the tracking finds between two parts of real music, a piece at 3:2 of a
// shuffle's beat before its family is checked) says too little of its pattern, and there an onset counts by how close
// it lies to the piece's beats.
constexpr double kPatternBeats = 40.0;
// Whether an onset on neither piece's beat is one piece's hit between its beats asks less of the pieces' patterns:
// eight bars of each. Three parts of 20 s keep about nine outside the stretch where two of them meet.
constexpr double kNeitherPatternBeats = 32.0;
// Where the parts that the windows tell apart are joined, an onset counts by its place in two bars of the piece
// (joinPieces): ten bars outside the stretch give each place five.
constexpr double kJoinPatternBeats = 8.0;
// Where two pieces meet, an onset counts by its weight to this power: the loud hits of a part (its kicks and snares)
// say where it plays, where its soft notes may lie on the other part's beats. A track joined to itself a quarter of a
// beat off puts the notes it plays a sixteenth before its beats on the earlier part's beats, and where its kicks
// drag a little behind its own grid there, those notes lie closer to the earlier grid than the kicks to their own.
// Measured on real tracks joined to themselves a quarter of a beat off: counted by their weight, four of the joins
// (one at 44.1 kHz, three re-encoded) placed 2-4 beats late, within a beat at 1.5; at 1.25 the one at 44.1 kHz stays
// 3 beats late; at 1.75 a generated breakbeat joined half a beat off to a hip-hop kit is placed 6 beats late.
constexpr double kMeetingLoudness = 1.5;
// How far (in meeting sigmas) a place in a piece's beat reaches: the Gaussian beyond it adds nothing that counts.
constexpr double kMeetingReach = 5.0;
// An onset further than this many meeting sigmas from both pieces' grids lies on neither piece's beat (meeting), and
// a piece's pattern says nothing of an onset further than this many of its beats from its own hits on its grid.
constexpr double kNeitherSigmas = 3.0;
constexpr double kBarBeats = 4.0;
// Where two pieces meet by their patterns, an onset is one piece's alone where it counts for that piece at least this
// share of the highest count among the onsets searched and for the other at most kNothingShare of its count for the
// first: the other's pattern plays nothing at its place.
constexpr double kOnlyShare = 0.1;
constexpr double kNothingShare = 0.02;
// How many times a meeting that gave every onset searched to one piece is looked for again about the edge it reached
// (each time up to kPieceChunkBeats further).
constexpr int kMeetingMoves = 4;
// A piece between two on one grid is part of that grid when its own period lies this close to it: the hits moved for
// a stretch (another pattern, stabs on the off-beats) and came back.
constexpr double kStretchPeriod = 0.005;
// The phase of one tempo is measured over windows of kPhaseWindowBeats beats every kPieceChunkBeats; it has moved where
// kPhaseHeldWindows windows in a row lie more than kPhaseMoveShare of a beat (at least kSteadyLimitSeconds) off the
// phase before and within that of each other: a break of an eighth of a beat held for more than a few beats.
constexpr double kPhaseWindowBeats = 8.0;
constexpr size_t kPhaseHeldWindows = 3;
constexpr double kPhaseMoveShare = 1.0 / 16.0;
// Where the phase is told by the windows' patterns of onsets about the beat (phasePieces), each pattern is the weight
// the beat's grid gathers at this many places in the beat.
constexpr size_t kPatternPlaces = 100;
// A shuffle's drums lie on the beat's thirds, and over a few bars its swung note can outweigh the beat: a move of the
// phase by a third of a beat (within this share of a beat) onto a place where the onsets before it gathered at least
// kThirdHeldShare of their weight on the earlier phase is no break. Measured on real shuffles: 0.6-1.1 at the moves by
// a third; a straight pattern (beats, eighths, sixteenths) holds next to nothing a third of a beat off its beats.
constexpr double kThirdTolerance = 1.0 / 24.0;
constexpr double kThirdHeldShare = 0.5;
// A piece's beat has moved off a constant grid where its drums fold into a beat on the grid's points by less than this
// share of how they fold on the piece's own. Measured on joins half a beat off: 0.1 and less; on the piece before the
// break, 1.
constexpr double kOffGridShare = 0.5;

// The move (in places, kPatternPlaces to a beat, between the places either side where the match peaks) that lays
// `pattern` best on `reference`: the one at which the two, multiplied place by place, sum to the most.
double bestPatternMove(const std::array<double, kPatternPlaces>& pattern,
                       const std::array<double, kPatternPlaces>& reference)
{
    std::array<double, kPatternPlaces> match{};
    for (size_t move = 0; move < kPatternPlaces; ++move) {
        double sum = 0.0;
        for (size_t k = 0; k < kPatternPlaces; ++k)
            sum += pattern[(k + move) % kPatternPlaces] * reference[k];
        match[move] = sum;
    }
    const auto best = static_cast<size_t>(std::max_element(match.begin(), match.end()) - match.begin());
    const double before = match[(best + kPatternPlaces - 1) % kPatternPlaces];
    const double after = match[(best + 1) % kPatternPlaces];
    const double curve = before - 2.0 * match[best] + after;
    return static_cast<double>(best) + (curve < 0.0 ? 0.5 * (before - after) / curve : 0.0);
}

struct Span
{
    const Onset* first = nullptr;
    const Onset* last = nullptr;
    [[nodiscard]] size_t size() const { return static_cast<size_t>(last - first); }
    [[nodiscard]] double weight() const
    {
        double sum = 0.0;
        for (const Onset* o = first; o != last; ++o)
            sum += o->weight;
        return sum;
    }
};

Span within(const std::vector<Onset>& onsets, double from, double to)
{
    auto byFrame = [](const Onset& o, double f) { return o.frame < f; };
    const auto first = std::lower_bound(onsets.begin(), onsets.end(), from, byFrame);
    const auto last = std::lower_bound(first, onsets.end(), to, byFrame);
    return {onsets.data() + (first - onsets.begin()), onsets.data() + (last - onsets.begin())};
}

// The shift of `grid` (within `reach` of a period either way, in steps of `stepSeconds`) at which the span's onsets
// gather the most weight at the tracking's closeness (bestPhaseShift).
double bestShift(const Span& span, const GridFit& grid, double sampleRate, double reach = 0.5,
                 double stepSeconds = 0.001)
{
    return bestPhaseShift({{span.first, span.last}}, grid, kFitSigmaSeconds * sampleRate, reach,
                          stepSeconds * sampleRate);
}

class PieceTracker
{
  public:
    PieceTracker(const DrumSignals& drums, const std::vector<Onset>& hits, const GridFit& beat, double length,
                 double sampleRate)
        : drums_(drums)
        , onsets_(drums.onsets)
        , hits_(hits)
        , beat_(beat)
        , length_(length)
        , sr_(sampleRate)
    {
        // The typical onset weight of a chunk: the median of the chunks that hold any.
        std::vector<double> weights;
        const double chunk = kPieceChunkBeats * beat.period;
        for (double from = 0.0; from < length; from += chunk) {
            const double weight = within(onsets_, from, from + chunk).weight();
            if (weight > 0.0)
                weights.push_back(weight);
        }
        if (!weights.empty()) {
            const auto middle = weights.begin() + static_cast<long>(weights.size() / 2);
            std::nth_element(weights.begin(), middle, weights.end());
            typicalChunk_ = *middle;
        }
    }

    std::vector<GridPiece> track()
    {
        std::vector<GridPiece> pieces;
        bool open = false;
        GridPiece current;
        for (double t = 0.0; t < length_;) {
            if (open) {
                const double chunk = kPieceChunkBeats * current.grid.period;
                const Span span = within(onsets_, t, t + chunk);
                const bool quiet = isQuiet(span, current.grid.period / beat_.period);
                if (quiet) {
                    t += chunk;
                    current.to = std::min(t, length_);
                    continue;
                }
                // The next beats keep their place on the grid, and on the grid refitted with them the piece's first
                // beats still do (a grid fitted over a slow ramp tilts to its middle; the ends drift off first).
                if (fits(span, current.grid)) {
                    const GridFit grown = fit(current.grid, current.from, std::min(t + chunk, length_));
                    const Span head = within(onsets_, current.from, current.from + chunk);
                    if (fits(span, grown) && (isQuiet(head, 1.0) || fits(head, grown))) {
                        t += chunk;
                        current.to = std::min(t, length_);
                        current.grid = grown;
                        continue;
                    }
                }
                pieces.push_back(current);
                open = false;
            }
            // The track's last stretch, shorter than a seed but long enough for a piece, is tried as a whole.
            double seedEnd = t + kPieceSeedBeats * beat_.period;
            if (seedEnd > length_ && length_ - t >= kPieceMinBeats * beat_.period)
                seedEnd = length_;
            GridFit seed;
            if (seedAt(t, seedEnd, seed)) {
                current = {t, std::min(seedEnd, length_), seed};
                open = true;
                t = seedEnd;
            } else {
                t += kPieceChunkBeats * beat_.period;
            }
        }
        if (open)
            pieces.push_back(current);
        return pieces;
    }

    // Merges neighbours on one grid, and a piece between two on one grid whose period is theirs or whose onsets their
    // grid lies on nearly as closely as its own (kPieceGain: the tracking can read a stretch of a pattern at a tempo
    // its hits share in part, as hip-hop at 80 read for a few bars at 133, 5:3 of it); repeated until nothing
    // changes.
    void mergeAlike(std::vector<GridPiece>& pieces) const
    {
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t i = 0; i + 1 < pieces.size() && !changed; ++i) {
                if (sameGrid(pieces[i].grid, pieces[i + 1].grid, middle(pieces[i + 1]))) {
                    merge(pieces, i, i + 1);
                    changed = true;
                }
            }
            for (size_t i = 0; i + 2 < pieces.size() && !changed; ++i) {
                const GridFit& outer = pieces[i].grid;
                if (sameGrid(outer, pieces[i + 2].grid, middle(pieces[i + 2])) &&
                    (std::fabs(pieces[i + 1].grid.period / outer.period - 1.0) < kStretchPeriod ||
                     heldAsWell(pieces[i + 1], outer))) {
                    merge(pieces, i, i + 2);
                    changed = true;
                }
            }
        }
    }

    // Neighbours whose periods lie within kStretchPeriod of each other and whose grids meet without a break (their
    // points where they meet within kSteadyLimitSeconds) as one, fitted over both, where that grid lies on the onsets
    // of each nearly as closely as its own (heldAsWell): a stretch of one part fitted alone drifts a few tenths of a
    // per cent off the rest of it (a few bars whose soft attacks wander about their peaks, read 0.3 % fast, which
    // the tracking then ends as a piece of its own), where the pieces of a slow ramp each lie on their own beats
    // clearly better than on one grid over both.
    void mergeUnbroken(std::vector<GridPiece>& pieces) const
    {
        for (size_t i = 0; i + 1 < pieces.size();) {
            const GridFit& a = pieces[i].grid;
            const GridFit& b = pieces[i + 1].grid;
            const double at = pieces[i].to - distanceToGrid(pieces[i].to, a);
            if (std::fabs(b.period / a.period - 1.0) < kStretchPeriod &&
                std::fabs(distanceToGrid(at, b)) <= kSteadyLimitSeconds * sr_) {
                const GridPiece joined = joinedPiece(pieces, i, i + 1);
                if (heldAsWell(pieces[i], joined.grid) && heldAsWell(pieces[i + 1], joined.grid)) {
                    replace(pieces, i, i + 1, joined);
                    continue;
                }
            }
            ++i;
        }
    }

    // True when `grid` lies on the piece's onsets nearly as closely as its own grid (kPieceGain).
    [[nodiscard]] bool heldAsWell(const GridPiece& p, const GridFit& grid) const
    {
        const double own = gatheredOver(p, p.grid);
        return own > 0.0 && kPieceGain * gatheredOver(p, grid) >= own;
    }

    // Every meeting of two pieces moved to where the onsets before it lie best on the earlier grid and those after
    // it on the later one (the tracking finds a change a chunk or so late), looked for from a chunk before the earlier
    // piece's end to a chunk after the later one's start, or over the whole of a stretch the tracking left between
    // them (keepHoles) or of a piece that `moved` holds (settleTempi); the first piece then starts at 0 and the last
    // ends at the length.
    void placeMeetings(std::vector<GridPiece>& pieces, const std::vector<std::pair<double, double>>& moved = {}) const
    {
        for (size_t i = 0; i + 1 < pieces.size(); ++i) {
            GridPiece& a = pieces[i];
            GridPiece& b = pieces[i + 1];
            auto range = [&](double early, double late) {
                const double lo = std::max(a.from + a.grid.period, early - kPieceChunkBeats * a.grid.period);
                const double hi = std::min(b.to - b.grid.period, late + kPieceChunkBeats * b.grid.period);
                return std::pair{lo, std::max(lo, hi)};
            };
            // Where the tracking found neither piece, the change may lie anywhere: a meeting placed there before the
            // pieces' tempi were settled is looked for again over the whole of it.
            const double inner = std::min(a.to, b.from);
            const double outer = std::max(a.to, b.from);
            double early = inner;
            double late = outer;
            for (const auto* spans : {&holes_, &moved}) {
                for (const auto& [from, to] : *spans) {
                    if (from <= late && to >= early) {
                        early = std::min(early, from);
                        late = std::max(late, to);
                    }
                }
            }
            const auto [lo, hi] = range(early, late);
            double change = meeting(a, b, lo, hi, 0.5 * (a.to + b.from));
            // Between two pieces that each hold ten bars of their own (kPatternBeats), a meeting that gives every
            // onset searched to one piece says the change lies beyond the stretch, which an earlier meeting placed a
            // few beats off (by the pieces' beats alone, a breakbeat's hits between its beats lie on the beats of a
            // later part half a beat off). A short piece (an intro's loose bars the tracking found) says too little.
            if (holdPatterns(a, b, lo, hi))
                change = meetingBeyond(a, b, lo, hi, change, range);
            const auto pause = pauseWithin(lo, hi);
            if (pause && !changeBeside(a, b, change, *pause)) {
                // Two tracks put end to end: the later one comes in where the pause ends. A tempo change a few beats
                // from a stop in the music stays where the onsets found it (changeBeside).
                change = pause->second;
            } else if (early < inner || late > outer) {
                // Looked for over a whole hole, the pieces may keep too few beats outside it for their hits to count
                // by their patterns (meeting): the change is looked for again about the place found.
                const auto [closeLo, closeHi] = range(change, change);
                change = meeting(a, b, closeLo, closeHi, change);
            }
            // The later piece starts at its beat nearest its first onset (a beat at the change itself lies on both
            // grids and is the later piece's first), or earlier where it sounds before its drums come in.
            const double first = soundingBefore(a, b, change, change - distanceToGrid(change, b.grid));
            a.to = b.from = first - 0.25 * b.grid.period;
        }
        if (!pieces.empty()) {
            pieces.front().from = 0.0;
            pieces.back().to = length_;
        }
    }

    // Each piece's beat on its eighths: the grid, or the grid half a beat later, whichever the kicks and snares of the
    // piece folded over two bars score higher as the beat (scoreBeatLevel: hits on the beats, a backbeat).
    void choosePhases(std::vector<GridPiece>& pieces) const
    {
        const double reach = kPeakReachSeconds * sr_;
        for (GridPiece& p : pieces) {
            const double period = p.grid.period;
            const MetricalProfile profile = foldOverTwoBars(p);
            if (scoreBeatLevel(profile, period, 0.5 * period, reach) > scoreBeatLevel(profile, period, 0.0, reach))
                p.grid.phase += 0.5 * period;
        }
    }

    // Each piece's grid fitted again over the span it ended with (its seed may reach past the change where the next
    // piece starts, or stop short of it).
    void refit(std::vector<GridPiece>& pieces) const
    {
        for (GridPiece& p : pieces)
            p.grid = fit(p.grid, p.from, p.to);
    }

    // Pieces shorter than kPieceMinBeats beats joined to the neighbour whose period is nearer theirs (no tempo of their
    // own), fitted together.
    void mergeShort(std::vector<GridPiece>& pieces) const
    {
        for (bool changed = true; changed && pieces.size() > 1;) {
            changed = false;
            for (size_t i = 0; i < pieces.size(); ++i) {
                const GridPiece& p = pieces[i];
                if (p.to - p.from >= kPieceMinBeats * p.grid.period)
                    continue;
                size_t other = i == 0 ? 1 : i - 1;
                if (i > 0 && i + 1 < pieces.size() &&
                    std::fabs(pieces[i + 1].grid.period - p.grid.period) <
                        std::fabs(pieces[i - 1].grid.period - p.grid.period))
                    other = i + 1;
                merge(pieces, std::min(i, other), std::max(i, other));
                changed = true;
                break;
            }
        }
    }

    // The share of all onset weight that lies inside the pieces.
    [[nodiscard]] double cover(const std::vector<GridPiece>& pieces) const
    {
        double total = 0.0;
        for (const Onset& o : onsets_)
            total += o.weight;
        double inside = 0.0;
        for (const GridPiece& p : pieces)
            inside += within(onsets_, p.from, p.to).weight();
        return total > 0.0 ? inside / total : 0.0;
    }

    // Pieces of the beat's own tempo wherever the phase of the onsets on the beat's grid (its beats alone, not its
    // eighths: a join half a beat off keeps every onset on the eighths) moves and stays moved: each piece from the
    // window where its phase starts, on the beat's period and its own phase. One piece where the phase holds; none
    // where the strongest places misled the search (below).
    //
    // A window's phase is where its onsets gather the most on the beat's grid, or, `byPattern`, where its whole
    // pattern of onsets about the beat (the weight the grid gathers at each place in the beat) lies best on that of
    // the windows of the piece so far: a track whose strongest place moves between the beat and a note before it from
    // one phrase to the next moves that pattern as a whole at a break, while its strongest place jumps about on both
    // sides of it. A move of the pattern by half a beat is no break there: a pattern of beats and off-beats lies on
    // itself half a beat on wherever the off-beats outweigh the beats for a while. Nor is a move that comes back.
    [[nodiscard]] std::vector<GridPiece> phasePieces(bool byPattern) const
    {
        const double period = beat_.period;
        const double window = kPhaseWindowBeats * period;
        const double step = kPieceChunkBeats * period;
        const double limit = std::max(kPhaseMoveShare * period, kSteadyLimitSeconds * sr_);
        struct Measured
        {
            double from;
            double shift;
            std::array<double, kPatternPlaces> pattern;
        };
        // The windows' phases are the same either way: measured once.
        if (!phasesMeasured_) {
            for (double from = 0.0; from + 0.5 * window < length_; from += step) {
                const Span span = within(onsets_, from, from + window);
                if (!isQuiet(span, kPhaseWindowBeats / kPieceChunkBeats))
                    windowPhases_.emplace_back(from, bestShift(span, beat_, sr_, 0.5));
            }
            phasesMeasured_ = true;
        }
        std::vector<Measured> windows;
        for (const auto& [from, shift] : windowPhases_) {
            Measured m{from, shift, {}};
            if (byPattern)
                m.pattern = patternOver(from, from + window);
            windows.push_back(m);
        }
        auto apart = [&](double a, double b) {
            const double d = std::remainder(a - b, period);
            return std::fabs(d);
        };
        std::vector<GridPiece> pieces;
        if (windows.empty())
            return pieces;
        double phase = windows.front().shift;
        pieces.push_back({0.0, length_, {beat_.phase + phase, period}});
        // The pattern of the piece so far, and the phase of its first window.
        std::array<double, kPatternPlaces> piecePattern = windows.front().pattern;
        double piecePhase = phase;
        auto shiftOf = [&](const Measured& m) {
            if (!byPattern)
                return m.shift;
            const double move = bestPatternMove(m.pattern, piecePattern) * period / kPatternPlaces;
            if (std::fabs(std::fabs(std::remainder(move, period)) - 0.5 * period) <= kPhaseMoveShare * period)
                return phase;
            return std::remainder(piecePhase + move, period);
        };
        for (size_t w = 1; w + kPhaseHeldWindows <= windows.size(); ++w) {
            std::array<double, kPhaseHeldWindows> shifts{};
            for (size_t k = 0; k < kPhaseHeldWindows; ++k)
                shifts[k] = shiftOf(windows[w + k]);
            bool moved = true;
            for (size_t k = 0; k < kPhaseHeldWindows && moved; ++k)
                moved = apart(shifts[k], phase) > limit && apart(shifts[k], shifts[0]) <= limit;
            // The pattern tells the move to a place in the beat; the onsets place the new beat within it. Where they
            // place it within `limit` of where it was, the beat has not moved: another pattern plays on it (a new
            // section whose loudest notes lie a little later than the last one's).
            double placed = shifts[0];
            if (moved && byPattern) {
                const Span held = within(onsets_, windows[w].from, windows[w + kPhaseHeldWindows - 1].from + window);
                placed += bestShift(held, {beat_.phase + placed, period}, sr_, kPhaseMoveShare);
                moved = apart(placed, phase) > limit;
            }
            if (!moved) {
                // Where the phase holds it follows the windows slowly (a little drift is the tempo's rounding).
                if (apart(shifts[0], phase) <= limit)
                    phase += 0.25 * std::remainder(shifts[0] - phase, period);
                if (byPattern)
                    for (size_t k = 0; k < kPatternPlaces; ++k)
                        piecePattern[k] += windows[w].pattern[k];
                continue;
            }
            if (swungNote(pieces.back().from, windows[w].from, phase, shifts[0]))
                continue;
            phase = placed;
            if (byPattern) {
                piecePattern = windows[w].pattern;
                piecePhase = phase;
            }
            // The change lies in the overlap of the last window on the old phase and the first on the new one.
            const double at = windows[w].from + 0.5 * (windows[w - 1].from + window - windows[w].from);
            pieces.back().to = at;
            pieces.push_back({at, length_, {beat_.phase + phase, period}});
        }
        // A piece starts where a few windows agree on a new phase and keeps it until a few agree on another: windows
        // that do not agree among themselves (a groove whose strongest place moves from phrase to phrase) end none.
        // After a section played otherwise for a while (louder snares a little before the beat), its piece then kept
        // that section's phase to the track's end. Read by their patterns, a piece whose whole pattern lies best on
        // that of the piece before it within a break's size of where that one lies has not moved for good: it stays
        // with the piece before it. Where a piece of the strongest places lies clearly more (kPieceGain) on another
        // place than on its own, those places misled the search (a section after a break they missed): the pattern
        // search is asked instead.
        for (size_t i = 1; i < pieces.size();) {
            GridPiece& p = pieces[i];
            if (byPattern) {
                const double move =
                    bestPatternMove(patternOver(p.from, p.to), patternOver(pieces[i - 1].from, pieces[i - 1].to)) *
                    period / kPatternPlaces;
                if (apart(move, 0.0) <= limit) {
                    pieces[i - 1].to = p.to;
                    pieces.erase(pieces.begin() + static_cast<long>(i));
                    continue;
                }
            } else {
                const double shift = bestShift(within(onsets_, p.from, p.to), p.grid, sr_, 0.5);
                if (apart(shift, 0.0) > limit &&
                    gatheredOver(p, {p.grid.phase + shift, period}) > kPieceGain * gatheredOver(p, p.grid))
                    return {};
            }
            ++i;
        }
        // Read by their patterns, the windows of a stretch played otherwise for a while (a fill that drags behind the
        // beat, another pattern) can move as a whole and come back: the phase moved for that stretch, not for good,
        // and the stretch stays with the pieces either side. Fitted on its own it would read a tempo of its own (a
        // fill dragging by a tenth of a beat over 20 beats: 119.4 at 120), which no later step takes back.
        for (size_t i = 1; byPattern && i + 1 < pieces.size();) {
            if (apart(pieces[i - 1].grid.phase, pieces[i + 1].grid.phase) > limit) {
                ++i;
                continue;
            }
            pieces[i - 1].to = pieces[i + 1].to;
            pieces.erase(pieces.begin() + static_cast<long>(i), pieces.begin() + static_cast<long>(i) + 2);
        }
        return pieces;
    }

    // The pattern of the onsets in [from, to) about the beat: the weight the beat's grid gathers at each of
    // kPatternPlaces places in the beat.
    [[nodiscard]] std::array<double, kPatternPlaces> patternOver(double from, double to) const
    {
        const Span span = within(onsets_, from, to);
        const std::vector<OnsetSpan> spans = {{span.first, span.last}};
        std::array<double, kPatternPlaces> pattern{};
        for (size_t k = 0; k < kPatternPlaces; ++k)
            pattern[k] = gatheredWeight(
                spans, {beat_.phase + static_cast<double>(k) * beat_.period / kPatternPlaces, beat_.period},
                kFitSigmaSeconds * sr_);
        return pattern;
    }

    // True when the phase of the beat's grid moving from `from` to `to` (shifts of it) at `at` is a shuffle's swung
    // note outweighing its beat for a few bars, not a break: the move is a third of a beat (kThirdTolerance), and the
    // onsets since `start` already lay there, gathering at least kThirdHeldShare of their weight on the earlier phase.
    [[nodiscard]] bool swungNote(double start, double at, double from, double to) const
    {
        const double period = beat_.period;
        if (std::fabs(std::fabs(std::remainder(to - from, period)) - period / 3.0) > kThirdTolerance * period)
            return false;
        const Span before = within(onsets_, start, at);
        const std::vector<OnsetSpan> spans = {{before.first, before.last}};
        const double sigma = kFitSigmaSeconds * sr_;
        const double held = gatheredWeight(spans, {beat_.phase + from, period}, sigma);
        return held > 0.0 && gatheredWeight(spans, {beat_.phase + to, period}, sigma) >= kThirdHeldShare * held;
    }

    // Each piece's tempo checked against the tempi at 3:2, 4:3, 5:3, 2:3, 3:4 and 3:5 of it (up to powers of two, in
    // the DJ range): the pieces are searched near one beat of the track, so a join of parts at such a ratio reads the
    // other part at a tempo its hits share only in part (120 BPM read at 180, every second hit on its grid; hip-hop at
    // 100 beside a breakbeat at 150 read at 166.7, 5:3 of it, where the grid at 100 gathers about twice the onsets,
    // 0.73-0.75 of them against 0.30-0.39). A piece whose onsets another of those tempi gathers clearly more of
    // (kPieceFamilyMargin) is fitted again at that tempo, or at its octave below where its kicks and snares fold into a
    // plainer beat there, unless they fold into a clearly plainer beat over its own grid (beatClarity,
    // kPieceClarityMargin); a piece that none of them gathers more of, at 2:3 or 3:4 of its tempo where they fold far
    // more plainly over that grid (takePlainer). True when a piece was.
    bool checkFamilies(std::vector<GridPiece>& pieces) const
    {
        bool changed = false;
        for (GridPiece& p : pieces) {
            const Span span = within(onsets_, p.from, p.to);
            if (span.size() < 8)
                continue;
            const std::vector<Onset> part(span.first, span.last);
            const double own = alignmentShare(part, p.grid.period, sr_);
            double bestShare = kPieceFamilyMargin * own;
            double bestPeriod = 0.0;
            for (const double ratio : {2.0 / 3.0, 3.0 / 4.0, 4.0 / 3.0, 3.0 / 2.0, 3.0 / 5.0, 5.0 / 3.0}) {
                const double period = inPieceRange(p.grid.period * ratio);
                const double share = alignmentShare(part, period, sr_);
                if (share > bestShare) {
                    bestShare = share;
                    bestPeriod = period;
                }
            }
            if (bestPeriod <= 0.0) {
                changed = takePlainer(p, span, part, own) || changed;
                continue;
            }
            // The family's octave below too, where it lies in the range: its grid holds half the other's points, so
            // it never gathers more, but the drums may fold into their beat there only (hip-hop at 80 beside 120,
            // whose family is searched at 160).
            GridFit other;
            double clarity = 0.0;
            for (const double period : {bestPeriod, 2.0 * bestPeriod}) {
                if (period > 60.0 * sr_ / kPieceMinBpm)
                    continue;
                const GridFit candidate = fitAt(p, span, period);
                const double c = beatClarity({p.from, p.to, candidate});
                if (other.period <= 0.0 || c > clarity) {
                    other = candidate;
                    clarity = c;
                }
            }
            // A shuffle's triplets lie on the grid at 3:2 of its beat, but its drums fold into a beat over the beat's
            // own grid only.
            if (kPieceClarityMargin * clarity < beatClarity(p))
                continue;
            p.grid = other;
            changed = true;
        }
        return changed;
    }

    // The onset weight `grid` gathers over the piece's span (each onset by its closeness, kFitSigmaSeconds).
    [[nodiscard]] double gatheredOver(const GridPiece& p, const GridFit& grid) const
    {
        const Span span = within(onsets_, p.from, p.to);
        return gatheredWeight({{span.first, span.last}}, grid, kFitSigmaSeconds * sr_);
    }

    // The piece's grid at `period` over its span (`span`, its onsets): placed where they gather the most weight
    // (bestShift from the piece's start, in steps of `stepSeconds`), then fitted.
    [[nodiscard]] GridFit fitAt(const GridPiece& p, const Span& span, double period, double stepSeconds = 0.001) const
    {
        const double shift = bestShift(span, {p.from, period}, sr_, 0.5, stepSeconds);
        return fit({p.from + shift, period}, p.from, p.to);
    }

    // `period` halved or doubled into the range a piece's tempo is checked in (kPieceMinBpm..kPieceMaxBpm).
    [[nodiscard]] double inPieceRange(double period) const
    {
        while (period < 60.0 * sr_ / kPieceMaxBpm)
            period *= 2.0;
        while (period > 60.0 * sr_ / kPieceMinBpm)
            period /= 2.0;
        return period;
    }

    // The piece (its onsets `part`, over `span`, gathering `own` on its grid) at the tempo at 2:3 or 3:4 of it (up to
    // powers of two, in the DJ range) whose grid its drums fold into a beat over far more plainly (kPlainerMargin,
    // kPlainerShare; at 2:3, only kThirdsPlainerMargin where the piece's thirds are uneven): a shuffle's triplets put
    // the grids at 3:2 and 4:3 of its beat on more of its hits, never those below it. True when it was moved.
    bool takePlainer(GridPiece& p, const Span& span, const std::vector<Onset>& part, double own) const
    {
        const double ownClarity = std::max(beatClarity(p), 0.0);
        double plainest = 0.0;
        GridFit plainer;
        for (const double ratio : {3.0 / 2.0, 4.0 / 3.0}) {
            const double period = inPieceRange(p.grid.period * ratio);
            if (alignmentShare(part, period, sr_) < kPlainerShare * own)
                continue;
            const GridFit other = fitAt(p, span, period, kPlainerStepSeconds);
            const double clarity = beatClarity({p.from, p.to, other});
            const double margin = ratio == 1.5 && unevenThirds(p) ? kThirdsPlainerMargin : kPlainerMargin;
            if (clarity > margin * ownClarity && clarity > plainest) {
                plainest = clarity;
                plainer = other;
            }
        }
        if (plainer.period <= 0.0)
            return false;
        p.grid = plainer;
        return true;
    }

    // True when, over cycles of three of the piece's beats, its onsets gather at the weakest of the three less than
    // kUnevenThirds of what they gather at the strongest.
    [[nodiscard]] bool unevenThirds(const GridPiece& p) const
    {
        double weakest = 0.0;
        double strongest = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double gathered = gatheredOver(p, {p.grid.phase + k * p.grid.period, 3.0 * p.grid.period});
            weakest = k == 0 ? gathered : std::min(weakest, gathered);
            strongest = std::max(strongest, gathered);
        }
        return strongest > 0.0 && weakest < kUnevenThirds * strongest;
    }

    // A piece at 3:2, 4:3, 2:3 or 3:4 of a neighbour (up to powers of two) whose tempo family holds more of the track
    // than the piece's own: fitted again at the neighbour's tempo unless its own gathers clearly more of its onsets
    // (kPieceGain) or its drums fold into a clearly plainer beat over its own grid (as in checkFamilies: a shuffle
    // beside a piece at 3:2 of it, whose grid lies on its triplets too). A phase break in a track whose drums fold
    // nearly as well at 3:4 of the beat leaves pieces of either reading on both sides of it; two parts truly at such a
    // ratio each gather far more of their own hits. Each round looks at the pieces as the round before left them, and
    // the rounds go on until none moves: of a run of pieces at 3:4 between two at the beat, a round moves only the
    // run's ends. True when a piece was.
    bool checkNeighbours(std::vector<GridPiece>& pieces) const
    {
        bool changed = false;
        for (size_t round = 0; round < pieces.size() && neighboursRound(pieces); ++round)
            changed = true;
        return changed;
    }

    // One round of checkNeighbours. True when a piece was moved.
    bool neighboursRound(std::vector<GridPiece>& pieces) const
    {
        // How much of the track the tempo family of each piece holds.
        auto held = [&](double period) {
            double frames = 0.0;
            for (const GridPiece& p : pieces)
                if (sameFamily(p.grid.period, period, 1.01))
                    frames += p.to - p.from;
            return frames;
        };
        std::vector<GridFit> refitted(pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            GridPiece& p = pieces[i];
            const Span span = within(onsets_, p.from, p.to);
            if (span.size() < 8)
                continue;
            // The piece's own share is measured only once a neighbour may take it (most pieces have none).
            std::vector<Onset> part;
            double bestShare = 0.0;
            const GridFit* best = nullptr;
            for (const size_t n : {i - 1, i + 1}) {
                if (n >= pieces.size())
                    continue;
                const double period = pieces[n].grid.period;
                if (!threeToTwoOrFourToThree(p.grid.period, period) || held(period) <= held(p.grid.period))
                    continue;
                if (part.empty()) {
                    part.assign(span.first, span.last);
                    bestShare = alignmentShare(part, p.grid.period, sr_) / kPieceGain;
                }
                const double share = alignmentShare(part, period, sr_);
                if (share >= bestShare) {
                    bestShare = share;
                    best = &pieces[n].grid;
                }
            }
            if (best == nullptr)
                continue;
            // Shifted from the neighbour's own grid (where the piece goes on without a break, by nothing).
            const double shift = bestShift(span, *best, sr_);
            const GridFit other = fit({best->phase + shift, best->period}, p.from, p.to);
            if (kPieceClarityMargin * beatClarity({p.from, p.to, other}) < beatClarity(p))
                continue;
            refitted[i] = other;
        }
        bool changed = false;
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (refitted[i].period > 0.0) {
                pieces[i].grid = refitted[i];
                changed = true;
            }
        }
        return changed;
    }

    // The pieces' tempo families checked against the tempi at 3:2, 4:3 and 5:3 of them (checkFamilies), then against
    // their neighbours' (checkNeighbours), each followed by their phases, merges and meetings again; last, neighbours
    // a third of a beat apart at one tempo on one grid (joinThirds).
    void settleTempi(std::vector<GridPiece>& pieces) const
    {
        // A piece moved to another tempo family was tracked at a tempo that need not be its own. Where that tempo lay
        // within kCloseTempi of a neighbour's that stays of another family, their meeting could lie anywhere in it (a
        // track at 120 read at 90, 3:4 of its beat, then one at 87.5): it is looked for again over the whole of the
        // piece.
        auto periodsOf = [](const std::vector<GridPiece>& ps) {
            std::vector<double> periods;
            for (const GridPiece& p : ps)
                periods.push_back(p.grid.period);
            return periods;
        };
        std::vector<double> before = periodsOf(pieces);
        auto movedSpans = [&] {
            std::vector<std::pair<double, double>> moved;
            for (size_t i = 0; i < pieces.size() && i < before.size(); ++i) {
                const double was = before[i];
                const double is = pieces[i].grid.period;
                if (sameFamily(was, is, 1.01))
                    continue;
                for (const size_t n : {i - 1, i + 1}) {
                    if (n < pieces.size() && !sameFamily(pieces[n].grid.period, is, 1.01) &&
                        std::fabs(std::log(was / before[n])) < std::log(kCloseTempi)) {
                        moved.emplace_back(pieces[i].from, pieces[i].to);
                        break;
                    }
                }
            }
            return moved;
        };
        if (pieces.size() >= 2 && checkFamilies(pieces)) {
            const std::vector<std::pair<double, double>> moved = movedSpans();
            choosePhases(pieces);
            // Pieces refitted at a shuffle's beat take their phase from their own bars, where its swung note or
            // another of the beat's thirds can outweigh the beat. Their thirds go onto one grid first, so that
            // mergeAlike compares beats: on either side of a break a quarter of a beat off, pieces on different thirds
            // lie a twelfth of a beat apart, which a piece fitted a little fast closes up, and the two merge over the
            // piece between them.
            joinThirds(pieces);
            mergeAlike(pieces);
            placeMeetings(pieces, moved);
            refit(pieces);
        }
        before = periodsOf(pieces);
        if (pieces.size() >= 2 && checkNeighbours(pieces)) {
            const std::vector<std::pair<double, double>> moved = movedSpans();
            choosePhases(pieces);
            mergeAlike(pieces);
            placeMeetings(pieces, moved);
            refit(pieces);
        }
        if (pieces.size() >= 2 && joinThirds(pieces)) {
            mergeAlike(pieces);
            placeMeetings(pieces);
            refit(pieces);
        }
    }

    // Neighbours at one tempo whose grids lie a third of a beat apart (up to whole beats), each from the next, as one
    // grid: the phase of whichever of them gathers the most onset weight over all of them, unless their own grids lie
    // on clearly more of their onsets than that one grid (kPieceGain). In a shuffle whose hits fall on every third of
    // the beat, the swung notes outweigh the beat over some bars: a piece read there sits a third off its neighbours,
    // though its onsets lie about as well on their grid. A join truly a third of a beat off leaves each side's hits
    // off the other's grid. True when a piece was moved (it then shares the grid of the others, for mergeAlike).
    bool joinThirds(std::vector<GridPiece>& pieces) const
    {
        auto gathered = [&](const GridPiece& p, double shift) {
            return gatheredOver(p, {p.grid.phase + shift, p.grid.period});
        };
        bool changed = false;
        for (size_t first = 0; first + 1 < pieces.size();) {
            // shifts[k]: how far the group's piece `first + k` moves to lie on the first one's phase.
            std::vector<double> shifts = {0.0};
            for (size_t i = first; i + 1 < pieces.size(); ++i) {
                const GridFit& a = pieces[i].grid;
                const GridFit& b = pieces[i + 1].grid;
                if (std::fabs(b.period / a.period - 1.0) >= kSamePeriod)
                    break;
                const double apart = distanceToGrid(pieces[i].to - distanceToGrid(pieces[i].to, a), b);
                if (std::fabs(std::fabs(apart) - a.period / 3.0) > kSteadyLimitSeconds * sr_)
                    break;
                shifts.push_back(shifts.back() + apart);
            }
            const size_t count = shifts.size();
            if (count < 2) {
                ++first;
                continue;
            }
            double own = 0.0;
            for (size_t k = 0; k < count; ++k)
                own += gathered(pieces[first + k], 0.0);
            // Every piece of the group on the phase of each of them in turn.
            double best = -1.0;
            size_t phase = 0;
            for (size_t m = 0; m < count; ++m) {
                double on = 0.0;
                for (size_t k = 0; k < count; ++k)
                    on += gathered(pieces[first + k], shifts[k] - shifts[m]);
                if (on > best) {
                    best = on;
                    phase = m;
                }
            }
            if (own <= kPieceGain * best) {
                const GridFit grid = pieces[first + phase].grid;
                for (size_t k = 0; k < count; ++k)
                    pieces[first + k].grid = grid;
                changed = true;
            }
            first += count;
        }
        return changed;
    }

    // How closely an onset must lie on a piece's grid to count for it where two pieces meet (a Gaussian of this many
    // seconds), and over how many of its beats the piece's pattern, by which it may count between them, repeats (see
    // meeting).
    void setMeeting(double sigmaSeconds, double patternBeats)
    {
        meetingSigma_ = sigmaSeconds;
        meetingPatternBeats_ = patternBeats;
    }

    // The stretches between the tracked pieces, where none of them lies on the onsets (placeMeetings).
    void keepHoles(const std::vector<GridPiece>& tracked)
    {
        holes_.clear();
        for (size_t i = 0; i + 1 < tracked.size(); ++i) {
            if (tracked[i + 1].from > tracked[i].to)
                holes_.emplace_back(tracked[i].to, tracked[i + 1].from);
        }
    }

    // The onsets of every band (hats too), for where the later of two pieces starts after a silence of the drums.
    void setSounds(const std::vector<Onset>& sounds) { sounds_ = &sounds; }

    // The stretches where the music pauses (frames, ascending), for where two tracks put end to end meet.
    void setPauses(const std::vector<std::pair<double, double>>& pauses) { pauses_ = &pauses; }

    // How plainly the piece's kicks and snares fold into a beat on its grid's points (scoreBeatLevel over two bars).
    [[nodiscard]] double onBeatScore(const GridPiece& p) const
    {
        return scoreBeatLevel(foldOverTwoBars(p), p.grid.period, 0.0, kPeakReachSeconds * sr_);
    }

  private:
    [[nodiscard]] static double middle(const GridPiece& p) { return 0.5 * (p.from + p.to); }

    // The piece's kicks and snares folded over two bars (eight beats) of its grid.
    [[nodiscard]] MetricalProfile foldOverTwoBars(const GridPiece& p) const
    {
        const auto firstHop = static_cast<size_t>(std::clamp(std::ceil((p.from - drums_.firstHopFrame) / drums_.hop),
                                                             0.0, static_cast<double>(drums_.kick.size())));
        std::vector<double> positions;
        for (size_t h = firstHop; h < drums_.kick.size(); ++h) {
            const double frame = drums_.firstHopFrame + static_cast<double>(h) * drums_.hop;
            if (frame >= p.to)
                break;
            positions.push_back(frame - p.grid.phase);
        }
        return foldProfile(drums_.kick, drums_.snare, firstHop, positions, 8.0 * p.grid.period, drums_.hop, sr_);
    }

    // How plainly the piece's kicks and snares fold over two bars of its grid into a beat: the higher scoreBeatLevel of
    // the grid's points and of the points half a beat later (choosePhases' two choices).
    [[nodiscard]] double beatClarity(const GridPiece& p) const
    {
        const double reach = kPeakReachSeconds * sr_;
        const double period = p.grid.period;
        const MetricalProfile profile = foldOverTwoBars(p);
        return std::max(scoreBeatLevel(profile, period, 0.0, reach),
                        scoreBeatLevel(profile, period, 0.5 * period, reach));
    }

    // True when the stretch (`beats` beats of the track's beat long) holds too little onset weight to tell.
    [[nodiscard]] bool isQuiet(const Span& span, double beats) const
    {
        return span.size() < 2 || span.weight() < kQuietShare * typicalChunk_ * beats;
    }

    // True when the span's onsets keep their place on the grid's eighths (its beats and the points halfway between,
    // as isSteady takes them, so that a stretch of hits on the off-beats does not end a piece; which of the two is
    // the beat the drums decide once the piece is known, choosePhases).
    [[nodiscard]] bool fits(const Span& span, const GridFit& grid, double drift = kPieceDriftSeconds) const
    {
        return std::fabs(bestShift(span, {grid.phase, 0.5 * grid.period}, sr_)) <= drift * sr_;
    }

    // The piece's grid over [from, to) by least squares from `start`: the period from the hits' times, the phase
    // where the peaks place it in the middle of the span (as fitBeatGrid fits the whole track).
    [[nodiscard]] GridFit fit(const GridFit& start, double from, double to) const
    {
        const double tolerance = matchTolerance(start.period, sr_);
        const GridFit onPeaks = leastSquares(onsets_, start, from, to, tolerance, sr_);
        const double period = leastSquares(hits_, onPeaks, from, to, tolerance, sr_).period;
        double n = 0.0;
        const double centre = 0.5 * (from + to);
        const double point = centre - distanceToGrid(centre, onPeaks, &n);
        return {point - n * period, period};
    }

    // A piece's first grid over [from, to): searched on the window's first and third quarters (the period within
    // kPieceTempoRange of the track's beat and the phase that gather the most onset weight there), kept when the
    // onsets of the second and fourth quarters keep their place on it (fits), then fitted over the whole window by
    // least squares and the window widened to kPieceSeedBeats of the grid's own beats. A grid searched among many
    // gathers some weight of random hits too, but does not foretell where the next ones fall. False when the window
    // is quiet or the grid does not hold.
    bool seedAt(double from, double& to, GridFit& seed) const
    {
        const double quarter = (to - from) / 4.0;
        std::array<Span, 4> quarters;
        for (size_t q = 0; q < quarters.size(); ++q)
            quarters[q] =
                within(onsets_, from + static_cast<double>(q) * quarter, from + static_cast<double>(q + 1) * quarter);
        const double beatsPerQuarter = kPieceSeedBeats / 4.0 / kPieceChunkBeats;
        if (isQuiet(quarters[0], beatsPerQuarter) && isQuiet(quarters[2], beatsPerQuarter))
            return false;
        const double sigma = kSeedSigmaSeconds * sr_;
        GridFit best{from, beat_.period};
        double bestScore = -1.0;
        // The grids that gather the most onset weight over the first and third quarters, in this order, the first
        // of the highest weight taken (strongestGrid scores only those that can be).
        const std::vector<OnsetSpan> searched = {{quarters[0].first, quarters[0].last},
                                                 {quarters[2].first, quarters[2].last}};
        std::vector<GridFit> candidates;
        auto search = [&](double centre, double range, double step, double phaseFrom, double phaseTo,
                          double phaseStep) {
            candidates.clear();
            const auto steps = static_cast<int>(std::lround(range / step));
            for (int s = -steps; s <= steps; ++s) {
                const double p = centre * (1.0 + step * s);
                for (double phase = phaseFrom; phase < phaseTo; phase += phaseStep)
                    candidates.push_back({phase, p});
            }
            const size_t at = strongestGrid(searched, candidates, sigma, bestScore);
            if (at < candidates.size())
                best = candidates[at];
        };
        search(beat_.period, kPieceTempoRange, 0.0025, from, from + beat_.period * (1.0 + kPieceTempoRange),
               0.004 * sr_);
        const double phase = best.phase;
        search(best.period, 0.003, 0.0003, phase - 0.006 * sr_, phase + 0.006 * sr_, 0.001 * sr_);
        int told = 0;
        for (size_t q : {1u, 3u}) {
            if (isQuiet(quarters[q], beatsPerQuarter))
                continue;
            // As isSteady allows: a grid fitted over a steep ramp's first and third quarters foretells its fourth
            // less closely than a piece's next beats.
            if (!fits(quarters[q], best, kSteadyLimitSeconds))
                return false;
            ++told;
        }
        if (told == 0)
            return false;
        seed = fit(best, from, to);
        if (kPieceSeedBeats * seed.period > to - from) {
            to = std::min(length_, from + kPieceSeedBeats * seed.period);
            seed = fit(seed, from, to);
        }
        return true;
    }

    [[nodiscard]] bool sameGrid(const GridFit& a, const GridFit& b, double at) const
    {
        if (std::fabs(b.period / a.period - 1.0) >= kSamePeriod)
            return false;
        const double pointA = at - distanceToGrid(at, a);
        return std::fabs(distanceToGrid(pointA, b)) <= kSteadyLimitSeconds * sr_;
    }

    // Pieces first..last as one, fitted over all of them.
    void merge(std::vector<GridPiece>& pieces, size_t first, size_t last) const
    {
        replace(pieces, first, last, joinedPiece(pieces, first, last));
    }

    // Pieces first..last replaced by `joined`.
    static void replace(std::vector<GridPiece>& pieces, size_t first, size_t last, const GridPiece& joined)
    {
        pieces.erase(pieces.begin() + static_cast<long>(first) + 1, pieces.begin() + static_cast<long>(last) + 1);
        pieces[first] = joined;
    }

    // The piece pieces first..last make together, fitted over all of them, starting from the grid of the last of them
    // that is longer than the first (the first's when none is: of two, the longer one's).
    [[nodiscard]] GridPiece joinedPiece(const std::vector<GridPiece>& pieces, size_t first, size_t last) const
    {
        GridPiece joined{pieces[first].from, pieces[last].to, pieces[first].grid};
        for (size_t i = first; i <= last; ++i)
            if (pieces[i].to - pieces[i].from > pieces[first].to - pieces[first].from)
                joined.grid = pieces[i].grid;
        joined.grid = fit(joined.grid, joined.from, joined.to);
        return joined;
    }

    // Where in [lo, hi] piece `a` gives way to piece `b`: the first onset after the split that puts the most onset
    // weight on its own piece (the earliest such split: an onset on both goes to the later one, but onsets on neither
    // piece's beat go by the pieces' patterns, splitAmongNeither); `hi` when every onset goes to `a`, `fallback` when
    // no onset lies between. An onset counts by its loudness (kMeetingLoudness) and by how close it lies to a point of
    // the piece's grid (a Gaussian of the meeting sigma), or, where both pieces hold a pattern of their own
    // (kPatternBeats), by the share of the piece's own onset weight that lies at the onset's place in its beat (or in
    // the cycle of beats setMeeting gives): the hits of a breakbeat between its beats then count for it, where a join
    // a quarter beat off puts its ghost notes on the later piece's beats, or a hit of another tempo lies near them.
    [[nodiscard]] double meeting(const GridPiece& a, const GridPiece& b, double lo, double hi, double fallback) const
    {
        const Span span = within(onsets_, lo, hi);
        if (span.size() == 0)
            return std::clamp(fallback, lo, hi);
        const double sigma = meetingSigma_ * sr_;
        auto near = [&](double d) { return closeness(d, sigma); };
        auto byFrame = [](const Onset& o, double f) { return o.frame < f; };
        const bool byPattern = holdPatterns(a, b, lo, hi);
        // Each onset's count for `piece`.
        auto counts = [&](const GridPiece& piece, bool pattern) {
            // The piece's onsets outside [lo, hi], each at its place in the piece's beat, or cycle of beats (its
            // distance from the grid of the cycle).
            const GridFit cycle{piece.grid.phase, meetingPatternBeats_ * piece.grid.period};
            std::vector<Onset> places;
            double total = 0.0;
            if (pattern) {
                for (const Span& outside : {within(onsets_, piece.from, std::min(piece.to, lo)),
                                            within(onsets_, std::max(piece.from, hi), piece.to)}) {
                    for (const Onset* o = outside.first; o != outside.last; ++o) {
                        places.push_back({distanceToGrid(o->frame, cycle), o->weight});
                        total += o->weight;
                    }
                }
                std::sort(places.begin(), places.end(),
                          [](const Onset& x, const Onset& y) { return x.frame < y.frame; });
            }
            const double reach = std::min(kMeetingReach * sigma, 0.5 * piece.grid.period);
            std::vector<double> count;
            for (const Onset* o = span.first; o != span.last; ++o) {
                const double d = distanceToGrid(o->frame, pattern ? cycle : piece.grid);
                const double loudness = std::pow(o->weight, kMeetingLoudness);
                if (!pattern) {
                    count.push_back(loudness * near(d));
                    continue;
                }
                // The places within kMeetingReach sigmas of the onset's place, looked for a cycle either way too (a
                // place near the end of the cycle lies near the start of the next).
                double share = 0.0;
                for (const double wrap : {-cycle.period, 0.0, cycle.period}) {
                    const double at = d + wrap;
                    const auto from = std::lower_bound(places.begin(), places.end(), at - reach, byFrame);
                    for (auto place = from; place != places.end() && place->frame <= at + reach; ++place)
                        share += place->weight * near(place->frame - at);
                }
                count.push_back(total > 0.0 ? loudness * share / total : 0.0);
            }
            return count;
        };
        const std::vector<double> onA = counts(a, byPattern);
        const std::vector<double> onB = counts(b, byPattern);
        const std::vector<double> scores = splitScores(onA, onB, 0, span.size());
        auto best = static_cast<size_t>(std::max_element(scores.begin(), scores.end()) - scores.begin());
        // An onset that one piece's pattern plays and the other's does not stays with the piece that plays it.
        if (byPattern)
            best = splitAmongOwn(onA, onB, scores, best);
        // Onsets that lie more than kNeitherSigmas from both grids count for neither piece, and every split among
        // them scores alike: the earliest would hand the later piece the end of the earlier one (a breakbeat's last
        // bars, whose hits between its beats lie on neither grid). There each piece's own pattern counts, where the
        // piece plays: within a bar of its own hits on its grid.
        if (!byPattern && holdPatterns(a, b, lo, hi, kNeitherPatternBeats))
            best = splitAmongNeither(span, a, b, lo, hi, best, [&](const GridPiece& p) { return counts(p, true); });
        return best == span.size() ? hi : span.first[best].frame;
    }

    // The onset weight each split of onsets [first, last) leaves on its own piece, the split before onset k at
    // k - first (the last: after them all): [first, k) count for `a` by `onA`, [k, last) for `b` by `onB`.
    [[nodiscard]] static std::vector<double> splitScores(const std::vector<double>& onA, const std::vector<double>& onB,
                                                         size_t first, size_t last)
    {
        std::vector<double> scores;
        scores.reserve(last - first + 1);
        double score = 0.0;
        for (size_t k = first; k < last; ++k)
            score += onB[k];
        scores.push_back(score);
        for (size_t k = first; k < last; ++k) {
            score += onA[k] - onB[k];
            scores.push_back(score);
        }
        return scores;
    }

    // Where `change`, the meeting of `a` and `b` over [lo, hi], gives every onset there to one piece (it lies at the
    // stretch's end or on its first onset): the meeting looked for again about it (`range`, as placeMeetings gives
    // it), up to kMeetingMoves times, until it lies within the stretch searched or the stretch reaches the piece's end.
    template <typename Range>
    [[nodiscard]] double meetingBeyond(const GridPiece& a, const GridPiece& b, double lo, double hi, double change,
                                       const Range& range) const
    {
        for (int move = 0; move < kMeetingMoves; ++move) {
            const Span searched = within(onsets_, lo, hi);
            const bool atEnd = change >= hi;
            if (!atEnd && (searched.size() == 0 || change > searched.first->frame))
                break;
            const auto [nextLo, nextHi] = range(change, change);
            if (atEnd ? nextHi <= hi : nextLo >= lo)
                break;
            change = meeting(a, b, nextLo, nextHi, change);
            lo = nextLo;
            hi = nextHi;
        }
        return change;
    }

    // The split `best` of onsets counted by the pieces' patterns (`onA`, `onB`; `scores` as splitScores gives them)
    // where it hands a piece an onset that is the other piece's alone (kOnlyShare, kNothingShare): the highest-scoring
    // split after the earlier piece's last such onset and before the later piece's first, where there is one. A
    // breakbeat's hits between its beats lie on the beats of a hip-hop part half a beat off, whose pattern counts them
    // for it; the breakbeat's hits on its own beats, where the hip-hop plays nothing, say that it has not come in yet.
    [[nodiscard]] static size_t splitAmongOwn(const std::vector<double>& onA, const std::vector<double>& onB,
                                              const std::vector<double>& scores, size_t best)
    {
        double highest = 0.0;
        for (size_t k = 0; k < onA.size(); ++k)
            highest = std::max({highest, onA[k], onB[k]});
        auto alone = [&](double own, double other) {
            return own >= kOnlyShare * highest && other <= kNothingShare * own;
        };
        size_t after = 0; // the earliest split that leaves every onset of `a` alone to it
        for (size_t k = 0; k < onA.size(); ++k)
            if (alone(onA[k], onB[k]))
                after = k + 1;
        size_t before = onA.size(); // the latest that leaves every onset of `b` alone to it
        for (size_t k = onA.size(); k-- > 0;)
            if (alone(onB[k], onA[k]))
                before = k;
        if (after > before || (best >= after && best <= before))
            return best;
        const auto first = scores.begin() + static_cast<std::ptrdiff_t>(after);
        const auto last = scores.begin() + static_cast<std::ptrdiff_t>(before) + 1;
        return static_cast<size_t>(std::max_element(first, last) - scores.begin());
    }

    // The split among the onsets about `best` that lie on neither piece's beat, by each onset's count for a piece by
    // its pattern (`byPattern(piece)`: meeting's counts for the onsets of `span`): `best` where those counts leave it
    // among the highest.
    template <typename PatternCounts>
    [[nodiscard]] size_t splitAmongNeither(const Span& span, const GridPiece& a, const GridPiece& b, double lo,
                                           double hi, size_t best, const PatternCounts& byPattern) const
    {
        const double apart = kNeitherSigmas * meetingSigma_ * sr_;
        auto onGrid = [&](size_t k, const GridFit& grid) {
            return std::fabs(distanceToGrid(span.first[k].frame, grid)) <= apart;
        };
        auto neither = [&](size_t k) { return !onGrid(k, a.grid) && !onGrid(k, b.grid); };
        size_t first = best;
        size_t last = best;
        while (first > 0 && neither(first - 1))
            --first;
        while (last < span.size() && neither(last))
            ++last;
        if (last == first)
            return best;
        std::vector<double> byA = byPattern(a);
        std::vector<double> byB = byPattern(b);
        // Where each piece is last and first heard on its own grid about them.
        double aHeard = lo;
        for (size_t k = first; k > 0; --k) {
            if (onGrid(k - 1, a.grid)) {
                aHeard = span.first[k - 1].frame;
                break;
            }
        }
        double bHeard = hi;
        for (size_t k = last; k < span.size(); ++k) {
            if (onGrid(k, b.grid)) {
                bHeard = span.first[k].frame;
                break;
            }
        }
        for (size_t k = first; k < last; ++k) {
            if (span.first[k].frame - aHeard > kBarBeats * a.grid.period)
                byA[k] = 0.0;
            if (bHeard - span.first[k].frame > kBarBeats * b.grid.period)
                byB[k] = 0.0;
        }
        const std::vector<double> scores = splitScores(byA, byB, first, last);
        const auto highest = std::max_element(scores.begin(), scores.end());
        if (scores[best - first] >= *highest)
            return best;
        return first + static_cast<size_t>(highest - scores.begin());
    }

    // Where `b`'s first kick or snare (at `change`, on its beat `first`) follows a stretch without any (two tracks put
    // together, the later one coming in with hats or a pad before its drums): its first beat that sounds. Each beat
    // before `first` after the last kick or snare that holds an onset of any band (setSounds) nearer `b`'s grid than
    // `a`'s is `b`'s, back to the first beat that holds none. `first` where no such onsets were given.
    [[nodiscard]] double soundingBefore(const GridPiece& a, const GridPiece& b, double change, double first) const
    {
        if (sounds_ == nullptr)
            return first;
        const double reach = meetingSigma_ * sr_;
        const Span before = within(onsets_, a.from, change);
        const double last = before.size() > 0 ? (before.last - 1)->frame : a.from;
        for (double at = first - b.grid.period; at - reach > last; at -= b.grid.period) {
            const Span near = within(*sounds_, at - reach, at + reach);
            const bool sounds = std::any_of(near.first, near.last, [&](const Onset& o) {
                return std::fabs(o.frame - at) < std::fabs(distanceToGrid(o.frame, a.grid));
            });
            if (!sounds)
                break;
            first = at;
        }
        return first;
    }

    // True when the onsets that a pause between two pieces would move from one piece to the other (those between the
    // meeting the onsets found, `change`, and the pause) play on the beats of the piece they lie in: a tempo change a
    // few beats from a stop in the music. The loose last bars of a track before a pause, or hits dense enough to lie
    // on any grid, lean less than kPauseLean of their weight towards either piece's beats.
    [[nodiscard]] bool changeBeside(const GridPiece& a, const GridPiece& b, double change,
                                    const std::pair<double, double>& pause) const
    {
        if (change >= pause.first && change <= pause.second)
            return false;
        const bool early = change < pause.first;
        const Span span = early ? within(onsets_, change, pause.first) : within(onsets_, pause.second, change);
        const GridFit& own = early ? b.grid : a.grid;
        const GridFit& other = early ? a.grid : b.grid;
        const double sigma = kFitSigmaSeconds * sr_;
        double lean = 0.0;
        double total = 0.0;
        for (const Onset* o = span.first; o != span.last; ++o) {
            lean += o->weight * (closeness(distanceToGrid(o->frame, own), sigma) -
                                 closeness(distanceToGrid(o->frame, other), sigma));
            total += o->weight;
        }
        return total > 0.0 && lean >= kPauseLean * total;
    }

    // The longest of the pauses that starts within [lo, hi], if any.
    [[nodiscard]] std::optional<std::pair<double, double>> pauseWithin(double lo, double hi) const
    {
        std::optional<std::pair<double, double>> longest;
        if (pauses_ == nullptr)
            return longest;
        for (const auto& pause : *pauses_) {
            if (pause.first >= lo && pause.first <= hi &&
                (!longest || pause.second - pause.first > longest->second - longest->first))
                longest = pause;
        }
        return longest;
    }

    // How much an onset `d` frames from a grid's beat counts for it: a Gaussian of `sigma` frames, 1 on the beat.
    [[nodiscard]] static double closeness(double d, double sigma) { return std::exp(-0.5 * d * d / (sigma * sigma)); }

    // The piece's beats outside [lo, hi].
    [[nodiscard]] static double beatsOutside(const GridPiece& piece, double lo, double hi)
    {
        const double before = std::max(0.0, std::min(piece.to, lo) - piece.from);
        const double after = std::max(0.0, piece.to - std::max(piece.from, hi));
        return (before + after) / piece.grid.period;
    }

    // True when both pieces hold `beats` beats outside [lo, hi]: enough of their own patterns to count by.
    [[nodiscard]] static bool holdPatterns(const GridPiece& a, const GridPiece& b, double lo, double hi,
                                           double beats = kPatternBeats)
    {
        return beatsOutside(a, lo, hi) >= beats && beatsOutside(b, lo, hi) >= beats;
    }

    const DrumSignals& drums_;
    const std::vector<Onset>& onsets_;
    const std::vector<Onset>& hits_;
    GridFit beat_;
    double length_;
    double sr_;
    double typicalChunk_ = 0.0;
    double meetingSigma_ = kFitSigmaSeconds;
    double meetingPatternBeats_ = 1.0;
    const std::vector<Onset>* sounds_ = nullptr;
    const std::vector<std::pair<double, double>>* pauses_ = nullptr;
    std::vector<std::pair<double, double>> holes_;
    // The non-quiet windows of phasePieces, each with the shift of the beat's grid that gathers the most there.
    mutable std::vector<std::pair<double, double>> windowPhases_;
    mutable bool phasesMeasured_ = false;
};

} // namespace

std::vector<GridPiece> fitPieces(const DrumSignals& drums, const std::vector<Onset>& hits, const GridFit& beat,
                                 double length, const std::vector<Onset>* sounds,
                                 const std::vector<std::pair<double, double>>* pauses)
{
    if (drums.onsets.empty() || beat.period <= 0.0 || length <= 0.0)
        return {};
    PieceTracker tracker(drums, hits, beat, length, drums.sampleRate);
    if (sounds != nullptr)
        tracker.setSounds(*sounds);
    if (pauses != nullptr)
        tracker.setPauses(*pauses);
    std::vector<GridPiece> pieces = tracker.track();
    if (pieces.empty() || tracker.cover(pieces) < kMinPieceCover)
        return {};
    tracker.keepHoles(pieces);
    tracker.choosePhases(pieces);
    tracker.mergeAlike(pieces);
    tracker.placeMeetings(pieces);
    tracker.mergeShort(pieces);
    tracker.mergeUnbroken(pieces);
    tracker.mergeAlike(pieces);
    tracker.placeMeetings(pieces);
    tracker.refit(pieces);
    // Fitted over the whole of the span it ended with, a piece the tracking read from a few bars can come onto its
    // neighbour's grid.
    tracker.mergeAlike(pieces);
    tracker.settleTempi(pieces);
    return pieces;
}

std::vector<GridPiece> splitAtPhaseBreaks(const DrumSignals& drums, const std::vector<Onset>& hits, const GridFit& beat,
                                          double length)
{
    if (drums.onsets.empty() || beat.period <= 0.0 || length <= 0.0)
        return {};
    PieceTracker tracker(drums, hits, beat, length, drums.sampleRate);
    auto split = [&](bool byPattern) -> std::vector<GridPiece> {
        std::vector<GridPiece> pieces = tracker.phasePieces(byPattern);
        if (pieces.size() < 2)
            return {};
        tracker.placeMeetings(pieces);
        tracker.refit(pieces);
        tracker.mergeShort(pieces);
        tracker.choosePhases(pieces);
        tracker.mergeAlike(pieces);
        tracker.placeMeetings(pieces);
        tracker.refit(pieces);
        // The one tempo may be of the wrong family for the pieces, as for fitPieces' (a shuffle read at 3:4 of its
        // beat, whose triplets that grid lies on, or the later part of a join at 4:3 of the earlier one read at the
        // earlier tempo, which catches every third of its hits).
        tracker.settleTempi(pieces);
        // Pieces of more than one tempo family are no phase break of one tempo but a change of tempo: that is for the
        // look at the track's windows (fitBeatGrid), which fits each tempo's stretch on its own.
        const bool oneFamily = std::all_of(pieces.begin(), pieces.end(), [&](const GridPiece& p) {
            return sameFamily(p.grid.period, pieces.front().grid.period, 1.01);
        });
        if (pieces.size() < 2 || !oneFamily)
            return {};
        return pieces;
    };
    std::vector<GridPiece> pieces = split(false);
    return pieces.empty() ? split(true) : pieces;
}

bool beatsMovedOffGrid(const DrumSignals& drums, const std::vector<Onset>& hits, const std::vector<GridPiece>& pieces,
                       const GridFit& beat, double length)
{
    if (pieces.size() < 2 || drums.onsets.empty())
        return false;
    PieceTracker tracker(drums, hits, beat, length, drums.sampleRate);
    return std::any_of(pieces.begin(), pieces.end(), [&](const GridPiece& p) {
        const double own = tracker.onBeatScore(p);
        return own > 0.0 && tracker.onBeatScore({p.from, p.to, beat}) < kOffGridShare * own;
    });
}

std::vector<GridPiece> joinPieces(const DrumSignals& drums, const std::vector<Onset>& hits,
                                  const std::vector<Onset>& sounds,
                                  const std::vector<std::pair<double, double>>& pauses, std::vector<GridPiece> pieces,
                                  double length)
{
    if (pieces.empty() || drums.onsets.empty() || length <= 0.0)
        return pieces;
    PieceTracker tracker(drums, hits, pieces.front().grid, length, drums.sampleRate);
    tracker.setSounds(sounds);
    tracker.setPauses(pauses);
    // The hits of real music lie up to kSteadyLimitSeconds about their beats (a hit's twin peaks, a swing): at the
    // tracking's closeness the change goes where chance hits of the other grid put it. At that looseness a piece's
    // places between its beats blur into each other, and where it plays on every sixteenth (a track joined to itself
    // a quarter beat off) each place in the beat holds hits of either piece: an onset counts by its place in the
    // piece's two bars (kJoinPatternBeats), where a bar's kicks, snares and fills lie apart.
    tracker.setMeeting(kSteadyLimitSeconds, kJoinPatternBeats);
    tracker.placeMeetings(pieces);
    tracker.mergeAlike(pieces);
    tracker.mergeUnbroken(pieces);
    tracker.placeMeetings(pieces);
    // A piece the meetings leave shorter than kPieceMinBeats holds no tempo of its own (a track's intro, read at a
    // tempo of its own where its stretch was fitted alone): it joins a neighbour.
    tracker.mergeShort(pieces);
    tracker.refit(pieces);
    return pieces;
}

double gridShare(const std::vector<Onset>& onsets, const std::vector<GridPiece>& pieces, double sampleRate)
{
    double total = 0.0;
    for (const Onset& o : onsets)
        total += o.weight;
    double on = 0.0;
    for (const GridPiece& p : pieces) {
        const double tolerance = matchTolerance(p.grid.period, sampleRate);
        const Span span = within(onsets, p.from, p.to);
        for (const Onset* o = span.first; o != span.last; ++o)
            on += std::fabs(distanceToGrid(o->frame, p.grid)) <= tolerance ? o->weight : 0.0;
    }
    return total > 0.0 ? on / total : 0.0;
}

std::vector<double> pieceBeats(const std::vector<GridPiece>& pieces, std::vector<size_t>* starts)
{
    std::vector<double> beats;
    if (starts)
        starts->clear();
    for (const GridPiece& p : pieces) {
        if (p.grid.period <= 0.0)
            continue;
        double first = p.grid.phase + std::ceil((p.from - p.grid.phase) / p.grid.period) * p.grid.period;
        if (first >= p.to)
            continue;
        while (!beats.empty() && beats.back() > first - 0.5 * p.grid.period)
            beats.pop_back();
        // At a change of tempo without a phase break the last beat of the earlier piece lies on this piece's grid
        // too: the new tempo starts there.
        if (!beats.empty() && std::fabs(distanceToGrid(beats.back(), p.grid)) <= kSharedBeat * p.grid.period) {
            first = beats.back() - distanceToGrid(beats.back(), p.grid);
            beats.pop_back();
        }
        // A piece whose beats all went is no piece.
        while (starts && !starts->empty() && starts->back() >= beats.size())
            starts->pop_back();
        if (starts)
            starts->push_back(beats.size());
        for (double k = 0.0; first + k * p.grid.period < p.to; k += 1.0)
            beats.push_back(first + k * p.grid.period);
    }
    return beats;
}

} // namespace platform::beats
