// analysis_processes: the program's analysis of a track as a user waits for it, one fresh process per file, beside
// `aubio tempo` on the same file. A process per file holds nothing from an earlier file: a new decoder, new analysis
// objects, every block and table made anew, the libraries loaded and set up.
//
// Per file, round-robin (ours, then `aubio tempo`, then the next file; the whole round repeated):
// - ours: `analyse_track FILE` (built beside this program), the library's analysis from a track without a track-data
//   file to the end of its analysis (engine::Analyzer, as the program's background analysis runs it);
// - aubio: `aubio tempo FILE` (the aubio-tools package), its decoding included;
// each one's CPU seconds (user + system of the child, from wait4), the fastest of the runs, and their ratio
// ("vs aubio"; 1.0 or less: the analysis costs no more than aubio's).
// Then every M4A file's first decode in a process: `analyse_track --decode FILE` (the decoder the cache opens, which
// decodes an FFmpeg file whole while it opens) against `ffmpeg -i FILE -f f32le` to /dev/null, round-robin as well;
// "ffmpeg/ours" (1.0 or more: the decode costs no more than the ffmpeg command's).
//
// Files: the bench music (the OGG soundtracks of neverball-data and extremetuxracer-data, `scripts/setup
// --bench-music`), each as it is and re-encoded by the ffmpeg command to 22,050 Hz MP3, OGG and M4A; generated tracks
// of five minutes without a steady pulse (rubato piano-like notes, a drum track whose tempo drifts from 140 to 100
// BPM, a pad without hits, a vinyl-like crackle); and joins of steady pieces (two at one tempo with a half-beat
// break, two at tempi of 4:3), all as 22,050 Hz MP3; and the real-music joins of the beat evaluation
// (kestro_beat_eval --music), made of the music by the same code (MusicJoins.h), each as 44,100 Hz FLAC and
// re-encoded as the music is.
//
//   analysis_processes [--runs N] [--files LIST] [--tracks N] [--only TEXT] [--folder DIR] [--no-generated]
//                      [--no-music]
// --runs: runs per file (default 5); --files: a file naming the music to use, one path a line, instead of the bench
// music; --tracks: the first N music tracks only (default: all); --only: the files whose name contains TEXT;
// --folder: make the files in DIR and keep them there, and use the files an earlier run left there; --no-generated /
// --no-music: leave those out. The table so far is printed after every run.
//
// The machine's load (/proc/loadavg) is printed before and after: the figures are CPU seconds, which other processes
// do not add to, but a busy machine's caches and memory bandwidth still slow both sides, not always alike.
#include "BenchFolder.h"
#include "platform/beats/AubioBeatTracker.h"
#include "platform/beats/BeatTestSupport.h"
#include "platform/beats/BedTracks.h"
#include "platform/beats/DrumPatterns.h"
#include "platform/beats/MusicJoins.h"
#include "support/AudioFixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace
{

constexpr double kRate = 44100.0;
constexpr double kGeneratedSeconds = 300.0;

// One child process, its output thrown away: its CPU seconds (user + system), negative when it could not be started
// or did not exit with status 0.
double childSeconds(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1.0;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1.0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

bool run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return "load average " + one + ", " + five + ", " + fifteen;
}

// The helper command beside this program.
std::string helperPath()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("analyse_track") : (self.parent_path() / "analyse_track").string();
}

// The OGG soundtracks of the bench-music packages.
std::vector<std::string> benchMusic()
{
    std::vector<std::string> files;
    for (const char* folder : {"/usr/share/games/neverball/bgm", "/usr/share/games/etr/music"}) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".ogg")
                files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// ---- generated tracks ------------------------------------------------------------------------------------------

