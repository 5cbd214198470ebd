// The FFmpeg encoder: each export format round trip, the tail of an export, clipping, and failures that are
// reported instead of ending the process.
#include "engine/decoder/FFMpeg.h"

#include "DecoderTestSupport.h"
#include "FFMpegTestSupport.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

using engine::decoder::FFMpeg;
using kestro::test::bestAlignment;
using kestro::test::encodeWithFFMpeg;

class FFMpegEncoderTest : public kestro::test::TempHomeTest
{
};

bool startsWith(const String& text, const char* prefix)
{
    return std::string(text.c_str()).rfind(prefix, 0) == 0;
}

// Each export format (and the containers the decoder serves) encodes a one-second chirp and decodes back with the
// same length, give or take what the codec adds or drops at the edges, and correlates above 0.99 with the source.
TEST_F(FFMpegEncoderTest, EncodesEachFormatSoThatItDecodesBack)
{
    struct Case
    {
        const char* extension;
        int64_t lengthTolerance; // frames the codec may add or drop
        int64_t maxLag;          // frames of priming it may leave at the start
    };
    const Case cases[] = {
        {"wav", 0, 0},       {"aiff", 0, 0},
        {"mp3", 1152, 0},                         // the encoder delay and padding are in the file's gapless header
        {"m4a", 1024, 0},                         // the priming is in the container's edit list
        {"aac", 2048, 1024},                      // raw ADTS carries no priming information: 1,024 frames of it remain
        {"ogg", 0, 0},       {"wma", 2048, 2048}, // FFmpeg's WMA decoder drops one 2,048-frame block of the start
    };
    const int64_t frames = 44100;
    const std::vector<float> source = kestro::test::chirpSignal(frames);
    for (const Case& c : cases) {
        const std::string path = home.file(std::string("export.") + c.extension);
        String error;
        if (!encodeWithFFMpeg(path, source, 1000, &error)) {
            // A build of FFmpeg without this encoder: reported, not a failure of ours.
            EXPECT_TRUE(startsWith(error, "Could not find encoder for ")) << c.extension << ": " << error.c_str();
            continue;
        }
        EXPECT_TRUE(error.isEmpty()) << c.extension;
        FFMpeg decoder(String(path.c_str()), nullptr);
        ASSERT_TRUE(decoder.lastError().isEmpty()) << c.extension << ": " << decoder.lastError().c_str();
        EXPECT_EQ(decoder.audioStream()->sampleRate(), 44100) << c.extension;
        ASSERT_EQ(decoder.audioStream()->channels(), 2) << c.extension;
        const std::vector<float> decoded = kestro::test::readFrames(decoder, 0, 2 * frames, 4410);
        const auto length = static_cast<int64_t>(decoded.size() / 2);
        EXPECT_EQ(length, decoder.audioStream()->length()) << c.extension;
        EXPECT_LE(std::abs(length - frames), c.lengthTolerance) << c.extension << ": " << length << " frames";
        for (int channel = 0; channel < 2; ++channel) {
            const kestro::test::Alignment alignment = bestAlignment(source, decoded, 2, channel, 4096);
            EXPECT_LE(std::abs(alignment.lag), c.maxLag) << c.extension;
            EXPECT_GT(alignment.correlation, 0.99) << c.extension << " channel " << channel;
        }
    }
}

// A lossless export keeps every sample, the partial last frame included, whatever the sizes of the calls.
TEST_F(FFMpegEncoderTest, KeepsTheTailOfAnExport)
{
    const int64_t frames = 25001; // two full WAV frames of 10,000 and a partial one
    const std::vector<float> source = kestro::test::staircaseSignal(frames);
    for (const int32_t chunk : {1, 3001, 10000, 25001}) {
        const std::string path = home.file("tail" + std::to_string(chunk) + ".wav");
        ASSERT_TRUE(encodeWithFFMpeg(path, source, chunk)) << chunk;
        FFMpeg decoder(String(path.c_str()), nullptr);
        ASSERT_TRUE(decoder.lastError().isEmpty()) << chunk;
        EXPECT_EQ(decoder.blockFrames(), 4096);
        const std::vector<float> decoded = kestro::test::readFrames(decoder, 0, 2 * frames, 8192);
        ASSERT_EQ(decoded.size(), source.size()) << chunk;
        for (size_t i = 0; i < source.size(); ++i)
            ASSERT_NEAR(decoded[i], source[i], 1.5f / 32768.0f) << "chunk " << chunk << ", sample " << i;
    }
}

