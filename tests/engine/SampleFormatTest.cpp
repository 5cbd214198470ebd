// Format descriptors, names, byte/frame sizes and the time split.
#include "engine/SampleFormat.h"
#include "engine/SampleTime.h"

#include <gtest/gtest.h>

#include <string>

using engine::SampleFormat;
using engine::SampleFormatType;
using engine::SampleKind;

namespace
{

// One expected descriptor. The valid bits carry the sample and the container bits are the room it
// takes in memory, so PCM_S20_P24 has 20 valid bits but takes 24 / 8 = 3 bytes per sample.
struct FormatRow
{
    // Kept as a plain number and cast in the test, so the table pins the numeric codes to their
    // names. Reordering the enumerators would fail here.
    int32_t code;
    const char* name;
    int32_t validBits;
    int32_t containerBits;
    SampleKind kind;
};

// Codes run from 0 to 19 without a gap: nine signed layouts, the same nine unsigned, then the two
// floating-point ones. A code added at 20 also changes the out-of-range check further down, which
// expects 20 to have no name.
constexpr FormatRow kTable[] = {
    {0, "PCM_S8", 8, 8, SampleKind::SignedInteger},
    {1, "PCM_S12_P16", 12, 16, SampleKind::SignedInteger},
    {2, "PCM_S16", 16, 16, SampleKind::SignedInteger},
    {3, "PCM_S18_P24", 18, 24, SampleKind::SignedInteger},
    {4, "PCM_S20_P24", 20, 24, SampleKind::SignedInteger},
    {5, "PCM_S24", 24, 24, SampleKind::SignedInteger},
    {6, "PCM_S24_P32", 24, 32, SampleKind::SignedInteger},
    {7, "PCM_S32", 32, 32, SampleKind::SignedInteger},
    {8, "PCM_S64", 64, 64, SampleKind::SignedInteger},
    {9, "PCM_U8", 8, 8, SampleKind::UnsignedInteger},
    {10, "PCM_U12_P16", 12, 16, SampleKind::UnsignedInteger},
    {11, "PCM_U16", 16, 16, SampleKind::UnsignedInteger},
    {12, "PCM_U18_P24", 18, 24, SampleKind::UnsignedInteger},
    {13, "PCM_U20_P24", 20, 24, SampleKind::UnsignedInteger},
    {14, "PCM_U24", 24, 24, SampleKind::UnsignedInteger},
    {15, "PCM_U24_P32", 24, 32, SampleKind::UnsignedInteger},
    {16, "PCM_U32", 32, 32, SampleKind::UnsignedInteger},
    {17, "PCM_U64", 64, 64, SampleKind::UnsignedInteger},
    {18, "PCM_FLOAT", 32, 32, SampleKind::Float},
    {19, "PCM_DOUBLE", 64, 64, SampleKind::Double},
};

// Makes a std::string so that EXPECT_EQ against a literal compares characters, not pointers, and a
// failure prints both texts.
std::string text(const String& s)
{
    return s.c_str();
}

} // namespace

TEST(SampleFormatTest, EveryCodeCarriesItsBitsKindAndName)
{
    for (const FormatRow& row : kTable) {
        SCOPED_TRACE(row.name);
        const auto type = static_cast<SampleFormatType>(row.code);
        const SampleFormat format(type);
        EXPECT_EQ(format.getValidBits(), row.validBits);
        EXPECT_EQ(format.getContainerBits(), row.containerBits);
        EXPECT_EQ(format.getKind(), row.kind);
        EXPECT_EQ(format.getType(), type);
        EXPECT_EQ(text(sampleFormatToString(type)), row.name);
        // The way back from the name must give the same code, so two rows can't share a name.
        EXPECT_EQ(sampleFormatFromString(String(row.name)), type);
    }
}

TEST(SampleFormatTest, UnknownCodesAndTheDefaultHaveNoBits)
{
    // 25 lies past the last table code. The descriptor keeps the code it was given and reports
    // zero bits and an unknown kind.
    const SampleFormat unknown(static_cast<SampleFormatType>(25));
    EXPECT_EQ(unknown.getValidBits(), 0);
    EXPECT_EQ(unknown.getContainerBits(), 0);
    EXPECT_EQ(unknown.getKind(), SampleKind::Unknown);
    EXPECT_EQ(unknown.getType(), 25);

    // A default descriptor names PCM_FLOAT as its type but has no container, so checking the type
    // alone doesn't tell whether a format is usable.
    const SampleFormat byDefault;
    EXPECT_EQ(byDefault.getType(), engine::PCM_FLOAT);
    EXPECT_EQ(byDefault.getContainerBits(), 0);
    EXPECT_EQ(byDefault.getKind(), SampleKind::Unknown);
    EXPECT_FALSE(byDefault == SampleFormat(engine::PCM_FLOAT)); // all four fields count

    SampleFormat assigned;
    assigned = SampleFormat(engine::PCM_S24_P32);
    EXPECT_EQ(assigned, SampleFormat(engine::PCM_S24_P32));

    // 20 is the first code after the table and -1 the first before it, so both ends of the name
    // lookup are covered.
    EXPECT_EQ(text(sampleFormatToString(static_cast<SampleFormatType>(20))), "UNKNOWN SAMPLEFORMAT ENUM");
    EXPECT_EQ(text(sampleFormatToString(static_cast<SampleFormatType>(-1))), "UNKNOWN SAMPLEFORMAT ENUM");
}

