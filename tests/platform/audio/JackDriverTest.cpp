/*
 * Tests JackDriver against a private JACK server: the format it offers, the audio it plays, and
 * how it stops and releases when the server changes its period, goes away or freezes.
 * DriverTestHost writes a known signal through the driver, and JackRecorder, another client of the
 * same server, records what arrives. The tests compare recorded frames and fault counters, not
 * just return codes. The usual order is init, createBuffers, start, stop, disposeBuffers, release.
 * The last tests cover the list of servers and a server name that nobody runs.
 */
#include "platform/audio/JackDriverTestSupport.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

namespace platform::audio
{
namespace
{

// play() for a driver whose client will be left to a stalled server, threads and all (named for the sanitizer).
void playUntilAbandoned(JackDriver& driver, DriverTestHost& host, JackRecorder& recorder, int64_t& from)
{
    // This function's name also stands in the ThreadSanitizer suppression list, so renaming it
    // here means renaming it there.
    play(driver, host, recorder, 256, from);
}

TEST_F(JackDriverTest, OffersTheServersFormatOnly)
{
    JackDriver driver(server.name());
    // Values that no valid answer has, so an output the driver forgot to set is noticed.
    int32_t inputs = -1, outputs = -1;
    EXPECT_EQ(driver.getChannels(inputs, outputs), kDriverNotPresent) << "nothing answers before init";
    ASSERT_TRUE(driver.init(nullptr)) << driver.getErrorMessage();

    ASSERT_EQ(driver.getChannels(inputs, outputs), kDriverOk);
    EXPECT_EQ(inputs, 0);
    EXPECT_EQ(outputs, 2) << "one output per physical playback port of the dummy server";
    int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = -1;
    ASSERT_EQ(driver.getBufferSize(minSize, maxSize, preferred, granularity), kDriverOk);
    // Minimum, maximum and preferred size are the same and the granularity is 0, so the host has
    // no choice but the server's period.
    EXPECT_EQ(std::vector<int32_t>({minSize, maxSize, preferred, granularity}),
              std::vector<int32_t>({256, 256, 256, 0}));
    double rate = 0;
    ASSERT_EQ(driver.getSampleRate(rate), kDriverOk);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(driver.canSampleRate(44100.0), kDriverOk);
    EXPECT_EQ(driver.canSampleRate(48000.0), kDriverNoClock);
    EXPECT_EQ(driver.setSampleRate(48000.0), kDriverNoClock);
    EXPECT_NE(driver.getErrorMessage().find("44100"), std::string::npos) << driver.getErrorMessage();
    ASSERT_EQ(driver.getSampleRate(rate), kDriverOk);
    EXPECT_EQ(rate, 44100.0) << "a refused rate changes nothing";

    DriverChannelInfo info;
    // Channels count from 0 and port names from 1: channel 1 is out_2, and with two outputs
    // channel 2 is already out of range.
    info.channel = 1;
    ASSERT_EQ(driver.getChannelInfo(info), kDriverOk);
    EXPECT_EQ(info.type, kSampleFloat32LSB);
    EXPECT_EQ(info.name, "out_2");
    EXPECT_FALSE(info.isActive);
    info.channel = 2;
    EXPECT_EQ(driver.getChannelInfo(info), kDriverInvalidParameter);
    info.channel = 0;
    info.isInput = true;
    EXPECT_EQ(driver.getChannelInfo(info), kDriverInvalidParameter) << "there are no inputs";

    DriverTestHost host;
    // These refusals must leave the driver usable, because the same driver creates valid buffers
    // right after them.
    EXPECT_EQ(driver.start(), kDriverInvalidMode) << "nothing to play without buffers";
    EXPECT_EQ(host.createBuffers(driver, 512), kDriverInvalidMode) << "a size the server does not run is refused";
    DriverTestHost tooWide(3);
    EXPECT_EQ(tooWide.createBuffers(driver, 256), kDriverInvalidParameter);
    EXPECT_EQ(driver.controlPanel(), kDriverNotPresent);

    ASSERT_EQ(host.createBuffers(driver, 256), kDriverOk);
    info = DriverChannelInfo{};
    ASSERT_EQ(driver.getChannelInfo(info), kDriverOk);
    // The channel was inactive before and becomes active with its buffers, even though the driver
    // has not started.
    EXPECT_TRUE(info.isActive);
    EXPECT_NE(host.infos()[0].buffers[0], nullptr);
    // The two halves must be separate memory, since the host fills one while the other may be
    // playing.
    EXPECT_NE(host.infos()[0].buffers[1], host.infos()[0].buffers[0]);
    int32_t inputLatency = -1, outputLatency = -1;
    ASSERT_EQ(driver.getLatencies(inputLatency, outputLatency), kDriverOk);
    // What the host writes waits for at least one period of 256 frames before it is heard.
    EXPECT_GE(outputLatency, 256);
    EXPECT_EQ(driver.disposeBuffers(), kDriverOk);
    // The ports go with the buffers, so no name is left to report.
    EXPECT_TRUE(driver.portName(0).empty());
}

TEST_F(JackDriverTest, TheProcessCallbackPlaysWhatTheHostWrote)
{
    JackRecorder recorder(server.name(), 2, kRecorderCapacity);
    ASSERT_TRUE(recorder.ok());
    DriverTestHost host;
    JackDriver driver(server.name());
    int64_t from = 0;
    play(driver, host, recorder, 256, from);

    // A quarter of a second at 44100 Hz, which is 11025 frames or about 43 periods of 256.
    ASSERT_TRUE(waitToHear(recorder, from, 44100 / 4)) << "switches: " << host.switches();
    const Heard heard = listen(recorder, from);
    // Each xrun of the recorder itself excuses up to two mismatches. Without xruns the recording
    // must match exactly.
    EXPECT_LE(heard.mismatches, 2 * recorder.xruns());
    EXPECT_EQ(host.faults(), 0);
    EXPECT_TRUE(host.timeInfoSeen());
    EXPECT_EQ(driver.portName(0), driver.clientName() + ":out_1");
    EXPECT_TRUE(recorder.connected(driver.portName(0), "system:playback_1")) << "started ports reach the speakers";
    EXPECT_TRUE(recorder.connected(driver.portName(1), "system:playback_2"));

    expectStopEndsTheSwitches(driver, host);
    EXPECT_EQ(driver.disposeBuffers(), kDriverOk);
}

TEST_F(JackDriverTest, APlainHostReceivesBufferSwitchWithoutTimeInfo)
{
    JackRecorder recorder(server.name(), 2, kRecorderCapacity);
    ASSERT_TRUE(recorder.ok());
    // With false the host answers 0 when asked about time info, so its switches must come through
    // the plain callback, which passes no time.
    DriverTestHost host(2, false);
    JackDriver driver(server.name());
    int64_t from = 0;
    play(driver, host, recorder, 256, from);
    ASSERT_TRUE(waitToHear(recorder, from, 2048));
    EXPECT_LE(listen(recorder, from).mismatches, 2 * recorder.xruns());
    EXPECT_FALSE(host.timeInfoSeen());
    EXPECT_EQ(host.faults(), 0);
}

TEST_F(JackDriverTest, APeriodChangeIsOneResetRequestAndReopeningPlaysOn)
{
    JackRecorder recorder(server.name(), 2, kRecorderCapacity);
    ASSERT_TRUE(recorder.ok());
    DriverTestHost host;
    auto driver = std::make_unique<JackDriver>(server.name());
    int64_t from = 0;
    play(*driver, host, recorder, 256, from);
    // Lets some periods play first, so that the change hits a running stream and the recording
    // holds audio from before it.
    ASSERT_TRUE(host.waitForSwitches(8));

    // The period belongs to the whole server, so a change by the recorder's client also reaches
    // the driver.
    ASSERT_TRUE(recorder.setServerBufferSize(512));
    ASSERT_TRUE(host.waitForResetRequest()) << "the period change must reach the host";
    // Cycles of the new size are silence: the host is not asked to fill 256-frame halves for 512-frame cycles.
    const int64_t frozen = host.switches();
    const int64_t before = recorder.recordedFrames();
    // 2048 frames are four cycles of 512, enough for a wrong switch or a second request to show.
    ASSERT_TRUE(recorder.waitForFrames(before + 2048));
    EXPECT_EQ(host.switches(), frozen);
    EXPECT_EQ(host.resetRequests(), 1) << "one request stands until the host reopens";
    const int64_t heardBefore = listen(recorder, from).lastStair;

    // The device's reset: stop, dispose, release, load, open at the server's new period, start.
    EXPECT_EQ(driver->stop(), kDriverOk);
    EXPECT_EQ(driver->disposeBuffers(), kDriverOk);
    // The old client is released before the new one is created, as a device would do it.
    driver.reset();
    driver = std::make_unique<JackDriver>(server.name());
    // The same host and recorder go on with a new driver. 512 must match the server's new period,
    // since another size is refused.
    play(*driver, host, recorder, 512, from);
    ASSERT_TRUE(waitToHear(recorder, from, 4096)) << "playing resumes after the reset";
    const Heard heard = listen(recorder, from);
    EXPECT_LE(heard.mismatches, 2 * recorder.xruns());
    // The staircase counts on across drivers, so a higher last step proves that new frames were
    // heard and not a repeat of old ones.
    EXPECT_GT(heard.lastStair, heardBefore);
    EXPECT_EQ(host.faults(), 0);
}

TEST_F(JackDriverTest, AServerShutdownIsAResetRequestAndTheDriverStillReleases)
{
    DriverTestHost host;
    auto driver = std::make_unique<JackDriver>(server.name());
    ASSERT_TRUE(driver->init(nullptr));
    ASSERT_EQ(host.createBuffers(*driver, 256), kDriverOk);
    ASSERT_EQ(driver->start(), kDriverOk);
    ASSERT_TRUE(host.waitForSwitches(4));

    // The driver is still running here. Stop, dispose and release below must all work without a
    // server to answer them.
    server.stop();
    ASSERT_TRUE(host.waitForResetRequest()) << "a server that went away must reach the host";
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(driver->stop(), kDriverOk) << "nothing runs any more, so stopping succeeds";
    EXPECT_EQ(driver->disposeBuffers(), kDriverOk);
    // A driver that lost its server does not come back; playing again takes a new driver, as after
    // any reset.
    EXPECT_EQ(driver->start(), kDriverNotPresent);
    driver.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2))
        << "release does not wait on the dead server";

