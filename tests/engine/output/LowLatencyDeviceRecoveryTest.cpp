// The low-latency device when its driver misbehaves: late periods are counted and played through, and a reset that
// cannot reopen or restart is tried again until the device plays, without holding up its user.
#include "LowLatencyDeviceTestSupport.h"

#include <gmock/gmock.h>

#include <chrono>
#include <regex>

namespace engine::output::test
{
namespace
{

using platform::audio::kDriverOverload;
using platform::audio::VirtualDriverConfig;
using ::testing::HasSubstr;

using LowLatencyDeviceRecoveryTest = LowLatencyDeviceFixture;

int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(LowLatencyDeviceRecoveryTest, LatePeriodsAreCountedLoggedOncePerIntervalAndPlayedThrough)
{
    LowLatencyDevice& device = makeDevice("Card");
    SineStepSource& sine = source<SineStepSource>();
    ASSERT_TRUE(manager.connect(&sine, &device));
    ASSERT_TRUE(fire("Card", 2));
    const int created = backend->createdCount("Card");
    EXPECT_EQ(device.underrunLogIntervalMs(), 60000) << "a minute between lines on a busy machine";

    LogCapture log;
    for (const int late : {1, 3, 1})
        EXPECT_EQ(device.driverMessage(kDriverOverload, late), 1); // as the driver's notification thread would
    EXPECT_EQ(device.underrunCount(), 5u);
    ASSERT_TRUE(fire("Card", 2));
    EXPECT_EQ(backend->createdCount("Card"), created) << "a late period reopens nothing";
    EXPECT_EQ(device.state(), 2);
    // A shorter interval, so that the test sees the second line.
    device.setUnderrunLogIntervalMs(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(device.driverMessage(kDriverOverload, 2), 1);
    EXPECT_EQ(device.underrunCount(), 7u);
    const std::string text = log.text();
    EXPECT_EQ(countOf(text, "late periods (xruns) so far"), 2) << text;
    // Named as the user knows the output, with nothing of the class's name.
    EXPECT_THAT(text, HasSubstr("JACK (Card): late periods (xruns) so far: 1; playing on"));
    EXPECT_THAT(text, HasSubstr("JACK (Card): late periods (xruns) so far: 7; playing on"));
    EXPECT_EQ(countOf(text, "LowLatencyDevice"), 0) << text;
}

// The sound system refuses to start the new driver of a reset (as a JACK server may refuse to activate a client): the
// device keeps trying, with growing pauses, and plays on once it is let.
TEST_F(LowLatencyDeviceRecoveryTest, AResetThatCannotRestartIsTriedAgainUntilItPlays)
{
    LowLatencyDevice& device = makeDevice("Card");
    SineStepSource& sine = source<SineStepSource>();
    ASSERT_TRUE(manager.connect(&sine, &device));
    ASSERT_TRUE(fire("Card", 2));
    const int64_t lastBefore = StepSource::frameOf(floatsOf(driver("Card")->recording(1)).back());

    LogCapture log;
    VirtualDriverConfig refusing;
    refusing.startFails = true;
    backend->addDriver("Card", refusing);
    const int created = backend->createdCount("Card");
    driver("Card")->requestReset();
    ASSERT_TRUE(eventually([&] { return device.recovering(); }));
    // Tries after 0.1, 0.2 and 0.4 s: a few within a second, not one per millisecond.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const int tries = backend->createdCount("Card") - created;
    EXPECT_GE(tries, 3);
    EXPECT_LE(tries, 6);
    EXPECT_TRUE(device.recovering());
    EXPECT_EQ(device.state(), 1) << "open, not started";

    backend->addDriver("Card", VirtualDriverConfig{});
    ASSERT_TRUE(eventually([&] { return device.state() == 2 && !device.recovering(); }, 8000));
    ASSERT_TRUE(fire("Card", 2));
    const std::vector<float> after = floatsOf(driver("Card")->recording(1));
    ASSERT_FALSE(after.empty());
    EXPECT_GT(StepSource::frameOf(after.front()), lastBefore) << "the stream goes on";
    EXPECT_EQ(backend->releasedCount("Card"), backend->createdCount("Card") - 1) << "every refused driver released";
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("Card stopped playing after a reset; trying again until it does"));
    EXPECT_THAT(text, HasSubstr("Card: trying again in 100 ms"));
    EXPECT_THAT(text, HasSubstr("Card: trying again in 200 ms"));
    EXPECT_TRUE(std::regex_search(text, std::regex("Card is back after [0-9]+ tries"))) << text;
}

// The server has gone (the driver cannot even connect): each try only looks for it, so the device looks at a short
// fixed pause, never a growing one, and a server that comes back after a long absence is played within a few periods
// of taking clients. The tries say why once, not every time.
TEST_F(LowLatencyDeviceRecoveryTest, AMissingServerIsLookedForAtAShortFixedPauseAndPlayedWhenItIsBack)
{
    LowLatencyDevice& device = makeDevice("Gone");
    SineStepSource& sine = source<SineStepSource>();
    ASSERT_TRUE(manager.connect(&sine, &device));
    ASSERT_TRUE(fire("Gone", 2));

    LogCapture log;
    VirtualDriverConfig gone;
    gone.initFails = true;
    backend->addDriver("Gone", gone);
    const int created = backend->createdCount("Gone");
    driver("Gone")->requestReset();
    ASSERT_TRUE(eventually([&] { return device.recovering(); }));
    // Enough tries that growing pauses would have reached seconds.
    constexpr int kTries = 8;
    ASSERT_TRUE(eventually([&] { return backend->createdCount("Gone") - created >= kTries; }, 60000));
    EXPECT_TRUE(device.recovering());
    EXPECT_EQ(device.state(), 0);

    backend->addDriver("Gone", VirtualDriverConfig{});
    ASSERT_TRUE(eventually([&] { return device.state() == 2 && !device.recovering(); }, 8000));
    ASSERT_TRUE(fire("Gone", 2));
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("Gone: trying again in 100 ms"));
    for (const char* longer : {"trying again in 200 ms", "trying again in 400 ms", "trying again in 3200 ms"})
        EXPECT_EQ(countOf(text, longer), 0) << longer << "\n" << text;
    EXPECT_EQ(countOf(text, "trying again in"), 1) << "the pause is told once\n" << text;
    EXPECT_EQ(countOf(text, "could not open the JACK driver for: Gone"), 1) << "the reason is told once\n" << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("Gone is back after [0-9]+ tries"))) << text;
}

