// What the low-latency device writes into the driver's buffers: each sample type it plays, the channel mapping and
// its changes, the raw write, the listener, and the audio thread's budget of allocations and locks.
#include "LowLatencyDeviceTestSupport.h"
#include "support/RealtimeScope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::output::test
{
namespace
{

using namespace platform::audio;

using LowLatencyDeviceWriteTest = LowLatencyDeviceFixture;

// One driver channel's recording as values in [-1, 1].
std::vector<double> samplesOf(const std::vector<unsigned char>& bytes, int32_t type)
{
    std::vector<double> out;
    const unsigned char* p = bytes.data();
    switch (type) {
    case kSampleInt32LSB24:
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            int32_t v = 0;
            std::memcpy(&v, p + i, 4);
            EXPECT_TRUE(v >= -(1 << 23) && v < (1 << 23)) << "24 bits in the low bits, sign extended: " << v;
            out.push_back(v / 8388607.0);
        }
        return out;
    case kSampleFloat64LSB:
        for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            double v = 0;
            std::memcpy(&v, p + i, 8);
            out.push_back(v);
        }
        return out;
    case kSampleInt16LSB:
        return decode(bytes, PCM_S16);
    case kSampleInt24LSB:
        return decode(bytes, PCM_S24);
    case kSampleInt32LSB:
        return decode(bytes, PCM_S32);
    default:
        return decode(bytes, PCM_FLOAT);
    }
}

// Every sample type the device plays carries the same sine as the float driver, within the type's resolution.
TEST_F(LowLatencyDeviceWriteTest, EachPlayableSampleTypeCarriesTheMix)
{
    struct Case
    {
        int32_t type;
        SampleFormatType format;
        double tolerance;
    };
    const Case cases[] = {
        {kSampleFloat32LSB, PCM_FLOAT, 0.0},       {kSampleInt16LSB, PCM_S16, 1.5 / 32767},
        {kSampleInt24LSB, PCM_S24, 1.5 / 8388607}, {kSampleInt32LSB, PCM_S32, 1e-7},
        {kSampleFloat64LSB, PCM_DOUBLE, 1e-7},     {kSampleInt32LSB24, PCM_S24_P32, 1.5 / 8388607},
    };
    std::vector<double> reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        VirtualDriverConfig config;
        config.sampleType = c.type;
        config.preferredSize = 256;
        const std::string name = "Type " + std::to_string(c.type);
        LowLatencyDevice& device = makeDevice(name, config);
        SineSource& sine = source<SineSource>(1000.0, 0.5);
        ASSERT_TRUE(manager.connect(&sine, &device));
        ASSERT_EQ(device.state(), 2);
        EXPECT_EQ(device.sampleFormat(), SampleFormat(c.format));
        ASSERT_TRUE(fire(name, 8));
        const std::vector<double> left = samplesOf(driver(name)->recording(0), c.type);
        const std::vector<double> right = samplesOf(driver(name)->recording(1), c.type);
        ASSERT_EQ(left.size(), 8u * 256);
        ASSERT_EQ(right.size(), left.size());
        if (reference.empty())
            reference = left; // the float driver
        double worst = 0;
        for (size_t i = 0; i < left.size(); ++i) {
            worst = std::max(worst, std::abs(left[i] - reference[i]));
            worst = std::max(worst, std::abs(right[i] + reference[i]));
        }
        EXPECT_LE(worst, c.tolerance);
        ASSERT_TRUE(manager.disconnect(&sine, &device));
    }
}

