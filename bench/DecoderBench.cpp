// Decoding throughput into the engine's format: a whole 5-minute track read the way the cache reads it (blocks of
// 4,410 stereo frames into PCM_FLOAT at 44,100 Hz), per container. The tracks are generated once per run: FLAC and
// OGG through libsndfile, MP3 with the ffmpeg command-line tool (skipped when it is missing).
#include "prisk/decoder/AudioStream.h"
#include "prisk/decoder/DecoderFactory.h"
#include "BenchFolder.h"
#include "support/AudioFixtures.h"

#include <benchmark/benchmark.h>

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
        else if (name == "track.ogg")
            made = kestro::test::writeAudio(path, music(44100), {AudioFormat::Ogg, 44100, 2});
        else if (name == "track.mp3")
            made = std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + track("track.flac") +
                                "' -c:a libmp3lame -b:a 256k '" + path + "'")
                                   .c_str()) == 0;
        return made ? path : std::string();
    }

  private:
    // Something a codec has to work for (silence or a click track would flatter it): clicks at 128 BPM over three
    // drifting tones and a little noise, different in the two channels.
    static std::vector<float> music(int rate)
    {
        const kestro::test::AudioSpec spec{kestro::test::AudioFormat::Wav, rate, 2};
        const auto frames = static_cast<int64_t>(kSeconds * rate);
        std::vector<float> samples = kestro::test::clickSignal(frames, 128.0, spec);
        uint32_t noise = 12345;
        for (int64_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double tones = 0.12 * std::sin(2 * M_PI * (110.0 + 3.0 * std::sin(0.1 * t)) * t) +
                                 0.08 * std::sin(2 * M_PI * 659.3 * t) + 0.05 * std::sin(2 * M_PI * 2637.0 * t);
            for (int c = 0; c < 2; ++c) {
                noise = noise * 1664525u + 1013904223u;
                const double hiss = 0.03 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
                float& sample = samples[static_cast<size_t>(i * 2 + c)];
                sample = static_cast<float>(0.5 * sample + (c == 0 ? tones : -tones) + hiss);
            }
        }
        return samples;
    }

    Tracks() = default;

    kestro::bench::BenchFolder folder_{"kestro-bench"};
};

// Engine frames per second, decoding a whole track per iteration (opening included).
void decodeTrack(benchmark::State& state, const char* name)
{
    const std::string path = Tracks::instance().track(name);
    if (path.empty()) {
        state.SkipWithError("the track could not be generated (the MP3 needs the ffmpeg tool)");
        return;
    }
    std::vector<float> block(kBlockFrames * 2);
    prisk::ChannelBufferSet target(prisk::SampleFormat(prisk::PCM_FLOAT), reinterpret_cast<uint8_t*>(block.data()),
                                   static_cast<int32_t>(block.size() * sizeof(float)), 2);
    int64_t frames = 0;
    for (auto _ : state) {
        auto decoder = prisk::decoder::createDecoder(String(path.c_str()), nullptr);
        if (decoder == nullptr) {
            state.SkipWithError("the track did not open");
            return;
        }
        prisk::AudioStream& stream = *decoder->audioStream();
        const int64_t length = stream.length();
        for (int64_t position = 0; position < length; position += kBlockFrames) {
            benchmark::DoNotOptimize(stream.read(target, position));
            benchmark::ClobberMemory();
        }
        frames += length;
    }
    state.SetItemsProcessed(frames);
    state.SetLabel("engine frames (44,100 Hz stereo float)");
}

BENCHMARK_CAPTURE(decodeTrack, Flac, "track.flac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeTrack, Flac48kHzResampled, "track48.flac")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeTrack, Ogg, "track.ogg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeTrack, Mp3, "track.mp3")->Unit(benchmark::kMillisecond);

} // namespace
