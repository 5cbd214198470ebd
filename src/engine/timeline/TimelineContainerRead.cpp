// TimelineContainer: the audio thread's side (period read, clip mix, stream information, seek application).
#include "engine/timeline/BeatSyncRecord.h"
#include "engine/timeline/BeatSyncServer.h"
#include "engine/timeline/BpmGrid.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "os/file/LogFile.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace engine::timeline
{

static_assert(std::is_trivially_copyable_v<StreamInfo>, "the period snapshot copies StreamInfo as words");

namespace
{

// Marks the plain face's period read, so that an export that starts without the audio thread's acknowledgement can
// wait for a period that is still reading the clips.
class PeriodMark
{
  public:
    explicit PeriodMark(std::atomic<bool>& active) noexcept
        : active_(active)
    {
        active_.store(true, std::memory_order_seq_cst);
    }
    ~PeriodMark() { active_.store(false, std::memory_order_release); }
    PeriodMark(const PeriodMark&) = delete;
    PeriodMark& operator=(const PeriodMark&) = delete;

  private:
    std::atomic<bool>& active_;
};

} // namespace

int TimelineContainer::process(float* buffer, int bytes) noexcept
{
    if (bytes <= 0)
        return bytes;
    const PeriodMark mark(periodActive_);
    // Export start handshake: from the acknowledgement on, the worker alone reads the clips. Atomics only.
    if (exportStartRequest_.load(std::memory_order_relaxed) &&
        exportStartRequest_.exchange(false, std::memory_order_seq_cst)) {
        exporting_.store(true, std::memory_order_seq_cst);
        exportStartAck_.store(true, std::memory_order_release);
    }
    if (exporting_.load(std::memory_order_seq_cst) || mute_.load(std::memory_order_relaxed)) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        return bytes;
    }
    maintainLoop();
    if (seeksToApply_.load(std::memory_order_acquire) > 0)
        applySeek();
    jog_.deliver(HighResolutionTimestamp::now());

    fx::PositionEngine& engine = wrapper_.engine();
    // A key-locked deck that starts is heard from its first frame in this period: the stretcher drops what it read
    // ahead while the deck stood and takes its input afresh from here.
    const bool playing = engine.isPlaying();
    if (playing && !periodPlaying_ && stretcher_.isKeylockOn())
        stretcher_.discardOutput();
    periodPlaying_ = playing;
    const int state = syncState();
    const StreamInfo before = streamInfoAt(static_cast<int64_t>(engine.position(false)));
    publishInfo(before);
    // The stream position this period begins at (the output device's frames before it), the same for every deck the
    // device pulls in one period: it tells a synced deck which period of the master a record describes.
    const int64_t stamp = currentPosition();
    wrapper_.updateBeatSync(before, state, stamp);

    DataReadAbs::read(buffer, bytes);

    StreamInfo after = streamInfoAt(static_cast<int64_t>(engine.position(false)));
    if (state == kMaster) {
        BeatInfo beat;
        engine.beatInfo(beat);
        after.setBeatInfo(beat);
        BeatSyncServer::instance()->publish(
            toBeatSyncRecord(before, after, stamp, bytes / static_cast<int>(sizeof(float)) / channels_));
    }
    followPitch(after);
    publishInfo(after);
    DataReadAbs::setStreamInfo(after);
    return bytes;
}

int TimelineContainer::process(float* buffer, int bytes, int64_t position) noexcept
{
    return readClips(buffer, bytes, position);
}

void TimelineContainer::applySeek() noexcept
{
    const int64_t target = seekTarget_.load(std::memory_order_acquire);
    wrapper_.engine().publishValue(target);
    rollSeekPending_.store(false, std::memory_order_relaxed);
    seeksToApply_.fetch_sub(1, std::memory_order_acq_rel);
    int64_t moved = moved_.load(std::memory_order_relaxed) + target - lastPosition_.load(std::memory_order_relaxed);
    lastPosition_.store(target, std::memory_order_relaxed);
    // Cleared after the new position is stored: the worker, seeing the seek applied, must find the clips around
    // the target, not around the position before it.
    seekCommitted_.store(false, std::memory_order_release);
    pendingSeek_.allow();
    if (std::llabs(moved) > kWakeDistanceFrames) {
        moved = 0;
        requestWake();
    }
    moved_.store(moved, std::memory_order_relaxed);
    (void)notifier_.tryPost(TimelineNotification::onTimelinePositionChange(target, true));
    requestWake(); // a request that arrived meanwhile waits for the worker to take it
}

void TimelineContainer::notePosition(int64_t position) noexcept
{
    const int64_t last = lastPosition_.load(std::memory_order_relaxed);
    if (position == last)
        return;
    int64_t moved = moved_.load(std::memory_order_relaxed) + position - last;
    lastPosition_.store(position, std::memory_order_relaxed);
    if (std::llabs(moved) > kWakeDistanceFrames) {
        moved = 0;
        requestWake();
    }
    moved_.store(moved, std::memory_order_relaxed);
    (void)notifier_.tryPost(TimelineNotification::onTimelinePositionChange(position, false));
}

