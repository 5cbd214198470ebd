#pragma once

#include "engine/fx/ParameterModifierAbs.h"

#include <atomic>
#include <cstdint>

namespace engine::fx
{

// The beat-sync modifier of a position engine: from the master deck's and the own deck's beat information it computes
// the speed that keeps the deck on the master's tempo and beat. The speed is the tempo ratio (own beat length / master
// beat length x master rate) from the first buffer on; the phase is held by nudging that speed by at most
// kMaxNudge either way, and a phase too far off to nudge (as when sync starts, or after a seek) is put right by one
// jump of the position at the start of a buffer. The engine creates and owns it, configures it once per buffer
// (PositionEngine::updateBeatSync), asks it for the speed on every frame and takes the jump once per buffer
// (takePhaseJump); apply() leaves the value unchanged.
//
// The speed never leaves the deck's pitch range (setPitchRange). A tempo ratio outside it takes the smallest of the
// deck's ranges (kPitchRanges) that holds it, which becomes the deck's range; a ratio beyond the widest is held at the
// range's edge, the phase is left alone (it cannot be held) and syncOutOfRange() says so, for the deck to end the
// sync. Where either side's beats are not a steady grid (beats
// that wander from one to the next, see StreamInfo::steadyBeat) only the tempo is matched. Once synced, the speed moves
// by at most kMaxSpeedStep from one buffer to the next, so that a change of the tempo ratio (a tempo change in either
// track) is a short glide, never a lurch.
//
// Threads: everything but the bypass switch and the pitch range runs on the thread that reads the engine (the deck's
// audio thread); those two any thread.
class BeatSyncPlugin : public ParameterModifierAbs
{
  public:
    // Per-buffer configuration, in engine terms (lengths and offsets in frames).
    struct Config
    {
        int32_t masterBeatLength = 0;
        int32_t ownBeatLength = 0;
        int32_t masterBeatOffset = 0;
        int32_t ownBeatOffset = 0;
        double masterRate = 1.0;
        bool ownPlaying = false;
        bool masterPlaying = false;
        int32_t masterScratchState = 0;
        bool masterLooping = false;
        double masterLoopBeats = 1.0; // master loop length in master beats
        bool ownLooping = false;
        double ownLoopBeats = 1.0; // own loop length in own beats
        bool masterKeylock = false;
        bool ownKeylock = false;
        bool streamFlag = true;       // a beat grid stands behind the own beat fields
        bool ownSteadyBeat = true;    // the own beat fields come from a steady grid: its offset is a phase to hold
        bool masterSteadyBeat = true; // and the master's
    };

    // A synced deck with key lock never runs faster than this, nor backwards faster than kMinKeylockSpeed.
    static constexpr double kMaxKeylockSpeed = 1.9;
    static constexpr double kMinKeylockSpeed = -8.0;
    // The phase correction: the speed moves from the tempo ratio by the phase difference (in beats) spread over
    // kCatchUpBeats beats, but by no more than kMaxNudge of the ratio either way.
    static constexpr double kCatchUpBeats = 4.0;
    static constexpr double kMaxNudge = 0.01;
    // A phase difference of more than this share of a beat is put right by a jump, not by nudging.
    static constexpr double kJumpPhase = 0.1;
    // The most the speed of a synced deck changes from one buffer to the next, as a share of the speed.
    static constexpr double kMaxSpeedStep = 0.01;

    // The pitch ranges of a deck, as shares of the speed: +-4, 8, 16, 32 and 50 %.
    static constexpr double kPitchRanges[] = {0.04, 0.08, 0.16, 0.32, 0.50};

    BeatSyncPlugin() noexcept;

    // The smallest of kPitchRanges that holds a speed of `ratio` (its distance from 1.0 within it); 0 when none does
    // or `ratio` is not a positive number.
    [[nodiscard]] static double rangeFor(double ratio) noexcept;

    // Returns the value unchanged; the engine does the work through the operations below.
    [[nodiscard]] double apply(double value, double other, bool* jump, bool* locked) noexcept override;

    // A new configuration: the next syncSpeed() computes this buffer's speed and phase jump from it.
    void setConfig(const Config& config) noexcept
    {
        configM = config;
        freshM = true;
    }
    [[nodiscard]] const Config& config() const noexcept { return configM; }
    // 0 off, 1 master, 2 synced.
    void setBeatSyncState(int32_t state) noexcept { stateM = state; }
    [[nodiscard]] int32_t beatSyncState() const noexcept { return stateM; }
    void setBufferFrames(int32_t frames) noexcept { bufferFramesM = frames; }
    [[nodiscard]] int32_t bufferFrames() const noexcept { return bufferFramesM; }
    // Any thread: how far the deck's speed may move from 1.0 either way (0.08 for a pitch fader of +-8 %); 0, the
    // default, leaves it unbounded. A range that is negative or not a number counts as 0.
    void setPitchRange(double range) noexcept;
    [[nodiscard]] double pitchRange() const noexcept { return pitchRangeM.load(std::memory_order_relaxed); }
    // Any thread: the last synced buffer's tempo ratio lay beyond the widest pitch range.
    [[nodiscard]] bool syncOutOfRange() const noexcept { return outOfRangeM.load(std::memory_order_relaxed); }

    // Not bypassed; the master plays and is neither touched nor releasing (scratch states 1 and 3); the deck is synced
    // (state 2) and plays; both beat lengths and the buffer frames are positive; a beat grid stands behind the beats.
    [[nodiscard]] bool isActive() const noexcept;
    // Own beat length / master beat length x master rate: the own deck's speed at the master's tempo. 1.0 when a beat
    // length is not positive.
    [[nodiscard]] double tempoRatio() const noexcept;
    // The tempo ratio held within the pitch range: the speed the deck keeps (without phase corrections).
    [[nodiscard]] double targetSpeed() const noexcept;
    // The speed for the next frame, given the current speed s (see the class comment): the same for every frame of a
    // buffer, computed on the first call after setConfig(), which also decides the buffer's phase jump and the locked
    // flag. Inactive: the master's tempo ratio while the master releases a scratch, otherwise s.
    [[nodiscard]] double syncSpeed(double speed) noexcept;
    // The phase jump decided for this buffer (position units, forward when positive), once: 0 on later calls.
    [[nodiscard]] double takePhaseJump() noexcept
    {
        const double jump = jumpM;
        jumpM = 0.0;
        return jump;
    }
    // False in a buffer that jumps to the master's phase (its audio is muted); true while the deck plays in phase or
    // nudges its phase.
    [[nodiscard]] bool isLocked() const noexcept { return lockedM; }

  private:
    // This buffer's speed, jump and locked flag from the configuration (active only).
    void computeBuffer() noexcept;

    Config configM;
    std::atomic<double> pitchRangeM{0.0};
    std::atomic<bool> outOfRangeM{false};
    bool engagedM = false; // the last buffer was synced: lastSpeedM holds its speed
    double lastSpeedM = 1.0;
    int32_t bufferFramesM = 1;
    int32_t stateM = 0;
    bool lockedM = false;
    bool freshM = false;
    double bufferSpeedM = 1.0;
    double jumpM = 0.0;
};

} // namespace engine::fx
