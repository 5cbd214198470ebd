// Prints the light feedback player's figures with its real worker:
// - queuing: 1,000 requests from one thread while the worker is inside a controller send that blocks for 500 ms
//   (time per request: median, 99th percentile, largest, how many took 1 ms or more);
// - delivery: 100 plain lights queued at random moments, the time until the target has each (median, 99th
//   percentile, largest, how many arrived within 40 ms);
// - stop: the time stop() takes, 20 times (largest).
// The exit code is 0 when every request was queued in under 1 ms, 99 of 100 lights arrived within 40 ms and every
// stop returned within 100 ms.

#include "Figures.h"
#include "controllers/mapping/LightAnimationPlayer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

using kestro::bench::Figures;
using kestro::bench::figuresOf;

using namespace os::mapping;
using Clock = std::chrono::steady_clock;

namespace
{

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

MapLight light(int note, int value)
{
    MapLight l;
    l.outMessage = MidiLayeredActionMessage(9, 1, note, 0, 0, 0);
    l.valueMode = MapLight::VALUE_FIXED;
    l.value = value;
    return l;
}

class SlowTarget : public LightMessageIf
{
  public:
    void send(MidiLayeredActionMessage) override
    {
        if (blocking.load()) {
            inside.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
    std::atomic<bool> blocking{true};
    std::atomic<bool> inside{false};
};

class StampingTarget : public LightMessageIf
{
  public:
    void send(MidiLayeredActionMessage) override
    {
        arrived.store(Clock::now().time_since_epoch().count());
        count.fetch_add(1);
    }
    std::atomic<Clock::rep> arrived{0};
    std::atomic<int> count{0};
};

bool queuing()
{
    LightAnimationPlayer player;
    SlowTarget slow;
    player.sendLight(&slow, Control(), light(1, 1));
    while (!slow.inside.load())
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    std::vector<double> times;
    times.reserve(1000);
    std::thread caller([&] {
        const Control control;
        for (int i = 0; i < 1000; ++i) {
            const MapLight l = light(i % 128, i % 128);
            const auto start = Clock::now();
            player.sendLight(&slow, control, l);
            times.push_back(ms(Clock::now() - start));
        }
    });
    caller.join();
    slow.blocking.store(false);
    player.stop();
    const long slowOnes = std::count_if(times.begin(), times.end(), [](double t) { return t >= 1.0; });
    const Figures f = figuresOf(times);
    std::printf("queuing during a 500 ms send: median %.4f ms, p99 %.4f ms, largest %.4f ms, %ld of 1000 took 1 ms or "
                "more\n",
                f.median, f.p99, f.max, slowOnes);
    return slowOnes == 0;
}

bool delivery()
{
    LightAnimationPlayer player;
    StampingTarget target;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pause(0, 33000);
    std::vector<double> latencies;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        const int before = target.count.load();
        const auto start = Clock::now();
        player.sendLight(&target, Control(), light(36, i % 128));
        while (target.count.load() == before)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        latencies.push_back(ms(Clock::duration(target.arrived.load()) - start.time_since_epoch()));
    }
    player.stop();
    const long inTime = std::count_if(latencies.begin(), latencies.end(), [](double t) { return t <= 40.0; });
    const Figures f = figuresOf(latencies);
    std::printf("delivery with the worker: median %.2f ms, p99 %.2f ms, largest %.2f ms, %ld of 100 within 40 ms\n",
                f.median, f.p99, f.max, inTime);
    return inTime >= 99;
}

bool stopping()
{
    std::vector<double> times;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pause(0, 40000);
    for (int i = 0; i < 20; ++i) {
        LightAnimationPlayer player;
        StampingTarget target;
        player.startAnimation(&target, light(36, 0), ValueAnimation::blink());
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        const auto start = Clock::now();
        player.stop();
        times.push_back(ms(Clock::now() - start));
    }
    const Figures f = figuresOf(times);
    std::printf("stop: median %.2f ms, largest %.2f ms of 20\n", f.median, f.max);
    return f.max < 100.0;
}

} // namespace

int main()
{
    const bool queued = queuing();
    const bool delivered = delivery();
    const bool stopped = stopping();
    return queued && delivered && stopped ? 0 : 1;
}