int TimelineContainer::readClips(float* buffer, int bytes, int64_t position) noexcept
{
    if (bytes <= 0)
        return bytes;
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    if (mute_.load(std::memory_order_relaxed))
        return bytes;
    notePosition(static_cast<int64_t>(wrapper_.engine().position(false)));

    const int frames = bytes / channels_ / 4;
    const int64_t b = position;
    const int64_t t = b + frames;
    bool changed = false;
    const auto mix = [&](TimelineItem* item) noexcept {
        if (item->isPreview())
            return;
        if (item->isChanged()) {
            changed = true;
            item->setChanged(false);
        }
        const int64_t h = item->timelineStart();
        const int64_t m = item->timelineLength();
        const int64_t o = h + m;
        if (h >= t || b >= o)
            return; // entirely after or before the period
        int64_t destination = 0;
        int64_t count = 0;
        int64_t source = 0;
        if (b < h) {
            destination = h - b;
            count = t < o ? t - h : m;
        } else {
            count = t < o ? frames : o - b;
            source = b - h;
        }
        const int channels = item->channels();
        const int64_t clipBytes = count * channels * 4;
        if (count <= 0 || clipBytes > INT32_MAX || !scratch_.ensure(clipBytes))
            return;
        const double ratio = item->stretchRatio();
        const auto at = static_cast<int64_t>(static_cast<double>(item->cutIn()) / ratio) + source;
        item->process(scratch_.data(), static_cast<int>(clipBytes), at);

        const float* in = scratch_.data();
        float* out = buffer + destination * 2;
        if (channels == 2) {
            for (int64_t k = 0; k < count * 2; ++k)
                out[k] += in[k];
        } else if (channels == 1) {
            // A mono clip plays in both channels.
            for (int64_t k = 0; k < count; ++k) {
                out[2 * k] += in[k];
                out[2 * k + 1] += in[k];
            }
        } else {
            for (int64_t k = 0; k < count; ++k) {
                out[2 * k] += in[k * channels];
                out[2 * k + 1] += in[k * channels + 1];
            }
        }
    };
    if (exporting_.load(std::memory_order_acquire)) {
        // The export reads the whole timeline, not only the clips near the play position.
        DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
        for (TimelineItem* item : reader.list())
            mix(item);
    } else {
        DoubleBufferedVector<TimelineItem*>::Reader reader(active_);
        for (TimelineItem* item : reader.list())
            mix(item);
    }
    if (changed)
        wrapper_.setFadeTime(pendingSeek_.fadeTime());
    return bytes;
}

StreamInfo TimelineContainer::streamInfoAt(int64_t position) noexcept
{
    fx::PositionEngine& engine = wrapper_.engine();
    const bool master = syncState() == kMaster;
    {
        DoubleBufferedVector<TimelineItem*>::Reader reader(active_);
        for (TimelineItem* item : reader.list()) {
            const int64_t start = item->timelineStart();
            if (item->isPreview() || position < start || position >= start + item->timelineLength())
                continue;
            const double source = static_cast<double>(position - item->position()) * item->stretchRatio();
            StreamInfo info = item->beatInfoAt(static_cast<int64_t>(source));
            info.setFirstFlag(master);
            info.setSpeed(engine.speed(false));
            info.setPosition(position);
            return info;
        }
    }
    const double bpm = grid_->bpm();
    const double length = bpm > 0.0 ? 44100.0 / (bpm / 60.0) : 44100.0;
    const auto beats = static_cast<int64_t>(static_cast<double>(position) / length);
    const auto offset = static_cast<int32_t>(static_cast<double>(position) - static_cast<double>(beats) * length);
    StreamInfo info;
    info.setWithoutPosition(engine.speed(false), static_cast<int32_t>(length), static_cast<int32_t>(length), offset,
                            BeatInfo{}, master, true);
    info.setPosition(position);
    return info;
}

void TimelineContainer::followPitch(const StreamInfo& info) noexcept
{
    const double ratio = gridRatio();
    if (ratio == 0.0)
        return;
    // A synced deck reports the tempo it holds, not the speed of a phase correction (the same while in phase).
    fx::PositionEngine& engine = wrapper_.engine();
    const bool synced = syncState() == kSynced && engine.beatSyncPlugin().isActive();
    const double v = (synced ? engine.rate() : info.getSpeed()) / ratio;
    // A deck that has not ticked since it started (speed 0) or plays backwards reports no pitch.
    if (!(v > 0.0) || v == playbackRate_.load(std::memory_order_relaxed) || !wrapper_.engine().isPlaying())
        return;
    const int scratch = wrapper_.scratch().state();
    if (scratch == 1 || (syncState() == kSynced && (scratch == 2 || scratch == 3)))
        return;
    // Kept for the next period when the queue has no room.
    if (notifier_.tryPost(TimelineNotification::onContainerPlayPitchChange(v)))
        playbackRate_.store(v, std::memory_order_relaxed);
}

void TimelineContainer::publishInfo(const StreamInfo& info) noexcept
{
    uint64_t words[InfoSnapshot::kWords] = {};
    std::memcpy(words, &info, sizeof(StreamInfo));
    const uint32_t sequence = periodInfo_.sequence.load(std::memory_order_relaxed);
    periodInfo_.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < InfoSnapshot::kWords; ++i)
        periodInfo_.words[i].store(words[i], std::memory_order_relaxed);
    periodInfo_.sequence.store(sequence + 2, std::memory_order_release);
}

StreamInfo TimelineContainer::currentStreamInfo() const noexcept
{
    uint64_t words[InfoSnapshot::kWords] = {};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const uint32_t before = periodInfo_.sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        for (size_t i = 0; i < InfoSnapshot::kWords; ++i)
            words[i] = periodInfo_.words[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (periodInfo_.sequence.load(std::memory_order_relaxed) == before)
            break;
    }
    StreamInfo info;
    std::memcpy(static_cast<void*>(&info), words, sizeof(StreamInfo));
    return info;
}

} // namespace engine::timeline
