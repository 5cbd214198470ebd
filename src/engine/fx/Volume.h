#pragma once

#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/NodeFaceRegistration.h"

#include <atomic>
#include <cstdint>

namespace engine::fx
{

// "Volume": the fader of a mixer channel strip and of the master section, and a deck clip's volume lane, with level
// meters before and after the fader. Both faces multiply both channels by "Volume" and meter every frame.
//
// Meters: the peaks of |sample x volume| (post) and |sample| (pre) are collected per channel; every "VU Interval"
// frames (20 ms) they are published as "VU Left", "VU Right", "VU PreLeft", "VU PreRight" and restarted. A maximum
// ("VU Max Left" ...) rises with its read-out and then holds for "VU Max Reset Interval" ("VU PreMax Reset Interval")
// frames after its last rise, after which it follows the read-out. An interval below 1 counts as 1.
//
// Parameters (registration order): "Volume" (id 0, number, 1.0, smoothed, automated on the seekable face; its value
// text ends in " db"), the read-outs "VU Left" (1), "VU Right" (2), "VU PreLeft" (3), "VU PreRight" (4),
// "VU Max Left" (9), "VU Max Right" (10), "VU PreMax Left" (11), "VU PreMax Right" (12), numbers, 0.0, and the
// intervals "VU Interval" (5), "VU Max Reset Interval" (6), "VU PreInterval" (7), "VU PreMax Reset Interval" (8),
// integers, in frames. All but "Volume" are not automatable. "VU PreInterval" is stored and reported only: the
// pre-fader read-outs follow "VU Interval".
//
// Threads: the audio thread (one face at a time; the meter state is shared by both faces) writes the read-outs as
// single atomic numbers; the mixer's meter timer reads them on the GUI thread without a lock and may see a read-out of
// the previous interval next to one of this interval. The per-frame step allocates and locks nothing.
//
// meterPublications() counts the published intervals: a reader that sees the count stand still knows that no audio
// has passed since, and that the read-outs only hold the last interval's peaks.
class Volume : public AudioEffectAbs
{
  public:
    // `connections` null: the process-wide connection manager.
    explicit Volume(ConnectionManager* connections = nullptr);

    // The number, followed by " db" for "Volume".
    void valueText(String& text, const EffectParameter& record, double value) override;
    using AudioEffectAbs::valueText;

    // Audio thread. Both steps run the same per-frame work.
    void processFrame(float& left, float& right, int64_t position) noexcept override;
    void processFrame(float& left, float& right) noexcept override;
    int process(float* buffer, int bytes) noexcept override;
    int process(float* buffer, int bytes, int64_t position) noexcept override;

    // Any thread: the number of meter intervals published so far (wraps).
    [[nodiscard]] uint32_t meterPublications() const noexcept { return publicationsM.load(std::memory_order_relaxed); }

  private:
    // A meter maximum and the frames it still holds.
    struct Hold
    {
        EffectParameter* maximum;
        EffectParameter* readOut;
        EffectParameter* resetInterval;
        int32_t counter;
    };

    void resetMeters() noexcept;
    void meterFrame(float& left, float& right) noexcept;

    EffectParameter volumeM;
    EffectParameter vuLeftM;
    EffectParameter vuRightM;
    EffectParameter vuPreLeftM;
    EffectParameter vuPreRightM;
    EffectParameter vuMaxLeftM;
    EffectParameter vuMaxRightM;
    EffectParameter vuPreMaxLeftM;
    EffectParameter vuPreMaxRightM;
    EffectParameter vuIntervalM;
    EffectParameter vuMaxResetIntervalM;
    EffectParameter vuPreIntervalM;
    EffectParameter vuPreMaxResetIntervalM;

    // Reading thread.
    double postLeftM = 0.0;
    double postRightM = 0.0;
    double preLeftM = 0.0;
    double preRightM = 0.0;
    Hold holdsM[4];
    int64_t frameCountM = 0;
    std::atomic<uint32_t> publicationsM{0};
    NodeFaceRegistration facesM;
};

} // namespace engine::fx
