/*
 * Checks that compressData() writes complete zlib streams at level 9 and that uncompressData()
 * restores them, refuses damaged ones and respects a length limit. The helpers wrap both calls and
 * hand the raw output arrays to Result, which frees them. Most tests pack generated bytes, unpack
 * them and compare the two. Tests of failures call the functions directly, because they must see
 * that the output pointer and length stay untouched.
 */
#include "os/tools/Compression.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>
#include <zlib.h>

namespace
{

// The output of one call, freed with delete[].
struct Result
{
    bool ok = false;
    std::unique_ptr<uint8_t[]> bytes;
    int length = 0;

    // Copies the bytes. After a failed call the pointer is null and the length 0, which gives an
    // empty vector.
    std::vector<uint8_t> vector() const { return {bytes.get(), bytes.get() + length}; }
};

Result compress(const std::vector<uint8_t>& input)
{
    uint8_t* output = nullptr;
    int length = 0;
    Result r;
    r.ok = compressData(input.data(), static_cast<int>(input.size()), &output, &length);
    // Takes ownership whatever the call returned; after a failure the pointer is still null and
    // there is nothing to free.
    r.bytes.reset(output);
    r.length = length;
    return r;
}

// Takes a pointer and a length, so that a stream can be unpacked from any array; the vector
// overload ends here too.
Result uncompress(const uint8_t* input, int inputLength)
{
    uint8_t* output = nullptr;
    int length = 0;
    Result r;
    r.ok = uncompressData(input, inputLength, &output, &length);
    r.bytes.reset(output);
    r.length = length;
    return r;
}

Result uncompress(const std::vector<uint8_t>& input)
{
    return uncompress(input.data(), static_cast<int>(input.size()));
}

// A waveform-like byte array: slow ramps with a little noise.
std::vector<uint8_t> waveform(size_t n)
{
    std::vector<uint8_t> bytes(n);
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    uint32_t noise = 12345;
    for (size_t i = 0; i < n; ++i) {
        noise = noise * 1103515245u + 12345u;
        // The ramp rises by one every 37 bytes and restarts after 199, and the top three bits of
        // the noise add 0 to 7. Byte 74 is therefore 2 plus noise, and the largest value, 206,
        // still fits a byte.
        bytes[i] = static_cast<uint8_t>((i / 37) % 200 + (noise >> 29));
    }
    return bytes;
}

TEST(Compression, RoundTripsSizesAroundThePieceBoundaries)
{
    // 131072 is tried exactly and with one byte less and more, and 1000000 spans more than seven
    // such lengths. Zero checks that an empty input, whose data pointer may be null, still packs.
    for (const size_t n : {size_t{0}, size_t{1}, size_t{131071}, size_t{131072}, size_t{131073}, size_t{1000000}}) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> input = waveform(n);
        const Result packed = compress(input);
        ASSERT_TRUE(packed.ok);
        ASSERT_NE(packed.bytes, nullptr);
        EXPECT_GT(packed.length, 0) << "even nothing compresses to a complete stream";
        EXPECT_EQ(packed.bytes[0], 0x78) << "a zlib header";
        EXPECT_EQ(packed.bytes[1], 0xDA) << "level 9";

        // Anything that inflates zlib streams reads it.
        std::vector<uint8_t> check(n + 1);
        // The buffer has one byte more than expected, so a stream that is one byte too long shows
        // up as a wrong length. It also keeps the buffer from being empty when n is 0.
        uLongf checkLength = static_cast<uLongf>(check.size());
        // The leading :: picks zlib's own function instead of the helpers of the same name.
        ASSERT_EQ(::uncompress(check.data(), &checkLength, packed.bytes.get(), static_cast<uLong>(packed.length)),
                  Z_OK);
        EXPECT_EQ(checkLength, n);

        const Result unpacked = uncompress(packed.vector());
        ASSERT_TRUE(unpacked.ok);
        ASSERT_NE(unpacked.bytes, nullptr);
        EXPECT_EQ(unpacked.vector(), input);
    }
}

