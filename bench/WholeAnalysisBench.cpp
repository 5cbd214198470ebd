// The program's whole analysis of a compressed track as the library runs it, beside the tools a DJ could use instead,
// on the same files in the same run. A 5-minute drum track (a breakbeat at 128 BPM over a sub-bass line) is generated
// once and encoded by the ffmpeg command as MP3 at 22,050 and 44,100 Hz, FLAC, OGG and M4A; a track without a steady
// pulse (the same break slowing from 140 to 100 BPM over its length) as a 22,050 Hz MP3.
//
// Per file, round-robin (the program's analysis, then `aubio tempo`, then the next file; the whole round repeated, each
// round on a new name of every file):
// - the analysis: the library's analysis queue (engine::Analyzer, one analysis at a time) from a track without a
//   track-data file to the end of its analysis: the decoder the cache opens (the 22,050 Hz files resampled to
//   44,100 Hz), the waveform and the beats fed block by block, the grid fit, the track-data file written; the
//   process's CPU seconds (every thread);
// - `aubio tempo` on the file (the aubio-tools package): its CPU seconds, its decoding included;
// - the ratio of the two, fastest against fastest ("vs_aubio"; 1.0 or less: the analysis is at least as fast).
// Then the M4A file's decode, round-robin as well: the FFmpeg decoder's opening (probe and whole-file decode into the
// shared store; each round opens a new name of the file, so nothing is shared) against `ffmpeg -i FILE -f f32le` to
// /dev/null (decode to interleaved float), CPU seconds; "ffmpeg/ours" (0.9 or more: at least 0.9 x ffmpeg's speed),
// and the frames each decodes.
//
//   whole_analysis [rounds, default 3] [--only TEXT] [--ours]
// --only analyses the files whose name above contains TEXT (and skips the M4A decode unless that is one of them);
// --ours runs neither aubio nor ffmpeg (for profiling the analysis alone).
//
// Run it on a quiet machine: the ratios compare CPU time, but a loaded machine's caches still slow both unequally.
#include "AnalysisListener.h"
#include "AubioTempoCommand.h"
#include "BenchFolder.h"
#include "engine/analyzer/Analyzer.h"
#include "engine/cache/TrackDataPath.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/DecoderFactory.h"
#include "os/file/FileFunctions.h"
#include "platform/beats/DrumPatterns.h"
#include "support/AudioFixtures.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using kestro::bench::cpuSeconds;

constexpr double kSeconds = 300.0;

struct Track
{
    const char* name;
    std::string path;
    double ours = 1e9;  // fastest CPU seconds of the program's analysis
    double aubio = 1e9; // fastest CPU seconds of `aubio tempo`
    bool complete = true;
};

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// The drum track as a 16-bit WAV file at 44,100 Hz; empty when it cannot be written.
std::string writeDrums(const kestro::bench::BenchFolder& folder, const char* name, double bpm, double endBpm)
{
    kestro::test::DrumTrackSpec spec;
    spec.pattern = kestro::test::DrumPattern::Breakbeat;
    spec.bpm = bpm;
    spec.endBpm = endBpm;
    spec.ramp = endBpm > 0.0;
    spec.seconds = kSeconds;
    spec.subBass = true;
    const std::string path = folder.file(name);
    kestro::test::AudioSpec audio;
    audio.sampleRate = 44100;
    return kestro::test::writeAudio(path, kestro::test::renderDrumTrack(spec).samples, audio) ? path : std::string();
}

// `source` encoded by the ffmpeg command with `options` into `name`; empty on failure.
std::string encode(const kestro::bench::BenchFolder& folder, const std::string& source, const char* options,
                   const char* name)
{
    const std::string path = folder.file(name);
    const bool made = run("ffmpeg -nostdin -v error -y -i '" + source + "' " + options + " '" + path + "'");
    return made ? path : std::string();
}

// The program's analysis of `path` from scratch: CPU seconds; negative when it did not complete.
double analyse(const std::string& path)
{
    const String track(path.c_str());
    os::file::deleteFile(engine::tools::trackDataPath(track));
    engine::Analyzer::Options options;
    options.processorCount = 2; // one analysis at a time
    engine::Analyzer analyzer(options);
    kestro::bench::AnalysisListener listener;
    const double before = cpuSeconds(RUSAGE_SELF);
    analyzer.analyze(&listener, {track});
    const bool complete = listener.wait();
    const double seconds = cpuSeconds(RUSAGE_SELF) - before;
    os::file::deleteFile(engine::tools::trackDataPath(track));
    return complete ? seconds : -1.0;
}

// The FFmpeg decoder's opening of `path` (whole-file decode): CPU seconds, and the frames it holds.
double decodeOurs(const std::string& path, int64_t& frames)
{
    const double before = cpuSeconds(RUSAGE_SELF);
    auto decoder = engine::decoder::createDecoder(String(path.c_str()), nullptr);
    const double seconds = cpuSeconds(RUSAGE_SELF) - before;
    frames = decoder != nullptr ? decoder->audioStream()->length() : -1;
    return seconds;
}

// `ffmpeg` decoding `path` to interleaved float (thrown away): CPU seconds; 0 on failure.
double decodeFfmpeg(const std::string& path)
{
    const double before = cpuSeconds(RUSAGE_CHILDREN);
    if (!run("ffmpeg -nostdin -v quiet -i '" + path + "' -f f32le -y /dev/null"))
        return 0.0;
    return cpuSeconds(RUSAGE_CHILDREN) - before;
}

