#pragma once

// Helpers for the insert-effect tests: stereo buffers, signal generators, running an effect frame by frame on either
// face, level measurements, and a source node that counts frames and carries a beat length.

#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/StreamInfo.h"
#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/FxFactoryIf.h"
#include "engine/fx/FxFactoryRegistry.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::fx::test
{

inline const double kPi = 4.0 * std::atan(1.0);
constexpr double kRate = 44100.0;

// Interleaved stereo.
using Frames = std::vector<float>;

inline int64_t frameCount(const Frames& frames)
{
    return static_cast<int64_t>(frames.size() / 2);
}

inline Frames silence(int64_t frames)
{
    return Frames(static_cast<size_t>(2 * frames), 0.0f);
}

inline Frames sine(double hz, int64_t frames, double amplitude = 0.5)
{
    Frames out(static_cast<size_t>(2 * frames));
    for (int64_t i = 0; i < frames; ++i) {
        const auto x = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i) / kRate));
        out[static_cast<size_t>(2 * i)] = out[static_cast<size_t>(2 * i + 1)] = x;
    }
    return out;
}

// Frame i holds (i + 1) / 100,000 on both channels: shows which input frame an output frame came from.
inline Frames staircase(int64_t frames, int64_t first = 0)
{
    Frames out(static_cast<size_t>(2 * frames));
    for (int64_t i = 0; i < frames; ++i)
        out[static_cast<size_t>(2 * i)] = out[static_cast<size_t>(2 * i + 1)] =
            static_cast<float>(first + i + 1) / 100000.0f;
    return out;
}

inline Frames impulse(int64_t frames, float left = 1.0f, float right = 1.0f)
{
    Frames out = silence(frames);
    out[0] = left;
    out[1] = right;
    return out;
}

// The plain face's frame step on every frame, in place.
inline void runPlain(AudioEffectAbs& effect, Frames& frames)
{
    for (size_t i = 0; i + 1 < frames.size(); i += 2)
        effect.processFrame(frames[i], frames[i + 1]);
}

// The seekable face's frame step on every frame, positions from `start`, in place.
inline void runSeekable(AudioEffectAbs& effect, Frames& frames, int64_t start = 0)
{
    for (size_t i = 0; i + 1 < frames.size(); i += 2)
        effect.processFrame(frames[i], frames[i + 1], start + static_cast<int64_t>(i / 2));
}

inline float left(const Frames& frames, int64_t i)
{
    return frames[static_cast<size_t>(2 * i)];
}
inline float right(const Frames& frames, int64_t i)
{
    return frames[static_cast<size_t>(2 * i + 1)];
}

// Root mean square of one channel (0 left, 1 right) over frames [from, to).
inline double rms(const Frames& frames, int64_t from, int64_t to, int channel = 0)
{
    double sum = 0.0;
    for (int64_t i = from; i < to; ++i) {
        const double x = frames[static_cast<size_t>(2 * i + channel)];
        sum += x * x;
    }
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

inline double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

// The first frame at or after `from` whose sample on `channel` exceeds `threshold` in magnitude; -1 when none.
inline int64_t firstAbove(const Frames& frames, double threshold, int channel = 0, int64_t from = 0)
{
    for (int64_t i = from; i < frameCount(frames); ++i) {
        if (std::fabs(frames[static_cast<size_t>(2 * i + channel)]) > threshold)
            return i;
    }
    return -1;
}

// Gives the effect's plain face a beat grid with beats of `length` frames (what a clip with a beat grid hands down).
inline void setBeatLength(engine::DataReadAbs& face, int32_t length)
{
    StreamInfo info;
    info.setWithoutPosition(1.0, length, length, 0, BeatInfo{}, false, true);
    face.setStreamInfo(info);
}

// A plain source: left and right both hold the frame count so far (1, 2, 3, ...), divided by 100,000; its stream
// info carries `beatLength`, which a reader takes over.
class CountingSource : public DataReadAbs
{
  public:
    explicit CountingSource(int32_t beatLength = StreamInfo::kDefaultBeatLength)
    {
        setSourceChannels(2);
        setBeatLength(*this, beatLength);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        for (int i = 0; i < bytes / 8; ++i) {
            ++countM;
            buffer[2 * i] = buffer[2 * i + 1] = static_cast<float>(countM) / 100000.0f;
        }
        return bytes;
    }
    [[nodiscard]] int64_t count() const noexcept { return countM; }

  private:
    int64_t countM = 0;
};

inline constexpr const char* kInsertEffectNames[] = {"Flanger",        "Delay",   "Stutter",     "BitCrusher",
                                                     "SweepingFilter", "Reverb",  "Gater",       "Compressor",
                                                     "Phaser",         "ParamEQ", "ComboFilter", "FrequencyMasher"};

// An effect made by its registered factory (usage 1, category 2); it registers with the process-wide connection
// manager.
inline std::unique_ptr<AudioEffectAbs> makeInsertEffect(const char* name)
{
    std::unique_ptr<FxFactoryIf> factory(FxFactoryRegistry::makeFactory(String(name), 1, 2));
    if (factory == nullptr)
        return nullptr;
    return std::unique_ptr<AudioEffectAbs>(dynamic_cast<AudioEffectAbs*>(factory->create()));
}

} // namespace engine::fx::test