// Piano-like notes played rubato: single notes and chords of a few decaying harmonics, their onsets following a tempo
// that swells and sags by a quarter over half a minute, each note a little early or late besides, note values of a
// half, one or one and a half beats. No steady pulse.
std::vector<float> rubatoPiano(double seconds, uint32_t seed)
{
    const auto frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> out(2 * frames, 0.0f);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double t = 0.5;
    while (t < seconds - 1.0) {
        const double bpm = 76.0 * (1.0 + 0.25 * std::sin(2.0 * M_PI * t / 31.0) + 0.1 * std::sin(2.0 * M_PI * t / 7.3));
        const int notes = unit(random) < 0.3 ? 3 : 1;
        for (int n = 0; n < notes; ++n) {
            const int key = 40 + static_cast<int>(unit(random) * 30.0); // E3 to A5
            const double hz = 440.0 * std::exp2((key - 49) / 12.0);
            const double velocity = 0.08 + 0.12 * unit(random);
            const double decay = 0.6 + 1.5 * unit(random);
            const auto start = static_cast<size_t>((t + 0.01 * n) * kRate);
            const size_t length = std::min(frames - start, static_cast<size_t>(4.0 * decay * kRate));
            for (size_t i = 0; i < length; ++i) {
                const double s = static_cast<double>(i) / kRate;
                const double attack = std::min(1.0, s / 0.004);
                const double envelope = attack * std::exp(-s / decay);
                double v = 0.0;
                for (int h = 1; h <= 4; ++h)
                    v += std::sin(2.0 * M_PI * hz * h * s) * std::exp(-s * h * 0.8) / h;
                const auto sample = static_cast<float>(velocity * envelope * v);
                out[2 * (start + i)] += sample;
                out[2 * (start + i) + 1] += sample;
            }
        }
        const double values[] = {0.5, 1.0, 1.0, 1.5};
        const double beats = values[static_cast<size_t>(unit(random) * 4.0) % 4];
        t += beats * 60.0 / bpm * (0.85 + 0.3 * unit(random));
    }
    return out;
}

struct Generated
{
    std::string name;
    std::function<std::vector<float>()> render; // 44,100 Hz stereo
};

std::vector<Generated> generatedTracks()
{
    using namespace kestro::test;
    std::vector<Generated> tracks;
    tracks.push_back({"rubato-piano", [] { return rubatoPiano(kGeneratedSeconds, 1); }});
    DrumTrackSpec drift;
    drift.pattern = DrumPattern::Breakbeat;
    drift.bpm = 140.0;
    drift.endBpm = 100.0;
    drift.ramp = true;
    drift.seconds = kGeneratedSeconds;
    drift.subBass = true;
    tracks.push_back({"drifting-tempo", [drift] { return renderDrumTrack(drift).samples; }});
    BedTrackSpec pad;
    pad.hits = Hits::None;
    pad.bed = Bed::Chord;
    pad.level = 0.15;
    pad.seconds = kGeneratedSeconds;
    tracks.push_back({"pad", [pad] { return renderBedTrack(pad).samples; }});
    BedTrackSpec crackle;
    crackle.hits = Hits::None;
    crackle.bed = Bed::Crackle;
    crackle.level = 0.3;
    crackle.seconds = kGeneratedSeconds;
    tracks.push_back({"crackle", [crackle] { return renderBedTrack(crackle).samples; }});

    // Joins: two steady pieces of 150 s each, the second's beats half a beat off the first's grid continued past the
    // join; and two at tempi of 4:3.
    auto piece = [](DrumPattern pattern, double bpm, double firstBeat, uint32_t seed) {
        DrumTrackSpec spec;
        spec.pattern = pattern;
        spec.bpm = bpm;
        spec.seconds = kGeneratedSeconds / 2.0;
        spec.firstBeatSeconds = firstBeat;
        spec.seed = seed;
        return renderDrumTrack(spec);
    };
    tracks.push_back({"join-124-124-half-beat", [piece] {
                          const double period = 60.0 / 124.0;
                          const DrumTrack first = piece(DrumPattern::FourOnTheFloor, 124.0, 0.25, 2);
                          // Where the first piece's grid goes on past its end, and half a beat after that.
                          const double half = kGeneratedSeconds / 2.0;
                          const double next = 0.25 + std::ceil((half - 0.25) / period) * period - half;
                          const double halfBeatOff = std::fmod(next + 0.5 * period, period);
                          return joinTracks(first, piece(DrumPattern::FourOnTheFloor, 124.0, halfBeatOff, 3)).samples;
                      }});
    tracks.push_back({"join-128-96", [piece] {
                          return joinTracks(piece(DrumPattern::FourOnTheFloor, 128.0, 0.25, 4),
                                            piece(DrumPattern::Breakbeat, 96.0, 0.3, 5))
                              .samples;
                      }});
    return tracks;
}

