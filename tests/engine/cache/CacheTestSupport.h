#pragma once

// Fakes for cache tests: a staircase ("ramp") decoder over named fake tracks, a gate that holds decoder reads, and
// an owner that records what a hotspot tells it.

#include "base/primitives/String.h"
#include "engine/cache/BlockSource.h"
#include "engine/cache/HotspotNotificationIf.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/DecoderIf.h"
#include "engine/decoder/StreamNotification.h"
#include "support/FakeDecoderAbs.h"
#include "support/Waiting.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine::cache
{
class CacheSystem;
} // namespace engine::cache

namespace engine::cache::test
{

// Interleaved sample i of every ramp track holds float(i): exact up to 2^24 samples.
[[nodiscard]] inline float rampSample(int64_t sample)
{
    return static_cast<float>(sample);
}

using kestro::test::eventually;
using kestro::test::Gate;

// One fake track and what its decoders did.
struct RampTrack
{
    int64_t frames = 0;
    int32_t channels = 2;
    Gate gate;
    std::atomic<int> opens{0};
    std::atomic<int> reads{0};
    std::atomic<bool> inRead{false};
    // Record positions and threads and pass the gate (both lock and allocate: off under the audio-thread guard).
    std::atomic<bool> record{true};
    std::mutex lock;
    std::vector<int64_t> readFrames;          // first frame of every read
    std::vector<std::thread::id> readThreads; // thread of every read
    std::vector<int64_t> lengthReports;       // reported to the listener during the next read, then cleared
    std::atomic<bool> reportsQueued{false};   // set after filling lengthReports

    void queueLengthReports(std::vector<int64_t> lengths)
    {
        std::lock_guard<std::mutex> guard(lock);
        lengthReports = std::move(lengths);
        reportsQueued.store(true);
    }
};

// A decoder of a ramp track (PCM_FLOAT, 44,100 Hz).
class RampDecoder final : public kestro::test::FakeDecoderAbs
{
  public:
    RampDecoder(std::shared_ptr<RampTrack> track, decoder::DecoderNotification* listener);

    AudioStream* audioStream() override { return &stream_; }
    int32_t readStream(void* destination, int32_t byteCount, int64_t position) override;

  private:
    std::shared_ptr<RampTrack> track_;
    AudioStream stream_;
};

// The fake files: factory() opens the tracks added here; any other path fails to open.
class RampLibrary
{
  public:
    std::shared_ptr<RampTrack> add(const std::string& path, int64_t frames, int32_t channels = 2);
    [[nodiscard]] BlockSource::DecoderFactory factory();

  private:
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<RampTrack>> tracks_;
};

// Records what hotspots report; requestDecoding is forwarded to `scheduler` when set, and `onBlockReady` (when set)
// runs inside blockReady.
class RecordingOwner : public HotspotNotificationIf
{
  public:
    void requestDecoding(Hotspot* hotspot) override;
    void blockReady(Hotspot* hotspot) override;
    void lengthKnown(Hotspot* hotspot, int64_t* frames) override;
    void durationKnown(Hotspot* hotspot, int64_t* frames) override;
    void hotspotRemoved(Hotspot* hotspot) override;

    std::atomic<CacheSystem*> scheduler{nullptr};
    std::function<void(Hotspot*)> onBlockReady;
    std::shared_ptr<RampTrack> watchedTrack; // lengthKnown notes whether this track's decoder was inside a read

    std::atomic<int> requests{0};
    std::atomic<int> ready{0};
    std::atomic<int> removed{0};
    std::mutex lock;
    std::vector<Hotspot*> readyOrder;
    std::vector<int64_t> lengths;
    std::vector<int64_t> durations;
    bool lengthDuringRead = false;
};

} // namespace engine::cache::test
