// The FFmpeg decoder and encoder: opening an M4A track (the whole-file decode into the shared store, and the open
// of a track whose decode is shared), reading it from memory the way the cache does, and exporting through the
// encoder. A 60-second track is generated once per run through the encoder itself.
#include "BenchFolder.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/DecoderFactory.h"
#include "engine/decoder/FFMpeg.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr int64_t kFrames = 60 * 44100;
constexpr int32_t kBlockFrames = 4410;

// Two tones drifting against each other and a little noise, different in the two channels.
std::vector<float> music(int64_t frames)
{
    std::vector<float> samples(static_cast<size_t>(frames * 2));
    uint32_t noise = 12345;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const double tones =
            0.2 * std::sin(2 * M_PI * (110.0 + 3.0 * std::sin(0.1 * t)) * t) + 0.1 * std::sin(2 * M_PI * 659.3 * t);
        for (int c = 0; c < 2; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double hiss = 0.03 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
            samples[static_cast<size_t>(i * 2 + c)] = static_cast<float>((c == 0 ? tones : -tones) + hiss);
        }
    }
    return samples;
}

bool encode(const std::string& path, const std::vector<float>& samples)
{
    engine::decoder::FFMpeg encoder;
    bool ok = encoder.open(String(path.c_str()));
    for (size_t at = 0; ok && at < samples.size(); at += kBlockFrames * 2) {
        const size_t n = std::min<size_t>(kBlockFrames * 2, samples.size() - at);
        ok = encoder.encode(samples.data() + at, static_cast<int32_t>(n * sizeof(float)));
    }
    return encoder.close() && ok;
}

// The generated track under two names (hard links), in a temporary folder removed at exit.
class Track
{
  public:
    static Track& instance()
    {
        static Track track;
        return track;
    }
    [[nodiscard]] const std::string& path(int name) const { return paths_[name]; }
    [[nodiscard]] bool made() const { return made_; }

  private:
    Track()
    {
        if (folder_.path().empty())
            return;
        paths_[0] = folder_.file("a.m4a");
        paths_[1] = folder_.file("b.m4a");
        made_ = encode(paths_[0], music(kFrames)) && link(paths_[0].c_str(), paths_[1].c_str()) == 0;
    }

    kestro::bench::BenchFolder folder_{"kestro-bench"};
    std::string paths_[2];
    bool made_ = false;
};

// Opening a track that no decoder holds yet: probe and whole-file decode. The two names alternate, so every open
// decodes (into the block the previous open left).
void BM_OpenM4aDecodingTheWholeFile(benchmark::State& state)
{
    if (!Track::instance().made()) {
        state.SkipWithError("the track could not be made");
        return;
    }
    int name = 0;
    for (auto _ : state) {
        auto decoder = engine::decoder::createDecoder(String(Track::instance().path(name).c_str()), nullptr);
        if (decoder == nullptr) {
            state.SkipWithError("the track did not open");
            return;
        }
        name = 1 - name;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel("track frames decoded");
}

// Opening a track whose decode another decoder holds: only the probe.
void BM_OpenM4aSharingTheDecode(benchmark::State& state)
{
    if (!Track::instance().made()) {
        state.SkipWithError("the track could not be made");
        return;
    }
    const String path(Track::instance().path(0).c_str());
    auto holder = engine::decoder::createDecoder(path, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine::decoder::createDecoder(path, nullptr));
}

// Reading the whole track from memory as the cache does: blocks of 4,410 frames into PCM_FLOAT.
void BM_ReadM4aFromMemory(benchmark::State& state)
{
    if (!Track::instance().made()) {
        state.SkipWithError("the track could not be made");
        return;
    }
    auto decoder = engine::decoder::createDecoder(String(Track::instance().path(0).c_str()), nullptr);
    std::vector<float> block(kBlockFrames * 2);
    engine::ChannelBufferSet target(engine::SampleFormat(engine::PCM_FLOAT), reinterpret_cast<uint8_t*>(block.data()),
                                    static_cast<int32_t>(block.size() * sizeof(float)), 2);
    engine::AudioStream& stream = *decoder->audioStream();
    for (auto _ : state) {
        for (int64_t position = 0; position < stream.length(); position += kBlockFrames) {
            benchmark::DoNotOptimize(stream.read(target, position));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * stream.length());
    state.SetLabel("frames read");
}

// Exporting 60 seconds of stereo float in chunks of 4,410 frames.
void exportTo(benchmark::State& state, const char* extension)
{
    const std::vector<float> samples = music(kFrames);
    const std::string path = (std::filesystem::temp_directory_path() / "kestro-bench-export.").string() + extension;
    for (auto _ : state) {
        if (!encode(path, samples)) {
            state.SkipWithError("the export failed");
            break;
        }
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetLabel("frames exported");
}

BENCHMARK(BM_OpenM4aDecodingTheWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenM4aSharingTheDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadM4aFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(exportTo, Wav, "wav")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(exportTo, Mp3, "mp3")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(exportTo, M4a, "m4a")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(exportTo, Ogg, "ogg")->Unit(benchmark::kMillisecond);

} // namespace
