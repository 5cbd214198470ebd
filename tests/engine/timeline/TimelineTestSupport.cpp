/*
 * Supports the timeline tests with known input, an expected output and observation points. A
 * generated track is written to a WAV file and played by a deck that a fake device pulls on the
 * test's thread, so a test can compare what was played with values computed from the frame number
 * alone. Callbacks arrive on another thread and are collected in one mutex-guarded list. The
 * caches are built with injected factories and are shut down explicitly when the fixture ends.
 */
#include "TimelineTestSupport.h"

#include "engine/cache/BeatGenerator.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/CacheItem.h"
#include "engine/timeline/TimelineContainer.h"
#include "support/AudioFixtures.h"

#include <thread>

namespace engine::timeline::test
{
namespace
{

cache::CacheItem::Options itemOptions(cache::BlockSourceRegistry* registry)
{
    cache::CacheItem::Options options;
    options.beat = [](tools::IxoFileBeat* block, cache::GeneratorNotification* owner) {
        return std::make_unique<cache::BeatGenerator>(block, owner, platform::beats::BeatTrackerFactory{});
    };
    options.registry = registry;
    return options;
}

std::unique_ptr<cache::CacheSystem> makeCache(cache::BlockSourceRegistry* registry)
{
    cache::CacheSystem::Options options;
    options.processorCount = 2;
    // The lambda keeps only the registry pointer and uses it whenever the cache makes an item, so
    // a registry passed in must outlive the cache.
    options.makeItem = [registry](const String& path, cache::CacheItemNotificationIf* owner) {
        return new cache::CacheItem(path, owner, itemOptions(registry));
    };
    return std::make_unique<cache::CacheSystem>(options);
}

// Hotspots of tracks that cannot be decoded.
cache::BlockSourceRegistry& failingRegistry()
{
    // Static, so one registry serves each fixture that asks for it and outlives their caches. Its
    // factory returns a null decoder for whatever path it is given.
    static cache::BlockSourceRegistry registry(
        [](const String&, decoder::DecoderNotification*) { return std::unique_ptr<decoder::DecoderIf>(); });
    return registry;
}

} // namespace

std::unique_ptr<cache::CacheSystem> makeTimelineCache(cache::BlockSourceRegistry* registry)
{
    return makeCache(registry);
}

float trackSample(int64_t frame, int channel)
{
    // Frame and channel fold into one index, frame * 2 + channel, so stereo samples each get their
    // own input to the mixing. A third channel would repeat channel 0 of the next frame.
    uint64_t x = static_cast<uint64_t>(frame) * 2 + static_cast<uint64_t>(channel) + 0x9E3779B97F4A7C15ull;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    // The shift leaves 15 bits, 0 to 32767. Centred and divided by 32768 they span -0.5 to just
    // under 0.5, exact in a float.
    const int32_t value = static_cast<int32_t>(x >> 49) - 16384; // -16384 .. 16383
    return static_cast<float>(value) / 32768.0f;
}

std::vector<float> throughTwoDcFilters(const std::vector<float>& stereo)
{
    std::vector<float> out(stereo.size());
    for (int c = 0; c < 2; ++c) {
        float in1 = 0.0f, out1 = 0.0f, in2 = 0.0f, out2 = 0.0f;
        for (size_t k = static_cast<size_t>(c); k < stereo.size(); k += 2) {
            const float x = stereo[k];
            // Tests compare this result with ==, so float precision and the order of operations
            // matter. For two input samples of 0.5, y is 0.5 then 0.49995, and z is 0.5 then about
            // 0.4999.
            const float y = x - in1 + static_cast<float>(0.9999) * out1;
            in1 = x;
            out1 = y;
            const float z = y - in2 + static_cast<float>(0.9999) * out2;
            in2 = y;
            out2 = z;
            out[k] = z;
        }
    }
    return out;
}

// ---- Recorder -----------------------------------------------------------------------------------------------------

void Recorder::add(const Event& event)
{
    {
        // The lock ends before onEvent runs: the mutex is not recursive, so a callback that calls
        // count() or has() would otherwise deadlock.
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(event);
    }
    if (onEvent)
        onEvent(event);
}

void Recorder::onTimelinePositionChange(int64_t position, bool jumped)
{
    add({0, position, jumped ? 1 : 0, 0.0});
}

std::vector<Event> Recorder::events() const
{
    // Returns a copy made under the lock, so the caller can walk it while new events are still
    // being added.
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
}

int Recorder::count(int type) const
{
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (const Event& event : events_)
        n += event.type == type ? 1 : 0;
    return n;
}

bool Recorder::has(int type, int64_t value) const
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const Event& event : events_) {
        if (event.type == type && event.value == value)
            return true;
    }
    return false;
}

void Recorder::attach(TimelineContainer& container)
{
    // All three roles go to the same object, which puts their events in one list in order of
    // arrival.
    container.setPositionCallback(this);
    container.setStateCallback(this);
    container.setVisualCallback(this);
}

// ---- FakeDevice ---------------------------------------------------------------------------------------------------

FakeDevice::FakeDevice(TimelineContainer& deck)
    : deck_(deck)
    , buffer_(2 * kPeriodFrames)
{}

bool playStarted(TimelineContainer& deck)
{
    deck.play(false);
    return eventually([&] { return !deck.isStartPending(); });
}

void FakeDevice::period()
{
    // As a device's pull does: the deck learns the stream position its period begins at.
    deck_.setPosition(streamPosition_);
    streamPosition_ += kPeriodFrames;
    // The size is passed in bytes: 512 stereo float frames are 4096.
    deck_.process(buffer_.data(), static_cast<int>(buffer_.size() * sizeof(float)));
    if (keep_)
        played_.insert(played_.end(), buffer_.begin(), buffer_.end());
}

bool FakeDevice::runUntil(const std::function<bool()>& condition, int periods)
{
    for (int i = 0; i < periods; ++i) {
        // Checked before each period, so a condition that already holds pulls nothing; the check
        // after the loop covers the last period.
        if (condition())
            return true;
        period();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return condition();
}

// ---- TimelineFixture ----------------------------------------------------------------------------------------------

TimelineFixture::TimelineFixture()
    : cache(makeCache(nullptr))
{}

TimelineFixture::~TimelineFixture()
{
    // A deck using this cache must be gone by now; a derived fixture can release it in TearDown(),
    // which runs before this destructor.
    cache->shutdown();
    if (unreadable_)
        unreadable_->shutdown();
}

String TimelineFixture::writeTrack(const std::string& name, int64_t frames, int channels)
{
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (int64_t k = 0; k < frames; ++k) {
        for (int c = 0; c < channels; ++c)
            samples[static_cast<size_t>(k * channels + c)] = trackSample(k, c);
    }
    const std::string path = home.file(name + ".wav");
    kestro::test::AudioSpec spec;
    spec.channels = channels;
    // A failed write marks the test as failed but does not stop it; the path is returned either
    // way.
    EXPECT_TRUE(kestro::test::writeAudio(path, samples, spec));
    return String(path.c_str());
}

cache::CacheSystem& TimelineFixture::unreadableCache()
{
    // Built on first use and kept, so later calls in the same test get the same cache.
    if (!unreadable_)
        unreadable_ = makeCache(&failingRegistry());
    return *unreadable_;
}

} // namespace engine::timeline::test
