#pragma once

#include "platform/beats/DrumSignals.h"
#include "platform/beats/GridFit.h"

#include <cstddef>
#include <utility>
#include <vector>

// A track whose tempo changes, or that joins pieces with a phase break between them, as pieces of constant tempo,
// each fitted on its own. Plain functions; any thread.
namespace platform::beats
{

// One piece: its grid, and the span [from, to) of the track (frames) that it covers.
struct GridPiece
{
    double from = 0.0;
    double to = 0.0;
    GridFit grid;
};

// The piece tracking's measures. A piece's first grid is searched over kPieceSeedBeats beats (in their first and third
// quarters, and kept when the second and fourth keep their place on it within kSteadyLimitSeconds), then the piece is
// grown by kPieceChunkBeats at a time while the onsets of the next beats, and of its own first beats on the grid
// refitted with them, keep their place within kPieceDriftSeconds; a stretch with little onset weight (a break) does
// not end it. Its tempo may lie within kPieceTempoRange of the track's beat. The drift allowed sets how finely a ramp
// is cut: a constant piece of a ramp lies off its beats by up to about this much at its ends.
constexpr double kPieceSeedBeats = 16.0;
constexpr double kPieceChunkBeats = 4.0;
constexpr double kPieceTempoRange = 0.12;
constexpr double kPieceDriftSeconds = 0.012;
// A piece shorter than this (a seed that moving its ends to the changes cut short, a piece at the track's edge) is no
// tempo of its own: it joins a neighbour.
constexpr double kPieceMinBeats = kPieceSeedBeats - kPieceChunkBeats;
// How much of a track's onset weight must lie in stretches where a piece's grid held for it to have a steady pulse at
// all (the rest: changes, where a piece's first grid did not hold yet, and stretches without a pulse).
constexpr double kMinPieceCover = 0.5;

// How much more of the onsets' weight pieces of constant tempo must lie on than one constant grid over them to be kept
// (a join of two tracks of one tempo with a phase break: a constant grid lies off the beats of one side).
constexpr double kPieceGain = 1.15;

// The pieces of a track of `length` frames whose beat lies near `beat` (its period; a beat of the track where one
// tempo holds): in order, covering the whole track without gaps or overlaps (the first from 0, the last to `length`),
// each at least kPieceMinBeats beats long (a shorter one is merged into a neighbour), each starting where the
// onsets around it lie best on its own grid and the earlier one's; where the tempo does not change, one piece. `drums`
// holds the kicks and snares (drums.onsets at their peaks), `hits` the same hits at their times (the period's fit, as
// fitBeatGrid takes it), both ascending. With `sounds` (the onsets of every band, as joinPieces takes them), a piece
// whose first kick or snare follows a stretch without any starts where they sound before it; with `pauses` (as
// joinPieces takes them) two pieces meet at a pause between them. Empty when the onsets keep no steady pulse: less
// than kMinPieceCover of their weight lies where a piece's grid held.
[[nodiscard]] std::vector<GridPiece> fitPieces(const DrumSignals& drums, const std::vector<Onset>& hits,
                                               const GridFit& beat, double length,
                                               const std::vector<Onset>* sounds = nullptr,
                                               const std::vector<std::pair<double, double>>* pauses = nullptr);

// Where one tempo holds (`beat`, the track's constant grid) but the phase of the kicks and snares on its beats moves
// by an eighth of a beat or more and stays there for more than a few beats (two tracks of one tempo joined, the
// second half a beat off, which keeps every onset on the grid's eighths): pieces of that tempo, each on its own phase,
// a piece starting at each move. A move that comes back to the earlier phase (a stretch of another pattern, stabs on
// the off-beats) is no piece, nor is a move by a third of a beat onto a place the drums before it already held (a
// shuffle's swung note outweighing its beat for a while). The pieces' tempo families are then checked as fitPieces'
// are (a shuffle read at 3:4 of its beat is read at its beat). Where that finds no break, the phase is looked for
// again by the whole pattern of the drums about the beat, which a break moves as a whole: a track whose strongest
// place moves between its kicks and a note before them from phrase to phrase, joined a quarter beat off, puts that
// note on the earlier part's beats. Empty when the phase holds, and when the pieces turn out to be of more than one
// tempo family (a change of tempo, not of phase).
[[nodiscard]] std::vector<GridPiece> splitAtPhaseBreaks(const DrumSignals& drums, const std::vector<Onset>& hits,
                                                        const GridFit& beat, double length);

// True when the drums of one of `pieces` (splitAtPhaseBreaks' pieces of `beat`'s tempo) fold into a beat on `beat`'s
// points by clearly less than on the piece's own (kOffGridShare): a break of half a beat leaves most of a syncopated
// part's hits on the constant grid's beats, but its kicks and snares fall between them.
[[nodiscard]] bool beatsMovedOffGrid(const DrumSignals& drums, const std::vector<Onset>& hits,
                                     const std::vector<GridPiece>& pieces, const GridFit& beat, double length);

// Pieces fitted each on a stretch of its own (parts of a track at tempi far apart, each analysed alone), in order, put
// together over the whole track: where two meet (between the earlier one's `to` and the later one's `from`, and a
// chunk either side), the change placed where the onsets before it lie best on the earlier grid and those after it on
// the later one, the later piece starting at its first beat there, or, where its first kick or snare follows a stretch
// without any, at the first of the beats before it that each hold one of `sounds` (the onsets of every band, hats too,
// at their peaks); the first piece from 0, the last to `length`; neighbours on one grid merged, and a piece left
// shorter than kPieceMinBeats merged into a neighbour; every piece fitted again over its span.
//
// A pause between two tracks put end to end (one of `pauses`, stretches where the music is all but silent, frames,
// ascending, that starts within the range where the change is looked for) is where they meet: the earlier piece keeps
// every onset before it, and the later piece starts at its beat nearest the pause's end, where it comes in. Onsets
// alone can place such a change seconds before the pause, where the earlier track's loose last bars happen to lie on
// the later one's grid. Not where the onsets between the change they found and the pause play on the beats of the
// piece they lie in: a tempo change a few beats from a stop in the music stays where the beats change.
[[nodiscard]] std::vector<GridPiece> joinPieces(const DrumSignals& drums, const std::vector<Onset>& hits,
                                                const std::vector<Onset>& sounds,
                                                const std::vector<std::pair<double, double>>& pauses,
                                                std::vector<GridPiece> pieces, double length);

// The share of the onsets' weight that lies within matchTolerance of its piece's grid (a constant grid: one piece
// over the whole track).
[[nodiscard]] double gridShare(const std::vector<Onset>& onsets, const std::vector<GridPiece>& pieces,
                               double sampleRate);

// The beats of the pieces: each piece's grid points inside its span, where two pieces meet the later piece's first
// beat kept and an earlier beat less than half a beat before it left out. `starts`, when given, receives the index of
// each piece's first beat.
[[nodiscard]] std::vector<double> pieceBeats(const std::vector<GridPiece>& pieces,
                                             std::vector<size_t>* starts = nullptr);

} // namespace platform::beats
