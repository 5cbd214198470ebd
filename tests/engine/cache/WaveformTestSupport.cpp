#include "WaveformTestSupport.h"

#include "engine/cache/Hotspot.h"
#include "engine/decoder/DecoderIf.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::cache::test
{

namespace
{

// A decoder that serves a SignalTrack's samples (PCM_FLOAT, 44,100 Hz).
class SignalDecoder final : public kestro::test::FakeDecoderAbs
{
  public:
    SignalDecoder(std::shared_ptr<SignalTrack> track, decoder::DecoderNotification* listener)
        : FakeDecoderAbs("signal", "", listener)
        , track_(std::move(track))
    {
        // Length and duration are both given in frames, so a track of 20,000 samples in two
        // channels reports 10,000.
        const auto frames = static_cast<int64_t>(track_->samples.size()) / track_->channels;
        stream_.setSampleRate(44100);
        stream_.setSampleFormat(SampleFormat(PCM_FLOAT));
        stream_.setChannels(track_->channels);
        stream_.setLength(frames);
        stream_.setDuration(frames);
        stream_.setStreamCallback(this);
    }

    AudioStream* audioStream() override { return &stream_; }

    int32_t readStream(void* destination, int32_t byteCount, int64_t position) override
    {
        SignalTrack& track = *track_;
        {
            std::lock_guard<std::mutex> guard(track.lock);
            track.readThreads.push_back(std::this_thread::get_id());
        }
        const int32_t channels = track.channels;
        const int64_t total = static_cast<int64_t>(track.samples.size()) / channels;
        // byteCount is in bytes, but position and the return value are in frames. For 10,000
        // stereo frames, a request of 8,192 bytes at position 9500 has room for 1,024 frames and
        // gets 500; a negative position or one past the end gets 0.
        const int64_t room = byteCount / 4 / channels;
        const int64_t frames = position < 0 ? 0 : std::max<int64_t>(0, std::min(room, total - position));
        if (frames > 0)
            std::memcpy(destination, track.samples.data() + position * channels,
                        static_cast<size_t>(frames * channels) * sizeof(float));
        return static_cast<int32_t>(frames);
    }

  private:
    std::shared_ptr<SignalTrack> track_;
    AudioStream stream_;
};

} // namespace

std::vector<float> makeSignal(int64_t frames, int32_t channels, const std::function<float(int64_t, int32_t)>& f)
{
    std::vector<float> out(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        for (int32_t c = 0; c < channels; ++c)
            out[static_cast<size_t>(i * channels + c)] = f(i, c);
    }
    return out;
}

std::vector<float> sine(int64_t frames, int32_t channels, double hz, double amplitude)
{
    // Every channel receives the same value, so mixing the channels down does not change the tone.
    return makeSignal(frames, channels, [&](int64_t i, int32_t) {
        return static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 44100.0));
    });
}

std::vector<float> stepSignal(int64_t frames, const std::function<float(int64_t)>& levelOf)
{
    return makeSignal(frames, 2, [&](int64_t i, int32_t) {
        // The level is constant within a 512-frame section and its sign alternates by frame, so
        // each section peaks at +a and -a: levelOf(1) = 0.5 makes frames 512 to 1023 swing between
        // 0.5 and -0.5.
        const float a = levelOf(i / 512);
        return i % 2 == 0 ? a : -a;
    });
}

void feed(WaveformGeneratorA& generator, const std::vector<float>& signal, int32_t channels, int64_t chunkFrames,
          int64_t from, int64_t to)
{
    const int64_t total = static_cast<int64_t>(signal.size()) / channels;
    // A negative to means the whole signal. chunkFrames must be positive, or the loop below would
    // not advance.
    const int64_t end = to < 0 ? total : std::min(to, total);
    for (int64_t frame = from; frame < end; frame += chunkFrames) {
        const int64_t frames = std::min(chunkFrames, end - frame);
        // process takes its size and position in bytes: stereo frames 5120 to 10239 go in as
        // 40,960 bytes at position 40,960.
        generator.process(signal.data() + frame * channels, static_cast<int32_t>(frames * channels * 4),
                          frame * channels * 4);
    }
}

std::shared_ptr<SignalTrack> SignalLibrary::add(const std::string& path, std::vector<float> samples, int32_t channels)
{
    auto track = std::make_shared<SignalTrack>();
    track->samples = std::move(samples);
    track->channels = channels;
    std::lock_guard<std::mutex> guard(lock_);
    // The library and the test share one track object, so the test can read the counters that a
    // decoder updates.
    tracks_.emplace_back(path, track);
    return track;
}

BlockSource::DecoderFactory SignalLibrary::factory()
{
    // The function captures this, so the library must outlive whatever holds the factory.
    return [this](const String& path, decoder::DecoderNotification* listener) -> std::unique_ptr<decoder::DecoderIf> {
        std::shared_ptr<SignalTrack> track;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // The search runs to the end, so when a path was added twice the later track wins. An
            // unknown path returns null and counts no open.
            for (const auto& entry : tracks_) {
                if (entry.first == path.c_str())
                    track = entry.second;
            }
        }
        if (!track)
            return nullptr;
        track->opens.fetch_add(1);
        {
            std::lock_guard<std::mutex> guard(track->lock);
            track->openThreads.push_back(std::this_thread::get_id());
        }
        return std::make_unique<SignalDecoder>(track, listener);
    };
}

void ManualScheduler::hotspotRemoved(Hotspot** hotspot)
{
    if (hotspot == nullptr || *hotspot == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Removes each queued occurrence before the delete below, so a later runAll cannot pop a
        // dangling pointer. The lock is released before the owner is told, which lets the owner
        // call back into the scheduler.
        tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), *hotspot), tasks_.end());
    }
    if (HotspotNotificationIf* owner = (*hotspot)->owner())
        owner->hotspotRemoved(*hotspot);
    (*hotspot)->setOwner(nullptr);
    delete *hotspot;
    *hotspot = nullptr;
    removed.fetch_add(1);
}

void ManualScheduler::scheduleTask(Hotspot* hotspot)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Only queues the task; nothing runs until a test calls runAll, and a hotspot queued twice
    // runs twice.
    tasks_.push_back(hotspot);
}

int ManualScheduler::runAll()
{
    int run = 0;
    for (;;) {
        Hotspot* next = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (tasks_.empty())
                return run;
            next = tasks_.front();
            tasks_.pop_front();
        }
        // Runs without the lock so that the task can schedule further work, which this same loop
        // then picks up and counts. A task that always requeues itself would keep the loop from
        // ending.
        next->decodePending();
        ++run;
    }
}

int ManualScheduler::runAllOnWorker()
{
    int run = 0;
    // The join makes it valid to read run afterwards, and any thread ids recorded by the tasks
    // differ from the caller's.
    std::thread worker([&] { run = runAll(); });
    worker.join();
    return run;
}

void WindowRecorder::waveformChanged(int64_t position, int64_t)
{
    std::lock_guard<std::mutex> guard(lock_);
    positions_.push_back(position);
}

std::vector<int64_t> WindowRecorder::positions()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy made under the lock, so later notifications do not change what the test is
    // comparing.
    return positions_;
}

int WindowRecorder::calls()
{
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(positions_.size());
}

} // namespace engine::cache::test