// ---- the table ---------------------------------------------------------------------------------------------------

struct Entry
{
    std::string name;
    std::string path;
    double ours = 1e9;
    double aubio = 1e9;
    bool failed = false;
};

struct DecodeEntry
{
    std::string name;
    std::string path;
    double ours = 1e9;
    double ffmpeg = 1e9;
    bool failed = false;
};

void printAnalysis(const std::vector<Entry>& entries, int runs)
{
    std::printf("\nanalysis, one process per file, CPU seconds (user + system), fastest of %d runs\n", runs);
    std::printf("%-52s %9s %9s %9s\n", "file", "ours s", "aubio s", "vs aubio");
    int over = 0;
    double worst = 0.0;
    for (const Entry& e : entries) {
        if (e.failed) {
            std::printf("%-52s %9s\n", e.name.c_str(), "failed");
            ++over;
            continue;
        }
        const double ratio = e.ours / e.aubio;
        worst = std::max(worst, ratio);
        over += ratio > 1.0 ? 1 : 0;
        std::printf("%-52s %9.3f %9.3f %9.2f%s\n", e.name.c_str(), e.ours, e.aubio, ratio, ratio > 1.0 ? "  over" : "");
    }
    std::printf("files: %zu, over 1.0 x aubio (or failed): %d, highest ratio %.2f\n", entries.size(), over, worst);
}

