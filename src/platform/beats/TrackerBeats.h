#pragma once

#include "platform/beats/DrumSignals.h"

#include <vector>

namespace platform::beats
{

// Turns the tracker's own beats (aubio's, which follow tempo changes but may run at half or double the tempo and
// wander between the beat, the off-beat and the quarters in between) into beats for a track whose tempo changes:
// 1. the tempo octave: the beats are doubled (a beat inserted halfway) or halved (every second beat kept) until
//    their median tempo is the power-of-two multiple closest to `targetBpm` (or, when that is 0, until it lies in
//    [minBpm, maxBpm]);
// 2. one beat a beat: beats closer than 0.6 of the median interval are merged (where the tracker ran at double
//    tempo for a while), gaps of more than 1.5 intervals filled evenly (where it ran at half tempo);
//    then the phase, beat by beat: the kick and snare onsets of the 16 beats around it (not across a jump of the
//    tracker) are folded bar by bar along the beats, and the beat moves by the quarter beat (0, 1/4, 1/2 or 3/4),
//    each refined within an eighth of a beat, that scoreBeatLevel likes best; and once more one beat a beat;
// 3. the median interval of the first and last beats is repeated back to the track's start and on to its end
//    (`length` frames);
// 4. each beat moves onto the strongest onset within an eighth of its interval (at most `maxSnapSeconds`).
// Any thread.
[[nodiscard]] std::vector<double> followTrackerBeats(const std::vector<double>& trackerBeats, const DrumSignals& drums,
                                                     double length, double targetBpm, double minBpm, double maxBpm,
                                                     double maxSnapSeconds);

// The mean tempo of a beat list (first to last beat), 0 with fewer than two beats.
[[nodiscard]] double meanBpm(const std::vector<double>& beats, double sampleRate);

} // namespace platform::beats
