/*
 * Checks a software driver against the contract a host relies on: which calls are allowed in which
 * state, what is refused, and that the samples written come out unchanged and in order.
 * DriverTestHost stands in for the application and supplies a sine and a staircase whose values
 * depend only on the frame number, so any recorded sample can be checked by its position. Buffers
 * must exist before start, and a pending reset blocks switching until they are made again. The
 * final test follows a driver's ownership through the backend.
 */
#include "platform/audio/VirtualDriver.h"

#include "platform/audio/DriverTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace platform::audio
{
namespace
{

using kestro::test::DriverTestHost;

// Rounds down to whole floats, so 10 bytes give 2 samples and an empty recording gives none. The
// bytes are taken as native floats without conversion, so the caller must have left the driver on
// a float sample type.
std::vector<float> asFloats(const std::vector<unsigned char>& bytes)
{
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

TEST(VirtualDriver, ItsClockPlaysWhatTheHostWroteInOrder)
{
    VirtualDriverConfig config;
    // Matches the 64 frames requested below, which is also the period used to work out the
    // recording's length.
    config.preferredSize = 64;
    config.clockSpeed = 4.0;
    VirtualDriver driver(config);
    ASSERT_TRUE(driver.init(nullptr));
    DriverTestHost host;
    ASSERT_EQ(host.createBuffers(driver, 64), kDriverOk);
    ASSERT_EQ(driver.start(), kDriverOk);
    // Waits for at least 20 switches; more may follow before stop takes effect, so the checks use
    // the driver's own count rather than 20.
    ASSERT_TRUE(host.waitForSwitches(20));
    ASSERT_EQ(driver.stop(), kDriverOk);
    const int64_t switches = driver.switchCount();
    // A refused switch returns false and must leave the count alone, or the length expected below
    // would be off by a period.
    EXPECT_FALSE(driver.fireBufferSwitch()) << "a stopped driver does not switch";
    EXPECT_EQ(driver.switchCount(), switches);

    const std::vector<float> sine = asFloats(driver.recording(0));
    const std::vector<float> stair = asFloats(driver.recording(1));
    ASSERT_EQ(sine.size(), static_cast<size_t>(std::min<int64_t>(switches * 64, config.recordFrames)));
    ASSERT_EQ(stair.size(), sine.size());
    for (size_t i = 0; i < stair.size(); ++i) {
        // Exact equality works because the expected value comes from the host's own function. The
        // staircase stands at 1 for frame 0, so a silent sample, 0.0, can never pass for a frame.
        ASSERT_EQ(stair[i], DriverTestHost::stairAt(static_cast<int64_t>(i))) << "frame " << i;
        ASSERT_EQ(sine[i], DriverTestHost::sineAt(static_cast<int64_t>(i))) << "frame " << i;
    }
    EXPECT_EQ(host.faults(), 0) << "off the host's thread, alternating halves, consistent time info";
    EXPECT_TRUE(host.timeInfoSeen());
}

TEST(VirtualDriver, AChannelTheHostLeavesAlonePlaysSilence)
{
    DriverBufferInfo infos[3] = {{false, 0, {}}, {false, 1, {}}, {true, 0, {}}};
    VirtualDriverConfig config;
    // Gives the driver the one input that the third buffer entry asks for.
    config.inputs = 1;
    VirtualDriver withInput(config);
    ASSERT_TRUE(withInput.init(nullptr));
    // Empty callbacks mean that no host refills the buffers, so whatever is played comes from the
    // manual fill or from the driver's clearing.
    ASSERT_EQ(withInput.createBuffers(infos, 3, 512, DriverCallbacks{}), kDriverOk);
    // The host fills both halves of output 0 once by hand, then never again: the driver must not replay them.
    for (int half = 0; half < 2; ++half)
        std::fill_n(static_cast<float*>(infos[0].buffers[half]), 512, 0.75f);
    ASSERT_EQ(withInput.start(), kDriverOk);
    // The first switch plays one half and the second the other. After a single switch a stale half
    // could go unnoticed.
    ASSERT_TRUE(withInput.fireBufferSwitch());
    ASSERT_TRUE(withInput.fireBufferSwitch());
    const std::vector<float> played = asFloats(withInput.recording(0));
    ASSERT_EQ(played.size(), 1024u);
    EXPECT_EQ(std::count(played.begin(), played.end(), 0.0f), 1024) << "a half is cleared before each switch";
    EXPECT_TRUE(withInput.recording(5).empty());
}

TEST(VirtualDriver, OffersWhatItIsConfiguredForAndRefusesTheRest)
{
    VirtualDriverConfig config;
    config.outputs = 4;
    config.sampleType = kSampleInt24LSB;
    config.rates = {44100.0, 48000.0};
    config.sampleRate = 48000.0;
    VirtualDriver driver(config);
    double rate = 0;
    // The return code is what counts here; rate is not looked at until a call has succeeded.
    EXPECT_EQ(driver.getSampleRate(rate), kDriverNotPresent) << "nothing answers before init";
    ASSERT_TRUE(driver.init(nullptr));

    struct SizeCase
    {
        int32_t frames;
        int32_t result;
    };
    // Built for four channels to match config.outputs, so channel 3 has buffers when its info is
    // read below.
    DriverTestHost host(4);
    // Being below the largest size is not enough: 100 is refused although 128 and 512 pass, and 32
    // and 8192 are refused at either end.
    for (const SizeCase& c : {SizeCase{512, kDriverOk}, SizeCase{128, kDriverOk}, SizeCase{100, kDriverInvalidMode},
                              SizeCase{8192, kDriverInvalidMode}, SizeCase{32, kDriverInvalidMode}}) {
        EXPECT_EQ(host.createBuffers(driver, c.frames), c.result) << c.frames << " frames";
    }
    ASSERT_EQ(host.createBuffers(driver, 256), kDriverOk);
    const auto* first = static_cast<unsigned char*>(host.infos()[0].buffers[0]);
    // The distance is counted in bytes, hence the casts: 256 * 3 = 768. Subtracting the pointers
    // is valid only because both halves belong to one block.
    EXPECT_EQ(static_cast<unsigned char*>(host.infos()[0].buffers[1]) - first, 256 * 3) << "packed 24-bit halves";
    DriverChannelInfo info;
    info.channel = 3;
    ASSERT_EQ(driver.getChannelInfo(info), kDriverOk);
    EXPECT_EQ(info.type, kSampleInt24LSB);
    EXPECT_TRUE(info.isActive);

    ASSERT_EQ(driver.getSampleRate(rate), kDriverOk);
    EXPECT_EQ(rate, 48000.0);
    EXPECT_EQ(driver.canSampleRate(96000.0), kDriverNoClock);
    // The query and the setter must agree on a rate missing from the list. The accepted 44100 is
    // then read back to show that the change took hold.
    EXPECT_EQ(driver.setSampleRate(96000.0), kDriverNoClock);
    EXPECT_EQ(driver.setSampleRate(44100.0), kDriverOk);
    ASSERT_EQ(driver.getSampleRate(rate), kDriverOk);
    EXPECT_EQ(rate, 44100.0);
    EXPECT_EQ(driver.controlPanel(), kDriverOk);
    EXPECT_EQ(driver.controlPanelCount(), 1);

    VirtualDriverConfig broken;
    // Failures are injected through the config. A failed init must leave the configured text as
    // the error message.
    broken.initFails = true;
    VirtualDriver refusing(broken);
    EXPECT_FALSE(refusing.init(nullptr));
    EXPECT_EQ(refusing.getErrorMessage(), broken.initError);
    VirtualDriverConfig noBuffers;
    noBuffers.createBuffersError = kDriverNoMemory;
    VirtualDriver full(noBuffers);
    ASSERT_TRUE(full.init(nullptr));
    DriverTestHost other;
    EXPECT_EQ(other.createBuffers(full, 512), kDriverNoMemory);
    // The failed createBuffers left nothing to play, so start reports an invalid mode rather than
    // success.
    EXPECT_EQ(full.start(), kDriverInvalidMode);
}

TEST(VirtualDriver, AResetRequestStandsUntilTheBuffersAreMadeAgain)
{
    VirtualDriver driver;
    ASSERT_TRUE(driver.init(nullptr));
    DriverTestHost host;
    ASSERT_EQ(host.createBuffers(driver, 512), kDriverOk);
    ASSERT_EQ(driver.start(), kDriverOk);
    driver.requestReset();
    // Repeats are merged until the host acts: two requests, one notification.
    driver.requestReset();
    EXPECT_EQ(host.resetRequests(), 1);

    // A period change: the new size is the only one offered, and until the host reopens nothing switches.
    ASSERT_EQ(host.createBuffers(driver, 512), kDriverInvalidMode) << "not while started";
    // Buffers cannot be replaced while the driver runs, so the stop has to come before the next
    // createBuffers.
    driver.stop();
    ASSERT_EQ(host.createBuffers(driver, 512), kDriverOk);
    ASSERT_EQ(driver.start(), kDriverOk);
    // Changes the size under a running driver. It stays started, but the reset now pending makes
    // the manual switch below return false.
    driver.changeBufferSize(128);
    EXPECT_EQ(host.resetRequests(), 2);
    EXPECT_FALSE(driver.fireBufferSwitch());
    int32_t minSize = 0, maxSize = 0, preferred = 0, granularity = -1;
    ASSERT_EQ(driver.getBufferSize(minSize, maxSize, preferred, granularity), kDriverOk);
    EXPECT_EQ(std::vector<int32_t>({minSize, maxSize, preferred, granularity}),
              std::vector<int32_t>({128, 128, 128, 0}));
    // Called without a stop on purpose: disposing has to leave the driver stopped by itself.
    EXPECT_EQ(driver.disposeBuffers(), kDriverOk);
    EXPECT_FALSE(driver.isStarted()) << "disposing stops first";
    ASSERT_EQ(host.createBuffers(driver, 128), kDriverOk);
    ASSERT_EQ(driver.start(), kDriverOk);
    // Switching resumes only after the whole sequence of dispose, create at 128 and start.
    EXPECT_TRUE(driver.fireBufferSwitch());
}

TEST(VirtualDriverBackend, CountsDriversCreatedAndReleasedEvenWhenStartedAndNeverCalledBack)
{
    VirtualDriverBackend backend;
    backend.addDriver("Virtual A");
    backend.addDriver("Virtual B");
    const std::vector<DriverEntry> entries = backend.drivers();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].index, 1);
    EXPECT_EQ(entries[1].description, "Virtual B");
    // Lookup fails with a null pointer, not an exception, even though the index 0 is in range.
    EXPECT_EQ(backend.create({0, "missing", "missing"}), nullptr);

    auto driver = backend.create(entries[0]);
    ASSERT_NE(driver, nullptr);
    // The lookup returns the very object that the caller owns, so a test can reach a driver held
    // elsewhere.
    EXPECT_EQ(backend.driver("Virtual A"), driver.get());
    ASSERT_TRUE(driver->init(nullptr));
    DriverTestHost host;
    ASSERT_EQ(host.createBuffers(*driver, 512), kDriverOk);
    ASSERT_EQ(driver->start(), kDriverOk);
    // Dropping the owner is the only shutdown here. It has to count as a release although the
    // driver was still started.
    driver.reset();
    EXPECT_EQ(backend.createdCount("Virtual A"), 1);
    EXPECT_EQ(backend.releasedCount("Virtual A"), 1);
    EXPECT_EQ(backend.driver("Virtual A"), nullptr);
    // Started but never fired: neither the start nor the destruction may call back into the host.
    EXPECT_EQ(host.switches(), 0);
}

} // namespace
} // namespace platform::audio
