// The engine's share of a JACK period: one buffer switch of the low-latency device (listener slot, period procedure
// over a graph of four sources mixed into the device's node, clock, conversion, write into the driver's halves), at
// the JACK server's 128 and 256 frames and 44,100 Hz, against the time the period lasts. The switch is driven by a
// virtual driver with the JACK driver's sample type and sizes, so only the device and the graph are measured (the JACK
// driver adds a clear and a copy of each half per cycle).
//
// "budget_%" is the wall time of a switch as a percentage of the period (2.9 ms at 128 frames, 5.8 ms at 256).

#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/DeviceClockSync.h"
#include "engine/output/LowLatencyDevice.h"
#include "platform/audio/VirtualDriver.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace
{

// A stereo sine of its own frequency: real work per frame, as a deck's output would have.
class Source : public engine::DataReadAbs
{
  public:
    explicit Source(double frequency)
        : step_(2.0 * 3.141592653589793 * frequency / 44100.0)
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        const int frames = bytes / 8;
        for (int k = 0; k < frames; ++k) {
            const auto v = static_cast<float>(0.2 * std::sin(phase_));
            buffer[2 * k] = v;
            buffer[2 * k + 1] = -v;
            phase_ += step_;
        }
        phase_ = std::fmod(phase_, 2.0 * 3.141592653589793);
        return bytes;
    }

  private:
    double step_;
    double phase_ = 0.0;
};

// Argument: frames per JACK period.
void BM_JackPeriodOfFourSources(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    DeviceClockSync sync;
    ConnectionManager manager;
    auto backend = std::make_shared<platform::audio::VirtualDriverBackend>();
    platform::audio::VirtualDriverConfig config;
    config.sampleType = platform::audio::kSampleFloat32LSB;
    config.minSize = config.maxSize = config.preferredSize = frames;
    config.granularity = 0;
    config.recordFrames = 0;
    backend->addDriver("bench", config);
    Source sources[] = {Source(220.0), Source(330.0), Source(440.0), Source(550.0)};
    for (Source& source : sources)
        manager.registerItem(nullptr, &source, false, true, "Source", kUserEffect, 0, 2);
    {
        engine::output::LowLatencyDevice device(backend, backend->drivers().front(), &manager, &sync);
        for (Source& source : sources)
            manager.connect(&source, &device);
        platform::audio::VirtualDriver* driver = backend->driver("bench");
        if (device.state() == 2 && driver != nullptr) {
            for (int i = 0; i < 50; ++i) // warm up: the period's buffers are made here
                driver->fireBufferSwitch();
            const auto began = std::chrono::steady_clock::now();
            for (auto _ : state)
                benchmark::DoNotOptimize(driver->fireBufferSwitch());
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
            const double periodSeconds = frames / 44100.0;
            state.counters["budget_%"] =
                100.0 * spent.count() / (static_cast<double>(state.iterations()) * periodSeconds);
        } else {
            state.SkipWithError("the device did not start");
        }
    } // the device unregisters, disconnecting the sources
    for (Source& source : sources)
        manager.unregisterItem(&source);
}
BENCHMARK(BM_JackPeriodOfFourSources)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace
