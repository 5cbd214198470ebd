// Costs of the platform services: compressing and expanding the waveform arrays of a track-data file, and the
// hand-over of a log line from an audio thread.
#include "os/file/LogLineQueue.h"
#include "os/tools/Compression.h"

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <memory>
#include <vector>

namespace
{

// A waveform-like array of the size a track-data file stores.
std::vector<uint8_t> waveform(size_t n)
{
    std::vector<uint8_t> bytes(n);
    uint32_t noise = 12345;
    for (size_t i = 0; i < n; ++i) {
        noise = noise * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>((i / 37) % 200 + (noise >> 29));
    }
    return bytes;
}

void BM_CompressData(benchmark::State& state)
{
    const std::vector<uint8_t> input = waveform(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        uint8_t* output = nullptr;
        int length = 0;
        benchmark::DoNotOptimize(compressData(input.data(), static_cast<int>(input.size()), &output, &length));
        delete[] output;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompressData)->Arg(1000000);

void BM_UncompressData(benchmark::State& state)
{
    const std::vector<uint8_t> input = waveform(static_cast<size_t>(state.range(0)));
    uint8_t* packed = nullptr;
    int packedLength = 0;
    if (!compressData(input.data(), static_cast<int>(input.size()), &packed, &packedLength)) {
        state.SkipWithError("compression failed");
        return;
    }
    for (auto _ : state) {
        uint8_t* output = nullptr;
        int length = 0;
        benchmark::DoNotOptimize(uncompressData(packed, packedLength, &output, &length));
        delete[] output;
    }
    delete[] packed;
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UncompressData)->Arg(1000000);

bool push(os::file::LogLineQueue& queue, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool pushed = queue.push("", format, args);
    va_end(args);
    return pushed;
}

// What an audio thread pays for one log line: formatting into a slot and the hand-over.
void BM_AudioLogLineHandOver(benchmark::State& state)
{
    auto queue = std::make_unique<os::file::LogLineQueue>();
    char line[os::file::LogLineQueue::kLineBytes];
    int64_t position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(push(*queue, "Hotspot read: position: %lld", static_cast<long long>(position++)));
        benchmark::DoNotOptimize(queue->pop(line));
    }
}
BENCHMARK(BM_AudioLogLineHandOver);

} // namespace
