// A soak of the low-latency device: four key-locked decks (tempo 1.05, generated tracks) played through a JACK
// server's client for a while, with a second client recording the output. Prints, per case:
//   server xruns   late cycles the server reported (seen by the recording client)
//   device xruns   late periods the device counted (underrunCount())
//   reopens        JACK clients the device made beyond its first (must be 0)
//   over budget    periods whose own processing (the pull of the four decks' mix, wall clock) took longer than the
//                  period; and the same by the thread's CPU time, which leaves out what the machine's load took away
//   cost p50/p99/max  the pull's wall-clock time as a share of the period
//   silence        the longest run of silent frames in the recording after the first sound
//   misses         reads on the audio thread that met a block not decoded yet, per minute, and the longest one
//   exit           how the soak's process ended ("0", or the signal that ended it)
// Each case runs in a process of its own on a private dummy server (jackd -d dummy, no real-time scheduling), idle
// or under a CPU load of six spinning threads that this program starts and stops itself.
//
//   jack_soak [--frames N] [--seconds S] [--load]   one case (default 128 frames, 120 s, idle)
//   jack_soak --table [--seconds S]                 64, 128 and 256 frames, idle and loaded
#include "BenchFolder.h"
#include "TimelineBenchSupport.h"
#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/DeviceClockSync.h"
#include "engine/output/LowLatencyDevice.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "support/JackRecorder.h"
#include "support/JackServer.h"
#include "support/WatchedJackBackend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{

double nowMilliseconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

// Between the decks and the device: mixes its inputs and times each pull (wall clock and the thread's CPU time).
class TimingMixer : public engine::DataReadAbs
{
  public:
    explicit TimingMixer(size_t capacity) { wall_.resize(capacity); }
    int process(float* buffer, int bytes) noexcept override
    {
        const double wall = nowMilliseconds(CLOCK_MONOTONIC);
        const double cpu = nowMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        read(buffer, bytes);
        const double wallCost = nowMilliseconds(CLOCK_MONOTONIC) - wall;
        const double cpuCost = nowMilliseconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
        if (!measuring_.load(std::memory_order_acquire))
            return bytes;
        const double budget = 1000.0 * (bytes / 8) / 44100.0;
        const int index = count_.load(std::memory_order_relaxed);
        if (index < static_cast<int>(wall_.size()))
            wall_[static_cast<size_t>(index)] = wallCost / budget;
        count_.store(index + 1, std::memory_order_release);
        if (wallCost > budget)
            overWall_.fetch_add(1, std::memory_order_relaxed);
        if (cpuCost > budget)
            overCpu_.fetch_add(1, std::memory_order_relaxed);
        return bytes;
    }
    void startMeasuring() { measuring_.store(true, std::memory_order_release); }
    void stopMeasuring() { measuring_.store(false, std::memory_order_release); }
    [[nodiscard]] int periods() const { return count_.load(std::memory_order_acquire); }
    [[nodiscard]] int overWall() const { return overWall_.load(); }
    [[nodiscard]] int overCpu() const { return overCpu_.load(); }
    // The share of the period at quantile q (0..1) of the measured pulls.
    [[nodiscard]] double quantile(double q) const
    {
        const size_t n = std::min(static_cast<size_t>(periods()), wall_.size());
        if (n == 0)
            return 0.0;
        std::vector<double> sorted(wall_.begin(), wall_.begin() + static_cast<std::ptrdiff_t>(n));
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(n - 1, static_cast<size_t>(q * static_cast<double>(n)))];
    }

  private:
    std::vector<double> wall_;
    std::atomic<int> count_{0};
    std::atomic<int> overWall_{0};
    std::atomic<int> overCpu_{0};
    std::atomic<bool> measuring_{false};
};

struct Result
{
    int serverXruns = -1;
    long long deviceXruns = -1;
    int reopens = -1;
    int overWall = -1;
    int overCpu = -1;
    int periods = 0;
    double p50 = 0, p99 = 0, max = 0;
    long long silence = -1;
    double missesPerMinute = -1;
    double worstMissMs = 0;
};

