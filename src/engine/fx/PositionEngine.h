#pragma once

#include "engine/StreamInfo.h"
#include "engine/fx/BeatSyncPlugin.h"
#include "engine/fx/PositionEngineIf.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace engine::fx
{

class TimeStretch;
class LooperModifier;
class ScratchPluginIf;

// A run of frame positions without a jump: `count` positions from `positions` on, spanning [min, max].
struct PositionSegment
{
    const double* positions = nullptr;
    int32_t count = 0;
    double min = 0.0;
    double max = 0.0;
};

// The position engine of a deck or a clip. Per frame (a tick): the speed is the rate while playing; an active beat sync
// replaces it by the speed that follows the master deck (with key lock the deck's time stretcher corrects the pitch of
// that speed); the scratch modifier may replace it by the jog's speed; the rate modifiers change it; the position
// advances by it and the position modifiers (the loop) may fold it. A position step of more than 1,000 frames is a
// jump, which starts a new segment.
//
// Threads:
// - segments(), segmentsAt(), the ticking operations, updateBeatSync(), isAudible() and beatInfo() run on the thread
//   that reads the engine (the deck's audio thread), one at a time; they allocate only when a buffer is larger than
//   every buffer before.
// - publishValue(), setRate(), start(), stop(), setKeylock(), setStretchFactor(), setTimeStretcher(), the modifier
//   slots and setScratchPlugin() may be called from any thread: they are atomics, read by the next frame. A jump
//   request is applied at the start of the next buffer.
// - position(false), speed(false), rate() and the flags may be read from any thread.
class PositionEngine : public PositionEngineIf
{
  public:
    // A position step larger than this (in frames) is a jump.
    static constexpr double kJumpFrames = 1000.0;

    PositionEngine();
    ~PositionEngine() override;
    PositionEngine(const PositionEngine&) = delete;
    PositionEngine& operator=(const PositionEngine&) = delete;

    // PositionEngineIf
    void reset() noexcept override;
    [[nodiscard]] double position(bool advance) noexcept override;
    [[nodiscard]] double speed(bool advance) noexcept override;
    void positions(double* out, int count) noexcept override;
    double relativePositions(double* out, int count, double* min, double* max) noexcept override;
    // A rate that is not a finite number is ignored.
    void setRate(double rate) noexcept override;
    [[nodiscard]] double rate() const noexcept override { return rateM.load(std::memory_order_relaxed); }
    void start() noexcept override { playingM.store(true, std::memory_order_release); }
    void stop() noexcept override { playingM.store(false, std::memory_order_release); }
    [[nodiscard]] bool isPlaying() const noexcept override { return playingM.load(std::memory_order_acquire); }
    bool setRateModifier(ParameterModifierIf* modifier, int index) noexcept override;
    [[nodiscard]] ParameterModifierIf* rateModifier(int index) const noexcept override;
    bool setPositionModifier(ParameterModifierIf* modifier, int index) noexcept override;
    [[nodiscard]] ParameterModifierIf* positionModifier(int index) const noexcept override;

    // Any thread: requests a jump to `position`, applied at the start of the next buffer (the newest of several
    // requests made before it). Tells the time stretcher, which drops the audio it holds from before the jump.
    void publishValue(int64_t position) noexcept;
    [[nodiscard]] int32_t pendingJumps() const noexcept { return jumpRequestsM.load(std::memory_order_acquire); }

    // The deck's time stretcher (borrowed; null for a clip).
    void setTimeStretcher(TimeStretch* stretcher) noexcept;
    [[nodiscard]] TimeStretch* timeStretcher() const noexcept;
    void setKeylock(bool on) noexcept { keylockM.store(on, std::memory_order_relaxed); }
    [[nodiscard]] bool keylock() const noexcept { return keylockM.load(std::memory_order_relaxed); }
    // The deck's tempo factor with key lock (1.0 is normal speed).
    void setStretchFactor(float factor) noexcept { stretchFactorM.store(factor, std::memory_order_relaxed); }
    [[nodiscard]] float stretchFactor() const noexcept { return stretchFactorM.load(std::memory_order_relaxed); }
    // Refuses null. The modifier is borrowed.
    bool setScratchPlugin(ScratchPluginIf* scratch) noexcept;
    [[nodiscard]] ScratchPluginIf* scratchPlugin() const noexcept { return scratchM.load(std::memory_order_acquire); }
    [[nodiscard]] BeatSyncPlugin& beatSyncPlugin() noexcept { return beatSyncM; }

    // Once per buffer, before the pull: the own stream information and beat-sync state (0 off, 1 master, 2 synced)
    // and, when synced, the master's newest stream information (null when none could be read; the previous
    // configuration then stays). Configures the beat-sync and the scratch modifiers.
    void updateBeatSync(const StreamInfo& own, int state, const StreamInfo* master) noexcept;
    // False while a synced deck corrects its phase (its audio is muted for that buffer); true while scratching.
    [[nodiscard]] bool isAudible() const noexcept;
    // The engine's part of the beat information a master deck publishes.
    void beatInfo(BeatInfo& info) const noexcept;

    // The buffer's frame positions as segments: one tick per frame; frame i plays the position before its tick. A
    // pending jump is applied first. `jumped` reports a segment that starts with a jump (a new segment, or the first
    // one after a jump at the buffer's start). The list is valid until the next call.
    [[nodiscard]] const PositionSegment* segments(int* count, int frames, bool* jumped) noexcept;
    // The same, after setting the position to position x rate (a clip read at a timeline position).
    [[nodiscard]] const PositionSegment* segmentsAt(int* count, int frames, int64_t position, bool* jumped) noexcept;

  private:
    // One frame; `count` is the buffer's frame count. True when the position jumped.
    bool tick(int count) noexcept;
    // Grows the per-frame arrays to `frames` and tells the scratch modifier a new buffer size.
    void prepare(int frames) noexcept;
    // A keylock side's offset: earlier by the stretcher's latency, wrapped into the beat.
    [[nodiscard]] static int32_t adjustedOffset(int32_t offset, bool keylock, int32_t beatLength) noexcept;

    std::atomic<int64_t> jumpPositionM{0};
    std::atomic<int32_t> jumpRequestsM{0};
    std::vector<PositionSegment> segmentListM;
    std::vector<double> framePositionsM;
    std::atomic<TimeStretch*> stretcherM{nullptr};
    std::atomic<double> rateM{1.0};
    std::atomic<double> speedM{0.0};
    std::atomic<double> positionM{0.0};
    double previousPositionM = 0.0;
    double carriedFractionM = 0.0;
    std::atomic<bool> playingM{false};
    bool stretchEngagedM = false;
    bool jumpFlagM = false;
    bool breakPendingM = false; // the last tick jumped: the next buffer's first frame starts a segment
    int32_t lastToldFramesM = 0;
    std::atomic<bool> keylockM{false};
    std::atomic<float> stretchFactorM{1.0f};
    std::atomic<ScratchPluginIf*> scratchM{nullptr};
    BeatSyncPlugin beatSyncM;
    std::array<std::atomic<ParameterModifierIf*>, kModifierSlots> rateModifiersM{};
    std::array<std::atomic<ParameterModifierIf*>, kModifierSlots> positionModifiersM{};
    std::atomic<LooperModifier*> looperM{nullptr}; // position modifier 0 when it is a loop
};

} // namespace engine::fx
