#pragma once

#include "platform/beats/BeatTrackerIf.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Helpers shared by the beat tracker's tests.
namespace platform::beats::test
{

// Feeds interleaved audio to `tracker` the way the beat generator does: de-interleaved into one buffer per channel,
// at most `chunkFrames` frames at a time; then ends the input.
inline void feed(BeatTrackerIf& tracker, const std::vector<float>& interleaved, int channels, int chunkFrames = 16384)
{
    const auto frames = static_cast<int64_t>(interleaved.size()) / channels;
    std::vector<std::vector<float>> buffers(static_cast<size_t>(channels), std::vector<float>(chunkFrames));
    std::vector<const float*> pointers;
    for (const auto& buffer : buffers)
        pointers.push_back(buffer.data());
    for (int64_t start = 0; start < frames; start += chunkFrames) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(chunkFrames, frames - start));
        for (int32_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                buffers[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                    interleaved[static_cast<size_t>((start + i) * channels + c)];
        tracker.process(pointers.data(), count);
    }
    tracker.endOfInput();
}

// As feed, then analyses.
inline void feedAndAnalyse(BeatTrackerIf& tracker, const std::vector<float>& interleaved, int channels,
                           int chunkFrames = 16384)
{
    feed(tracker, interleaved, channels, chunkFrames);
    tracker.analyse();
}

// The beats of a tracker's results: items 0, 2, 4, ...
inline std::vector<double> beatsOf(const BeatTrackerIf& tracker)
{
    std::vector<double> beats;
    for (int32_t i = 0; i < tracker.resultCount(); i += 2)
        beats.push_back(tracker.resultItem(i));
    return beats;
}

// The signed distance (frames) from `t` to the nearest of `found` (ascending, not empty): found - t.
inline double nearestBeat(const std::vector<double>& found, double t)
{
    const auto it = std::lower_bound(found.begin(), found.end(), t);
    double best = 1e18;
    if (it != found.end())
        best = *it - t;
    if (it != found.begin() && t - *(it - 1) < std::fabs(best))
        best = *(it - 1) - t;
    return best;
}

// The mean distance from each true beat to the nearest beat found, in milliseconds (a missing beat counts as far as
// its nearest neighbour; an off-beat grid as half a beat).
inline double meanBeatErrorMs(const std::vector<double>& truth, const std::vector<double>& found, double sampleRate)
{
    if (truth.empty() || found.empty())
        return 1e9;
    double sum = 0.0;
    for (double t : truth)
        sum += std::fabs(nearestBeat(found, t));
    return sum / static_cast<double>(truth.size()) * 1000.0 / sampleRate;
}

// The signed distance from each true beat to the nearest beat found (found - true, milliseconds), summarised.
struct BeatErrors
{
    double signedMeanMs = 0.0;
    double maxMs = 0.0;       // the largest distance, either side
    double shareWithin = 0.0; // the share of true beats with a found beat within `withinMs`
};

inline BeatErrors beatErrors(const std::vector<double>& truth, const std::vector<double>& found, double sampleRate,
                             double withinMs = 10.0)
{
    BeatErrors errors;
    if (truth.empty() || found.empty()) {
        errors.maxMs = 1e9;
        return errors;
    }
    double sum = 0.0;
    double inside = 0.0;
    for (double t : truth) {
        const double ms = nearestBeat(found, t) * 1000.0 / sampleRate;
        sum += ms;
        errors.maxMs = std::max(errors.maxMs, std::fabs(ms));
        inside += std::fabs(ms) <= withinMs ? 1.0 : 0.0;
    }
    errors.signedMeanMs = sum / static_cast<double>(truth.size());
    errors.shareWithin = inside / static_cast<double>(truth.size());
    return errors;
}

} // namespace platform::beats::test
