// A real VST 2 plug-in through the VST effect: a reverb from Debian's dragonfly-reverb-vst (installed by
// scripts/setup). Without the package the test skips, except in CI (the CI variable set), where it fails.

#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/fx/VstHost.h"
#include "engine/fx/VstWrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace engine::fx::test
{
namespace
{

constexpr const char* kReverb = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

// A full-scale impulse on both sides at frame 0, then silence.
class StereoImpulse : public DataReadAbs
{
  public:
    StereoImpulse() { setSourceChannels(2); }
    int process(float* buffer, int bytes) noexcept override
    {
        for (int i = 0; i < bytes / 8; ++i, ++frameM) {
            buffer[2 * i] = frameM == 0 ? 1.0f : 0.0f;
            buffer[2 * i + 1] = frameM == 0 ? 1.0f : 0.0f;
        }
        return bytes;
    }

  private:
    int64_t frameM = 0;
};

// A stereo impulse through the reverb leaves a tail on both sides, long after the impulse, with nothing but finite
// samples.
TEST(VstRealPlugin, ReverbGivesBothSidesATail)
{
    if (!std::filesystem::exists(kReverb)) {
        if (const char* ci = std::getenv("CI"); ci != nullptr && ci[0] != '\0')
            FAIL() << kReverb << " is missing: scripts/setup installs dragonfly-reverb-vst";
        GTEST_SKIP() << kReverb << " is missing: install dragonfly-reverb-vst (scripts/setup does) to run this test";
    }
    ConnectionManager manager;
    StereoImpulse source;
    VstWrapper wrapper(&manager);
    ASSERT_TRUE(manager.registerItem(&source, &source, true, true, String("impulse"), 4, 2, 2));
    ASSERT_TRUE(manager.connect(&source, &wrapper.plainFace()));
    ASSERT_TRUE(wrapper.loadPlugin(String(kReverb))) << wrapper.pluginError().c_str();
    EXPECT_EQ(wrapper.host().instances(), 1);

    // One second in periods of 441 frames.
    constexpr int kPeriod = 441;
    std::vector<float> second;
    std::vector<float> period(2 * kPeriod);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(wrapper.process(period.data(), kPeriod * 8), kPeriod * 8);
        second.insert(second.end(), period.begin(), period.end());
    }
    wrapper.loadPlugin(String(""));
    manager.unregisterItem(&source);

    // The tail: energy per side from 100 ms to 1 s.
    double energy[2] = {0.0, 0.0};
    bool finite = true;
    for (size_t i = 0; i < second.size(); ++i) {
        finite = finite && std::isfinite(second[i]);
        if (i / 2 >= 4410)
            energy[i % 2] += static_cast<double>(second[i]) * second[i];
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(energy[0], 1e-6) << "left tail";
    EXPECT_GT(energy[1], 1e-6) << "right tail";
}

} // namespace
} // namespace engine::fx::test