// The soak itself, in the child process: writes its figures to `out`.
int soak(const std::string& server, const std::string& folder, int frames, double seconds, int out)
{
    ConnectionManager manager;
    DeviceClockSync clocks;
    auto cache = kestro::bench::makeQuietCache();
    const int periodsWanted = static_cast<int>(seconds * 44100.0 / frames) + 1000;
    TimingMixer mixer(static_cast<size_t>(periodsWanted));
    manager.registerItem(&mixer, &mixer, true, true, "Mixer", 40, 2, 2);

    const auto trackFrames = static_cast<int64_t>((seconds * 1.05 + 20.0) * 44100.0);
    std::vector<std::unique_ptr<engine::timeline::TimelineContainer>> decks;
    for (int d = 0; d < 4; ++d) {
        const std::string track = kestro::bench::writeTrack(folder, d, trackFrames);
        auto deck = std::make_unique<engine::timeline::TimelineContainer>(&manager, cache.get());
        deck->addItem(new engine::timeline::TimelineItem(String(track.c_str()), 0, 0, cache.get(), &manager), false);
        deck->setKeylockOn(true);
        deck->setStretchFactor(1.05f);
        manager.connect(&deck->plainFace(), &mixer);
        decks.push_back(std::move(deck));
    }
    kestro::bench::playWhenReady(decks);

    auto backend = std::make_shared<kestro::test::WatchedJackBackend>(server);
    Result result;
    {
        engine::output::LowLatencyDevice device(backend, backend->drivers().front(), &manager, &clocks);
        const int madeBeforePlaying = backend->created(); // the construction's probe
        kestro::test::JackRecorder recorder(server, 2, static_cast<int64_t>((seconds + 10.0) * 44100.0));
        if (!recorder.ok() || !manager.connect(&mixer, &device) || device.state() != 2) {
            std::fprintf(stderr, "jack_soak: the device did not play (state %d)\n", device.state());
            return 1;
        }
        (void)recorder.connect("Kestro:out_1", 0);
        (void)recorder.connect("Kestro:out_2", 1);
        std::this_thread::sleep_for(std::chrono::seconds(1)); // the stretchers' start
        const uint64_t xrunsBefore = device.underrunCount();
        device.readMisses().reset();
        const int serverBefore = recorder.xruns();
        mixer.startMeasuring();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        mixer.stopMeasuring();

        result.serverXruns = recorder.xruns() - serverBefore;
        result.deviceXruns = static_cast<long long>(device.underrunCount() - xrunsBefore);
        result.reopens = backend->created() - madeBeforePlaying - 1;
        result.overWall = mixer.overWall();
        result.overCpu = mixer.overCpu();
        result.periods = mixer.periods();
        result.p50 = mixer.quantile(0.5);
        result.p99 = mixer.quantile(0.99);
        result.max = mixer.quantile(1.0);
        result.silence = recorder.longestSilence();
        const engine::ReadMissCounter::Figures misses = device.readMisses().figures();
        result.missesPerMinute = static_cast<double>(misses.misses) * 60.0 / seconds;
        result.worstMissMs = static_cast<double>(misses.worstNanoseconds) / 1e6;
        manager.disconnect(&mixer, &device);
    }
    for (auto& deck : decks)
        manager.disconnect(&deck->plainFace(), &mixer);
    decks.clear();
    manager.unregisterItem(&mixer);
    cache->shutdown();

    const std::string line = std::to_string(result.serverXruns) + " " + std::to_string(result.deviceXruns) + " " +
                             std::to_string(result.reopens) + " " + std::to_string(result.overWall) + " " +
                             std::to_string(result.overCpu) + " " + std::to_string(result.periods) + " " +
                             std::to_string(result.p50) + " " + std::to_string(result.p99) + " " +
                             std::to_string(result.max) + " " + std::to_string(result.silence) + " " +
                             std::to_string(result.missesPerMinute) + " " + std::to_string(result.worstMissMs) + "\n";
    return ::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 1;
}

