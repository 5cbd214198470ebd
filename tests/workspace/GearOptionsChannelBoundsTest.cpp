// Integration: routes are bounded by the channels of the sound device. Two gears share a four-output low-latency
// device; one plays on outputs 1-2, the other's route comes from a routing text (or straight from the graph) with
// channels inside, at and past the device's count, negative and huge. The valid routes play, a bad one is dropped
// alone, and the audio thread allocates nothing.

#include "GuiApplication.h"
#include "engine/output/LowLatencyDeviceTestSupport.h"
#include "support/RealtimeScope.h"
#include "workspace/GearOptions.h"
#include "workspace/OutputExternalListModel.h"
#include "workspace/SourceGearRegistry.h"

#include <algorithm>
#include <cmath>

namespace
{

using engine::output::test::SineSource;
using GearOptionsChannelBoundsTest = engine::output::test::LowLatencyDeviceFixture;

constexpr int kPeriod = 256;
constexpr int kOutputs = 4;

QString routingText(const QString& device, int left, int right)
{
    return QStringLiteral("{ \"external\": [{\"index\":0,\"name\":\"%1\",\"selections\":{\"Master\":"
                          "{\"index\":0,\"selected\":true,\"selectedleft\":%2,\"selectedright\":%3}}}], "
                          "\"internal\": []}")
        .arg(device)
        .arg(left)
        .arg(right);
}

// The peak of the samples of `channel` recorded since `fromBytes`.
double peakSince(const platform::audio::VirtualDriver& driver, int channel, size_t fromBytes)
{
    const std::vector<float> samples = engine::output::test::floatsOf(driver.recording(channel));
    double peak = 0;
    for (size_t i = fromBytes / sizeof(float); i < samples.size(); ++i)
        peak = std::max(peak, static_cast<double>(std::abs(samples[i])));
    return peak;
}

TEST_F(GearOptionsChannelBoundsTest, ValidRoutesPlayAndARouteOutsideTheDeviceIsDroppedAlone)
{
    using kestro::test::RealtimeScope;
    struct Case
    {
        const char* what;
        int left;
        int right;
        bool throughText; // false: connected in the graph, past the model (the device's own guard)
        bool plays;       // on outputs `left` and `right`
    };
    const Case cases[] = {
        {"inside", 2, 3, true, true},
        {"at the count", 3, 4, true, false},
        {"past the count", 6, 7, true, false},
        {"negative", -1, -2, true, false},
        {"huge", 500000, 500001, true, false},
        {"past the count, straight into the graph", 2, 4, false, false},
        {"huge, straight into the graph", 500000, 3, false, false},
    };

    platform::audio::VirtualDriverConfig config;
    config.outputs = kOutputs;
    config.preferredSize = kPeriod;
    config.recordFrames = 1 << 19; // every case's switches
    engine::output::LowLatencyDevice& device = makeDevice("Four", config);
    const QString deviceName = QStringLiteral("JACK: Four");
    SineSource& front = source<SineSource>(1000.0, 0.5);
    SineSource& back = source<SineSource>(500.0, 0.5);
    SourceGearRegistry gears;
    GearOptions frontOptions(nullptr, nullptr, nullptr, QStringLiteral("GearTypePlayer_0"), &front, 1, 0,
                             QStringLiteral("{00000000-0000-0000-0000-00000000000a}"), &manager, &gears);
    ASSERT_EQ(frontOptions.outputExternalListModel()->data(frontOptions.outputExternalListModel()->index(0, 0),
                                                           OutputExternalListModel::NameRole),
              deviceName);
    frontOptions.parseRoutingText(routingText(deviceName, 0, 1));
    ASSERT_EQ(device.state(), 2);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            GearOptions backOptions(nullptr, nullptr, nullptr, QStringLiteral("GearTypePlayer_1"), &back, 1, 1,
                                    QStringLiteral("{00000000-0000-0000-0000-00000000000b}"), &manager, &gears);
            if (c.throughText) {
                backOptions.parseRoutingText(routingText(deviceName, c.left, c.right));
                EXPECT_EQ(backOptions.outputExternalListModel()->isOutputSelected(0, 0), c.plays);
            } else {
                ASSERT_TRUE(manager.connectChannels(&back, &device, {0, 1}, {c.left, c.right}));
            }
            ASSERT_TRUE(fire("Four", 20)); // warm up: a new channel set may grow the period's buffers here

            platform::audio::VirtualDriver& live = *driver("Four");
            std::vector<size_t> marks;
            for (int channel = 0; channel < kOutputs; ++channel)
                marks.push_back(live.recording(channel).size());
            RealtimeScope scope;
            int ran = 0;
            for (int i = 0; i < 50; ++i)
                ran += live.fireBufferSwitch() ? 1 : 0;
            scope.end();
            EXPECT_EQ(ran, 50);
            if (RealtimeScope::hooksActive()) {
                EXPECT_EQ(scope.allocations(), 0u);
            }

            EXPECT_GT(peakSince(live, 0, marks[0]), 0.45) << "the other gear's route plays on";
            EXPECT_GT(peakSince(live, 1, marks[1]), 0.45) << "the other gear's route plays on";
            for (int channel : {2, 3}) {
                const bool routed = c.plays && (channel == c.left || channel == c.right);
                const bool straight = !c.throughText && (channel == c.left || channel == c.right);
                if (routed || straight)
                    EXPECT_GT(peakSince(live, channel, marks[static_cast<size_t>(channel)]), 0.45) << channel;
                else
                    EXPECT_EQ(peakSince(live, channel, marks[static_cast<size_t>(channel)]), 0.0) << channel;
            }
            if (!c.throughText) {
                ASSERT_TRUE(manager.disconnect(&back, &device));
            }
        }
        ASSERT_TRUE(fire("Four", 4)); // the dropped gear's outputs fall silent before the next case
    }
}

} // namespace