// While a recovery waits for its next try, the user's commands are served at once, and they end the recovery: the
// device stays in the state the user asked for. Also when the driver cannot even be loaded (the server has gone).
TEST_F(LowLatencyDeviceRecoveryTest, TheUsersStopOrCloseEndsARecoveryAtOnce)
{
    struct Case
    {
        const char* name;
        bool initFails;
        bool closeIt; // else stop
    };
    for (const Case& c : {Case{"Gone", true, true}, Case{"Refusing", false, false}}) {
        SCOPED_TRACE(c.name);
        LowLatencyDevice& device = makeDevice(c.name);
        ASSERT_TRUE(device.open(44100, SampleFormat(PCM_FLOAT)));
        device.start();
        ASSERT_EQ(device.state(), 2);
        VirtualDriverConfig broken;
        broken.initFails = c.initFails;
        broken.startFails = !c.initFails;
        backend->addDriver(c.name, broken);
        driver(c.name)->requestReset();
        ASSERT_TRUE(eventually([&] { return device.recovering(); }));
        EXPECT_EQ(device.state(), c.initFails ? 0 : 1);

        const auto began = std::chrono::steady_clock::now();
        if (c.closeIt)
            device.close();
        else
            device.stop();
        // At once, not after the recovery's next try; generous for a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(2000));
        EXPECT_FALSE(device.recovering());
        const int created = backend->createdCount(c.name);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(backend->createdCount(c.name), created) << "no try after the user's command";
        EXPECT_EQ(device.state(), c.closeIt ? 0 : 1);
        device.close();
    }
}

} // namespace
} // namespace engine::output::test