// The frames `ffmpeg` decodes from `path` (stereo float); -1 on failure.
int64_t framesOfFfmpeg(const std::string& path)
{
    const std::string command = "ffmpeg -nostdin -v quiet -i '" + path + "' -f f32le - | wc -c";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    long long bytes = -1;
    if (std::fscanf(pipe, "%lld", &bytes) != 1)
        bytes = -1;
    pclose(pipe);
    return bytes >= 0 ? bytes / 8 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::string only;
    bool oursOnly = false;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (std::string(argv[i]) == "--ours")
            oursOnly = true;
    }
    if (!run("command -v ffmpeg >/dev/null 2>&1")) {
        std::fprintf(stderr, "the ffmpeg command is missing (scripts/setup installs it)\n");
        return 1;
    }
    const bool haveAubio = !oursOnly && run("command -v aubio >/dev/null 2>&1");
    const kestro::bench::BenchFolder folder("kestro-whole-analysis");
    const std::string steady = writeDrums(folder, "steady.wav", 128.0, 0.0);
    const std::string ramp = writeDrums(folder, "ramp.wav", 140.0, 100.0);
    if (steady.empty() || ramp.empty()) {
        std::fprintf(stderr, "the tracks could not be written\n");
        return 1;
    }
    std::vector<Track> tracks = {
        {"MP3 22,050 Hz", encode(folder, steady, "-ar 22050 -c:a libmp3lame -b:a 96k", "steady-22050.mp3")},
        {"MP3 44,100 Hz", encode(folder, steady, "-c:a libmp3lame -b:a 192k", "steady-44100.mp3")},
        {"FLAC", encode(folder, steady, "-c:a flac", "steady.flac")},
        {"OGG", encode(folder, steady, "-c:a libvorbis -q:a 5", "steady.ogg")},
        {"M4A", encode(folder, steady, "-c:a aac -b:a 192k", "steady.m4a")},
        {"no steady pulse, MP3 22,050 Hz", encode(folder, ramp, "-ar 22050 -c:a libmp3lame -b:a 96k", "ramp.mp3")},
    };
    for (const Track& t : tracks) {
        if (t.path.empty()) {
            std::fprintf(stderr, "%s could not be encoded\n", t.name);
            return 1;
        }
    }
    const std::string m4a = tracks[4].path;
    const bool decodeM4a = only.empty() || std::string(tracks[4].name).find(only) != std::string::npos;
    std::erase_if(tracks, [&](const Track& t) { return std::string(t.name).find(only) == std::string::npos; });

    std::printf("Whole analysis of a %.0f s track (library analysis queue, one at a time) against `aubio tempo`, "
                "CPU seconds, fastest of %d rounds\n",
                kSeconds, rounds);
    for (int round = 0; round < rounds; ++round) {
        for (Track& t : tracks) {
            // A new name of the file each round: the FFmpeg decoder's store keeps whole decodes by path, and a later
            // round would share an earlier one's instead of decoding.
            const std::string name = t.path.substr(0, t.path.rfind('.')) + "-round" + std::to_string(round) +
                                     t.path.substr(t.path.rfind('.'));
            if (link(t.path.c_str(), name.c_str()) != 0) {
                std::fprintf(stderr, "could not link %s\n", name.c_str());
                return 1;
            }
            const double ours = analyse(name);
            if (ours < 0.0)
                t.complete = false;
            else
                t.ours = std::min(t.ours, ours);
            if (haveAubio)
                t.aubio = std::min(t.aubio, kestro::bench::aubioTempoSeconds(name, 1));
        }
    }
    std::printf("%-32s %10s %10s %10s\n", "file", "ours s", "aubio s", "vs_aubio");
    for (const Track& t : tracks) {
        if (!t.complete)
            std::printf("%-32s %10s\n", t.name, "incomplete");
        else if (haveAubio && t.aubio > 0.0 && t.aubio < 1e9)
            std::printf("%-32s %10.3f %10.3f %10.2f\n", t.name, t.ours, t.aubio, t.ours / t.aubio);
        else
            std::printf("%-32s %10.3f %10s\n", t.name, t.ours, "-");
        std::fflush(stdout);
    }

    // The M4A decode. Each round's file is a new hard link: the shared store holds decodes by path.
    if (!decodeM4a)
        return 0;
    double ours = 1e9;
    double ffmpeg = 1e9;
    int64_t ourFrames = -1;
    for (int round = 0; round < rounds; ++round) {
        const std::string name = folder.file("decode-" + std::to_string(round) + ".m4a");
        if (link(m4a.c_str(), name.c_str()) != 0) {
            std::fprintf(stderr, "could not link %s\n", name.c_str());
            return 1;
        }
        ours = std::min(ours, decodeOurs(name, ourFrames));
        const double tool = oursOnly ? 0.0 : decodeFfmpeg(name);
        if (tool > 0.0)
            ffmpeg = std::min(ffmpeg, tool);
    }
    std::printf("\nM4A decode (%.0f s), CPU seconds, fastest of %d rounds\n", kSeconds, rounds);
    std::printf("%10s %10s %12s %12s %12s\n", "ours s", "ffmpeg s", "ffmpeg/ours", "ours frames", "ffmpeg frames");
    std::printf("%10.3f %10.3f %12.2f %12lld %12lld\n", ours, ffmpeg, ffmpeg / ours, static_cast<long long>(ourFrames),
                static_cast<long long>(framesOfFfmpeg(m4a)));
    return 0;
}