TEST(Compression, RandomDataLargerThanItsInputRoundTrips)
{
    std::vector<uint8_t> input(300000);
    // A xorshift generator needs a start value other than zero, since shifting and combining zero
    // yields zero for ever.
    uint64_t state = 88172645463325252ull;
    for (uint8_t& b : input) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        b = static_cast<uint8_t>(state);
    }
    const Result packed = compress(input);
    ASSERT_TRUE(packed.ok);
    // Deflate cannot shorten random bytes, and the header, block headers and checksum come on top.
    // An output buffer sized by the input length would be too small here.
    EXPECT_GT(packed.length, static_cast<int>(input.size()));
    EXPECT_EQ(uncompress(packed.vector()).vector(), input);
}

TEST(Compression, BadInputFailsAndLeavesTheOutputsAlone)
{
    const std::vector<uint8_t> good = compress(waveform(200000)).vector();
    std::vector<uint8_t> corrupt = good;
    corrupt[corrupt.size() / 2] ^= 0xFF;
    std::vector<uint8_t> badChecksum = good;
    // A zlib stream ends with the Adler-32 of the unpacked data. Changing its last bit leaves the
    // compressed data valid, so just the final comparison can fail.
    badChecksum.back() ^= 0x01;
    const std::vector<uint8_t> text = {'n', 'o', ' ', 'z', 'l', 'i', 'b'};
    struct Case
    {
        const char* name;
        std::vector<uint8_t> input;
    };
    // The cuts end the stream at different stages. In the one before the checksum all the data is
    // present, and the call must still fail because the stream is not complete.
    const std::vector<Case> cases = {
        {"no zlib stream", text},
        {"empty", {}},
        {"cut after the header", {good.begin(), good.begin() + 2}},
        {"cut in the middle", {good.begin(), good.begin() + static_cast<long>(good.size() / 2)}},
        {"cut before the checksum", {good.begin(), good.end() - 4}},
        {"corrupt data", corrupt},
        {"wrong checksum", badChecksum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t* output = nullptr;
        int length = 0;
        EXPECT_FALSE(uncompressData(c.input.data(), static_cast<int>(c.input.size()), &output, &length));
        EXPECT_EQ(output, nullptr);
        EXPECT_EQ(length, 0);
    }

    // The three calls share these outputs, so a write by any of them shows in the checks at the
    // end. A null input fails when its length is 10, unlike an empty input.
    uint8_t* output = nullptr;
    int length = 0;
    EXPECT_FALSE(uncompressData(good.data(), -1, &output, &length));
    EXPECT_FALSE(compressData(good.data(), -1, &output, &length));
    EXPECT_FALSE(compressData(nullptr, 10, &output, &length));
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(length, 0);
}

TEST(Compression, BytesAfterTheStreamEndAreIgnored)
{
    const std::vector<uint8_t> input = waveform(5000);
    std::vector<uint8_t> packed = compress(input).vector();
    // The stream marks its own end, so the three extra bytes must neither fail the call nor appear
    // in the output.
    packed.insert(packed.end(), {1, 2, 3});
    EXPECT_EQ(uncompress(packed).vector(), input);
}

TEST(Compression, AResultLongerThanTheLimitFails)
{
    // The default limit is INT_MAX, so that the length always fits its int; a caller may pass a smaller one.
    const std::vector<uint8_t> input = waveform(300000);
    const std::vector<uint8_t> packed = compress(input).vector();
    const std::vector<uint8_t> empty = compress({}).vector();
    struct Case
    {
        const std::vector<uint8_t>* stream;
        int limit;
        bool ok;
    };
    // The limit is inclusive: 300000 bytes pass at 300000 and fail at 299999. A limit of 0 still
    // admits the empty stream, and a negative one fails.
    const Case cases[] = {
        {&packed, INT_MAX, true}, {&packed, 300000, true}, {&packed, 299999, false},
        {&packed, 131072, false}, {&packed, -1, false},    {&empty, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        uint8_t* output = nullptr;
        int length = 0;
        EXPECT_EQ(uncompressData(c.stream->data(), static_cast<int>(c.stream->size()), &output, &length, c.limit),
                  c.ok);
        EXPECT_EQ(output != nullptr, c.ok);
        EXPECT_EQ(length, c.ok ? static_cast<int>(c.stream == &packed ? input.size() : 0) : 0);
        // Failed cases leave the pointer null, and delete[] on null does nothing.
        delete[] output;
    }
}

} // namespace
