/*
 * Checks how a 16-bit type code steers the reading and writing of one stored value. The reading
 * tests build the stored bytes, run them through a ByteCursor and compare the converted result for
 * several field types; the writing test goes the other way, from a value to the expected bytes. In
 * the codes used here the low byte is the bit count, and the high byte holds the storage size in
 * bytes times 8 plus the kind: 2 for unsigned, 4 for float, 0 for signed.
 */
#include "engine/cache/IxoFileVariableType.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace engine::tools
{
namespace
{

std::vector<uint8_t> le(uint64_t value, int count)
{
    std::vector<uint8_t> out;
    bytes::putUnsigned(out, value, count);
    return out;
}

std::vector<uint8_t> f32(float value)
{
    // memcpy takes over the bit pattern unchanged; a cast would convert the number instead,
    // turning 7.0f into 7.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return le(bits, 4);
}

std::vector<uint8_t> f64(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    return le(bits, 8);
}

// Expects read to succeed even for codes that give no usable value: 0x2018 still consumes its 4
// bytes and yields 0. A caller can therefore step over such a value and stay aligned with the next
// one.
template <class T> T decodeAs(uint16_t code, const std::vector<uint8_t>& stored)
{
    bytes::ByteCursor cursor(stored.data(), stored.size());
    T value{};
    EXPECT_TRUE(IxoFileVariableType(code).read(cursor, value)) << std::hex << code;
    EXPECT_EQ(cursor.remaining(), 0u) << "a value consumes exactly its storage bytes";
    return value;
}

TEST(IxoFileVariableTypeTest, ValuesConvertToTheirFieldsBySignWidthAndKind)
{
    struct Case
    {
        const char* what;
        uint16_t code;
        std::vector<uint8_t> stored;
        int64_t asInt64;
        int32_t asInt32;
    };
    // Two codes worked out: 0x3020 has 0x30 / 8 = 6 bytes of storage for 0x20 = 32 bits, so the
    // bytes above the low four are ignored. 0x2220 is 0x20 + 2, thus 4 bytes, unsigned, 32 bits.
    const Case cases[] = {
        {"signed 32-bit -1 is sign-extended", 0x2020, le(0xFFFFFFFF, 4), -1, -1},
        {"unsigned 32-bit is zero-extended", 0x2220, le(0xFFFFFFFF, 4), 4294967295LL, -1},
        {"unsigned 8-bit", 0x0A08, le(0xFF, 1), 255, 255},
        {"signed 8-bit", 0x0808, le(0xFF, 1), -1, -1},
        {"signed 16-bit", 0x1010, le(0x8000, 2), -32768, -32768},
        {"64-bit cut to the int32 field's low bits", 0x4040, le(0x100000005ULL, 8), 0x100000005LL, 5},
        {"more storage than bits: the value's own bytes", 0x3020, le(0xAA0000000007ULL, 6), 7, 7},
        {"float towards zero", 0x2420, f32(-2.7f), -2, -2},
        {"float saturates at the field's range", 0x2420, f32(1e20f), INT64_MAX, INT32_MAX},
        {"negative float saturates", 0x4440, f64(-1e300), INT64_MIN, INT32_MIN},
        {"NaN gives 0", 0x2420, f32(std::numeric_limits<float>::quiet_NaN()), 0, 0},
        {"bit count 24 is unusable", 0x2018, le(0x123456, 4), 0, 0},
        {"a 2-byte float is unusable", 0x1410, le(0x3C00, 2), 0, 0},
        {"fewer stored bytes than bits", 0x1020, le(0x1234, 2), 0, 0},
        {"no storage at all", 0x0020, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeAs<int64_t>(c.code, c.stored), c.asInt64);
        EXPECT_EQ(decodeAs<int32_t>(c.code, c.stored), c.asInt32);
    }
    EXPECT_EQ(decodeAs<float>(0x4440, f64(128.0)), 128.0f);
    EXPECT_EQ(decodeAs<float>(0x4440, f64(1e300)), std::numeric_limits<float>::infinity());
    // The stored bits are 0xFFFFFF74; read without their sign they would become about 4.29e9
    // instead of -140.
    EXPECT_EQ(decodeAs<float>(0x2020, le(static_cast<uint32_t>(-140), 4)), -140.0f);
    EXPECT_TRUE(std::isnan(decodeAs<float>(0x2420, f32(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(IxoFileVariableTypeTest, AShortValueConsumesNothingAndReadsZero)
{
    const std::vector<uint8_t> stored = {1, 2, 3};
    bytes::ByteCursor cursor(stored.data(), stored.size());
    // Starts at 99 so that the 0 expected below must have been written by the failing read.
    int32_t value = 99;
    EXPECT_FALSE(IxoFileVariableType(IxoFileVariableType::kInt32).read(cursor, value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(cursor.remaining(), 3u);
    IxoFileVariableType code;
    // One byte is too short for the 16-bit code itself.
    bytes::ByteCursor one(stored.data(), 1);
    EXPECT_FALSE(code.readCode(one));
}

TEST(IxoFileVariableTypeTest, WritingUsesTheCodesStorageAndKind)
{
    struct Case
    {
        const char* what;
        uint16_t code;
        int64_t value;
        std::vector<uint8_t> expected;
    };
    // The value passes through the code's kind before it is stored: 7 under a float code becomes
    // the bits of 7.0f, and 0x1FF in one byte keeps 0xFF.
    const Case cases[] = {
        {"an integer field as float32", IxoFileVariableType::kFloat32, 7, f32(7.0f)},
        {"int32", IxoFileVariableType::kInt32, -3, le(static_cast<uint32_t>(-3), 4)},
        {"int64", IxoFileVariableType::kInt64, 1'234'567'890'123, le(1'234'567'890'123ULL, 8)},
        {"uint8 keeps the low byte", IxoFileVariableType::kUInt8, 0x1FF, le(0xFF, 1)},
        {"storage beyond the value is zero", 0x3020, 5, le(5, 6)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        IxoFileVariableType(c.code).write(out, c.value);
        EXPECT_EQ(out, c.expected) << c.what;
    }
    std::vector<uint8_t> out;
    // 1e12 is beyond the int32 maximum of 2,147,483,647, which is what gets stored.
    IxoFileVariableType(IxoFileVariableType::kInt32).write(out, 1e12);
    EXPECT_EQ(out, le(INT32_MAX, 4)) << "a float into an integer code saturates";
}

} // namespace
} // namespace engine::tools
