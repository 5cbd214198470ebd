#pragma once

// Helpers of the waveform generator tests: generated signals, feeding in chunks as the cache item does, a decoder
// over a signal in memory (for the fine-drawing reader), a scheduler that runs decode steps when told, and a
// listener that records the analysed windows.

#include "base/primitives/String.h"
#include "engine/cache/BlockSource.h"
#include "engine/cache/CacheItemNotificationIf.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "engine/cache/WaveformGeneratorNotification.h"
#include "engine/decoder/AudioStream.h"
#include "support/FakeDecoderAbs.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine::cache::test
{

// `frames` interleaved frames of `channels` channels, sample (frame, channel) = f(frame, channel).
std::vector<float> makeSignal(int64_t frames, int32_t channels, const std::function<float(int64_t, int32_t)>& f);
// A sine of `hz` at 44,100 Hz, the same on every channel.
std::vector<float> sine(int64_t frames, int32_t channels, double hz, double amplitude);
// Every 512-frame section s holds the square wave +a, -a with a = levelOf(s): its peak pair is exact.
std::vector<float> stepSignal(int64_t frames, const std::function<float(int64_t)>& levelOf);

// Gives `signal` to the generator in chunks of `chunkFrames` from frame `from` to frame `to` (-1: the end), in
// order, with byte positions, as the cache item does.
void feed(WaveformGeneratorA& generator, const std::vector<float>& signal, int32_t channels, int64_t chunkFrames,
          int64_t from = 0, int64_t to = -1);

// One signal served by decoders of a path, with what they did.
struct SignalTrack
{
    std::vector<float> samples;
    int32_t channels = 2;
    std::atomic<int> opens{0};
    std::mutex lock;
    std::vector<std::thread::id> readThreads;
    std::vector<std::thread::id> openThreads;
};

class SignalLibrary
{
  public:
    std::shared_ptr<SignalTrack> add(const std::string& path, std::vector<float> samples, int32_t channels = 2);
    [[nodiscard]] BlockSource::DecoderFactory factory();

  private:
    std::mutex lock_;
    std::vector<std::pair<std::string, std::shared_ptr<SignalTrack>>> tracks_;
};

// Queues decode steps; runAll() runs them (and the steps they queue in turn), as cache workers would.
class ManualScheduler : public CacheItemNotificationIf
{
  public:
    void hotspotCreated(Hotspot*) override { created.fetch_add(1); }
    void hotspotRemoved(Hotspot** hotspot) override;
    void scheduleTask(Hotspot* hotspot) override;
    // Runs queued steps until none is left; returns the number run.
    int runAll();
    // runAll() on a thread of its own.
    int runAllOnWorker();

    std::atomic<int> created{0};
    std::atomic<int> removed{0};

  private:
    std::mutex lock_;
    std::deque<Hotspot*> tasks_;
};

class WindowRecorder : public WaveformGeneratorNotification
{
  public:
    void waveformChanged(int64_t position, int64_t frames) override;
    [[nodiscard]] std::vector<int64_t> positions();
    [[nodiscard]] int calls();

  private:
    std::mutex lock_;
    std::vector<int64_t> positions_;
};

} // namespace engine::cache::test
