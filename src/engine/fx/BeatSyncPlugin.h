#pragma once

#include "engine/fx/ParameterModifierAbs.h"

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
// Threads: everything but the bypass switch runs on the thread that reads the engine (the deck's audio thread).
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
        bool streamFlag = true; // a beat grid stands behind the own beat fields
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

    BeatSyncPlugin() noexcept;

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

    // Not bypassed; the master plays and is neither touched nor releasing (scratch states 1 and 3); the deck is synced
    // (state 2) and plays; both beat lengths and the buffer frames are positive; a beat grid stands behind the beats.
    [[nodiscard]] bool isActive() const noexcept;
    // Own beat length / master beat length x master rate: the own deck's speed at the master's tempo. 1.0 when a beat
    // length is not positive.
    [[nodiscard]] double tempoRatio() const noexcept;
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
    int32_t bufferFramesM = 1;
    int32_t stateM = 0;
    bool lockedM = false;
    bool freshM = false;
    double bufferSpeedM = 1.0;
    double jumpM = 0.0;
};

} // namespace engine::fx
