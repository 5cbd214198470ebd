/*
 * Takes a simulated audio driver through its life cycle (init, buffers, start, switches, stop or
 * dispose) and checks the result code at each stage. AsioTestHost plays the application: it has
 * the buffers made, fills them when called back and counts switches, faults and reset requests.
 * What was played is read back from the driver's own per-channel recording. One test lets the
 * driver's clock run; the others fire switches by hand or expect none, so their counts are exact.
 * The last test covers the backend that creates drivers by name and tracks their release.
 */
#include "platform/audio/VirtualAsioDriver.h"

#include "platform/audio/AsioTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace platform::audio
{
namespace
{

using kestro::test::AsioTestHost;

// Copies with memcpy because a byte buffer may not be read through a float pointer. Bytes short of
// a whole float are dropped: 4096 bytes give 1024 samples, 4099 give the same. Fits float
// recordings only, not the packed 24-bit format used further down.
std::vector<float> asFloats(const std::vector<unsigned char>& bytes)
{
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

TEST(VirtualAsioDriver, ItsClockPlaysWhatTheHostWroteInOrder)
{
    VirtualAsioConfig config;
    config.preferredSize = 64;
    // A clock speed is set here alone; the tests that keep the default count on no switch arriving
    // by itself.
    config.clockSpeed = 4.0;
    VirtualAsioDriver driver(config);
    ASSERT_TRUE(driver.init(nullptr));
    AsioTestHost host;
    ASSERT_EQ(host.createBuffers(driver, 64), ASE_OK);
    ASSERT_EQ(driver.start(), ASE_OK);
    ASSERT_TRUE(host.waitForSwitches(20));
    ASSERT_EQ(driver.stop(), ASE_OK);
    // Read after stop, so the clock can no longer move the count while it is compared with the
    // recording.
    const int64_t switches = driver.switchCount();
    EXPECT_FALSE(driver.fireBufferSwitch()) << "a stopped driver does not switch";
    EXPECT_EQ(driver.switchCount(), switches);

    const std::vector<float> sine = asFloats(driver.recording(0));
    const std::vector<float> stair = asFloats(driver.recording(1));
    // The recording is capped at recordFrames. Below the cap each switch adds one period, so 20
    // switches of 64 frames give 1280 samples.
    ASSERT_EQ(sine.size(), static_cast<size_t>(std::min<int64_t>(switches * 64, config.recordFrames)));
    // Equal sizes let the loop index both vectors with one counter.
    ASSERT_EQ(stair.size(), sine.size());
    for (size_t i = 0; i < stair.size(); ++i) {
        // The staircase ties each sample to its frame number, which shows order as well as
        // content. If the second period were played twice, frame 128 would hold stairAt(64) and
        // fail here.
        ASSERT_EQ(stair[i], AsioTestHost::stairAt(static_cast<int64_t>(i))) << "frame " << i;
        ASSERT_EQ(sine[i], AsioTestHost::sineAt(static_cast<int64_t>(i))) << "frame " << i;
    }
    EXPECT_EQ(host.faults(), 0) << "off the host's thread, alternating halves, consistent time info";
    EXPECT_TRUE(host.timeInfoSeen());
}

TEST(VirtualAsioDriver, AChannelTheHostLeavesAlonePlaysSilence)
{
    // Outputs 0 and 1, then input 0; the flag marks an input. The driver writes the buffer
    // pointers into these entries, so they are usable only after createBuffers succeeds.
    AsioBufferInfo infos[3] = {{false, 0, {}}, {false, 1, {}}, {true, 0, {}}};
    VirtualAsioConfig config;
    config.inputs = 1;
    VirtualAsioDriver withInput(config);
    ASSERT_TRUE(withInput.init(nullptr));
    ASSERT_EQ(withInput.createBuffers(infos, 3, 512, AsioCallbacks{}), ASE_OK);
    // The host fills both halves of output 0 once by hand, then never again: the driver must not replay them.
    for (int half = 0; half < 2; ++half)
        std::fill_n(static_cast<float*>(infos[0].buffers[half]), 512, 0.75f);
    // Two switches cover both halves, 2 * 512 = 1024 frames. Replaying one half of the 0.75 fill
    // would leave only 512 zeros in the count below.
    ASSERT_EQ(withInput.start(), ASE_OK);
    ASSERT_TRUE(withInput.fireBufferSwitch());
    ASSERT_TRUE(withInput.fireBufferSwitch());
    const std::vector<float> played = asFloats(withInput.recording(0));
    ASSERT_EQ(played.size(), 1024u);
    EXPECT_EQ(std::count(played.begin(), played.end(), 0.0f), 1024) << "a half is cleared before each switch";
    // A channel that was given no buffers yields an empty recording, not an error.
    EXPECT_TRUE(withInput.recording(5).empty());
}

TEST(VirtualAsioDriver, OffersWhatItIsConfiguredForAndRefusesTheRest)
{
    VirtualAsioConfig config;
    config.outputs = 4;
    config.sampleType = ASIOSTInt24LSB;
    // This list decides which rates are accepted: 96000 is refused below, while 44100 can replace
    // the initial 48000.
    config.rates = {44100.0, 48000.0};
    config.sampleRate = 48000.0;
    VirtualAsioDriver driver(config);
    double rate = 0;
    EXPECT_EQ(driver.getSampleRate(rate), ASE_NotPresent) << "nothing answers before init";
    ASSERT_TRUE(driver.init(nullptr));

    struct SizeCase
    {
        int32_t frames;
        int32_t result;
    };
    AsioTestHost host(4);
    // One driver serves all the cases, so a refused size must not spoil it for the 256-frame
    // request that follows.
    for (const SizeCase& c : {SizeCase{512, ASE_OK}, SizeCase{128, ASE_OK}, SizeCase{100, ASE_InvalidMode},
                              SizeCase{8192, ASE_InvalidMode}, SizeCase{32, ASE_InvalidMode}}) {
        EXPECT_EQ(host.createBuffers(driver, c.frames), c.result) << c.frames << " frames";
    }
    ASSERT_EQ(host.createBuffers(driver, 256), ASE_OK);
    const auto* first = static_cast<unsigned char*>(host.infos()[0].buffers[0]);
    // Both halves of a channel lie back to back: 256 frames of 3 bytes put the second 768 bytes
    // after the first. Padding to 4 bytes would make it 1024.
    EXPECT_EQ(static_cast<unsigned char*>(host.infos()[0].buffers[1]) - first, 256 * 3) << "packed 24-bit halves";
    AsioChannelInfo info;
    // Channels count from zero, so 3 is the last of the four outputs. It is active because the
    // host holds buffers for it.
    info.channel = 3;
    ASSERT_EQ(driver.getChannelInfo(info), ASE_OK);
    EXPECT_EQ(info.type, ASIOSTInt24LSB);
    EXPECT_TRUE(info.isActive);

    ASSERT_EQ(driver.getSampleRate(rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(driver.canSampleRate(96000.0), ASE_NoClock);
    EXPECT_EQ(driver.setSampleRate(96000.0), ASE_NoClock);
    EXPECT_EQ(driver.setSampleRate(44100.0), ASE_OK);
    ASSERT_EQ(driver.getSampleRate(rate), ASE_OK);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(driver.controlPanel(), ASE_OK);
    EXPECT_EQ(driver.controlPanelCount(), 1);

    VirtualAsioConfig broken;
    broken.initFails = true;
    VirtualAsioDriver refusing(broken);
    EXPECT_FALSE(refusing.init(nullptr));
    EXPECT_EQ(refusing.getErrorMessage(), broken.initError);
    VirtualAsioConfig noBuffers;
    // Here init succeeds and the configured error comes from createBuffers instead. With no
    // buffers made, start must refuse too.
    noBuffers.createBuffersError = ASE_NoMemory;
    VirtualAsioDriver full(noBuffers);
    ASSERT_TRUE(full.init(nullptr));
    AsioTestHost other;
    EXPECT_EQ(other.createBuffers(full, 512), ASE_NoMemory);
    EXPECT_EQ(full.start(), ASE_InvalidMode);
}

TEST(VirtualAsioDriver, AResetRequestStandsUntilTheBuffersAreMadeAgain)
{
    VirtualAsioDriver driver;
    ASSERT_TRUE(driver.init(nullptr));
    AsioTestHost host;
    ASSERT_EQ(host.createBuffers(driver, 512), ASE_OK);
    ASSERT_EQ(driver.start(), ASE_OK);
    // The second request arrives while the first still stands, so the host hears of it once.
    driver.requestReset();
    driver.requestReset();
    EXPECT_EQ(host.resetRequests(), 1);

    // A period change: the new size is the only one offered, and until the host reopens nothing switches.
    ASSERT_EQ(host.createBuffers(driver, 512), ASE_InvalidMode) << "not while started";
    // Making the buffers again after the stop clears the standing request, which is why the size
    // change below reaches the host as a second one.
    driver.stop();
    ASSERT_EQ(host.createBuffers(driver, 512), ASE_OK);
    ASSERT_EQ(driver.start(), ASE_OK);
    driver.changeBufferSize(128);
    EXPECT_EQ(host.resetRequests(), 2);
    EXPECT_FALSE(driver.fireBufferSwitch());
    int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = -1;
    ASSERT_EQ(driver.getBufferSize(minSize, maxSize, preferred, granularity), ASE_OK);
    // Minimum, maximum and preferred size all collapse to 128. Granularity starts at -1, so the 0
    // proves that the driver wrote it.
    EXPECT_EQ(std::vector<int32_t>({minSize, maxSize, preferred, granularity}), std::vector<int32_t>({128, 128, 128, 0}));
    EXPECT_EQ(driver.disposeBuffers(), ASE_OK);
    EXPECT_FALSE(driver.isStarted()) << "disposing stops first";
    // Buffers of the new size end the pending reset, and switches work again after the next start.
    ASSERT_EQ(host.createBuffers(driver, 128), ASE_OK);
    ASSERT_EQ(driver.start(), ASE_OK);
    EXPECT_TRUE(driver.fireBufferSwitch());
}

TEST(VirtualAsioBackend, CountsDriversCreatedAndReleasedEvenWhenStartedAndNeverCalledBack)
{
    VirtualAsioBackend backend;
    backend.addDriver("Virtual A");
    backend.addDriver("Virtual B");
    const std::vector<AsioDriverEntry> entries = backend.drivers();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].index, 1);
    EXPECT_EQ(entries[1].description, "Virtual B");
    // Index 0 does exist, but the name does not: an entry has to match by name to yield a driver.
    EXPECT_EQ(backend.create({0, "missing", "missing"}), nullptr);

    auto driver = backend.create(entries[0]);
    ASSERT_NE(driver, nullptr);
    // The backend hands over ownership and keeps a plain pointer for lookup, which turns null once
    // the driver is destroyed.
    EXPECT_EQ(backend.driver("Virtual A"), driver.get());
    ASSERT_TRUE(driver->init(nullptr));
    AsioTestHost host;
    ASSERT_EQ(host.createBuffers(*driver, 512), ASE_OK);
    ASSERT_EQ(driver->start(), ASE_OK);
    // Destroys the driver while it is started and holds buffers, with no stop or dispose first.
    // The host is still alive at this point, and the counts outlast the driver.
    driver.reset();
    EXPECT_EQ(backend.createdCount("Virtual A"), 1);
    EXPECT_EQ(backend.releasedCount("Virtual A"), 1);
    EXPECT_EQ(backend.driver("Virtual A"), nullptr);
    EXPECT_EQ(host.switches(), 0);
}

} // namespace
} // namespace platform::audio