// Used channels [2, 3] on a four-output driver: outputs 0 and 1 stay untouched, 2 and 3 carry source channels 2
// and 3 of four-channel frames.
TEST_F(LowLatencyDeviceWriteTest, UsedChannelsReachTheirOutputsOnly)
{
    VirtualDriverConfig config;
    config.outputs = 4;
    config.sampleType = kSampleInt32LSB;
    config.preferredSize = 128;
    LowLatencyDevice& device = makeDevice("Four", config);
    SineSource& sine = source<SineSource>(1000.0, 0.5);
    ASSERT_TRUE(manager.connectChannels(&sine, &device, {0, 1}, {2, 3}));
    ASSERT_TRUE(fire("Four", 4));
    const std::vector<unsigned char> silence(4u * 128 * 4, 0);
    EXPECT_EQ(driver("Four")->recording(0), silence);
    EXPECT_EQ(driver("Four")->recording(1), silence);
    const std::vector<double> third = samplesOf(driver("Four")->recording(2), kSampleInt32LSB);
    const std::vector<double> fourth = samplesOf(driver("Four")->recording(3), kSampleInt32LSB);
    ASSERT_EQ(third.size(), 4u * 128);
    double peak = 0;
    for (size_t i = 0; i < third.size(); ++i) {
        ASSERT_EQ(fourth[i], -third[i]) << i;
        peak = std::max(peak, std::abs(third[i]));
    }
    EXPECT_NEAR(peak, 0.5, 0.01);
}

// Moving the mix from outputs [0, 1] to [2, 3] leaves the old outputs silent; a route to a channel beyond the
// driver's outputs is dropped alone, and the outputs the driver has play on.
TEST_F(LowLatencyDeviceWriteTest, ChannelChangesSilenceTheOldOutputsAndUnknownChannelsAreDroppedAlone)
{
    VirtualDriverConfig config;
    config.outputs = 4;
    config.preferredSize = 64;
    LowLatencyDevice& device = makeDevice("Four", config);
    SineSource& front = source<SineSource>(1000.0, 0.5);
    SineSource& back = source<SineSource>(500.0, 0.5);
    ASSERT_TRUE(manager.connect(&front, &device));
    ASSERT_TRUE(fire("Four", 2));
    ASSERT_TRUE(manager.connectChannels(&back, &device, {0, 1}, {2, 3}));
    ASSERT_TRUE(manager.disconnect(&front, &device));
    ASSERT_EQ(device.state(), 2) << "one input is left";
    ASSERT_TRUE(fire("Four", 4));
    const std::vector<float> first = floatsOf(driver("Four")->recording(0));
    const std::vector<float> third = floatsOf(driver("Four")->recording(2));
    ASSERT_EQ(first.size(), 6u * 64);
    double energy = 0;
    for (size_t i = 2 * 64; i < first.size(); ++i) {
        ASSERT_EQ(first[i], 0.0f) << i;
        energy += third[i] * third[i];
    }
    EXPECT_NEAR(std::sqrt(energy / (4 * 64)), 0.5 / std::sqrt(2.0), 0.05) << "the mix moved to output 2";
    EXPECT_NE(first[64], 0.0f) << "the first periods played on output 0";

    // A fifth channel does not exist: that route is dropped, outputs 2 and 3 play on; so does a huge channel, which
    // never widens the period.
    ASSERT_TRUE(manager.connectChannels(&front, &device, {0}, {4}));
    ASSERT_TRUE(manager.connectChannels(&front, &device, {1}, {500000}));
    ASSERT_TRUE(fire("Four", 2));
    const std::vector<float> after = floatsOf(driver("Four")->recording(2));
    ASSERT_EQ(after.size(), 8u * 64);
    double played = 0;
    for (size_t i = 6 * 64; i < after.size(); ++i)
        played = std::max(played, static_cast<double>(std::abs(after[i])));
    EXPECT_GT(played, 0.45);
}

// A listener writing raw 16-bit frames at the switch: each output receives its samples, widened with zero low bytes
// for the 24- and 32-bit integer types; other types receive nothing. The listener runs at every switch until removed.
class RawWriter : public BufferSwitchListener
{
  public:
    RawWriter(LowLatencyDevice& device, int frames)
        : device_(device)
    {
        for (int f = 0; f < frames; ++f) {
            samples_.push_back(static_cast<int16_t>(0x0100 + f));
            samples_.push_back(static_cast<int16_t>(-0x0100 - f));
        }
    }
    void bufferSwitch() noexcept override
    {
        device_.writeRaw(samples_.data(), static_cast<int32_t>(samples_.size() * 2));
        calls.fetch_add(1);
    }
    std::atomic<int> calls{0};

