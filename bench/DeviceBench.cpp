// Cost of an output device's period procedure: pull a stereo source, advance the clock, resample and convert 512
// device frames. Reported per iteration = per period.

#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/DeviceClock.h"
#include "engine/DeviceClockSync.h"
#include "engine/output/SoundDevicePeriod.h"

#include <benchmark/benchmark.h>

namespace
{

// A stereo square wave: the sign flips every 64 interleaved samples, so samples 0-63 are -0.25 and
// 64-127 are 0.25, 32 frames each. The phase restarts with every buffer.
class Source : public engine::DataReadAbs
{
  public:
    Source() { setSourceChannels(2); }
    int process(float* buffer, int bytes) noexcept override
    {
        const int samples = bytes / 4;
        for (int i = 0; i < samples; ++i)
            buffer[i] = (i & 64) != 0 ? 0.25f : -0.25f;
        return bytes;
    }
};

class DeviceNode : public engine::DataReadAbs
{
  public:
    explicit DeviceNode(DeviceClockSync* sync)
        : clock(sync)
    {
        setDeviceClock(&clock);
    }
    // Members are destroyed after this body runs, so the base class lets go of the clock while it
    // still exists.
    ~DeviceNode() override { setDeviceClock(nullptr); }
    int process(float*, int) noexcept override { return 0; }
    DeviceClock clock;
};

// Arguments: device rate, device format code.
void BM_DevicePeriod(benchmark::State& state)
{
    // Locals are destroyed in reverse order, so the sync handed to the node's clock outlives the
    // node.
    DeviceClockSync sync;
    ConnectionManager manager;
    Source source;
    DeviceNode node(&sync);
    manager.registerItem(nullptr, &source, false, true, "Source", kUserEffect, 0, 2);
    manager.registerItem(nullptr, &node, true, false, "ALSA: bench", kOutputDevice | kTopLevelNode, 2, 2);
    manager.connect(&source, &node);
    engine::output::SoundDevicePeriod period;
    const auto rate = static_cast<int32_t>(state.range(0));
    const engine::SampleFormat format(static_cast<engine::SampleFormatType>(state.range(1)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(period.run(node, node.clock, 512, rate, format, HighResolutionTimestamp::now()));
    }
    manager.unregisterItem(&node);
    manager.unregisterItem(&source);
}
// The 512 device frames at 48,000 Hz last 10.67 ms, the time of 470.4 frames at 44,100 Hz; at
// 96,000 Hz they last 5.33 ms, or 235.2 such frames.
BENCHMARK(BM_DevicePeriod)
    ->Args({44100, engine::PCM_FLOAT})
    ->Args({48000, engine::PCM_S16})
    ->Args({96000, engine::PCM_S24});

} // namespace
