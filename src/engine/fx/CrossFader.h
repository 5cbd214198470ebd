#pragma once

#include "engine/AlignedFloatBuffer.h"
#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/NodeFaceRegistration.h"

#include <atomic>

namespace engine::fx
{

// The gains of the crossfader law for a position and a curve setting.
struct CrossfadeGains
{
    float a = 0.0f; // first input
    float b = 0.0f; // second input
};

// The crossfader law: gain A = sqrt(1 - pan), gain B = sqrt(pan), each times 1 + slope x (20 x slope^3 + 2.5) and
// then limited to at most 1.0. Pan 0 gives only input A, pan 1 only input B; slope 0 is the equal-power law, a higher
// slope makes the crossing sharper. A pan outside 0..1 (or NaN) is taken at the nearer end (NaN as 0). Pure; any
// thread (the crossfader effect, the UI's curve display).
[[nodiscard]] CrossfadeGains crossfadeGains(float pan, float slope) noexcept;

// "CrossFader": the mixer's crossfader. Its plain face reads every input itself (readFromInput, whether the connection
// is enabled or not) and outputs gain A x the first input + gain B x the second; further inputs are read and count 0.
// Bypassed, it passes the mix of its enabled inputs. Stereo in and out; plain face only.
//
// Parameters, built on each getParameters(): "Pan" (id 0, number, 0.5), "Slope" (id 1, number, 0.0). It holds no
// records, so the curve operations do nothing.
//
// Threads: setParameter() (GUI, controller threads) stores pan or slope and recomputes both gains on the calling
// thread; the audio thread reads the gains once per buffer without a lock (a buffer may use a gain from before the
// change). The scratch buffer belongs to the reading thread and grows only for a larger buffer than any before.
class CrossFader : public AudioEffectAbs
{
  public:
    // `connections` null: the process-wide connection manager.
    explicit CrossFader(ConnectionManager* connections = nullptr);

    void getParameters(std::vector<EffectParameter>& parameters) override;
    void getParameter(EffectParameter& parameter) override;
    void setParameter(const EffectParameter& parameter) override;

    // Audio thread.
    int process(float* buffer, int bytes) noexcept override;
    using AudioEffectAbs::process;
    [[nodiscard]] bool readsDisabledInputs() const noexcept override { return true; }

    [[nodiscard]] CrossfadeGains gains() const noexcept;

  private:
    void updateGains() noexcept;

    std::atomic<float> panM{0.5f};
    std::atomic<float> slopeM{0.0f};
    std::atomic<float> gainAM{0.0f};
    std::atomic<float> gainBM{0.0f};
    AlignedFloatBuffer scratchM; // reading thread
    NodeFaceRegistration facesM;
};

} // namespace engine::fx