// The only test of this executable that parses names outside the table: the first one of the run is logged.
TEST(SampleFormatTest, UnknownNamesGiveS16AndAreLoggedOnce)
{
    // The capture spans all four calls because the log is compared as a whole: a second line, for
    // any of the later names, would fail the test.
    testing::internal::CaptureStderr();
    EXPECT_EQ(sampleFormatFromString(String("pcm_float")), engine::PCM_S16); // case matters
    // The trailing space counts too: names are matched whole, without trimming.
    EXPECT_EQ(sampleFormatFromString(String("PCM_FLOAT ")), engine::PCM_S16);
    EXPECT_EQ(sampleFormatFromString(String("")), engine::PCM_S16);
    EXPECT_EQ(sampleFormatFromString(String()), engine::PCM_S16);
    const std::string log = testing::internal::GetCapturedStderr();

    const std::string line = "Unknown sample format name \"pcm_float\", using PCM_S16\n";
    EXPECT_EQ(log, line);
}

TEST(SampleFormatTest, BytesAndFrames)
{
    struct Case
    {
        int64_t bytes;
        SampleFormatType type;
        int32_t channels;
        int64_t frames;
    };
    // Frames are bytes / (container bytes * channels), rounded down: 17641 / (2 * 2) gives 4410
    // and drops one byte, and 18 / (3 * 2) gives 3. Negative bytes, a channel count of zero or
    // less and a format without a container all give 0, so no division by zero is reached.
    const Case cases[] = {
        {35280, engine::PCM_FLOAT, 2, 4410}, {7, engine::PCM_FLOAT, 2, 0},
        {17640, engine::PCM_S16, 2, 4410},   {17641, engine::PCM_S16, 2, 4410},
        {18, engine::PCM_S24, 2, 3},         {0, engine::PCM_S16, 2, 0},
        {-8, engine::PCM_S16, 2, 0},         {8, engine::PCM_S16, 0, 0},
        {8, engine::PCM_S16, -2, 0},         {8, static_cast<SampleFormatType>(25), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, code " << c.type << ", " << c.channels << " ch");
        EXPECT_EQ(bytesToFrames(c.bytes, SampleFormat(c.type), c.channels), c.frames);
    }
    EXPECT_EQ(framesToBytes(4410, SampleFormat(engine::PCM_S16), 2), 17640);
    // The container decides, not the valid bits: 4410 * 4 bytes * 6 channels = 105840, where 3
    // bytes per sample would give 79380.
    EXPECT_EQ(framesToBytes(4410, SampleFormat(engine::PCM_S24_P32), 6), 105840);
    EXPECT_EQ(framesToBytes(3, SampleFormat(), 2), 0); // default format: no container
}

TEST(SampleTimeTest, SplitsACountIntoWholeUnits)
{
    struct Case
    {
        int64_t samples;
        int32_t days, hours, minutes, seconds, milliseconds;
    };
    // The first row is 3661 s plus half a second, so 1 h, 1 min, 1 s and 500 ms. 44099 samples are
    // 999.98 ms and are cut to 999, not rounded up to a second. The negative row shows the split
    // going toward zero: -61 s is -1 min and -1 s, not a day back plus a remainder. The LL suffix
    // keeps products such as two days, 7620480000 samples, out of 32-bit arithmetic.
    const Case cases[] = {
        {44100LL * 3661 + 22050, 0, 1, 1, 1, 500},
        {44100LL * 86400 * 2, 2, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0},
        {44099, 0, 0, 0, 0, 999},
        {44100LL * 86399 + 44099, 0, 23, 59, 59, 999},
        {-44100LL * 61, 0, 0, -1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        const SampleTime time(c.samples);
        EXPECT_EQ(time.sampleRate(), 44100.0);
        EXPECT_EQ(time.days(), c.days);
        EXPECT_EQ(time.hours(), c.hours);
        EXPECT_EQ(time.minutes(), c.minutes);
        EXPECT_EQ(time.seconds(), c.seconds);
        EXPECT_EQ(time.milliseconds(), c.milliseconds);
    }
}