// Six threads that spin until stopped.
class CpuLoad
{
  public:
    explicit CpuLoad(int threads)
    {
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] {
                volatile double x = 1.0;
                while (!stop_.load(std::memory_order_relaxed))
                    x = std::sqrt(x + 1.0);
            });
        }
    }
    ~CpuLoad()
    {
        stop_.store(true);
        for (std::thread& t : threads_)
            t.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

std::string exitText(int status)
{
    if (WIFEXITED(status))
        return std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    return "?";
}

// Runs one case in a child process on a private server and prints its row.
void runCase(const char* self, const std::string& folder, int frames, double seconds, bool load)
{
    kestro::test::JackServer server(44100, frames);
    std::string why;
    if (!server.start(why)) {
        std::printf("%6d  %-6s  no server: %s\n", frames, load ? "loaded" : "idle", why.c_str());
        return;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // The engine's own log lines (the timelines' shutdown counts) would break up the table.
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            ::dup2(quiet, STDERR_FILENO);
        const std::string f = std::to_string(frames);
        const std::string s = std::to_string(seconds);
        const std::string fd = std::to_string(pipeFds[1]);
        ::execl(self, self, "--child", server.name().c_str(), folder.c_str(), f.c_str(), s.c_str(), fd.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    int status = 0;
    {
        std::unique_ptr<CpuLoad> cpu = load ? std::make_unique<CpuLoad>(6) : nullptr;
        ::waitpid(child, &status, 0);
    }
    char text[512] = {};
    const ssize_t got = ::read(pipeFds[0], text, sizeof text - 1);
    ::close(pipeFds[0]);
    Result r;
    const bool ok =
        got > 0 && std::sscanf(text, "%d %lld %d %d %d %d %lf %lf %lf %lld %lf %lf", &r.serverXruns, &r.deviceXruns, &r.reopens,
                               &r.overWall, &r.overCpu, &r.periods, &r.p50, &r.p99, &r.max, &r.silence,
                               &r.missesPerMinute, &r.worstMissMs) == 12;
    if (!ok) {
        std::printf("%6d  %-6s  %s\n", frames, load ? "loaded" : "idle",
                    ("no figures; exit " + exitText(status)).c_str());
    } else {
        std::printf("%6d  %-6s  %7d  %7lld  %7d  %6d/%-6d %7d  %5.1f%%/%5.1f%%/%6.1f%%  %7lld (%4.1f)  %6.1f (%5.2f ms)  %s\n",
                    frames, load ? "loaded" : "idle", r.serverXruns, r.deviceXruns, r.reopens, r.overWall, r.overCpu,
                    r.periods, 100.0 * r.p50, 100.0 * r.p99, 100.0 * r.max, r.silence,
                    static_cast<double>(r.silence) / frames, r.missesPerMinute, r.worstMissMs, exitText(status).c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 7 && std::strcmp(argv[1], "--child") == 0)
        return soak(argv[2], argv[3], std::atoi(argv[4]), std::atof(argv[5]), std::atoi(argv[6]));

    int frames = 128;
    double seconds = 120.0;
    bool load = false;
    bool table = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc)
            frames = std::max(16, std::atoi(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::max(2.0, std::atof(argv[++i]));
        else if (arg == "--load")
            load = true;
        else if (arg == "--table")
            table = true;
        else {
            std::fprintf(stderr, "usage: jack_soak [--frames N] [--seconds S] [--load] | --table [--seconds S]\n");
            return 2;
        }
    }
    const kestro::bench::BenchFolder folder("kestro-jack-soak");
    std::printf("four key-locked decks at tempo 1.05 through the JACK device, jackd -d dummy (no real-time), %.0f s "
                "per case\n",
                seconds);
    std::printf("%6s  %-6s  %7s  %7s  %7s  %-13s %7s  %-22s %-14s  %-16s  %s\n", "frames", "cpu", "srv xr", "dev xr",
                "reopens", "over (wall/cpu)", "periods", "cost p50/p99/max", "silence (per.)", "misses/min (max)",
                "exit");
    std::fflush(stdout);
    if (!table) {
        runCase("/proc/self/exe", folder.path(), frames, seconds, load);
        return 0;
    }
    for (const int f : {64, 128, 256}) {
        for (const bool l : {false, true})
            runCase("/proc/self/exe", folder.path(), f, seconds, l);
    }
    return 0;
}
