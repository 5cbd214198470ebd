/*
 * Plays back canned beat results and logs the calls made on it into a shared script. Samples pile
 * up through process until endOfInput, and the results read as zero until analyse has run. Those
 * two stages are flags of the tracker itself, so a second tracker on the same script starts fresh
 * yet adds to the same call log.
 */
#include "platform/beats/VirtualBeatTracker.h"

#include <algorithm>

namespace platform::beats
{

VirtualBeatTracker::VirtualBeatTracker(std::shared_ptr<Script> script, int32_t channels)
    : script_(std::move(script))
{
    script_->channels = channels;
    // Drops samples left by an earlier tracker on this script; a negative channel count gives no
    // buffers.
    script_->received.assign(static_cast<size_t>(std::max(channels, 0)), {});
}

BeatTrackerFactory VirtualBeatTracker::factory(std::shared_ptr<Script> script, int result)
{
    return [script, result](int32_t, int32_t channels, std::unique_ptr<BeatTrackerIf>& tracker) {
        // Cleared first, so a failing result leaves the caller without a tracker.
        tracker.reset();
        if (result != kBeatTrackerCreated)
            return result;
        tracker = std::make_unique<VirtualBeatTracker>(script, channels);
        return static_cast<int>(kBeatTrackerCreated);
    };
}

void VirtualBeatTracker::setFollowTempoChanges(bool on)
{
    script_->calls.push_back(Call::SetFollowTempoChanges);
    script_->followTempoChanges = on;
}

void VirtualBeatTracker::process(const float* const* channels, int32_t frames)
{
    script_->calls.push_back(Call::Process);
    // An ignored chunk is still logged as a call, but changes neither counts nor samples.
    if (ended_ || frames <= 0)
        return;
    script_->frames += frames;
    script_->largestChunk = std::max(script_->largestChunk, frames);
    for (size_t c = 0; c < script_->received.size(); ++c)
        script_->received[c].insert(script_->received[c].end(), channels[c], channels[c] + frames);
}

void VirtualBeatTracker::endOfInput()
{
    script_->calls.push_back(Call::EndOfInput);
    ended_ = true;
}

void VirtualBeatTracker::analyse()
{
    script_->calls.push_back(Call::Analyse);
    analysed_ = true;
}

int32_t VirtualBeatTracker::resultCount() const
{
    script_->calls.push_back(Call::ResultCount);
    return analysed_ ? static_cast<int32_t>(script_->items.size()) : 0;
}

int32_t VirtualBeatTracker::resultItem(int32_t index) const
{
    script_->calls.push_back(Call::ResultItem);
    // An index out of range reads as 0, just like an item whose value is 0.
    if (!analysed_ || index < 0 || index >= static_cast<int32_t>(script_->items.size()))
        return 0;
    return script_->items[static_cast<size_t>(index)];
}

float VirtualBeatTracker::bpm() const
{
    script_->calls.push_back(Call::Bpm);
    return analysed_ ? script_->bpm : 0.0f;
}

} // namespace platform::beats
