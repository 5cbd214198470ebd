#pragma once

// What the timeline benchmarks share: a cache whose items run no beat tracker, and the generated tracks they play.

#include "engine/cache/BeatGenerator.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheSystem.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "platform/beats/BeatTrackerIf.h"
#include "support/AudioFixtures.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <chrono>
#include <memory>
#include <thread>

namespace kestro::bench
{

// A cache system whose items decode a track once for the analysis but run no beat tracker, so that a benchmark
// measures the engine and not the tracker.
inline std::unique_ptr<engine::cache::CacheSystem> makeQuietCache()
{
    engine::cache::CacheSystem::Options options;
    options.makeItem = [](const String& path, engine::cache::CacheItemNotificationIf* owner) {
        engine::cache::CacheItem::Options item;
        item.beat = [](engine::tools::IxoFileBeat* block, engine::cache::GeneratorNotification* notify) {
            return std::make_unique<engine::cache::BeatGenerator>(block, notify, platform::beats::BeatTrackerFactory{});
        };
        return new engine::cache::CacheItem(path, owner, item);
    };
    return std::make_unique<engine::cache::CacheSystem>(options);
}

// A stereo WAV of `frames` frames in `folder` (written once, then reused): a tone that differs per `index`, a decaying
// click every half second on the left and a fifth above on the right.
// Frame `frame` of generated track `index` (44,100 Hz stereo): a tone at 110 x (index + 1) Hz and a decaying beat every
// half second on the left, a tone a fifth above on the right.
inline void trackFrame(int index, int64_t frame, float* left, float* right)
{
    const double f = 110.0 * (index + 1);
    const double t = static_cast<double>(frame) / 44100.0;
    const double beat = std::exp(-20.0 * std::fmod(t, 0.5));
    *left = static_cast<float>(0.3 * std::sin(2 * M_PI * f * t) + 0.2 * beat);
    *right = static_cast<float>(0.3 * std::sin(2 * M_PI * 1.5 * f * t));
}

inline std::string writeTrack(const std::string& folder, int index, int64_t frames)
{
    const std::string path = folder + "/track" + std::to_string(index) + "-" + std::to_string(frames) + ".wav";
    if (std::filesystem::exists(path))
        return path;
    std::vector<float> samples(static_cast<size_t>(frames) * 2);
    for (int64_t k = 0; k < frames; ++k)
        trackFrame(index, k, &samples[static_cast<size_t>(2 * k)], &samples[static_cast<size_t>(2 * k + 1)]);
    if (!kestro::test::writeAudio(path, samples, kestro::test::AudioSpec{}))
        std::fprintf(stderr, "could not write %s\n", path.c_str());
    return path;
}

// Starts the decks once each clip is under the play position, has its play reader and holds its first decoded
// block, as a loaded track does by the time a DJ presses play (up to 5 s for each wait).
inline void playWhenReady(const std::vector<std::unique_ptr<engine::timeline::TimelineContainer>>& decks)
{
    for (const auto& deck : decks) {
        std::vector<engine::timeline::TimelineItem*> clips;
        for (int i = 0; i < 5000 && clips.empty(); ++i) {
            {
                DoubleBufferedVector<engine::timeline::TimelineItem*>::Reader reader(deck->activeItems());
                clips.assign(reader.list().begin(), reader.list().end());
            }
            if (clips.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (engine::timeline::TimelineItem* clip : clips) {
            for (int i = 0; i < 5000 && !clip->playReaderHolds(0); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    for (const auto& deck : decks)
        deck->play(false);
}

} // namespace kestro::bench