  private:
    LowLatencyDevice& device_;
    std::vector<int16_t> samples_;
};

TEST_F(LowLatencyDeviceWriteTest, RawSamplesAreWidenedToTheDriversType)
{
    struct Case
    {
        int32_t type;
        int32_t pad; // zero bytes below the 16 bits; -1: nothing is written
    };
    for (const Case c :
         {Case{kSampleInt16LSB, 0}, Case{kSampleInt24LSB, 1}, Case{kSampleInt32LSB, 2}, Case{kSampleFloat32LSB, -1}}) {
        SCOPED_TRACE(c.type);
        VirtualDriverConfig config;
        config.sampleType = c.type;
        config.preferredSize = 64;
        const std::string name = "Raw " + std::to_string(c.type);
        LowLatencyDevice& device = makeDevice(name, config);
        RawWriter writer(device, 64);
        device.setBufferSwitchListener(&writer);
        ASSERT_TRUE(device.open(44100, SampleFormat(PCM_FLOAT)));
        device.start(); // no input: the listener alone writes
        ASSERT_TRUE(fire(name, 2));
        EXPECT_EQ(writer.calls.load(), 2);
        const std::vector<unsigned char> right = driver(name)->recording(1);
        const size_t size = static_cast<size_t>(driverSampleBytes(c.type));
        ASSERT_EQ(right.size(), 2 * 64 * size);
        for (size_t f = 0; f < 64; ++f) {
            const unsigned char* sample = right.data() + f * size;
            if (c.pad < 0) {
                ASSERT_EQ(std::vector<unsigned char>(sample, sample + size), std::vector<unsigned char>(size, 0));
                continue;
            }
            const auto expected = static_cast<int16_t>(-0x0100 - static_cast<int>(f));
            int16_t value = 0;
            std::memcpy(&value, sample + c.pad, 2);
            ASSERT_EQ(value, expected) << f;
            for (int32_t b = 0; b < c.pad; ++b)
                ASSERT_EQ(sample[b], 0) << f;
        }
        device.setBufferSwitchListener(nullptr);
        ASSERT_TRUE(fire(name, 1));
        EXPECT_EQ(writer.calls.load(), 2) << "a removed listener is not run";
        device.close();
    }
}

// Steady buffer switches on the audio thread allocate nothing and take only the allowed locks.
TEST_F(LowLatencyDeviceWriteTest, SteadySwitchesAllocateNothingAndTakeOnlyTheAllowedLocks)
{
    using kestro::test::RealtimeScope;
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";
    VirtualDriverConfig config;
    config.preferredSize = 256;
    LowLatencyDevice& device = makeDevice("Card", config);
    SineSource& sine = source<SineSource>(1000.0, 0.5);
    ASSERT_TRUE(manager.connect(&sine, &device));
    CountingListener listener;
    device.setBufferSwitchListener(&listener);
    ASSERT_TRUE(fire("Card", 20)); // warm up: the period's staging and scratch buffers are made here

    VirtualDriver* live = driver("Card");
    RealtimeScope scope;
    int ran = 0;
    for (int i = 0; i < 500; ++i)
        ran += live->fireBufferSwitch() ? 1 : 0;
    scope.end();

    // Per switch: the virtual driver's switch and recording locks 2; the period's channel-set copy 1, direct-path
    // test 2 and clock lock 1. The listener's lock is only tried.
    constexpr uint64_t kLocksPerSwitch = 6;
    EXPECT_EQ(ran, 500);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_EQ(scope.locks(), 500 * kLocksPerSwitch);
    EXPECT_EQ(listener.calls.load(), 520);
    device.setBufferSwitchListener(nullptr);
}

} // namespace
} // namespace engine::output::test
