// Reads in any order give what a straight decode gives: the cache's workers fill a track's blocks in the order a seek
// leaves them, so every block must come out the same whichever block was read before it.
#include "engine/decoder/DecoderFactory.h"

#include "DecoderTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace
{

using kestro::test::AudioFormat;
using kestro::test::AudioSpec;

constexpr int32_t kBlockFrames = 4410; // the cache's block

std::vector<float> music(double seconds, int rate)
{
    return kestro::test::musicSignal(static_cast<int64_t>(seconds * rate), {AudioFormat::Wav, rate, 2});
}

class BlockOrderTest : public kestro::test::TempHomeTest
{
};

// Each container through the decoder the factory picks for it (OGG, FLAC and WAV: libsndfile, with libvorbisfile
// for Vorbis; AIFF: FFmpeg; 48 kHz: the sample-rate wrapper around libsndfile), a minute of music read block by
// block in shuffled order, every block compared with the same block of a straight decode.
TEST_F(BlockOrderTest, ShuffledBlocksEqualAStraightDecode)
{
    struct Case
    {
        const char* name;
        AudioSpec spec;
    };
    const Case cases[] = {
        {"ogg", {AudioFormat::Ogg, 44100, 2}},
        {"flac", {AudioFormat::Flac, 44100, 2}},
        {"wav", {AudioFormat::Wav, 44100, 2}},
        {"aiff", {AudioFormat::Aiff, 44100, 2}},
        {"wav 48 kHz, resampled", {AudioFormat::Wav, 48000, 2}},
    };
    constexpr double kSeconds = 60.0;
    for (const Case& c : cases) {
        const std::string path = home.file(std::string("music-") + std::to_string(c.spec.sampleRate) + "." +
                                           kestro::test::extension(c.spec.format));
        ASSERT_TRUE(kestro::test::writeAudio(path, music(kSeconds, c.spec.sampleRate), c.spec)) << c.name;
        auto straight = engine::decoder::createDecoder(String(path.c_str()), nullptr);
        auto shuffled = engine::decoder::createDecoder(String(path.c_str()), nullptr);
        ASSERT_NE(straight, nullptr) << c.name;
        ASSERT_NE(shuffled, nullptr) << c.name;
        const int64_t length = straight->audioStream()->length();
        ASSERT_NEAR(static_cast<double>(length), kSeconds * 44100, 2.0) << c.name;
        const std::vector<float> all = kestro::test::readFrames(*straight, 0, length, kBlockFrames);
        ASSERT_EQ(all.size(), static_cast<size_t>(length * 2)) << c.name;

        std::vector<int64_t> blocks(static_cast<size_t>((length + kBlockFrames - 1) / kBlockFrames));
        std::iota(blocks.begin(), blocks.end(), 0);
        std::shuffle(blocks.begin(), blocks.end(), std::mt19937(7));
        int wrong = 0;
        for (const int64_t block : blocks) {
            const int64_t first = block * kBlockFrames;
            const std::vector<float> got = kestro::test::readFrames(*shuffled, first, kBlockFrames, kBlockFrames);
            const auto expected = static_cast<size_t>(std::min<int64_t>(kBlockFrames, length - first) * 2);
            ASSERT_EQ(got.size(), expected) << c.name << ", block " << block;
            if (!std::equal(got.begin(), got.end(), all.begin() + static_cast<ptrdiff_t>(first * 2)))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0) << c.name << ": blocks that differ from the straight decode, of " << blocks.size();
    }
}

} // namespace