    // The name is the same, but init() must now fail with a message that says why, instead of
    // starting a server.
    JackDriver again(server.name());
    EXPECT_FALSE(again.init(nullptr));
    EXPECT_NE(again.getErrorMessage().find("is not running"), std::string::npos) << again.getErrorMessage();
}

// Stops the server's process and waits until the kernel shows it stopped (kill() only asks for it).
bool freeze(pid_t pid)
{
    // Fails at once when the signal cannot be sent, for example because the process is gone.
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    return eventually([pid] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The state letter follows the process name, which stands in brackets and may itself hold
        // spaces or brackets, so the last closing one is searched. In "42 (jackd) T 1" it is at 9
        // and the state at 11.
        const size_t name = line.rfind(')');
        // If the file could not be read the line is empty and the check is simply tried again. T
        // means stopped by a signal.
        return name != std::string::npos && line.size() > name + 2 && line[name + 2] == 'T';
    });
}

// Freezes the server before stop() or, `duringStop`, just after stop() saw its cycles and before it asks for the
// deactivation (libjack would wait for that answer for good). Either way stop() leaves the client to the server
// within the stall time, and once the server wakes up that client plays silence.
void expectAFrozenServerHoldsNoStop(kestro::test::JackServer& server, bool duringStop)
{
    JackRecorder recorder(server.name(), 2, kRecorderCapacity);
    ASSERT_TRUE(recorder.ok());
    DriverTestHost host;
    auto driver = std::make_unique<JackDriver>(server.name());
    int64_t from = 0;
    playUntilAbandoned(*driver, host, recorder, from);
    ASSERT_TRUE(waitToHear(recorder, from, 1024));

    // Set by freeze() either here or inside stop(), through the reference the hook holds. It is
    // therefore checked after stop() and not before.
    bool frozen = false;
    if (duringStop)
        driver->beforeDeactivating([&] { frozen = freeze(server.pid()); });
    else
        frozen = freeze(server.pid());
    const auto began = std::chrono::steady_clock::now();
    // stop() reports success although the server did not answer: what it promises the host is that
    // no more switches come. The message below tells the two outcomes apart.
    EXPECT_EQ(driver->stop(), kDriverOk) << "no switch can come any more";
    ASSERT_TRUE(frozen) << "the server did not stop";
    EXPECT_NE(driver->getErrorMessage().find("stopped answering"), std::string::npos) << driver->getErrorMessage();
    EXPECT_EQ(driver->start(), kDriverNotPresent);
    driver.reset();
    // stop() and the release each give a frozen server 1.5 s; libjack alone would wait for it for good.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8))
        << "release did not wait on the server";
    // Read after the driver is gone, so a later change would mean that the abandoned client still
    // calls the host.
    const int64_t switches = host.switches();

    // The server wakes up: the client left to it plays silence, never its last period again.
    ASSERT_EQ(::kill(server.pid(), SIGCONT), 0);
    const int64_t woke = recorder.recordedFrames();
    ASSERT_TRUE(recorder.waitForFrames(woke + 4096));
    // The first 512 frames after waking are left out, since they may still hold audio from before
    // the freeze. The rest must hold no signal at all.
    const Heard heard = listen(recorder, woke + 512);
    EXPECT_EQ(heard.frames, 0) << "stale audio after the driver was released";
    EXPECT_EQ(host.switches(), switches);
}

