#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::beats
{

// A beat tracker for one whole track: it is fed the decoded audio once, from the start, then asked for the beats.
// Shaped like the beat-tracking kit the track cache's beat generator calls: create, an option set, de-interleaved
// input, end of input, analysis, then the result count, the result items and the tempo.
//
// Call order: create -> setFollowTempoChanges (optional) -> process ... -> endOfInput -> analyse -> resultCount /
// resultItem / bpm (any number of times). process after endOfInput is ignored; results before analyse are empty.
//
// Threads: one thread at a time (the analysis worker that feeds the track's cache item); never the audio thread,
// since process and analyse do real work and analyse allocates. No call blocks on anything but the CPU.
class BeatTrackerIf
{
  public:
    virtual ~BeatTrackerIf() = default;

    // The kit's boolean option. Off (the default, and what the beat generator sets): the result is a grid of one
    // constant tempo whenever the track holds its tempo, and segments of constant tempo that follow it only where the
    // tempo really changes. On: the tempo is followed so even when it holds.
    virtual void setFollowTempoChanges(bool on) = 0;

    // How many frames the track is expected to hold (before the first process; 0 or less: not known). A hint only:
    // the tracker keeps room for that much analysis data at once instead of growing it as the track comes in; more
    // or fewer frames may still follow. The default ignores it.
    virtual void expectFrames(int64_t frames) { (void)frames; }

    // One chunk of the track in order: `channels[c]` holds `frames` samples of channel c (as many channel buffers as
    // the tracker was created with). Any frame count is accepted; callers hand at most 16,384 frames at a time.
    // Allocates nothing once the tracker has warmed up, beyond the per-track analysis data it keeps (a few floats
    // per 256 frames).
    virtual void process(const float* const* channels, int32_t frames) = 0;

    // The track has ended: flushes what is buffered. Further input is ignored.
    virtual void endOfInput() = 0;

    // Finds the beats and the tempo from what was fed. Calling it again recomputes the same result. Less than four
    // seconds of audio, or audio without onsets, gives no beats.
    virtual void analyse() = 0;

    // The results, ascending positions in frames of the input: item 2k is beat k; item 2k + 1 is the off-beat
    // halfway between beats k and k + 1. With n beats there are 2n - 1 items (0 when no beat was found).
    [[nodiscard]] virtual int32_t resultCount() const = 0;
    // Item `index` (0 <= index < resultCount()); 0 for an index outside the list.
    [[nodiscard]] virtual int32_t resultItem(int32_t index) const = 0;
    // The tempo in beats per minute; 0 when no beat was found.
    [[nodiscard]] virtual float bpm() const = 0;
    // When the analysis found no beat: why, in words for the log ("no hits: ..."); empty when it found beats or
    // cannot tell.
    [[nodiscard]] virtual const char* noBeatsReason() const { return ""; }
};

// Results of createBeatTracker (0 is success, as callers of the beat-tracking kit expect).
enum BeatTrackerCreateResult : int
{
    kBeatTrackerCreated = 0,
    kBeatTrackerBadSampleRate = 1,   // not between 8,000 and 192,000 Hz
    kBeatTrackerBadChannelCount = 2, // not between 1 and 8
    kBeatTrackerLibraryFailed = 3,   // the analysis library refused to create its objects
};

// Creates the platform's tracker (aubio's, see AubioBeatTracker) for audio of `sampleRate` Hz with `channels`
// channels. Returns kBeatTrackerCreated and sets `tracker`, or an error code and leaves `tracker` empty.
// Any thread.
[[nodiscard]] int createBeatTracker(int32_t sampleRate, int32_t channels, std::unique_ptr<BeatTrackerIf>& tracker);

// The shape of createBeatTracker, for callers that take the factory as a collaborator (tests pass one that makes a
// VirtualBeatTracker).
using BeatTrackerFactory =
    std::function<int(int32_t sampleRate, int32_t channels, std::unique_ptr<BeatTrackerIf>& tracker)>;

} // namespace platform::beats
