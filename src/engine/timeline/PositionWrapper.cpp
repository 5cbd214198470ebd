#include "engine/timeline/PositionWrapper.h"

#include "engine/ConnectionManager.h"
#include "engine/timeline/BeatSyncRecord.h"
#include "engine/timeline/BeatSyncServer.h"
#include "engine/timeline/LagrangeInterpolator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace engine::timeline
{
namespace
{

constexpr int kSampleBytes = 4;
constexpr int kPreparedSourceFrames = 4096;

// Counts a read of the seekable face as begun before it loads the reader, and as ended when it returns.
class ReadCount
{
  public:
    ReadCount(std::atomic<uint64_t>& begun, std::atomic<uint64_t>& ended) noexcept
        : ended_(ended)
    {
        begun.fetch_add(1, std::memory_order_seq_cst);
    }
    ~ReadCount() { ended_.fetch_add(1, std::memory_order_release); }
    ReadCount(const ReadCount&) = delete;
    ReadCount& operator=(const ReadCount&) = delete;

  private:
    std::atomic<uint64_t>& ended_;
};

} // namespace

PositionWrapper::PositionWrapper(SampleFormat format, int channels, ConnectionManager* connections)
    : format_(format)
    , channels_(std::clamp(channels, 1, kMaxChannels))
    , connections_(connections != nullptr ? connections : ConnectionManager::instance())
{
    connections_->registerItem(this, &plainFace(), false, true, "Position wrapper", 1, channels_, channels_);
    connections_->registerSeekableItem(this, &seekableFace(), true, true, "Position wrapper", 1, channels_, channels_);
    setSourceChannels(channels_);
    (void)source_.ensure(int64_t{kPreparedSourceFrames} * channels_ * kSampleBytes);
    scratch_.setSmoothing(0.0);
    scratch_.setValue(44100.0);
    engine_.setRate(1.0);
    engine_.setScratchPlugin(&scratch_);
    scratch_.setBypassed(false);
    engine_.setPositionModifier(&looper_, 0);
}

PositionWrapper::~PositionWrapper()
{
    connections_->unregisterItem(&plainFace());
    connections_->unregisterSeekableItem(&seekableFace());
}

void PositionWrapper::setReader(DataReadSeekableIf* reader)
{
    reader_.store(reader, std::memory_order_seq_cst);
    // A read that loaded the old reader had begun before the store, so it is among the reads begun by now; the reads
    // follow one another, so once as many have ended, it has. (Waiting for a moment without a read instead could
    // wait for ever beside a thread that reads back to back.)
    const uint64_t begun = readsBegun_.load(std::memory_order_seq_cst);
    while (readsEnded_.load(std::memory_order_acquire) < begun)
        std::this_thread::yield();
}

void PositionWrapper::setFadeTime(float milliseconds) noexcept
{
    fadeTime_.store(milliseconds, std::memory_order_relaxed);
    if (!(milliseconds > 0.0f) || !std::isfinite(milliseconds))
        return; // no fade: a zero-length fade would mute a frame
    const double frames = static_cast<double>(milliseconds) * 44100.0 / 1000.0;
    fadeLength_.store(static_cast<int32_t>(frames), std::memory_order_relaxed);
    step_.store(static_cast<float>(1.0 / frames), std::memory_order_relaxed);
    restart_.store(true, std::memory_order_release);
}

void PositionWrapper::updateBeatSync(const StreamInfo& own, int state, int64_t stamp) noexcept
{
    if (state != 2) {
        engine_.updateBeatSync(own, state, nullptr);
        return;
    }
    BeatSyncRecord record;
    if (!BeatSyncServer::instance()->latest(&record)) {
        engine_.updateBeatSync(own, state, nullptr);
        return;
    }
    const StreamInfo master = masterBeatAt(record, stamp);
    engine_.updateBeatSync(own, state, &master);
}

int PositionWrapper::process(float* buffer, int bytes) noexcept
{
    const int result = readFace(buffer, bytes, false, 0, nullptr);
    DataReadAbs::setStreamInfo(DataReadSeekableAbs::streamInfo());
    return result;
}

int PositionWrapper::process(float* buffer, int bytes, int64_t position) noexcept
{
    ReadCount count(readsBegun_, readsEnded_);
    DataReadSeekableIf* reader = reader_.load(std::memory_order_seq_cst);
    if (reader == nullptr) {
        if (bytes > 0)
            std::memset(buffer, 0, static_cast<size_t>(bytes));
        return bytes;
    }
    return readFace(buffer, bytes, true, position, reader);
}

void PositionWrapper::resetSeekableFilter() noexcept
{
    seekableDc_ = DcState{};
    for (DcHistoryEntry& entry : seekableDcHistory_)
        entry = DcHistoryEntry{};
}

int PositionWrapper::readFace(float* buffer, int bytes, bool seekable, int64_t position,
                              DataReadSeekableIf* reader) noexcept
{
    if (bytes <= 0)
        return bytes;
    const int frameBytes = channels_ * kSampleBytes;
    const int frames = bytes / frameBytes;
    if (format_.getType() != PCM_FLOAT || frames <= 0) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        return bytes;
    }
    if (seekable) {
        const DcHistoryEntry& before = seekableDcHistory_[static_cast<uint64_t>(position - 1) % kDcHistory];
        // A read that continues no earlier one (the first, after a jump, or the same frames again while the deck
        // stands) starts the filter afresh: filtering the same frames over and over would take them for DC.
        seekableDc_ = before.position == position - 1 ? before.state : DcState{};
    }
    int count = 0;
    bool jumped = false;
    const fx::PositionSegment* segments =
        seekable ? engine_.segmentsAt(&count, frames, position, &jumped) : engine_.segments(&count, frames, &jumped);
    float* out = buffer;
    int written = 0;
    for (int k = 0; k < count; ++k) {
        const fx::PositionSegment& segment = segments[k];
        const double low = std::floor(segment.min);
        const double high = std::ceil(segment.max);
        const bool usable = std::isfinite(low) && std::isfinite(high) && high - low + 8 <= kMaxSourceFrames;
        const int64_t sourceFrames = usable ? static_cast<int64_t>(high - low) + 8 : 0;
        const int64_t sourceBytes = sourceFrames * frameBytes;
        if (!usable || !source_.ensure(sourceBytes)) {
            std::memset(out, 0, static_cast<size_t>(segment.count) * frameBytes);
        } else {
            const auto first = static_cast<int64_t>(low);
            if (seekable)
                readSource(reader, first - 3, sourceFrames);
            else
                DataReadSeekableAbs::read(source_.data(), static_cast<int>(sourceBytes), first - 3);
            produce(segment, first, out, seekable, jumped, position + written);
        }
        out += static_cast<size_t>(segment.count) * channels_;
        written += segment.count;
    }
    if (written < frames) // the engine had no room for the buffer's positions
        std::memset(out, 0, static_cast<size_t>(frames - written) * frameBytes);
    const int tail = bytes - frames * frameBytes;
    if (tail > 0)
        std::memset(reinterpret_cast<char*>(buffer) + frames * frameBytes, 0, static_cast<size_t>(tail));
    return bytes;
}

