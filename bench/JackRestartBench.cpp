// How soon sound returns when the JACK server is restarted under a playing low-latency device. A private dummy server
// (jackd -d dummy, 256 frames at 44,100 Hz) plays a source through the device; each round ends the server (SIGTERM as
// a user's restart does, or SIGKILL as a crash does), waits until the device has noticed and is trying again, leaves
// the server away for a while (0.3 s to 4 s, different in every round, so that a device whose pauses grow is caught
// at every point of its back-off), starts it again and measures
//
//   back after   from the moment the new server takes clients (a client of this program's own connected) to the
//                device's first played cycle on it (the first pull of the source by the device's period);
//   took         how long the server itself took from its launch to taking clients (for comparison).
//
// Prints one line per round and the median and the worst of "back after" per way of ending the server.
//
//   jack_restart [--rounds N] [--term | --kill]   N rounds (default 8) of each way (or of one)
#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/DeviceClockSync.h"
#include "engine/output/LowLatencyDevice.h"
#include "support/JackServer.h"
#include "support/WatchedJackBackend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

int64_t nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A quiet sine that notes the time of the first pull after it was armed (the audio thread stores one atomic).
class PullWatch : public engine::DataReadAbs
{
  public:
    PullWatch() { setSourceChannels(2); }
    int process(float* buffer, int bytes) noexcept override
    {
        const int frames = bytes / 8;
        for (int k = 0; k < frames; ++k) {
            const auto v = static_cast<float>(0.1 * std::sin(phase_));
            buffer[2 * k] = v;
            buffer[2 * k + 1] = v;
            phase_ = std::fmod(phase_ + 2.0 * 3.141592653589793 * 440.0 / 44100.0, 2.0 * 3.141592653589793);
        }
        int64_t none = 0;
        if (armed_.load(std::memory_order_acquire))
            firstPull_.compare_exchange_strong(none, nowNanoseconds(), std::memory_order_acq_rel);
        pulls_.fetch_add(1, std::memory_order_relaxed);
        return bytes;
    }
    void arm()
    {
        firstPull_.store(0, std::memory_order_release);
        armed_.store(true, std::memory_order_release);
    }
    [[nodiscard]] int64_t firstPull() const { return firstPull_.load(std::memory_order_acquire); }
    [[nodiscard]] int64_t pulls() const { return pulls_.load(std::memory_order_relaxed); }

  private:
    double phase_ = 0.0;
    std::atomic<bool> armed_{false};
    std::atomic<int64_t> firstPull_{0};
    std::atomic<int64_t> pulls_{0};
};

bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct Round
{
    double absentMs = 0;
    double tookMs = 0;  // server launch to taking clients
    double backMs = -1; // taking clients to the first played cycle; -1: never within the patience
};

// Runs `rounds` restarts of `server` under a device playing `watch`; `kill` ends the server with SIGKILL.
bool run(kestro::test::JackServer& server, engine::output::LowLatencyDevice& device, PullWatch& watch, bool kill,
         int rounds, std::vector<Round>& out)
{
    for (int round = 0; round < rounds; ++round) {
        const int64_t before = watch.pulls();
        if (!waitFor([&] { return watch.pulls() > before + 8; }, 10000)) {
            std::fprintf(stderr, "the device does not play before round %d\n", round + 1);
            return false;
        }
        if (kill)
            server.kill();
        else
            server.stop();
        if (!waitFor([&] { return device.recovering(); }, 10000)) {
            std::fprintf(stderr, "the device did not notice the server's end in round %d\n", round + 1);
            return false;
        }
        Round r;
        // Spread over the back-off a doubling device would be in: 0.3 s to about 4 s.
        r.absentMs = 300.0 + std::fmod(round * 1370.0, 3700.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(r.absentMs)));
        watch.arm();
        const int64_t launched = nowNanoseconds();
        std::string why;
        if (!server.start(why)) {
            std::fprintf(stderr, "the server did not start again: %s\n", why.c_str());
            return false;
        }
        const int64_t taking = nowNanoseconds();
        r.tookMs = static_cast<double>(taking - launched) / 1.0e6;
        if (waitFor([&] { return watch.firstPull() != 0; }, 15000))
            r.backMs = static_cast<double>(watch.firstPull() - taking) / 1.0e6;
        out.push_back(r);
        std::printf("  %-7s round %2d  away %6.0f ms  server took %6.1f ms  back after %8.1f ms\n",
                    kill ? "SIGKILL" : "SIGTERM", round + 1, r.absentMs, r.tookMs, r.backMs);
        std::fflush(stdout);
    }
    return true;
}

void summary(const char* way, std::vector<Round> rounds)
{
    if (rounds.empty())
        return;
    std::vector<double> back;
    int never = 0;
    for (const Round& r : rounds) {
        if (r.backMs < 0)
            ++never;
        else
            back.push_back(r.backMs);
    }
    std::sort(back.begin(), back.end());
    if (back.empty()) {
        std::printf("%s: sound never came back in %zu rounds\n", way, rounds.size());
        return;
    }
    std::printf("%s: back after (median) %.1f ms, (worst) %.1f ms over %zu rounds%s\n", way, back[back.size() / 2],
                back.back(), back.size(), never > 0 ? "; some rounds never came back" : "");
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 8;
    bool term = true;
    bool kill = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--term") == 0)
            kill = false;
        else if (std::strcmp(argv[i], "--kill") == 0)
            term = false;
        else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--term | --kill]\n", argv[0]);
            return 2;
        }
    }

    kestro::test::JackServer server(44100, 256);
    std::string why;
    if (!server.start(why)) {
        std::fprintf(stderr, "no JACK server could start here: %s\n", why.c_str());
        return 1;
    }
    ConnectionManager manager;
    DeviceClockSync clocks;
    PullWatch watch;
    manager.registerItem(nullptr, &watch, false, true, "Source", kUserEffect, 0, 2);
    std::vector<Round> terminated;
    std::vector<Round> killed;
    bool ok = true;
    {
        auto backend = std::make_shared<kestro::test::WatchedJackBackend>(server.name());
        engine::output::LowLatencyDevice device(backend, backend->drivers().at(0), &manager, &clocks);
        if (!manager.connect(&watch, &device) || device.state() != 2) {
            std::fprintf(stderr, "the device does not play on the server\n");
            ok = false;
        }
        std::printf("JACK server restarts under a playing device (dummy backend, 256 frames, 44100 Hz)\n");
        if (ok && term)
            ok = run(server, device, watch, false, rounds, terminated);
        if (ok && kill)
            ok = run(server, device, watch, true, rounds, killed);
        manager.disconnect(&watch, &device);
    }
    manager.unregisterItem(&watch);
    summary("SIGTERM", terminated);
    summary("SIGKILL", killed);
    return ok ? 0 : 1;
}
