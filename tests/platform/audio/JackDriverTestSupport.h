#pragma once

// What the JACK driver's tests share: a server per test, a recording client, and a host that plays a sine and a
// staircase through the driver.

#include "platform/audio/DriverTestHost.h"
#include "platform/audio/JackDriver.h"
#include "platform/audio/JackDriverBackend.h"
#include "support/JackRecorder.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform::audio
{

using kestro::test::DriverTestHost;
using kestro::test::JackRecorder;

// Each test runs against a server of its own.
class JackDriverTest : public kestro::test::JackServerTest
{
};
class JackDriverBackendTest : public kestro::test::JackServerTest
{
};

inline constexpr int64_t kRecorderCapacity = 44100 * 8;

// What the recorder heard from the host since its frame `from`: frames that carry the staircase (silence is
// skipped), each checked against the sine on the other port; a run of staircase frames must ascend one by one.
// Checks start once the connections are in the graph: in the cycle where JACK reorders its graph for a new
// connection, the recorder may run before the driver and hear the port's previous period again. A late cycle (an
// xrun, which a loaded machine causes in a server without real-time priority) may repeat or drop a period for the
// recorder too: each xrun excuses at most two breaks.
//
// The driver's own faults show as breaks without xruns, or as no staircase at all.
struct Heard
{
    int64_t frames = 0;     // staircase frames heard
    int64_t mismatches = 0; // frames whose sine or successor was wrong
    int64_t lastStair = 0;  // the staircase value of the last frame heard
};

inline Heard listen(const JackRecorder& recorder, int64_t from)
{
    Heard heard;
    const int64_t n = recorder.recordedFrames();
    const float* sine = recorder.samples(0);
    const float* stair = recorder.samples(1);
    float previous = 0.0f;
    for (int64_t i = from; i < n; ++i) {
        if (stair[i] <= 0.0f) {
            previous = 0.0f;
            continue;
        }
        const auto frame = static_cast<int64_t>(stair[i]) - 1;
        ++heard.frames;
        if (std::fabs(sine[i] - DriverTestHost::sineAt(frame)) > 1e-6f ||
            (previous > 0.0f && stair[i] != previous + 1.0f))
            ++heard.mismatches;
        previous = stair[i];
        heard.lastStair = static_cast<int64_t>(stair[i]);
    }
    return heard;
}

// stop() succeeds, and no buffer switch comes after it returned.
inline void expectStopEndsTheSwitches(JackDriver& driver, const DriverTestHost& host)
{
    ASSERT_EQ(driver.stop(), kDriverOk) << driver.getErrorMessage();
    const int64_t switches = host.switches();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(host.switches(), switches) << "no switch after stop returned";
}

// "<channel> <peer>" of each route, sorted.
inline std::vector<std::string> routes(const DriverRouting& routing)
{
    std::vector<std::string> out;
    for (const DriverRoute& route : routing)
        out.push_back(std::to_string(route.channel) + " " + route.peer);
    std::sort(out.begin(), out.end());
    return out;
}

inline bool eventually(const std::function<bool()>& condition, int milliseconds = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline bool waitToHear(const JackRecorder& recorder, int64_t from, int64_t frames, int milliseconds = 3000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (listen(recorder, from).frames < frames) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Opens a driver the way the device does and starts the host's sine; the recorder listens to out_1 and out_2.
// `from` receives the recorder frame from which the graph holds both connections.
inline void play(JackDriver& driver, DriverTestHost& host, JackRecorder& recorder, int32_t expectedFrames,
                 int64_t& from)
{
    ASSERT_TRUE(driver.init(nullptr)) << driver.getErrorMessage();
    int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = -1;
    ASSERT_EQ(driver.getBufferSize(minSize, maxSize, preferred, granularity), kDriverOk);
    ASSERT_EQ(preferred, expectedFrames);
    ASSERT_EQ(host.createBuffers(driver, preferred), kDriverOk) << driver.getErrorMessage();
    ASSERT_EQ(driver.start(), kDriverOk) << driver.getErrorMessage();
    ASSERT_TRUE(recorder.connect(driver.portName(0), 0));
    ASSERT_TRUE(recorder.connect(driver.portName(1), 1));
    from = recorder.recordedFrames() + 4 * expectedFrames;
    ASSERT_TRUE(recorder.waitForFrames(from));
}

} // namespace platform::audio