void PositionWrapper::readSource(DataReadSeekableIf* reader, int64_t from, int64_t frames) noexcept
{
    // Frames before the stream's start are silence: a track's reader serves nothing from a block it cannot have, and
    // would stop there.
    const int frameBytes = channels_ * kSampleBytes;
    const int64_t lead = std::clamp<int64_t>(-from, 0, frames);
    if (lead > 0)
        std::memset(source_.data(), 0, static_cast<size_t>(lead * frameBytes));
    if (frames > lead)
        reader->process(source_.data() + lead * channels_, static_cast<int>((frames - lead) * frameBytes), from + lead);
}

void PositionWrapper::rampStop(double position, float* frame) noexcept
{
    const int channels = channels_;
    if (!plainStarted_) {
        // The first frame the face produces: a deck that already plays is heard at once.
        plainStarted_ = true;
        moving_ = engine_.isPlaying();
        stopGain_ = moving_ ? 1.0f : 0.0f;
    } else {
        // A stopped engine stands at once, even while the scratch modifier still holds the last speed for the rest
        // of its window (a cue release's seek right after the stop must not be heard); a held platter stands when
        // its positions do.
        const double step = std::abs(position - lastPlainPosition_);
        if (step == 0.0 || (!engine_.isPlaying() && scratch_.state() == 0))
            moving_ = false;
        else if (step <= fx::PositionEngine::kJumpFrames)
            moving_ = true; // a jump keeps the state of the frame before
    }
    lastPlainPosition_ = position;
    constexpr float kRampStep = 1.0f / static_cast<float>(kStopRampFrames);
    if (moving_) {
        if (stopGain_ < 1.0f) {
            stopGain_ = std::min(1.0f, stopGain_ + kRampStep);
            for (int c = 0; c < channels; ++c)
                frame[c] *= stopGain_;
        }
        std::copy(frame, frame + channels, held_);
        return;
    }
    // Stopped: the last frame heard fades out; the gain goes down from where it is, so a stop during the ramp in
    // (or a start during the ramp out) continues without a step.
    if (stopGain_ > 0.0f) {
        const float previous = stopGain_;
        stopGain_ = std::max(0.0f, stopGain_ - kRampStep);
        const float scale = stopGain_ / previous;
        for (int c = 0; c < channels; ++c) {
            held_[c] *= scale;
            frame[c] = held_[c];
        }
        return;
    }
    for (int c = 0; c < channels; ++c)
        frame[c] = 0.0f;
}