// The thread left waiting in libjack for a frozen server is not instrumented for ThreadSanitizer.
#if defined(__SANITIZE_THREAD__)
#define SKIP_WITH_A_THREAD_LEFT_TO_THE_SERVER() GTEST_SKIP() << "covered by the other builds"
#else
// Expands to nothing here, so the test runs. It is a macro because GTEST_SKIP returns from the
// function it stands in, which has to be the test itself.
#define SKIP_WITH_A_THREAD_LEFT_TO_THE_SERVER()
#endif

TEST_F(JackDriverTest, AStalledServerDoesNotHoldTheDriverAndHearsSilenceAfterwards)
{
    SKIP_WITH_A_THREAD_LEFT_TO_THE_SERVER();
    // The server is already frozen when stop() begins, so stop() sees no cycle and must give up on
    // its own.
    expectAFrozenServerHoldsNoStop(server, false);
}

TEST_F(JackDriverTest, AServerFreezingAfterItsCyclesWereSeenDoesNotHoldStop)
{
    SKIP_WITH_A_THREAD_LEFT_TO_THE_SERVER();
    // Here the server still runs while stop() looks for cycles and freezes right after, so having
    // seen a cycle must not make stop() trust the next answer.
    expectAFrozenServerHoldsNoStop(server, true);
}

