// Cost of one 512-frame period through the pull graph: 4 stereo sources -> 1 mix node -> 1 sink (a device's node,
// read as the device's period does). Reported per iteration = per period.

#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

// Times a pull through a small audio graph that is built once, outside the timed loop. Each
// iteration reads the sink, and the request travels back through the mix node's process() to the
// sources, which fill the buffers.
constexpr int kFrames = 512;

class Source : public engine::DataReadAbs
{
public:
    explicit Source(float step)
        : step_(step)
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        // Cheap and vectorisable: the benchmark measures the graph, not the source.
        const int samples = bytes / 4;
        for (int i = 0; i < samples; ++i)
            buffer[i] = value_ + step_ * static_cast<float>(i);
        // The ramp moves on by one step per block, not per sample: with step 0.001 the first block
        // starts at 0 and the second at 0.001.
        value_ += step_;
        return bytes;
    }

private:
    float step_;
    float value_ = 0.0f;
};

class Mix : public engine::DataReadAbs
{
public:
    // Passes the request upstream: read() fetches what the connected sources deliver.
    int process(float* buffer, int bytes) noexcept override { return read(buffer, bytes); }
};

class Sink : public engine::DataReadAbs
{
public:
    int process(float*, int) noexcept override { return 0; }
};

void BM_FourSourcesMixSinkPeriod(benchmark::State& state)
{
    ConnectionManager manager;
    std::vector<std::unique_ptr<Source>> sources;
    Mix mix;
    Sink sink;
    manager.registerItem(nullptr, &mix, true, true, "Mixer", kInternalOutput | kTopLevelNode, 2, 2);
    manager.registerItem(nullptr, &sink, true, false, "JACK: bench", kOutputDevice | kTopLevelNode, 2, 2);
    for (int i = 0; i < 4; ++i) {
        // Held by pointer, so a source's registered address stays valid when the vector grows.
        sources.push_back(std::make_unique<Source>(0.001f * static_cast<float>(i + 1)));
        manager.registerItem(nullptr, sources.back().get(), false, true, "Player", kTimelineStage | kTopLevelNode, 2, 2);
        manager.connect(sources.back().get(), &mix);
    }
    manager.connect(&mix, &sink);

    std::vector<float> buffer(kFrames * 2);
    for (auto _ : state) {
        // The size is in bytes: 512 frames * 2 channels * 4 bytes = 4096, exactly the buffer's
        // 1024 floats.
        sink.read(buffer.data(), kFrames * 2 * 4);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);

    // The manager is declared first and so outlives the nodes; they are unregistered while they
    // still exist.
    manager.unregisterItem(&sink);
    manager.unregisterItem(&mix);
    for (auto& source : sources)
        manager.unregisterItem(source.get());
}
BENCHMARK(BM_FourSourcesMixSinkPeriod);

} // namespace