// Samples outside [-1, 1] reach the file clipped (a NaN as silence); the caller's buffer is left as it was.
TEST_F(FFMpegEncoderTest, ClipsWhatItEncodesButNotTheCallersBuffer)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> samples = {1.5f, -2.0f, 0.25f, -0.5f, 1.0f, -1.0f, nan, 1e9f};
    // 16-bit samples: the encoder scales by 32,767, truncating.
    const float top = 32767.0f / 32768.0f;
    const std::vector<float> expected = {top, -top, 8191.0f / 32768.0f, -16383.0f / 32768.0f, top, -top, 0.0f, top};
    std::vector<float> buffer = samples;
    const std::string path = home.file("clip.wav");
    FFMpeg encoder;
    ASSERT_TRUE(encoder.open(String(path.c_str())));
    ASSERT_TRUE(encoder.encode(buffer.data(), static_cast<int32_t>(buffer.size() * sizeof(float))));
    ASSERT_TRUE(encoder.close());
    EXPECT_EQ(std::memcmp(buffer.data(), samples.data(), samples.size() * sizeof(float)), 0);

    FFMpeg decoder(String(path.c_str()), nullptr);
    ASSERT_TRUE(decoder.lastError().isEmpty());
    EXPECT_EQ(kestro::test::readFrames(decoder, 0, 100, 100), expected);
}

// The rate is the first of 44,100, 96,000, 88,200, 192,000, 22,050, 11,025 and 8,000 that the codec lists; 2
// channels always.
TEST_F(FFMpegEncoderTest, ChoosesTheFirstPreferredRateTheCodecLists)
{
    FFMpeg encoder;
    EXPECT_EQ(encoder.samplerate(), 44100);
    ASSERT_TRUE(encoder.open(String(home.file("rate.wav").c_str())));
    EXPECT_EQ(encoder.samplerate(), 44100);
    EXPECT_TRUE(encoder.close());

    // Opus lists 48,000, 24,000, 16,000, 12,000 and 8,000: of the preferred rates only the last.
    FFMpeg opus;
    if (!opus.open(String(home.file("rate.opus").c_str())))
        GTEST_SKIP() << "no Opus encoder in this FFmpeg: " << opus.lastError().c_str();
    EXPECT_EQ(opus.samplerate(), 8000);
    const std::vector<float> second = kestro::test::chirpSignal(8000, 8000);
    EXPECT_TRUE(opus.encode(second.data(), static_cast<int32_t>(second.size() * sizeof(float))));
    EXPECT_TRUE(opus.close());
    FFMpeg decoder(String(home.file("rate.opus").c_str()), nullptr);
    EXPECT_TRUE(decoder.lastError().isEmpty());
    EXPECT_EQ(decoder.audioStream()->channels(), 2);
}

// Failures come back as false with an error text; later calls do nothing and report failure; nothing ends the
// process.
TEST_F(FFMpegEncoderTest, ReportsFailuresInsteadOfEndingTheProcess)
{
    // A file that takes nothing: every write to /dev/full fails with "no space".
    const std::string full = home.file("full.wav");
    const bool haveFull = symlink("/dev/full", full.c_str()) == 0;

    struct Case
    {
        const char* name;
        std::string path;
        const char* error; // how the error text begins
        bool skip;
    };
    const Case cases[] = {
        {"a folder that does not exist", home.file("missing/out.wav"), "Could not open the file: ", false},
        {"a format without audio", home.file("out.srt"), "The output format has no audio codec: ", false},
        {"a codec this FFmpeg cannot encode", home.file("out.amr"), "Could not find encoder for 'amr_nb'", false},
        {"an encoder that refuses to open (experimental)", home.file("out.dts"), "Could not open encoder for 'dts'",
         false},
        {"a disk that is full", full, "Could not write", !haveFull},
    };
    const std::vector<float> minute = kestro::test::chirpSignal(44100 * 2);
    for (const Case& c : cases) {
        if (c.skip)
            continue;
        FFMpeg encoder;
        bool ok = encoder.open(String(c.path.c_str()));
        if (ok && c.path != full) {
            // This FFmpeg has what the case needs to fail (e.g. an AMR encoder): nothing to test here.
            EXPECT_TRUE(encoder.close());
            continue;
        }
        for (int i = 0; ok && i < 30; ++i)
            ok = encoder.encode(minute.data(), static_cast<int32_t>(minute.size() * sizeof(float)));
        EXPECT_FALSE(ok && encoder.close()) << c.name;
        EXPECT_TRUE(startsWith(encoder.lastError(), c.error)) << c.name << ": " << encoder.lastError().c_str();
        EXPECT_FALSE(encoder.encode(minute.data(), 800)) << c.name;
        EXPECT_FALSE(encoder.close()) << c.name;
        EXPECT_GT(encoder.samplerate(), 0) << c.name;
    }

    // An extension FFmpeg does not know: MPEG (with MP2 audio) as the fallback container.
    const std::string unknown = home.file("out.unknownextension");
    ASSERT_TRUE(encodeWithFFMpeg(unknown, kestro::test::chirpSignal(4410)));
    FFMpeg decoder(String(unknown.c_str()), nullptr);
    EXPECT_TRUE(decoder.lastError().isEmpty()) << decoder.lastError().c_str();
}

} // namespace