TEST_F(JackDriverBackendTest, ListsEachReachableServerOnce)
{
    // The process id keeps the name apart from those of other test runs on the same machine.
    const std::string absent = "kestro-absent-" + std::to_string(::getpid());
    const char* saved = std::getenv("KESTRO_JACK_SERVERS");
    // Copied, because changing the environment may invalidate the text that getenv() returned.
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("KESTRO_JACK_SERVERS", (server.name() + ", " + absent + ":" + server.name()).c_str(), 1);
    // The server is named twice in the variable and once more here, and the variable mixes comma,
    // space and colon as separators. It must still appear once among the three candidates.
    JackDriverBackend backend({server.name(), ""});
    const std::vector<std::string> candidates = backend.candidateServers();
    const std::vector<DriverEntry> entries = backend.drivers();
    // The variable is restored before the first assertion, because a failing ASSERT leaves the
    // test at once and later tests would see the changed value. If it was not set before, it is
    // removed and not set to an empty text.
    if (saved != nullptr)
        ::setenv("KESTRO_JACK_SERVERS", previous.c_str(), 1);
    else
        ::unsetenv("KESTRO_JACK_SERVERS");

    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[1], server.name());
    EXPECT_EQ(candidates[2], absent);
    int found = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // The index is the place in the list, so leaving out a server that cannot be reached must
        // not leave a gap.
        EXPECT_EQ(entries[i].index, static_cast<int32_t>(i));
        EXPECT_NE(entries[i].id, absent);
        if (entries[i].id == server.name()) {
            ++found;
            EXPECT_EQ(entries[i].description, server.name());
            // An entry must also lead to a driver that can connect, not just carry the right name.
            auto driver = backend.create(entries[i]);
            ASSERT_NE(driver, nullptr);
            EXPECT_TRUE(driver->init(nullptr)) << driver->getErrorMessage();
        }
    }
    EXPECT_EQ(found, 1);
}

// Uses no fixture, so no test server is running on its behalf.
TEST(JackDriver, WithoutAServerInitFailsAndNoneIsStarted)
{
    const std::string absent = "kestro-absent-" + std::to_string(::getpid());
    JackDriver driver(absent);
    EXPECT_FALSE(driver.init(nullptr));
    EXPECT_NE(driver.getErrorMessage().find("\"" + absent + "\" is not running"), std::string::npos)
        << driver.getErrorMessage();
    double rate = 0;
    // After a failed init() the driver stays usable as an object and answers with an error code.
    EXPECT_EQ(driver.getSampleRate(rate), kDriverNotPresent);
    EXPECT_EQ(driver.start(), kDriverNotPresent);
    EXPECT_FALSE(JackDriverBackend::isReachable(absent)) << "asking must not start a server";
}

} // namespace
} // namespace platform::audio
