// The JACK driver when cycles come late and when it stops in the middle of one, and the connections others made to
// its outputs.
#include "platform/audio/JackDriverTestSupport.h"

namespace platform::audio
{
namespace
{

// Late cycles made on purpose: each is counted and reported to the host, none asks for a reset, and the stream goes on
// in the same client.
TEST_F(JackDriverTest, ALateCycleIsReportedAndPlayingGoesOn)
{
    JackRecorder recorder(server.name(), 2, kRecorderCapacity);
    ASSERT_TRUE(recorder.ok());
    DriverTestHost host;
    JackDriver driver(server.name());
    int64_t from = 0;
    play(driver, host, recorder, 256, from);
    ASSERT_TRUE(waitToHear(recorder, from, 2048));
    const int64_t heardBefore = listen(recorder, from).lastStair;

    for (int stall = 0; stall < 10; ++stall) {
        driver.stallNextCycle(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    ASSERT_TRUE(eventually([&] { return host.overloads() >= 10; })) << "reported: " << host.overloads();
    EXPECT_GE(driver.xruns(), 10u);
    // A loaded machine adds late cycles of its own all the time: the count catches up within a moment.
    EXPECT_TRUE(eventually([&] { return host.overloads() == static_cast<int64_t>(driver.xruns()); }))
        << "every late cycle reaches the host once: " << host.overloads() << " of " << driver.xruns();
    EXPECT_EQ(host.resetRequests(), 0) << "a late cycle is no reason to reset";
    const int64_t later = recorder.recordedFrames();
    ASSERT_TRUE(waitToHear(recorder, later, 2048)) << "the client plays on";
    EXPECT_GT(listen(recorder, later).lastStair, heardBefore);
    EXPECT_EQ(host.faults(), 0);
}

// Stopping while a cycle is inside the host (here: sleeping in it): the cycle ends before libjack stops the process
// thread, which would otherwise be cancelled in the middle of the host's code and end the process.
TEST_F(JackDriverTest, StoppingInTheMiddleOfACycleWaitsForIt)
{
    DriverTestHost host;
    JackDriver driver(server.name());
    ASSERT_TRUE(driver.init(nullptr)) << driver.getErrorMessage();
    ASSERT_EQ(host.createBuffers(driver, 256), kDriverOk);
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(driver.start(), kDriverOk) << driver.getErrorMessage();
        ASSERT_TRUE(host.waitForSwitches(host.switches() + 2));
        driver.stallNextCycle(4);
        std::this_thread::sleep_for(std::chrono::milliseconds(8)); // inside the stalled cycle
        SCOPED_TRACE(round);
        expectStopEndsTheSwitches(driver, host);
    }
    EXPECT_EQ(driver.disposeBuffers(), kDriverOk);
}

// Connections that another client made to the outputs: read before stop (JACK drops them), handed to a new driver,
// and made again when it starts.
TEST_F(JackDriverTest, ConnectionsOthersMadeAreMadeAgainByTheNextDriver)
{
    JackRecorder recorder(server.name(), 2, kRecorderCapacity);
    ASSERT_TRUE(recorder.ok());
    DriverTestHost host;
    auto driver = std::make_unique<JackDriver>(server.name());
    int64_t from = 0;
    play(*driver, host, recorder, 256, from);
    const std::string out1 = driver->portName(0);
    EXPECT_EQ(routes(driver->routing()), (std::vector<std::string>{"0 Kestro recorder:in_1", "0 system:playback_1",
                                                                   "1 Kestro recorder:in_2", "1 system:playback_2"}));

    ASSERT_EQ(driver->stop(), kDriverOk);
    EXPECT_FALSE(recorder.connected(out1, "Kestro recorder:in_1")) << "JACK drops a stopped client's connections";
    const DriverRouting routing = driver->routing();
    EXPECT_EQ(routes(routing).size(), 4u) << "what stop found";
    ASSERT_EQ(driver->disposeBuffers(), kDriverOk);
    driver.reset();

    driver = std::make_unique<JackDriver>(server.name());
    ASSERT_TRUE(driver->init(nullptr));
    ASSERT_EQ(host.createBuffers(*driver, 256), kDriverOk);
    driver->restoreRouting(routing);
    ASSERT_EQ(driver->start(), kDriverOk) << driver->getErrorMessage();
    // Another client sees a new connection once the server has switched its graph, at the next cycle.
    EXPECT_TRUE(eventually([&] { return recorder.connected(driver->portName(0), "Kestro recorder:in_1"); }));
    EXPECT_TRUE(eventually([&] { return recorder.connected(driver->portName(1), "Kestro recorder:in_2"); }));
    const int64_t again = recorder.recordedFrames() + 1024;
    ASSERT_TRUE(waitToHear(recorder, again, 2048)) << "the recorder hears the new driver without connecting it";
}

} // namespace
} // namespace platform::audio
