// Sample conversion between formats: the dedicated loops, the general rule, clipping and sign handling.
#include "engine/SampleFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using engine::SampleFormat;
using engine::SampleFormatType;
using Bytes = std::vector<uint8_t>;

namespace
{

// Copies the float's object representation, so conversion results are later compared bit for bit
// and not within a tolerance. A result of -0.0f would therefore not match floatBytes(0.0f),
// although the two compare equal as floats.
Bytes floatBytes(float v)
{
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

Bytes doubleBytes(double v)
{
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}

// The low `count` bytes of a two's complement value, little-endian.
Bytes intBytes(int64_t v, int count)
{
    // count must lie between 1 and 8, because the copy below reads that many bytes from a 64-bit
    // word.
    Bytes b(static_cast<size_t>(count));
    // The cast to unsigned wraps modulo 2^64, so one helper serves signed and unsigned formats: -1
    // with count 8 gives eight FF bytes, the largest u64, and INT64_MIN gives 2^63, the u64
    // midpoint.
    const auto word = static_cast<uint64_t>(v);
    // Copying from the start of the word yields its low bytes only on a little-endian host. There,
    // -2 with count 4 becomes FE FF FF FF.
    std::memcpy(b.data(), &word, b.size());
    return b;
}

// The route matters because the two can differ for the same pair. Float 0.5 to int16 is expected
// to give 16383 through Run (0.5 * 32767, truncated) but 16384 through Sample (0.5 * 32768).
enum class Path
{
    Run,    // SampleFormat::convert (dedicated loop where the pair has one)
    Sample, // SampleFormat::convertSample (the general rule)
};

// One row of the table. The rows use positional initialisation, so the order of these fields must
// match the order in conversionCases.
struct ConversionCase
{
    const char* what;
    Path path;
    SampleFormatType from;
    // Exactly one sample in the source format, padding bytes included; the test checks the length
    // before converting.
    Bytes in;
    SampleFormatType to;
    // The complete expected sample. Padding counts too: -1.0 to s12 in 16 is -2048, or F800, so
    // the upper four bits must repeat the sign.
    Bytes out;
};

// Expected values follow from the scale of each pair. Integers of depth d become floats by
// dividing by 2^(d-1), and unsigned formats are offset by half their range, so float 0.5 to u16 is
// 16384 + 32768 = 49152. Narrowing truncates toward zero: s16 -1 to s8 is 0, where an arithmetic
// right shift would give -1. Widening multiplies: s8 127 to s16 is 127 * 256 = 32512.
std::vector<ConversionCase> conversionCases()
{
    using namespace engine;
    // Every ordered comparison with NaN is false, so clipping by comparison alone may let it
    // through. The rows expect the format's zero level: 0 for int16, 128 for u8.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {
        // integer to float and double (dedicated loops)
        {"int16 -32768 is -1.0", Path::Run, PCM_S16, intBytes(-32768, 2), PCM_FLOAT, floatBytes(-1.0f)},
        {"int8 64 is 0.5", Path::Run, PCM_S8, intBytes(64, 1), PCM_FLOAT, floatBytes(0.5f)},
        {"int32 min is -1.0", Path::Run, PCM_S32, intBytes(INT32_MIN, 4), PCM_DOUBLE, doubleBytes(-1.0)},
        {"int16 1 in double", Path::Run, PCM_S16, intBytes(1, 2), PCM_DOUBLE, doubleBytes(3.0517578125e-05)},
        {"double to float rounds", Path::Run, PCM_DOUBLE, doubleBytes(0.1), PCM_FLOAT, floatBytes(0.1f)},
        {"float widens", Path::Run, PCM_FLOAT, floatBytes(0.1f), PCM_DOUBLE, doubleBytes(static_cast<double>(0.1f))},
        // float and double to integer (dedicated loops): scale, truncate, clip
        {"float 1.0 to int16", Path::Run, PCM_FLOAT, floatBytes(1.0f), PCM_S16, intBytes(32767, 2)},
        {"float 0.5 to int16 truncates", Path::Run, PCM_FLOAT, floatBytes(0.5f), PCM_S16, intBytes(16383, 2)},
        {"float -1.0 to int8", Path::Run, PCM_FLOAT, floatBytes(-1.0f), PCM_S8, intBytes(-127, 1)},
        {"float 0.99999 to int8", Path::Run, PCM_FLOAT, floatBytes(0.99999f), PCM_S8, intBytes(126, 1)},
        {"float 1.5 to int16 clips", Path::Run, PCM_FLOAT, floatBytes(1.5f), PCM_S16, intBytes(32767, 2)},
        {"float -1.5 to int16 clips", Path::Run, PCM_FLOAT, floatBytes(-1.5f), PCM_S16, intBytes(-32768, 2)},
        {"float 3.0 to int8 clips", Path::Run, PCM_FLOAT, floatBytes(3.0f), PCM_S8, intBytes(127, 1)},
        {"float 1.0 to int32", Path::Run, PCM_FLOAT, floatBytes(1.0f), PCM_S32, intBytes(INT32_MAX, 4)},
        {"float 2.0 to int32 clips", Path::Run, PCM_FLOAT, floatBytes(2.0f), PCM_S32, intBytes(INT32_MAX, 4)},
        {"float -2.0 to int32 clips", Path::Run, PCM_FLOAT, floatBytes(-2.0f), PCM_S32, intBytes(INT32_MIN, 4)},
        {"double 1e300 to int32 clips", Path::Run, PCM_DOUBLE, doubleBytes(1e300), PCM_S32, intBytes(INT32_MAX, 4)},
        {"float +inf to int16", Path::Run, PCM_FLOAT, floatBytes(inf), PCM_S16, intBytes(32767, 2)},
        {"float NaN to int16 is silence", Path::Run, PCM_FLOAT, floatBytes(nan), PCM_S16, intBytes(0, 2)},
        // general rule: integer to float
        {"u8 128 is 0.0", Path::Run, PCM_U8, intBytes(128, 1), PCM_FLOAT, floatBytes(0.0f)},
        {"u8 0 is -1.0", Path::Run, PCM_U8, intBytes(0, 1), PCM_FLOAT, floatBytes(-1.0f)},
        {"s24 FF FF FF", Path::Run, PCM_S24, intBytes(-1, 3), PCM_FLOAT, floatBytes(-1.0f / 8388608.0f)},
        {"s24 in 32 ignores the pad byte", Path::Run, PCM_S24_P32, Bytes{0, 0, 0x80, 0}, PCM_FLOAT, floatBytes(-1.0f)},
        {"s24 in 32 sign-extended", Path::Run, PCM_S24_P32, Bytes{0xFF, 0xFF, 0xFF, 0xFF}, PCM_FLOAT,
         floatBytes(-1.0f / 8388608.0f)},
        {"s12 in 16 negative", Path::Run, PCM_S12_P16, Bytes{0xFF, 0x0F}, PCM_FLOAT, floatBytes(-1.0f / 2048.0f)},
        {"s20 in 24 minimum", Path::Run, PCM_S20_P24, Bytes{0, 0, 0x08}, PCM_FLOAT, floatBytes(-1.0f)},
        {"s64 minimum", Path::Run, PCM_S64, intBytes(INT64_MIN, 8), PCM_DOUBLE, doubleBytes(-1.0)},
        {"u16 max", Path::Run, PCM_U16, intBytes(65535, 2), PCM_DOUBLE, doubleBytes(32767.0 / 32768.0)},
        // general rule: float to integer, clipped; +1.0 gives the largest value
        {"float 1.5 to s24 clips", Path::Run, PCM_FLOAT, floatBytes(1.5f), PCM_S24, intBytes(8388607, 3)},
        {"float -1.5 to s24 clips", Path::Run, PCM_FLOAT, floatBytes(-1.5f), PCM_S24, intBytes(-8388608, 3)},
        {"float 1.0 to s24", Path::Run, PCM_FLOAT, floatBytes(1.0f), PCM_S24, intBytes(8388607, 3)},
        {"float 0.5 to u16", Path::Run, PCM_FLOAT, floatBytes(0.5f), PCM_U16, intBytes(49152, 2)},
        {"float 1.0 to u16", Path::Run, PCM_FLOAT, floatBytes(1.0f), PCM_U16, intBytes(65535, 2)},
        {"float -1.5 to u16 clips", Path::Run, PCM_FLOAT, floatBytes(-1.5f), PCM_U16, intBytes(0, 2)},
        {"float NaN to u8 is silence", Path::Run, PCM_FLOAT, floatBytes(nan), PCM_U8, intBytes(128, 1)},
        {"float 1.0 to s12 in 16", Path::Run, PCM_FLOAT, floatBytes(1.0f), PCM_S12_P16, Bytes{0xFF, 0x07}},
        {"float -1.0 to s12 in 16", Path::Run, PCM_FLOAT, floatBytes(-1.0f), PCM_S12_P16, Bytes{0x00, 0xF8}},
        {"float 0.5 to s24 in 32", Path::Run, PCM_FLOAT, floatBytes(0.5f), PCM_S24_P32, Bytes{0, 0, 0x40, 0}},
        {"float -0.5 to s24 in 32 sign-extends", Path::Run, PCM_FLOAT, floatBytes(-0.5f), PCM_S24_P32,
         Bytes{0, 0, 0xC0, 0xFF}},
        {"float -1.0 to u24 in 32", Path::Run, PCM_FLOAT, floatBytes(-1.0f), PCM_U24_P32, Bytes{0, 0, 0, 0}},
        {"float 1.0 to s64", Path::Run, PCM_FLOAT, floatBytes(1.0f), PCM_S64, intBytes(INT64_MAX, 8)},
        {"float -1.0 to s64", Path::Run, PCM_FLOAT, floatBytes(-1.0f), PCM_S64, intBytes(INT64_MIN, 8)},
        {"float 1.0 to u64", Path::Run, PCM_FLOAT, floatBytes(1.0f), PCM_U64, intBytes(-1, 8)},
        {"float 0.0 to u64", Path::Run, PCM_FLOAT, floatBytes(0.0f), PCM_U64, intBytes(INT64_MIN, 8)},
        // general rule: integer to integer
        {"s16 min to u8", Path::Run, PCM_S16, intBytes(-32768, 2), PCM_U8, intBytes(0, 1)},
        {"s16 -32768 to s8", Path::Sample, PCM_S16, intBytes(-32768, 2), PCM_S8, intBytes(-128, 1)},
        {"s16 -1 to s8 truncates to 0", Path::Sample, PCM_S16, intBytes(-1, 2), PCM_S8, intBytes(0, 1)},
        {"s8 127 to s16", Path::Sample, PCM_S8, intBytes(127, 1), PCM_S16, intBytes(32512, 2)},
        {"s16 to s24 in 32 sign-extends", Path::Run, PCM_S16, intBytes(-2, 2), PCM_S24_P32, intBytes(-512, 4)},
        {"u8 255 to s16", Path::Run, PCM_U8, intBytes(255, 1), PCM_S16, intBytes(32512, 2)},
        {"s16 max to u8", Path::Run, PCM_S16, intBytes(32767, 2), PCM_U8, intBytes(255, 1)},
        {"u16 max to u8", Path::Run, PCM_U16, intBytes(65535, 2), PCM_U8, intBytes(255, 1)},
        {"u8 0 to s24", Path::Run, PCM_U8, intBytes(0, 1), PCM_S24, intBytes(-8388608, 3)},
        {"s64 max to s64 clips", Path::Run, PCM_S64, intBytes(INT64_MAX, 8), PCM_S64, intBytes(INT64_MAX, 8)},
        // general rule on pairs that also have a dedicated loop: 2^(d-1) scaling
        {"general float 0.5 to int16", Path::Sample, PCM_FLOAT, floatBytes(0.5f), PCM_S16, intBytes(16384, 2)},
        {"general float 1.0 to int16", Path::Sample, PCM_FLOAT, floatBytes(1.0f), PCM_S16, intBytes(32767, 2)},
        {"general float -1.0 to int8", Path::Sample, PCM_FLOAT, floatBytes(-1.0f), PCM_S8, intBytes(-128, 1)},
        {"general float copies", Path::Sample, PCM_FLOAT, floatBytes(0.25f), PCM_FLOAT, floatBytes(0.25f)},
        {"general float 2.0 to double", Path::Sample, PCM_FLOAT, floatBytes(2.0f), PCM_DOUBLE, doubleBytes(2.0)},
    };
}

} // namespace

