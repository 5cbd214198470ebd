// The low-latency device over virtual drivers: probe, open and its refusals, the rate fallback, the callback slots,
// resets, buffer sizes, the driver's messages and the control panel.
#include "LowLatencyDeviceTestSupport.h"
#include "engine/output/DriverCallbackSlots.h"

#include <gmock/gmock.h>

namespace engine::output::test
{
namespace
{

using platform::audio::DriverEntry;
using platform::audio::VirtualDriver;
using platform::audio::VirtualDriverConfig;
using ::testing::HasSubstr;

using LowLatencyDeviceTest = LowLatencyDeviceFixture;

TEST_F(LowLatencyDeviceTest, TheProbeReadsTheDriverReleasesItAndRegistersTheDevice)
{
    VirtualDriverConfig config;
    config.outputs = 4;
    config.minSize = 64;
    config.maxSize = 2048;
    config.preferredSize = 256;
    LowLatencyDevice& device = makeDevice("Card", config);
    EXPECT_EQ(device.name(), String("JACK: Card"));
    EXPECT_EQ(device.deviceType(), 2);
    EXPECT_EQ(device.channels(), 4);
    EXPECT_EQ((std::vector<int32_t>{device.bufferSize(), device.minBufferSize(), device.maxBufferSize(),
                                    device.granularity()}),
              (std::vector<int32_t>{256, 64, 2048, -1}));
    int32_t period = 0;
    EXPECT_EQ(device.periodFrames(period), 256);
    EXPECT_EQ(device.sampleRate(), 44100);
    EXPECT_EQ(device.sampleFormat(), SampleFormat(PCM_FLOAT));
    EXPECT_EQ(device.state(), 0);
    EXPECT_TRUE(device.hasControlPanel());
    int64_t queued = -1;
    EXPECT_FALSE(device.queuedFrames(queued));
    EXPECT_EQ(backend->createdCount("Card"), 1);
    EXPECT_EQ(backend->releasedCount("Card"), 1) << "the probe lets go of its driver";
    EXPECT_FALSE(device.driverLoaded());

    std::vector<ConnectionItem> items;
    manager.listDevices(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, String("JACK: Card"));
    EXPECT_EQ(items[0].typeFlags, 48);
    EXPECT_EQ(items[0].inputChannels, 4);
}

TEST_F(LowLatencyDeviceTest, ADriverThatDoesNotLoadLeavesADeviceWithoutChannelsThatNeverOpens)
{
    VirtualDriverConfig config;
    config.initFails = true;
    LogCapture log;
    LowLatencyDevice& device = makeDevice("Broken", config);
    EXPECT_EQ(device.channels(), -1);
    EXPECT_FALSE(device.open(44100, SampleFormat(PCM_FLOAT)));
    EXPECT_EQ(device.state(), 0);
    EXPECT_THAT(log.text(), HasSubstr("could not open the JACK driver for: Broken: the virtual driver refused to "
                                      "initialise"));
}

// The driver keeps the requested rate when it can; otherwise its own current rate wins over the fallback list, and
// the fallback list is tried in its order.
TEST_F(LowLatencyDeviceTest, TheRateFallsBackAsTheDriverAllows)
{
    struct Case
    {
        double current;
        std::vector<double> rates;
        int32_t requested;
        int32_t expected;
    };
    const Case cases[] = {
        {44100, {44100, 48000}, 48000, 48000},
        {48000, {48000, 88200}, 44100, 48000}, // the second of the fallback list, not 88200
        {96000, {96000, 192000}, 22050, 96000},
        {44100, {48000, 96000}, 8000, 48000}, // neither the request nor the current rate
        {0, {44100}, 48000, 44100},           // an invalid current rate: the stored rate stays
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "current " << c.current << ", requested " << c.requested);
        VirtualDriverConfig config;
        config.sampleRate = c.current;
        config.rates = c.rates;
        const std::string name = "Rates " + std::to_string(n++);
        LowLatencyDevice& device = makeDevice(name, config);
        ASSERT_TRUE(device.open(c.requested, SampleFormat(PCM_FLOAT)));
        EXPECT_EQ(device.sampleRate(), c.expected);
        double driverRate = 0;
        ASSERT_EQ(driver(name)->getSampleRate(driverRate), platform::audio::kDriverOk);
        if (c.current > 0) {
            EXPECT_EQ(driverRate, c.expected);
        }
        device.close();
    }
}

// A sample type the device cannot write is refused at open with its message, never opened as silence; the device
// still shows the format the driver offers.
TEST_F(LowLatencyDeviceTest, SampleTypesTheDeviceCannotWriteAreRefusedAtOpen)
{
    struct Case
    {
        int32_t type;
        SampleFormatType format;
        const char* message;
    };
    const Case cases[] = {
        // The log line names the type the driver offers.
        {platform::audio::kSampleInt32MSB, PCM_S32,
         "Trying to use unsupported audio format on the JACK driver. Sample type Int32MSB."},
        {platform::audio::kSampleFloat64MSB, PCM_DOUBLE,
         "Trying to use unsupported audio format on the JACK driver. Sample type Float64MSB."},
        {platform::audio::kSampleInt32LSB16, PCM_S32,
         "Trying to use unsupported audio format on the JACK driver. Sample type Int32LSB16. 32 bit data with 16 bit "
         "alignment"},
        {platform::audio::kSampleInt32MSB20, PCM_S32,
         "Trying to use unsupported audio format on the JACK driver. 32 bit data with 20 bit alignment. Sample type "
         "Int32MSB20."},
        {6, PCM_FLOAT, "Trying to use unsupported audio format on the JACK driver. Sample type 6."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        VirtualDriverConfig config;
        config.sampleType = c.type;
        const std::string name = "Type " + std::to_string(c.type);
        LowLatencyDevice& device = makeDevice(name, config);
        StepSource& step = source<StepSource>();
        LogCapture log;
        ASSERT_TRUE(manager.connect(&step, &device)) << "the connection stands; the device stays closed";
        EXPECT_EQ(device.state(), 0);
        EXPECT_THAT(log.text(), HasSubstr(c.message));
        EXPECT_EQ(device.sampleFormat(), SampleFormat(c.format));
        EXPECT_TRUE(device.supportedFormats().empty()) << "nothing to offer in a format that cannot play";
        EXPECT_EQ(backend->releasedCount(name), backend->createdCount(name));
    }
}

TEST_F(LowLatencyDeviceTest, AnEleventhOpenDeviceCannotBindItsCallbacks)
{
    std::vector<LowLatencyDevice*> devices;
    for (int i = 0; i < 11; ++i)
        devices.push_back(&makeDevice("Card " + std::to_string(i)));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(devices[static_cast<size_t>(i)]->open(44100, SampleFormat(PCM_FLOAT))) << i;
    LogCapture log;
    EXPECT_FALSE(devices[10]->open(44100, SampleFormat(PCM_FLOAT)));
    // A kept log text.
    EXPECT_THAT(log.text(), HasSubstr("Major problem in the JACK device! Could not bind its driver callbacks"));
    EXPECT_EQ(backend->releasedCount("Card 10"), backend->createdCount("Card 10"));
    EXPECT_EQ(DriverCallbackSlots::instance()->inUse(), 10);

    devices[3]->close();
    EXPECT_TRUE(devices[10]->open(44100, SampleFormat(PCM_FLOAT))) << "a freed slot serves the next device";
    for (LowLatencyDevice* device : devices)
        device->close();
    EXPECT_EQ(DriverCallbackSlots::instance()->inUse(), 0);
}

// Connecting opens and starts; every buffer switch then runs one period into the half the driver names; removing
// the input stops, closes and releases the driver.
TEST_F(LowLatencyDeviceTest, EachBufferSwitchPlaysOnePeriodOfTheGraph)
{
    VirtualDriverConfig config;
    config.preferredSize = 128;
    LowLatencyDevice& device = makeDevice("Card", config);
    SineStepSource& sine = source<SineStepSource>();
    ASSERT_TRUE(manager.connect(&sine, &device));
    EXPECT_EQ(device.state(), 2);
    EXPECT_EQ(device.clock().isMaster(), 1);
    ASSERT_TRUE(fire("Card", 20));

    const std::vector<float> first = floatsOf(driver("Card")->recording(0));
    const std::vector<float> second = floatsOf(driver("Card")->recording(1));
    ASSERT_EQ(second.size(), 20u * 128);
    int64_t expected = StepSource::frameOf(second[0]);
    for (size_t i = 0; i < second.size(); ++i, ++expected) {
        ASSERT_EQ(StepSource::frameOf(second[i]), expected) << "frame " << i << ": lost or repeated";
        ASSERT_NEAR(first[i], SineStepSource::sineAt(expected), 1e-6) << "frame " << i;
    }
    EXPECT_EQ(device.clock().position(), 20 * 128 + 33) << "the clock counts the engine frames pulled";

    ASSERT_TRUE(manager.disconnect(&sine, &device));
    EXPECT_EQ(device.state(), 0);
    EXPECT_EQ(backend->releasedCount("Card"), 2);
    EXPECT_EQ(backend->createdCount("Card"), 2);
}

TEST_F(LowLatencyDeviceTest, ADriverStartedAndNeverCalledBackIsStillReleased)
{
    LowLatencyDevice& device = makeDevice("Silent");
    StepSource& step = source<StepSource>();
    ASSERT_TRUE(manager.connect(&step, &device));
    ASSERT_EQ(device.state(), 2);
    ASSERT_TRUE(driver("Silent")->isStarted());
    ASSERT_TRUE(manager.disconnect(&step, &device)); // waits its 1.5 s for a first switch
    EXPECT_EQ(device.state(), 0);
    EXPECT_EQ(driver("Silent"), nullptr);
    EXPECT_EQ(backend->releasedCount("Silent"), backend->createdCount("Silent"));
}

// A reset request makes the reset thread stop, close and reopen with a new driver, which plays on where the old one
// stopped.
TEST_F(LowLatencyDeviceTest, AResetRequestReopensWithANewDriverThatPlaysOn)
{
    LowLatencyDevice& device = makeDevice("Card");
    SineStepSource& sine = source<SineStepSource>();
    ASSERT_TRUE(manager.connect(&sine, &device));
    ASSERT_TRUE(fire("Card", 4));
    const int64_t lastBefore = StepSource::frameOf(floatsOf(driver("Card")->recording(1)).back());

    driver("Card")->requestReset(); // as a driver's notification thread would
    ASSERT_TRUE(eventually([&] { return backend->createdCount("Card") == 3 && device.state() == 2; }));
    EXPECT_EQ(backend->releasedCount("Card"), 2);
    EXPECT_FALSE(device.resetRequested());
    ASSERT_TRUE(fire("Card", 4));
    const std::vector<float> after = floatsOf(driver("Card")->recording(1));
    ASSERT_EQ(after.size(), 4u * 512);
    EXPECT_GT(StepSource::frameOf(after.front()), lastBefore);
    for (size_t i = 1; i < after.size(); ++i)
        ASSERT_EQ(StepSource::frameOf(after[i]), StepSource::frameOf(after[i - 1]) + 1) << i;
}

// A reset that comes when the device was closed meanwhile does nothing: the device stays closed and loads no driver.
TEST_F(LowLatencyDeviceTest, AResetNeverReopensAClosedDevice)
{
    VirtualDriverConfig config;
    config.clockSpeed = 8.0; // switches of its own, so that every stop finds a first switch
    LowLatencyDevice& device = makeDevice("Card", config);
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(device.open(44100, SampleFormat(PCM_FLOAT)));
        device.start();
        ASSERT_EQ(device.driverMessage(platform::audio::kDriverResetRequest, 0), 1);
        device.close(); // races with the reset thread
        EXPECT_EQ(device.state(), 0) << round;
        EXPECT_FALSE(device.driverLoaded()) << round;
    }
    EXPECT_EQ(backend->releasedCount("Card"), backend->createdCount("Card"));
    // A request left over from a closed device is settled by the next open, not served against it.
    device.resetIfRequested();
    EXPECT_EQ(device.state(), 0);
    EXPECT_FALSE(device.driverLoaded());
}

// A size the driver offers takes effect (at once when open, at the next open when closed); any other size is
// reported and changes nothing.
TEST_F(LowLatencyDeviceTest, ABufferSizeTakesEffectOrIsReportedAsNotSupported)
{
    LowLatencyDevice& device = makeDevice("Card"); // 64 to 4096 frames, powers of two
    device.setBufferSize(1024);
    EXPECT_EQ(device.bufferSize(), 1024);
    StepSource& step = source<StepSource>();
    ASSERT_TRUE(manager.connect(&step, &device));
    ASSERT_TRUE(fire("Card", 1));
    EXPECT_EQ(driver("Card")->recording(0).size(), 1024u * 4);

    device.setBufferSize(256);
    EXPECT_EQ(device.state(), 2);
    EXPECT_EQ(device.bufferSize(), 256);
    ASSERT_TRUE(fire("Card", 1));
    EXPECT_EQ(driver("Card")->recording(0).size(), 256u * 4) << "reopened with the new size";

    const int created = backend->createdCount("Card");
    LogCapture log;
    device.setBufferSize(300);
    EXPECT_THAT(log.text(), HasSubstr("buffer size 300 is not supported by Card"));
    EXPECT_EQ(device.bufferSize(), 256);
    EXPECT_EQ(backend->createdCount("Card"), created) << "nothing reopened";
}

TEST_F(LowLatencyDeviceTest, SettingTheRateWhilePlayingReopensAtIt)
{
    LowLatencyDevice& device = makeDevice("Card");
    StepSource& step = source<StepSource>();
    ASSERT_TRUE(manager.connect(&step, &device));
    ASSERT_TRUE(fire("Card", 1));
    device.setSampleRate(48000);
    EXPECT_EQ(device.state(), 2);
    EXPECT_EQ(device.sampleRate(), 48000);
    double rate = 0;
    ASSERT_EQ(driver("Card")->getSampleRate(rate), platform::audio::kDriverOk);
    EXPECT_EQ(rate, 48000.0);
    ASSERT_TRUE(fire("Card", 1));
    EXPECT_EQ(device.supportedFormats(), (std::vector<SupportedFormat>{{PCM_FLOAT, 44100}, {PCM_FLOAT, 48000}}));
}

TEST_F(LowLatencyDeviceTest, TheDriversQuestionsAreAnswered)
{
    LowLatencyDevice& device = makeDevice("Card");
    using namespace platform::audio;
    const std::vector<std::pair<int32_t, int32_t>> supported = {{1, 0}, {2, 1}, {3, 1}, {4, 0},  {5, 1}, {6, 1},
                                                                {7, 1}, {8, 1}, {9, 0}, {10, 1}, {11, 0}};
    for (const auto& [selector, answer] : supported)
        EXPECT_EQ(device.driverMessage(kDriverSelectorSupported, selector), answer) << selector;
    EXPECT_EQ(device.driverMessage(kDriverEngineVersion, 0), 2);
    EXPECT_EQ(device.driverMessage(kDriverResyncRequest, 0), 1);
    EXPECT_EQ(device.driverMessage(kDriverLatenciesChanged, 0), 1);
    EXPECT_EQ(device.driverMessage(kDriverSupportsTimeInfo, 0), 1);
    EXPECT_EQ(device.driverMessage(kDriverBufferSizeChange, 512), 0);
    EXPECT_EQ(device.driverMessage(42, 0), 0);
    EXPECT_EQ(device.driverMessage(kDriverResetRequest, 0), 1);
    EXPECT_TRUE(device.resetRequested());
}

// A driver whose control panel the device opens counts its calls; the panel's driver goes when the panel closes.
class PanelDriver : public VirtualDriver
{
  public:
    explicit PanelDriver(std::shared_ptr<std::atomic<int>> calls)
        : calls_(std::move(calls))
    {}
    int32_t controlPanel() override
    {
        calls_->fetch_add(1);
        return platform::audio::kDriverOk;
    }

