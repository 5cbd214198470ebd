#pragma once

#include "prisk/fx/ParameterModifierAbs.h"

#include <cstdint>

namespace prisk::fx
{

// The beat-sync modifier of a position engine: from the master deck's and the own deck's beat information it computes
// the speed that keeps the deck on the master's tempo (locked) or that brings its phase to the master's within one
// buffer (correcting). The engine creates and owns it, configures it once per buffer (PositionEngine::updateBeatSync)
// and asks it for the speed on every frame; apply() leaves the value unchanged.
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

    // A synced deck with key lock never runs faster than this, nor backwards faster than kMinKeylockSpeed, while it
    // corrects its phase.
    static constexpr double kMaxKeylockSpeed = 1.9;
    static constexpr double kMinKeylockSpeed = -8.0;
    // Offsets whose beat fractions differ by less than this are in phase.
    static constexpr double kPhaseTolerance = 0.02;

    BeatSyncPlugin() noexcept;

    // Returns the value unchanged; the engine does the work through the operations below.
    [[nodiscard]] double apply(double value, double other, bool* jump, bool* locked) noexcept override;

    void setConfig(const Config& config) noexcept { configM = config; }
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
    // The speed for the next frame, given the current speed s (see the class comment); sets the locked flag. Inactive:
    // the master's tempo ratio while the master releases a scratch, otherwise s.
    [[nodiscard]] double syncSpeed(double speed) noexcept;
    // False while the last computed speed corrects the phase.
    [[nodiscard]] bool isLocked() const noexcept { return lockedM; }

  private:
    Config configM;
    int32_t bufferFramesM = 1;
    int32_t stateM = 0;
    bool lockedM = false;
};

} // namespace prisk::fx
