// Decoding throughput into the engine's format: a whole 5-minute track read the way the cache reads it (blocks of
// 4,410 stereo frames into PCM_FLOAT at 44,100 Hz), per container. The tracks are generated once per run: FLAC, WAV and
// OGG through libsndfile, MP3 with the ffmpeg command-line tool (skipped when it is missing).
//
// Wav48kHzAgainstFfmpegTool sets the resampling path beside the ffmpeg tool on the same 48,000 Hz WAV in the same run:
// per iteration it times (wall clock) the engine's decode of the whole track and the tool's decode of it to 44,100 Hz
// float into /dev/null (process start included), and reports ratio = tool time / engine time (above 1: the engine is
// faster).
#include "BenchFolder.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/DecoderFactory.h"
#include "support/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr double kSeconds = 300.0;
constexpr int32_t kBlockFrames = 4410;

// The generated tracks, in a temporary folder removed at exit.
class Tracks
{
  public:
    static Tracks& instance()
    {
        static Tracks tracks;
        return tracks;
    }

    // The path of the track `name`, made on first request; empty when it could not be made.
    std::string track(const std::string& name)
    {
        const std::string path = folder_.file(name);
        if (std::filesystem::exists(path))
            return path;
        using kestro::test::AudioFormat;
        bool made = false;
        if (name == "track.flac")
            made = kestro::test::writeAudio(path, music(44100), {AudioFormat::Flac, 44100, 2});
        else if (name == "track48.flac")
            made = kestro::test::writeAudio(path, music(48000), {AudioFormat::Flac, 48000, 2});
        else if (name == "track48.wav")
            made = kestro::test::writeAudio(path, music(48000), {AudioFormat::Wav, 48000, 2});
        else if (name == "track.ogg")
            made = kestro::test::writeAudio(path, music(44100), {AudioFormat::Ogg, 44100, 2});
        else if (name == "track.mp3")
            made = std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + track("track.flac") +
                                "' -c:a libmp3lame -b:a 256k '" + path + "'")
                                   .c_str()) == 0;
        return made ? path : std::string();
    }

  private:
    static std::vector<float> music(int rate)
    {
        const auto frames = static_cast<int64_t>(kSeconds * rate);
        return kestro::test::musicSignal(frames, {kestro::test::AudioFormat::Wav, rate, 2});
    }

    Tracks() = default;

    kestro::bench::BenchFolder folder_{"kestro-bench"};
};

// Decodes the whole track at `path` (opening included) in the cache's blocks; the frames decoded, or -1 when it did
// not open.
int64_t decodeWhole(const std::string& path, engine::ChannelBufferSet& target)
{
    auto decoder = engine::decoder::createDecoder(String(path.c_str()), nullptr);
    if (decoder == nullptr)
        return -1;
    engine::AudioStream& stream = *decoder->audioStream();
    const int64_t length = stream.length();
    for (int64_t position = 0; position < length; position += kBlockFrames) {
        benchmark::DoNotOptimize(stream.read(target, position));
        benchmark::ClobberMemory();
    }
    return length;
}

// Engine frames per second, decoding a whole track per iteration (opening included).
void decodeTrack(benchmark::State& state, const char* name)
{
    const std::string path = Tracks::instance().track(name);
    if (path.empty()) {
        state.SkipWithError("the track could not be generated (the MP3 needs the ffmpeg tool)");
        return;
    }
    std::vector<float> block(kBlockFrames * 2);
    engine::ChannelBufferSet target(engine::SampleFormat(engine::PCM_FLOAT), reinterpret_cast<uint8_t*>(block.data()),
                                    static_cast<int32_t>(block.size() * sizeof(float)), 2);
    int64_t frames = 0;
    for (auto _ : state) {
        const int64_t length = decodeWhole(path, target);
        if (length < 0) {
            state.SkipWithError("the track did not open");
            return;
        }
        frames += length;
    }
    state.SetItemsProcessed(frames);
    state.SetLabel("engine frames (44,100 Hz stereo float)");
}

void Wav48kHzAgainstFfmpegTool(benchmark::State& state)
{
    const std::string path = Tracks::instance().track("track48.wav");
    if (path.empty() || std::system("ffmpeg -version > /dev/null 2>&1") != 0) {
        state.SkipWithError("needs the generated track and the ffmpeg tool");
        return;
    }
    const std::string tool =
        "ffmpeg -hide_banner -loglevel error -nostdin -i '" + path + "' -ar 44100 -f f32le -y /dev/null";
    std::vector<float> block(kBlockFrames * 2);
    engine::ChannelBufferSet target(engine::SampleFormat(engine::PCM_FLOAT), reinterpret_cast<uint8_t*>(block.data()),
                                    static_cast<int32_t>(block.size() * sizeof(float)), 2);
    using Clock = std::chrono::steady_clock;
    double engineSeconds = 0.0;
    double toolSeconds = 0.0;
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        if (decodeWhole(path, target) < 0) {
            state.SkipWithError("the track did not open");
            return;
        }
        const Clock::time_point b = Clock::now();
        if (std::system(tool.c_str()) != 0) {
            state.SkipWithError("the ffmpeg tool failed");
            return;
        }
        const Clock::time_point c = Clock::now();
        engineSeconds += std::chrono::duration<double>(b - a).count();
        toolSeconds += std::chrono::duration<double>(c - b).count();
        state.SetIterationTime(std::chrono::duration<double>(b - a).count());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["engine_s"] = engineSeconds / n;
    state.counters["ffmpeg_tool_s"] = toolSeconds / n;
    state.counters["ratio"] = engineSeconds > 0.0 ? toolSeconds / engineSeconds : 0.0;
    state.SetLabel("ratio: engine throughput / ffmpeg tool throughput (wall clock)");
}

BENCHMARK_CAPTURE(decodeTrack, Flac, "track.flac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeTrack, Flac48kHzResampled, "track48.flac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeTrack, Wav48kHzResampled, "track48.wav")->Unit(benchmark::kMillisecond);
BENCHMARK(Wav48kHzAgainstFfmpegTool)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeTrack, Ogg, "track.ogg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeTrack, Mp3, "track.mp3")->Unit(benchmark::kMillisecond);

} // namespace