  private:
    std::shared_ptr<std::atomic<int>> calls_;
};

class PanelBackend : public platform::audio::DriverBackendIf
{
  public:
    std::vector<DriverEntry> drivers() override { return {{0, "Panel", "Panel"}}; }
    std::unique_ptr<platform::audio::LowLatencyDriverIf> create(const DriverEntry&) override
    {
        created.fetch_add(1);
        return std::make_unique<PanelDriver>(calls);
    }
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::atomic<int> created{0};
};

TEST_F(LowLatencyDeviceTest, TheControlPanelRunsOnItsOwnThreadAndItsDriverGoesWithIt)
{
    auto panels = std::make_shared<PanelBackend>();
    LowLatencyDevice& device = makeDevice(panels, panels->drivers()[0]);
    CountingListener listener;
    device.setBufferSwitchListener(&listener);
    EXPECT_EQ(device.openControlPanel(), 0);
    ASSERT_TRUE(eventually([&] { return panels->calls->load() == 1 && !device.driverLoaded(); }));
    EXPECT_EQ(panels->created.load(), 2) << "loaded for the panel on a closed device";
    ASSERT_TRUE(eventually([&] { return listener.calls.load() == 1; })) << "told once the panel closed";
    EXPECT_EQ(device.state(), 0);

    // An open device keeps its driver after the panel.
    ASSERT_TRUE(device.open(44100, SampleFormat(PCM_FLOAT)));
    EXPECT_EQ(device.openControlPanel(), 0);
    ASSERT_TRUE(eventually([&] { return panels->calls->load() == 2 && listener.calls.load() == 2; }));
    EXPECT_TRUE(device.driverLoaded());
    EXPECT_EQ(panels->created.load(), 3);
    device.setBufferSwitchListener(nullptr);
}

} // namespace
} // namespace engine::output::test
