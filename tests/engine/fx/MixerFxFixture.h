#pragma once

// Sources and helpers for the mixer-side effect tests: plain and seekable sources that play a wave given as a
// function of the frame, a private connection manager, and reads of an effect's faces.

#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/DataReadSeekableAbs.h"
#include "engine/fx/AudioEffectAbs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <numbers>
#include <vector>

namespace engine::fx::test
{

// A wave: the sample of a channel at a frame.
using Wave = std::function<float(int64_t frame, int channel)>;

inline Wave constantWave(float level)
{
    return [level](int64_t, int) { return level; };
}
inline Wave sineWave(double hz, double amplitude = 1.0)
{
    return [hz, amplitude](int64_t frame, int) {
        return static_cast<float>(amplitude *
                                  std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(frame) / 44100.0));
    };
}
// +amplitude for the first half of every period, -amplitude for the second.
inline Wave squareWave(int64_t period, float amplitude = 1.0f)
{
    return [period, amplitude](int64_t frame, int) { return frame % period < period / 2 ? amplitude : -amplitude; };
}
// Frame k, channel c: base + k + 0.25 c (every sample names its frame and channel).
inline Wave staircase(float base = 0.0f)
{
    return [base](int64_t frame, int channel) {
        return base + static_cast<float>(frame) + 0.25f * static_cast<float>(channel);
    };
}

// Plays its wave from frame 0 on, one block per process() call; counts the calls and hands `info` on.
class WaveSource : public DataReadAbs
{
  public:
    explicit WaveSource(Wave wave)
        : waveM(std::move(wave))
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        const int64_t frames = bytes / 8;
        for (int64_t k = 0; k < frames; ++k) {
            buffer[2 * k] = waveM(nextM + k, 0);
            buffer[2 * k + 1] = waveM(nextM + k, 1);
        }
        nextM += frames;
        callsM.fetch_add(1, std::memory_order_relaxed);
        setStreamInfo(info);
        return bytes;
    }
    [[nodiscard]] int calls() const { return callsM.load(); }

    StreamInfo info;

  private:
    Wave waveM;
    int64_t nextM = 0;
    std::atomic<int> callsM{0};
};

// The seekable face of a wave: the block at position p holds frames p, p + 1, ...
class SeekableWave : public DataReadSeekableAbs
{
  public:
    explicit SeekableWave(Wave wave)
        : waveM(std::move(wave))
    {}
    int process(float* buffer, int bytes, int64_t position) noexcept override
    {
        const int64_t frames = bytes / 8;
        for (int64_t k = 0; k < frames; ++k) {
            buffer[2 * k] = waveM(position + k, 0);
            buffer[2 * k + 1] = waveM(position + k, 1);
        }
        return bytes;
    }

  private:
    Wave waveM;
};

// `frames` stereo frames of the wave from `first` on, interleaved.
inline std::vector<float> framesOf(const Wave& wave, int64_t first, int frames)
{
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (int k = 0; k < frames; ++k) {
        out[2 * static_cast<size_t>(k)] = wave(first + k, 0);
        out[2 * static_cast<size_t>(k) + 1] = wave(first + k, 1);
    }
    return out;
}

// One read of a plain face (a node or an effect) of `frames` stereo frames; the buffer starts as garbage.
template <class Node> std::vector<float> readPlain(Node& node, int frames)
{
    std::vector<float> out(static_cast<size_t>(frames) * 2, -99.0f);
    EXPECT_EQ(node.process(out.data(), frames * 8), frames * 8);
    return out;
}

inline std::vector<float> readSeekable(AudioEffectAbs& effect, int64_t position, int frames)
{
    std::vector<float> out(static_cast<size_t>(frames) * 2, -99.0f);
    EXPECT_EQ(effect.process(out.data(), frames * 8, position), frames * 8);
    return out;
}

// A private connection manager for the test's effects and sources.
class MixerFxTest : public ::testing::Test
{
  protected:
    // A plain source registered with the test's manager and connected to `target`.
    WaveSource& feed(AudioEffectAbs& target, Wave wave)
    {
        WaveSource& source = sources.emplace_back(std::move(wave));
        EXPECT_TRUE(manager.registerItem(this, &source, false, true, "source", kTimelineStage, 0, 2));
        EXPECT_TRUE(manager.connect(&source, &target.plainFace()));
        return source;
    }
    SeekableWave& feedSeekable(AudioEffectAbs& target, Wave wave)
    {
        SeekableWave& source = seekableSources.emplace_back(std::move(wave));
        EXPECT_TRUE(manager.registerSeekableItem(this, &source, false, true, "source", kTimelineStage, 0, 2));
        EXPECT_TRUE(manager.connectSeekable(&source, &target.seekableFace()));
        return source;
    }

    ConnectionManager manager;
    std::deque<WaveSource> sources;
    std::deque<SeekableWave> seekableSources;
};

// Sets a number parameter of an effect by id.
inline void setNumber(AudioEffectIf& effect, int32_t id, double value)
{
    EffectParameter record;
    record.idM = id;
    record.hasIntM = false;
    record.hasDoubleM = true;
    record.doubleValueM = value;
    effect.setParameter(record);
}

// The value of the effect's parameter of that name as a number (from its parameter list).
inline double numberNamed(AudioEffectIf& effect, const char* name)
{
    const EffectParameter record = effect.getParameter(String(name));
    return record.hasDoubleM ? record.doubleValueM.load() : static_cast<double>(record.intValueM.load());
}

} // namespace engine::fx::test
