// The setup's routing rewrite end to end: a mixer's layout text, rewritten for a chosen low-latency output of two and
// of four channels (virtual drivers, and JACK test servers with two and four playback ports), routes the mixer's
// sources through its options; the master plays on channels 1-2 of both outputs, the headphones on 3-4 only where the
// output has them, and the rewritten text (what every layout file keeps) routes them nowhere else.

#include "app/InitialSetup.h"
#include "common/JsonReader.h"
#include "engine/output/LowLatencyDeviceTestSupport.h"
#include "os/file/AppLocations.h"
#include "platform/audio/JackDriverBackend.h"
#include "support/JackRecorder.h"
#include "support/JackServer.h"
#include "support/TempHome.h"
#include "workspace/GearOptions.h"
#include "workspace/OutputExternalListModel.h"
#include "workspace/SourceGearRegistry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

namespace
{

using engine::output::test::SineSource;

class InitialSetupPlaybackTest : public engine::output::test::LowLatencyDeviceFixture
{
  protected:
    void SetUp() override { os::file::configureSettingsStore(); }

    kestro::test::TempHome home;
};

// A mixer's layout text from a machine where it played on another card (master on 1-2, headphones on 3-4) and where
// `chosen` was present but unused, as the mixer writes it: every device with the three columns.
QString mixerOnOldCard(const QString& chosen)
{
    const QString columns = QStringLiteral(
        "{\"AUX\":{\"index\":1,\"selected\":false,\"selectedleft\":0,\"selectedright\":1},\"Headphones\":{\"index\":2,"
        "\"selected\":%1,\"selectedleft\":2,\"selectedright\":3},\"Master\":{\"index\":0,\"selected\":%1,"
        "\"selectedleft\":0,\"selectedright\":1}}");
    return QStringLiteral("{\"external\":[{\"index\":0,\"name\":\"ALSA: old card\",\"selections\":%1},{\"index\":1,"
                          "\"name\":\"%2\",\"selections\":%3}],\"internal\":[]}")
        .arg(columns.arg(QStringLiteral("true")), chosen, columns.arg(QStringLiteral("false")));
}

// The "Headphones" member of `device`'s entry in a routing text.
QVariantMap headphonesOn(const QString& routing, const QString& device)
{
    QVariantMap map;
    EXPECT_TRUE(common::JsonReader::parse(routing, map));
    for (const QVariant& entry : map.value(QStringLiteral("external")).toList()) {
        const QVariantMap fields = entry.toMap();
        if (fields.value(QStringLiteral("name")).toString() == device)
            return fields.value(QStringLiteral("selections")).toMap().value(QStringLiteral("Headphones")).toMap();
    }
    return {};
}

double peakOf(const platform::audio::VirtualDriver& driver, int channel)
{
    double peak = 0;
    for (float sample : engine::output::test::floatsOf(driver.recording(channel)))
        peak = std::max(peak, static_cast<double>(std::abs(sample)));
    return peak;
}

TEST_F(InitialSetupPlaybackTest, TheMasterPlaysOnEveryChosenOutputAndTheHeadphonesWhereTheyFit)
{
    for (int outputs : {2, 4}) {
        SCOPED_TRACE(outputs);
        const std::string name = "Out" + std::to_string(outputs);
        platform::audio::VirtualDriverConfig config;
        config.outputs = outputs;
        config.preferredSize = 256;
        engine::output::LowLatencyDevice& device = makeDevice(name, config);
        const QString chosen = QStringLiteral("JACK: ") + QString::fromStdString(name);
        ASSERT_EQ(app::setup::outputChannelCount(chosen, &manager), outputs);

        SineSource& master = source<SineSource>(1000.0, 0.5);
        SineSource& aux = source<SineSource>(700.0, 0.1);
        SineSource& phones = source<SineSource>(500.0, 0.25);
        SourceGearRegistry gears;
        GearOptions mixer(nullptr, nullptr, nullptr, QStringLiteral("GearTypeMixer_0"), &master, 3, 0,
                          QStringLiteral("{00000000-0000-0000-0000-00000000000c}"), &manager, &gears);
        mixer.addAudioSource(&aux);
        mixer.addAudioSource(&phones);
        mixer.outputExternalListModel()->setOutputNames(
            {QStringLiteral("Master"), QStringLiteral("AUX"), QStringLiteral("Headphones")});

        const QString text =
            app::setup::rewriteRouting(mixerOnOldCard(chosen), 2, chosen, app::setup::configuredChannels(),
                                       app::setup::outputChannelCount(chosen, &manager));
        mixer.parseRoutingText(text);
        ASSERT_EQ(device.state(), 2);
        ASSERT_TRUE(fire(name, 16));

        const platform::audio::VirtualDriver& live = *driver(name);
        EXPECT_GT(peakOf(live, 0), 0.45) << "the master plays on channel 1";
        EXPECT_LT(peakOf(live, 0), 0.55) << "and only the master";
        EXPECT_GT(peakOf(live, 1), 0.45) << "the master plays on channel 2";
        const OutputExternalListModel& model = *mixer.outputExternalListModel();
        int row = 0;
        while (row < model.rowCount() &&
               model.data(model.index(row, 0), OutputExternalListModel::NameRole).toString() != chosen)
            ++row;
        EXPECT_TRUE(model.isOutputSelected(row, 0));
        EXPECT_EQ(model.isOutputSelected(row, 2), outputs == 4) << qPrintable(text);
        if (outputs == 4) {
            EXPECT_NEAR(peakOf(live, 2), 0.25, 0.02) << "the headphones on channel 3";
            EXPECT_NEAR(peakOf(live, 3), 0.25, 0.02) << "the headphones on channel 4";
        }
    }
}

// The same rewrite against JACK test servers with two and with four playback ports: the server's device is the chosen
// output, and a recorder client on the server hears what the device's ports carry.
// Made before the fixture's devices and ended after them.
struct JackServerOfThePortCount
{
    kestro::test::JackServer server{44100, 256, ::testing::WithParamInterface<int>::GetParam()};
};

class InitialSetupJackTest : public JackServerOfThePortCount,
                             public InitialSetupPlaybackTest,
                             public ::testing::WithParamInterface<int>
{
  protected:
    void SetUp() override
    {
        InitialSetupPlaybackTest::SetUp();
        std::string why;
        if (!server.start(why))
            GTEST_SKIP() << "no JACK server could start here, so the JACK tests do not run: " << why;
    }

    engine::output::LowLatencyDevice& jackDevice()
    {
        auto jack = std::make_shared<platform::audio::JackDriverBackend>(std::vector<std::string>{server.name()});
        for (const platform::audio::DriverEntry& entry : jack->drivers()) {
            if (entry.id == server.name())
                return makeDevice(jack, entry);
        }
        throw std::logic_error("the test's server is not listed");
    }
};

// The peak of port `port` over the recorder's frames from `from` on.
double peakOf(const kestro::test::JackRecorder& recorder, int port, int64_t from)
{
    const int64_t frames = recorder.recordedFrames();
    const float* samples = recorder.samples(port);
    double peak = 0;
    for (int64_t i = from; i < frames; ++i)
        peak = std::max(peak, static_cast<double>(std::abs(samples[i])));
    return peak;
}

TEST_P(InitialSetupJackTest, TheMasterPlaysOnTheServersPortsAndTheHeadphonesOnlyWhereItHasThem)
{
    const int ports = GetParam();
    engine::output::LowLatencyDevice& device = jackDevice();
    const QString chosen = QStringLiteral("JACK: ") + QString::fromStdString(server.name());
    ASSERT_EQ(app::setup::outputChannelCount(chosen, &manager), ports);

    SineSource& master = source<SineSource>(1000.0, 0.5);
    SineSource& aux = source<SineSource>(700.0, 0.1);
    SineSource& phones = source<SineSource>(500.0, 0.25);
    SourceGearRegistry gears;
    GearOptions mixer(nullptr, nullptr, nullptr, QStringLiteral("GearTypeMixer_0"), &master, 3, 0,
                      QStringLiteral("{00000000-0000-0000-0000-00000000000c}"), &manager, &gears);
    mixer.addAudioSource(&aux);
    mixer.addAudioSource(&phones);
    mixer.outputExternalListModel()->setOutputNames(
        {QStringLiteral("Master"), QStringLiteral("AUX"), QStringLiteral("Headphones")});

    const QString text = app::setup::rewriteRouting(mixerOnOldCard(chosen), 2, chosen, app::setup::configuredChannels(),
                                                    app::setup::outputChannelCount(chosen, &manager));
    // What every layout file keeps: headphones on 3-4 of this output only where it has them.
    const QVariantMap headphones = headphonesOn(text, chosen);
    EXPECT_EQ(headphones.value(QStringLiteral("selected")).toBool(), ports == 4) << qPrintable(text);
    mixer.parseRoutingText(text);
    ASSERT_EQ(device.state(), 2);

    // The recorder listens to the device's ports; a port the device does not have is left unconnected.
    kestro::test::JackRecorder recorder(server.name(), 4, 44100 * 4);
    ASSERT_TRUE(recorder.ok());
    int connected = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (connected < ports && std::chrono::steady_clock::now() < deadline) {
        connected = 0;
        for (int port = 0; port < 4; ++port) {
            const std::string source = "Kestro:out_" + std::to_string(port + 1);
            const std::string input = "Kestro recorder:in_" + std::to_string(port + 1);
            if (recorder.connected(source, input) || recorder.connect(source, port))
                ++connected;
        }
        if (connected < ports)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(connected, ports) << "the device has a port for each of the server's playback ports it uses";
    const int64_t from = recorder.recordedFrames();
    ASSERT_TRUE(recorder.waitForFrames(from + 44100 / 2, 10000));

    EXPECT_GT(peakOf(recorder, 0, from), 0.45) << "the master plays on the server's port 1";
    EXPECT_LT(peakOf(recorder, 0, from), 0.55) << "and only the master";
    EXPECT_GT(peakOf(recorder, 1, from), 0.45) << "the master plays on the server's port 2";
    EXPECT_LT(peakOf(recorder, 1, from), 0.55);
    if (ports == 4) {
        EXPECT_NEAR(peakOf(recorder, 2, from), 0.25, 0.02) << "the headphones on port 3";
        EXPECT_NEAR(peakOf(recorder, 3, from), 0.25, 0.02) << "the headphones on port 4";
    }
    const OutputExternalListModel& model = *mixer.outputExternalListModel();
    int row = 0;
    while (row < model.rowCount() &&
           model.data(model.index(row, 0), OutputExternalListModel::NameRole).toString() != chosen)
        ++row;
    EXPECT_TRUE(model.isOutputSelected(row, 0));
    EXPECT_EQ(model.isOutputSelected(row, 2), ports == 4);
}

INSTANTIATE_TEST_SUITE_P(Ports, InitialSetupJackTest, ::testing::Values(2, 4),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

} // namespace
