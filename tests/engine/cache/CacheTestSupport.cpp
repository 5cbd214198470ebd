/*
 * Implements the fake decoder, the fake file library and the recording owner behind the cache
 * tests. A library hands out decoders that share one RampTrack per path, so a test can hold, count
 * and inspect reads through the track. RecordingOwner notes what hotspots report and forwards
 * their decoding requests to a CacheSystem if one is set.
 */
#include "CacheTestSupport.h"

#include "engine/cache/CacheSystem.h"

#include <algorithm>

namespace engine::cache::test
{

RampDecoder::RampDecoder(std::shared_ptr<RampTrack> track, decoder::DecoderNotification* listener)
    : FakeDecoderAbs("ramp", "", listener)
    , track_(std::move(track))
{
    stream_.setSampleRate(44100);
    stream_.setSampleFormat(SampleFormat(PCM_FLOAT));
    stream_.setChannels(track_->channels);
    stream_.setLength(track_->frames);
    stream_.setDuration(track_->frames);
    stream_.setStreamCallback(this);
}

// Position and result are in frames, byteCount in bytes. Nothing is written past the frames
// returned.
int32_t RampDecoder::readStream(void* destination, int32_t byteCount, int64_t position)
{
    RampTrack& track = *track_;
    if (track.record.load()) {
        // Passed before taking the lock, so a read held at the gate does not block a test that
        // inspects the track.
        track.gate.pass();
        std::lock_guard<std::mutex> guard(track.lock);
        track.readFrames.push_back(position);
        track.readThreads.push_back(std::this_thread::get_id());
    }
    track.inRead.store(true);
    track.reads.fetch_add(1);
    std::vector<int64_t> reports;
    // The exchange lets a single read take the batch, and a read with nothing queued skips the
    // lock.
    if (track.reportsQueued.exchange(false)) {
        std::lock_guard<std::mutex> guard(track.lock);
        reports.swap(track.lengthReports);
    }
    for (int64_t length : reports) {
        if (listener != nullptr)
            listener->lengthChanged(length);
    }

    const int32_t channels = track.channels;
    const int64_t room = byteCount / 4 / channels;
    // For a 1000-frame track and room for 512, position 700 gives 300 frames; position 1200 or a
    // negative one gives 0.
    const int64_t frames = position < 0 ? 0 : std::max<int64_t>(0, std::min(room, track.frames - position));
    auto* out = static_cast<float*>(destination);
    for (int64_t i = 0; i < frames * channels; ++i)
        out[i] = rampSample(position * channels + i);
    track.inRead.store(false);
    return static_cast<int32_t>(frames);
}

std::shared_ptr<RampTrack> RampLibrary::add(const std::string& path, int64_t frames, int32_t channels)
{
    auto track = std::make_shared<RampTrack>();
    track->frames = frames;
    track->channels = channels;
    std::lock_guard<std::mutex> guard(lock_);
    // Adding a path again replaces its track for later opens; decoders already open keep the old
    // one.
    tracks_[path] = track;
    return track;
}

BlockSource::DecoderFactory RampLibrary::factory()
{
    // Captures this, so the library must outlive whatever holds the factory.
    return [this](const String& path, decoder::DecoderNotification* listener) -> std::unique_ptr<decoder::DecoderIf> {
        std::shared_ptr<RampTrack> track;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const auto found = tracks_.find(path.c_str());
            if (found == tracks_.end())
                return nullptr;
            track = found->second;
        }
        track->opens.fetch_add(1);
        return std::make_unique<RampDecoder>(track, listener);
    };
}

void RecordingOwner::requestDecoding(Hotspot* hotspot)
{
    requests.fetch_add(1);
    if (CacheSystem* system = scheduler.load())
        system->scheduleTask(hotspot);
}

void RecordingOwner::blockReady(Hotspot* hotspot)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        readyOrder.push_back(hotspot);
    }
    if (onBlockReady)
        onBlockReady(hotspot);
    // Raised last, so a test that waits for ready finds the order recorded and the callback
    // finished.
    ready.fetch_add(1);
}

void RecordingOwner::lengthKnown(Hotspot*, int64_t* frames)
{
    std::lock_guard<std::mutex> guard(lock);
    lengths.push_back(*frames);
    if (watchedTrack != nullptr && watchedTrack->inRead.load())
        lengthDuringRead = true;
}

void RecordingOwner::durationKnown(Hotspot*, int64_t* frames)
{
    std::lock_guard<std::mutex> guard(lock);
    durations.push_back(*frames);
}

void RecordingOwner::hotspotRemoved(Hotspot*)
{
    removed.fetch_add(1);
}

} // namespace engine::cache::test