void PositionWrapper::produce(const fx::PositionSegment& segment, int64_t first, float* out, bool seekable, bool jumped,
                              int64_t framePosition) noexcept
{
    const int channels = channels_;
    if (!engine_.isAudible()) {
        std::memset(out, 0, static_cast<size_t>(segment.count) * channels * kSampleBytes);
        return;
    }
    DcState& dc = seekable ? seekableDc_ : plainDc_;
    const float* source = source_.data();
    float blendPrevious[kMaxChannels];
    std::copy(lastFrame_, lastFrame_ + channels, blendPrevious);
    if (restart_.load(std::memory_order_relaxed) && restart_.exchange(false, std::memory_order_acquire)) {
        gain_ = 0.0f;
        fadeCounter_ = 0;
    }
    const int32_t fadeLength = fadeLength_.load(std::memory_order_relaxed);
    const float step = step_.load(std::memory_order_relaxed);
    // The seekable face keeps the filter's state after each of its last kDcHistory frames (the history is indexed by
    // position modulo kDcHistory, so the last frames of a read overwrite what its earlier frames would leave).
    const int historyFrom = seekable ? std::max(0, segment.count - kDcHistory) : segment.count;
    DcState before;

    for (int i = 0; i < segment.count; ++i) {
        const double p = segment.positions[i];
        const double whole = std::floor(p);
        const double x = p - whole;
        const float* s0 = source + (static_cast<int64_t>(whole) - first + 3) * channels;
        const bool blend = !seekable && jumped && i < kBlendFrames;
        const float h = static_cast<float>(i + 1) / kBlendFrames;
        if (!seekable)
            before = dc;
        for (int c = 0; c < channels; ++c) {
            float value = LagrangeInterpolator::interpolate(s0 + c, channels, x);
            if (!seekable) {
                lastFrame_[c] = value;
                if (blend) {
                    value = blendPrevious[c] * (1.0f - h) + h * value;
                    blendPrevious[c] = value;
                }
            }
            const float y = value - dc.previousInput[c] + static_cast<float>(kDcPole) * dc.previousOutput[c];
            dc.previousInput[c] = value;
            dc.previousOutput[c] = y;
            out[static_cast<size_t>(i) * channels + c] = y;
        }
        if (!seekable) {
            rampStop(p, out + static_cast<size_t>(i) * channels);
            // A standing deck's frames are its held frame, not the filter's: the filter keeps its state from the
            // last moving frame instead of taking the held input as DC, which it would give back as an offset
            // fading over a quarter second when the deck moves again.
            if (!moving_)
                dc = before;
        }
        if (seekable && i >= historyFrom) {
            DcHistoryEntry& entry = seekableDcHistory_[static_cast<uint64_t>(framePosition + i) % kDcHistory];
            entry.position = framePosition + i;
            entry.state = dc;
        }
        if (gain_ < 1.0f) {
            for (int c = 0; c < channels; ++c)
                out[static_cast<size_t>(i) * channels + c] *= gain_;
            if (fadeCounter_ >= fadeLength)
                gain_ += step;
            ++fadeCounter_;
            if (gain_ >= 1.0f)
                gain_ = 1.0f;
        }
    }
}

} // namespace engine::timeline
