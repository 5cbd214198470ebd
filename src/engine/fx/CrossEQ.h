#pragma once

#include "engine/AlignedFloatBuffer.h"
#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/Eq.h"
#include "engine/fx/NodeFaceRegistration.h"

#include <array>
#include <atomic>

namespace engine::fx
{

// "CrossEq": a crossfade per frequency band between two inputs. Each input runs through its own Eq (A for the first,
// B for the second); band k's position p sets Eq A's band gain to sqrt(1 - p) and Eq B's to sqrt(p), so 0 keeps only
// input A in that band and 1 only input B. The plain face reads the first two inputs itself (readFromInput, whether
// the connection is enabled or not; further inputs are not read) and outputs the sum of both Eqs' outputs. Bypassed,
// it passes the mix of its enabled inputs. Stereo in and out; plain face only.
//
// Until a band is first set, both Eqs keep their own defaults (every band gain 0.5, unity); at position 0.5 each
// input passes every band with gain 2 x sqrt(0.5).
//
// Parameters, built on each getParameters(): "Band 1", "Band 2", "Band 3" (ids 0 to 2, numbers, 0.5), "Slope" (id 3,
// number, 0.0; setting it is ignored). It holds no records, so the curve operations do nothing.
//
// The two Eqs are owned and register their own node faces ("Eq"); they are not connected to anything, this effect
// runs them itself.
//
// Threads: setParameter() (GUI, controller threads) stores the band and sets both Eqs' gains on the calling thread
// (the Eqs smooth them); the audio thread runs the Eqs and owns the scratch buffer, which grows only for a larger
// buffer than any before.
class CrossEQ : public AudioEffectAbs
{
  public:
    static constexpr int kBands = 3;

    // `connections` null: the process-wide connection manager (also for the two Eqs).
    explicit CrossEQ(ConnectionManager* connections = nullptr);

    void getParameters(std::vector<EffectParameter>& parameters) override;
    void getParameter(EffectParameter& parameter) override;
    void setParameter(const EffectParameter& parameter) override;

    // Audio thread.
    int process(float* buffer, int bytes) noexcept override;
    using AudioEffectAbs::process;
    [[nodiscard]] bool readsDisabledInputs() const noexcept override { return true; }

    // The Eq of the first (0) or second (1) input.
    [[nodiscard]] Eq& eq(int input) noexcept { return input == 0 ? eqAM : eqBM; }

  private:
    Eq eqAM;
    Eq eqBM;
    float slopeM = 0.0f; // reported, never changed
    std::array<std::atomic<float>, kBands> bandsM;
    AlignedFloatBuffer scratchM; // reading thread
    NodeFaceRegistration facesM;
};

} // namespace engine::fx
