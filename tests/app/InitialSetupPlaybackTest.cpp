// The setup's routing rewrite end to end: a mixer's layout text, rewritten for a chosen low-latency output of two and
// of four channels, routes the mixer's sources through its options; the master plays on channels 1-2 of both outputs,
// the headphones on 3-4 only where the output has them.

#include "os/file/AppLocations.h"
#include "app/InitialSetup.h"
#include "prisk/output/AsioDeviceTestSupport.h"
#include "support/TempHome.h"
#include "workspace/GearOptions.h"
#include "workspace/OutputExternalListModel.h"
#include "workspace/SourceGearRegistry.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

using prisk::output::test::SineSource;

class InitialSetupPlaybackTest : public prisk::output::test::AsioDeviceFixture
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

double peakOf(const platform::audio::VirtualAsioDriver& driver, int channel)
{
    double peak = 0;
    for (float sample : prisk::output::test::floatsOf(driver.recording(channel)))
        peak = std::max(peak, static_cast<double>(std::abs(sample)));
    return peak;
}

TEST_F(InitialSetupPlaybackTest, TheMasterPlaysOnEveryChosenOutputAndTheHeadphonesWhereTheyFit)
{
    for (int outputs : {2, 4}) {
        SCOPED_TRACE(outputs);
        const std::string name = "Out" + std::to_string(outputs);
        platform::audio::VirtualAsioConfig config;
        config.outputs = outputs;
        config.preferredSize = 256;
        prisk::output::WindowsAsioDevice& device = makeDevice(name, config);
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

        const platform::audio::VirtualAsioDriver& live = *driver(name);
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

} // namespace