void printDecodes(const std::vector<DecodeEntry>& entries, int runs)
{
    if (entries.empty())
        return;
    std::printf("\nfirst M4A decode of a process against the ffmpeg command (-f f32le to /dev/null), CPU seconds, "
                "fastest of %d runs\n",
                runs);
    std::printf("%-52s %9s %9s %12s\n", "file", "ours s", "ffmpeg s", "ffmpeg/ours");
    for (const DecodeEntry& e : entries) {
        if (e.failed)
            std::printf("%-52s %9s\n", e.name.c_str(), "failed");
        else
            std::printf("%-52s %9.3f %9.3f %12.2f%s\n", e.name.c_str(), e.ours, e.ffmpeg, e.ffmpeg / e.ours,
                        e.ffmpeg < e.ours ? "  under" : "");
    }
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    size_t tracks = 0;
    std::string listFile;
    std::string only;
    std::string keep;
    bool generated = true;
    bool music = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--files" && i + 1 < argc)
            listFile = argv[++i];
        else if (a == "--tracks" && i + 1 < argc)
            tracks = static_cast<size_t>(std::max(0, std::atoi(argv[++i])));
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--folder" && i + 1 < argc)
            keep = argv[++i];
        else if (a == "--no-generated")
            generated = false;
        else if (a == "--no-music")
            music = false;
        else {
            std::fprintf(stderr, "usage: analysis_processes [--runs N] [--files LIST] [--tracks N] [--only TEXT] "
                                 "[--folder DIR] [--no-generated] [--no-music]\n");
            return 2;
        }
    }
    const std::string helper = helperPath();
    if (access(helper.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s is missing (build the analyse_track target)\n", helper.c_str());
        return 1;
    }
    if (!run("command -v ffmpeg >/dev/null 2>&1") || !run("command -v aubio >/dev/null 2>&1")) {
        std::fprintf(stderr, "the ffmpeg or the aubio command is missing (scripts/setup installs them)\n");
        return 1;
    }
    std::printf("%s (start)\n", loadAverage().c_str());
    const kestro::bench::BenchFolder temporary(keep.empty() ? "kestro-analysis-processes" : "kestro-unused");
    const std::string folder = keep.empty() ? temporary.path() : keep;
    std::error_code made;
    if (folder.empty() || (!keep.empty() && !std::filesystem::is_directory(keep, made) &&
                           !std::filesystem::create_directories(keep, made))) {
        std::fprintf(stderr, "no folder for the files\n");
        return 1;
    }
    auto file = [&](const std::string& name) { return folder + "/" + name; };
    auto wanted = [&](const std::string& name) { return only.empty() || name.find(only) != std::string::npos; };
    auto encode = [&](const std::string& source, const std::string& options, const std::string& name) {
        const std::string path = file(name);
        // A file kept from an earlier run (--folder) is used as it is.
        if (!keep.empty() && std::filesystem::exists(path))
            return path;
        return run("ffmpeg -nostdin -v error -y -i " + quoted(source) + " " + options + " " + quoted(path)) ? path : "";
    };

    std::vector<Entry> entries;
    auto add = [&](const std::string& name, const std::string& path) {
        if (!wanted(name))
            return;
        if (path.empty())
            std::fprintf(stderr, "%s could not be made\n", name.c_str());
        else
            entries.push_back({name, path});
    };
    // The source re-encoded to 22,050 Hz MP3, OGG and M4A (kept as STEM-22050.mp3 and so on), the files the name
    // leaves out (--only) not made.
    auto addReencoded = [&](const std::string& source, const std::string& stem, const std::string& name) {
        const std::string rate = std::to_string(kestro::test::kReencodedRate);
        for (const auto& [codec, extension, options] : kestro::test::kReencodings) {
            const std::string version = name + " 22,050 Hz " + codec;
            if (wanted(version))
                add(version, encode(source, "-ar " + rate + " " + options, stem + "-" + rate + "." + extension));
        }
    };
    if (music) {
        std::vector<std::string> sources;
        if (!listFile.empty()) {
            std::ifstream in(listFile);
            for (std::string line; std::getline(in, line);)
                if (!line.empty())
                    sources.push_back(line);
        } else {
            sources = benchMusic();
        }
        if (tracks > 0 && sources.size() > tracks)
            sources.resize(tracks);
        if (sources.empty())
            std::printf("no music (scripts/setup --bench-music, or --files)\n");
        for (const std::string& source : sources) {
            const std::string stem = std::filesystem::path(source).stem().string();
            const std::string extension = std::filesystem::path(source).extension().string();
            // The track data is written beside the track: the original is analysed through a link in the folder.
            const std::string original = file(stem + "-original" + extension);
            std::error_code error;
            std::filesystem::remove(original, error);
            std::filesystem::create_symlink(std::filesystem::absolute(source), original, error);
            add(stem + extension, error ? std::string() : original);
            addReencoded(source, stem, stem);
        }
        // The real-music joins of the beat evaluation, made of these tracks by the same code: the steady tracks
        // among them as the whole-track analysis reads them, joined to themselves and to each other.
        std::vector<kestro::test::SteadyMusic> steady;
        for (const std::string& source : sources) {
            if (steady.size() >= kestro::test::kSteadyMusicTracks)
                break;
            std::vector<float> samples = kestro::test::decodeMusic(source);
            if (samples.empty())
                continue;
            platform::beats::AubioBeatTracker tracker(static_cast<int32_t>(kRate), 2);
            platform::beats::test::feedAndAnalyse(tracker, samples, 2);
            std::vector<double> beats = platform::beats::test::beatsOf(tracker);
            if (kestro::test::joinsTake(steady, tracker.grid().constantTempo, beats.size()))
                steady.push_back({std::filesystem::path(source).stem().string(), std::move(samples), std::move(beats)});
        }
        for (const kestro::test::MusicJoin& join : kestro::test::joinSteadyMusic(steady)) {
            // "calmrace | itself, 1/4 beat off" is kept as calmrace-itself-1-4-beat-off.flac.
            std::string stem;
            for (char c : join.name) {
                if (std::isalnum(static_cast<unsigned char>(c)))
                    stem += c;
                else if (!stem.empty() && stem.back() != '-')
                    stem += '-';
            }
            // As it is: 44,100 Hz FLAC (written as WAV, then encoded by the ffmpeg command); then re-encoded as the
            // music is.
            std::string flac = file(stem + ".flac");
            if (keep.empty() || !std::filesystem::exists(flac)) {
                const std::string wav = file(stem + ".wav");
                flac = kestro::test::writeAudio(wav, join.track.samples, kestro::test::AudioSpec{})
                           ? encode(wav, "-c:a flac", stem + ".flac")
                           : std::string();
                std::filesystem::remove(wav);
            }
            add(join.name + " 44,100 Hz FLAC", flac);
            if (!flac.empty())
                addReencoded(flac, stem, join.name);
        }
    }
    if (generated) {
        for (const Generated& g : generatedTracks()) {
            const std::string name = g.name + " 22,050 Hz MP3";
            if (!wanted(name))
                continue;
            kestro::test::AudioSpec spec;
            const std::string wav = file(g.name + ".wav");
            std::string mp3 = file(g.name + ".mp3");
            if (keep.empty() || !std::filesystem::exists(mp3)) {
                mp3 = kestro::test::writeAudio(wav, g.render(), spec)
                          ? encode(wav, "-ar 22050 -c:a libmp3lame -b:a 96k", g.name + ".mp3")
                          : std::string();
                std::filesystem::remove(wav);
            }
            if (mp3.empty())
                std::fprintf(stderr, "%s could not be made\n", name.c_str());
            else
                entries.push_back({name, mp3});
        }
    }
    std::vector<DecodeEntry> decodes;
    for (const Entry& e : entries)
        if (std::filesystem::path(e.path).extension() == ".m4a")
            decodes.push_back({e.name, e.path});

    std::printf("%zu files; %s (files made)\n", entries.size(), loadAverage().c_str());
    std::fflush(stdout);
    for (int r = 0; r < runs; ++r) {
        for (Entry& e : entries) {
            const double ours = childSeconds({helper, e.path});
            const double aubio = childSeconds({"aubio", "tempo", e.path});
            if (ours < 0.0 || aubio < 0.0)
                e.failed = true;
            else {
                e.ours = std::min(e.ours, ours);
                e.aubio = std::min(e.aubio, aubio);
            }
        }
        for (DecodeEntry& d : decodes) {
            const double ours = childSeconds({helper, "--decode", d.path});
            const double ffmpeg =
                childSeconds({"ffmpeg", "-nostdin", "-v", "quiet", "-i", d.path, "-f", "f32le", "-y", "/dev/null"});
            if (ours < 0.0 || ffmpeg < 0.0)
                d.failed = true;
            else {
                d.ours = std::min(d.ours, ours);
                d.ffmpeg = std::min(d.ffmpeg, ffmpeg);
            }
        }
        std::printf("run %d of %d done; %s\n", r + 1, runs, loadAverage().c_str());
        if (r + 1 < runs) {
            // What the runs so far give, should the rest not be waited for.
            printAnalysis(entries, r + 1);
            printDecodes(decodes, r + 1);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    printAnalysis(entries, runs);
    printDecodes(decodes, runs);
    std::printf("\n%s (end)\n", loadAverage().c_str());
    return 0;
}