TEST(SampleConversionTest, ConvertsOneSampleOfEachCase)
{
    // The range-based for keeps the returned temporary vector alive for the whole loop, so the
    // reference c stays valid.
    for (const ConversionCase& c : conversionCases()) {
        SCOPED_TRACE(c.what);
        const SampleFormat from(c.from);
        const SampleFormat to(c.to);
        // A row whose byte count does not fit its format would make the conversion read or write
        // the wrong extent. ASSERT leaves the test at once, so the rows after a bad one do not
        // run.
        ASSERT_EQ(c.in.size(), static_cast<size_t>(from.bytesPerSample()));
        ASSERT_EQ(c.out.size(), static_cast<size_t>(to.bytesPerSample()));
        // No row expects a byte of 0xAA, so the fill also reveals bytes of the sample that were
        // never written.
        Bytes out(c.out.size() + 1, 0xAA); // one guard byte after the sample
        if (c.path == Path::Run)
            from.convert(c.in.data(), from.bytesPerSample(), to, out.data(), to.bytesPerSample(), 1);
        else
            from.convertSample(c.in.data(), to, out.data());
        EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.out);
        EXPECT_EQ(out.back(), 0xAA) << "wrote past the sample";
    }
}

TEST(SampleConversionTest, UnknownFormatsWriteNothing)
{
    const SampleFormat unknown(static_cast<SampleFormatType>(25));
    const Bytes in = floatBytes(0.5f);
    // The fill stays in place through all three calls below, and the single comparison at the end
    // covers them together.
    Bytes out(8, 0xAA);
    // The unknown format is the destination here and the source in the next call, so both sides
    // are exercised.
    SampleFormat(engine::PCM_FLOAT).convert(in.data(), 4, unknown, out.data(), 4, 2);
    unknown.convert(in.data(), 4, SampleFormat(engine::PCM_FLOAT), out.data(), 4, 2);
    // A default-constructed format is expected to behave like an unknown one, here through the
    // single-sample route.
    SampleFormat().convertSample(in.data(), SampleFormat(engine::PCM_FLOAT), out.data());
    EXPECT_EQ(out, Bytes(8, 0xAA));
}

// Interleaved buffers are converted one channel at a time: the strides step over the other channels, in the
// dedicated loops and in the general rule alike, and the other channel's samples stay untouched.
TEST(SampleConversionTest, StridedRunsTouchOnlyTheirChannel)
{
    // 37 is odd, so a loop that works in blocks of 2, 4 or 8 also has a remainder to handle.
    constexpr int frames = 37;
    struct Case
    {
        SampleFormatType to;
        // Gives the integer before it is cut to the sample's width. The product is computed in
        // double and the cast truncates toward zero, so -1.0 gives -32767 for the dedicated int16
        // loop and -8388608 for the 24-bit formats.
        int64_t (*expected)(float);
    };
    const Case cases[] = {
        {engine::PCM_S16, [](float v) { return static_cast<int64_t>(v * 32767.0); }},       // dedicated loop
        {engine::PCM_S24, [](float v) { return static_cast<int64_t>(v * 8388608.0); }},     // general rule
        {engine::PCM_S24_P32, [](float v) { return static_cast<int64_t>(v * 8388608.0); }}, // general rule
    };
    std::vector<float> source(frames * 2);
    for (int i = 0; i < frames; ++i) {
        // The value is constant and differs from the ramp, so reading the wrong channel shows up
        // as a wrong result in channel 1.
        source[2 * i] = 0.9f;                          // channel 0: not converted
        // 2.0f * i is evaluated first, which keeps the division in float. The ramp runs from -1.0
        // to -1 + 72/37, about 0.946, so no value needs clipping and the expected formulas can
        // leave it out.
        source[2 * i + 1] = -1.0f + 2.0f * i / frames; // channel 1: a ramp through zero
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        const SampleFormat to(c.to);
        const int sampleBytes = to.bytesPerSample();
        Bytes out(static_cast<size_t>(frames * 2 * sampleBytes), 0xAA);
        // Both pointers start one sample in, on channel 1, and the strides are in bytes. For
        // PCM_S24 the output advances 6 bytes per frame; the last sample starts at byte 219 and
        // ends at 222, exactly the buffer's size.
        SampleFormat(engine::PCM_FLOAT)
            .convert(&source[1], 2 * sizeof(float), to, out.data() + sampleBytes, 2 * sampleBytes, frames);
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(Bytes(out.begin() + 2 * i * sampleBytes, out.begin() + (2 * i + 1) * sampleBytes),
                      Bytes(static_cast<size_t>(sampleBytes), 0xAA))
                << "frame " << i << " channel 0 was written";
            // For PCM_S24_P32 this compares all four bytes, so the sign must also fill the padding
            // byte of negative samples.
            EXPECT_EQ(Bytes(out.begin() + (2 * i + 1) * sampleBytes, out.begin() + (2 * i + 2) * sampleBytes),
                      intBytes(c.expected(source[2 * i + 1]), sampleBytes))
                << "frame " << i;
        }
    }
}
