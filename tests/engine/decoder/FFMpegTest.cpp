// The FFmpeg decoder: M4A and AIFF through the factory, reads at the end, the length correction, broken files.
#include "engine/decoder/FFMpeg.h"

#include "DecoderTestSupport.h"
#include "FFMpegTestSupport.h"
#include "engine/decoder/DecoderFactory.h"
#include "engine/decoder/FFMpegMemoryStorage.h"
#include "support/RealtimeScope.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{

using engine::decoder::createDecoder;
using engine::decoder::FFMpeg;
using kestro::test::encodeWithFFMpeg;
using kestro::test::RecordingListener;
using kestro::test::staircase;

constexpr float kLsb = 1.0f / 32768.0f;

// The staircase written through the encoder into 16-bit AIFF comes back within one step of 16-bit quantisation
// (the encoder scales by 32,767); neighbouring frames differ by 7 steps, so a read one frame off shows.
void expectStaircase(const std::vector<float>& decoded, int64_t first, const char* what)
{
    ASSERT_EQ(decoded.size() % 2, 0u) << what;
    int mismatches = 0;
    for (size_t i = 0; i < decoded.size() && mismatches < 5; ++i) {
        const int64_t frame = first + static_cast<int64_t>(i / 2);
        const float expected = staircase(frame, static_cast<int>(i % 2));
        if (std::fabs(decoded[i] - expected) > 1.5f * kLsb) {
            ADD_FAILURE() << what << ": frame " << frame << " channel " << i % 2 << " is " << decoded[i]
                          << ", expected " << expected;
            ++mismatches;
        }
    }
}

class FFMpegTest : public kestro::test::TempHomeTest
{
  protected:
    // An AIFF staircase of `frames` stereo frames made by the encoder.
    std::string staircaseAiff(const char* name, int64_t frames)
    {
        const std::string path = home.file(name);
        EXPECT_TRUE(encodeWithFFMpeg(path, kestro::test::staircaseSignal(frames), 3001)) << path;
        return path;
    }
};

TEST_F(FFMpegTest, DecodesAiffExactlyThroughTheFactoryInReadsOfAnySize)
{
    const int64_t frames = 30001;
    const std::string path = staircaseAiff("stairs.aiff", frames);
    auto decoder = createDecoder(String(path.c_str()), nullptr);
    ASSERT_NE(decoder, nullptr);
    auto* ffmpeg = dynamic_cast<FFMpeg*>(decoder.get());
    ASSERT_NE(ffmpeg, nullptr);
    EXPECT_TRUE(ffmpeg->lastError().isEmpty());
    const engine::AudioStream& stream = *decoder->audioStream();
    EXPECT_EQ(stream.sampleRate(), 44100);
    EXPECT_EQ(stream.channels(), 2);
    EXPECT_EQ(stream.sampleFormat().getType(), engine::PCM_S16);
    EXPECT_EQ(stream.length(), frames);
    EXPECT_EQ(stream.duration(), frames);
    EXPECT_EQ(ffmpeg->blockFrames(), 8192);
    EXPECT_EQ(ffmpeg->framesInMemory(), frames);
    EXPECT_EQ(decoder->videoStream(), nullptr);
    EXPECT_EQ(ffmpeg->width(), 0);
    EXPECT_EQ(ffmpeg->height(), 0);
    String name;
    EXPECT_EQ(decoder->fileName(name), String(path.c_str()));

    for (const int32_t block : {7, 4410, 8191, 8192, 8193, 44100}) {
        const std::vector<float> all = kestro::test::readFrames(*decoder, 0, frames + 100, block);
        EXPECT_EQ(all.size(), static_cast<size_t>(frames * 2)) << "reads of " << block;
        expectStaircase(all, 0, "from frame 0");
    }
    for (const int64_t start : {int64_t{1}, int64_t{8191}, int64_t{8192}, int64_t{16385}, frames - 5}) {
        const std::vector<float> part = kestro::test::readFrames(*decoder, start, 9000, 4096);
        EXPECT_EQ(part.size(), static_cast<size_t>(std::min<int64_t>(9000, frames - start) * 2)) << start;
        expectStaircase(part, start, "from a block edge");
    }
}

TEST_F(FFMpegTest, DecodesM4aThroughTheFactory)
{
    const std::vector<float> source = kestro::test::chirpSignal(44100);
    const std::string path = home.file("chirp.M4A");
    ASSERT_TRUE(encodeWithFFMpeg(path, source));
    auto decoder = createDecoder(String(path.c_str()), nullptr);
    ASSERT_NE(decoder, nullptr);
    ASSERT_NE(dynamic_cast<FFMpeg*>(decoder.get()), nullptr);
    EXPECT_EQ(decoder->audioStream()->sampleRate(), 44100);
    EXPECT_EQ(decoder->audioStream()->sampleFormat().getType(), engine::PCM_FLOAT);
    // The codec's frames of 1,024 after its priming: the track and the codec's padding after it, as the ffmpeg
    // command decodes it (see below).
    EXPECT_EQ(decoder->audioStream()->length(), 45056);
    std::vector<float> decoded = kestro::test::readFrames(*decoder, 0, 50000, 4410);
    ASSERT_EQ(decoded.size(), 2u * 45056);
    for (size_t i = source.size(); i < decoded.size(); ++i)
        ASSERT_LT(std::fabs(decoded[i]), 0.05f) << "padding frame " << i / 2;
    decoded.resize(source.size());
    for (int channel = 0; channel < 2; ++channel) {
        const kestro::test::Alignment alignment = kestro::test::bestAlignment(source, decoded, 2, channel, 2048);
        EXPECT_EQ(alignment.lag, 0) << channel;
        EXPECT_GT(alignment.correlation, 0.99) << channel;
    }
}

// An M4A made by the ffmpeg command decodes to the frames the command itself decodes from it, as many and the same:
// the codec's priming dropped, nothing cut at the end. The container's duration is counted in milliseconds there, so
// a decode that stopped at it lost up to a millisecond of the track (30 of 1,000 frames, 19 of 2,048).
TEST_F(FFMpegTest, DecodesAnM4aOfTheFfmpegCommandToTheCommandsOwnFrames)
{
    if (!kestro::test::haveFfmpeg())
        GTEST_SKIP() << "the ffmpeg tool is not installed (scripts/setup installs it)";
    for (const int64_t frames : {int64_t{1000}, int64_t{2048}, int64_t{40960}, int64_t{44100}, int64_t{100001}}) {
        SCOPED_TRACE(frames);
        const std::string name = "made-" + std::to_string(frames);
        const std::string wav = home.file(name + ".wav");
        const std::string m4a = home.file(name + ".m4a");
        const std::string raw = home.file(name + ".raw");
        ASSERT_TRUE(kestro::test::writeAudio(wav, kestro::test::chirpSignal(frames), {}));
        ASSERT_TRUE(kestro::test::runFfmpeg("-i '" + wav + "' -c:a aac -b:a 160k '" + m4a + "'"));
        ASSERT_TRUE(kestro::test::runFfmpeg("-i '" + m4a + "' -f f32le '" + raw + "'"));
        const std::string bytes = kestro::test::readBytes(raw);
        std::vector<float> expected(bytes.size() / sizeof(float));
        std::memcpy(expected.data(), bytes.data(), expected.size() * sizeof(float));
        const auto expectedFrames = static_cast<int64_t>(expected.size() / 2);
        ASSERT_GE(expectedFrames, frames);

        RecordingListener heard;
        auto decoder = createDecoder(String(m4a.c_str()), &heard);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->audioStream()->length(), expectedFrames);
        EXPECT_EQ(decoder->audioStream()->duration(), expectedFrames);
        if (!heard.lengths.empty()) {
            EXPECT_EQ(heard.lengths.back(), expectedFrames);
        }
        const std::vector<float> decoded = kestro::test::readFrames(*decoder, 0, expectedFrames + 100, 4410);
        ASSERT_EQ(decoded.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < decoded.size(); ++i)
            differing += std::fabs(decoded[i] - expected[i]) > 1e-6f ? 1 : 0;
        EXPECT_EQ(differing, 0u);
    }
}

// Reads through the stream callback at the end of the decoded frames, and reads that are not whole frames.
TEST_F(FFMpegTest, ReadsUpToTheLastDecodedFrameAndNothingAfter)
{
    const int64_t frames = 20000;
    const std::string path = staircaseAiff("end.aiff", frames);
    FFMpeg decoder(String(path.c_str()), nullptr);
    ASSERT_TRUE(decoder.lastError().isEmpty()) << decoder.lastError().c_str();
    std::vector<int16_t> out(2 * 9000, 0);
    auto bytes = [](int64_t n) { return static_cast<int32_t>(n * 2 * sizeof(int16_t)); };

    struct Case
    {
        const char* name;
        int64_t position;
        int32_t byteCount;
        int32_t expected;
    };
    const Case cases[] = {
        {"ending at the last frame", frames - 9000, bytes(9000), 9000},
        {"one frame ending at the last", frames - 1, bytes(1), 1},
        {"across the end", frames - 100, bytes(4000), 100},
        {"at the end", frames, bytes(100), 0},
        {"after the end", frames + 8192, bytes(100), 0},
        {"across a block edge", 8190, bytes(10), 10},
        {"a part of a frame", 0, bytes(1) - 1, 0},
        {"a frame and a half", 0, bytes(1) + 2, 1},
        {"negative position", -1, bytes(10), 0},
    };
    for (const Case& c : cases) {
        std::fill(out.begin(), out.end(), int16_t{0});
        EXPECT_EQ(decoder.readStream(out.data(), c.byteCount, c.position), c.expected) << c.name;
        for (int32_t i = 0; i < c.expected; ++i) {
            ASSERT_NEAR(out[static_cast<size_t>(i) * 2] / 32768.0f, staircase(c.position + i, 0), 1.5f * kLsb)
                << c.name;
        }
    }

    // Reads are copies from memory: fit for the audio thread's reads of a missing block.
    if (!kestro::test::RealtimeScope::hooksActive())
        return;
    std::vector<float> block(2 * 4410);
    engine::ChannelBufferSet target(engine::SampleFormat(engine::PCM_FLOAT), reinterpret_cast<uint8_t*>(block.data()),
                                    static_cast<int32_t>(block.size() * sizeof(float)), 2);
    ASSERT_EQ(decoder.audioStream()->read(target, 0), 4410);
    kestro::test::RealtimeScope scope;
    int64_t delivered = 0;
    for (int64_t position = 0; position < frames + 4410; position += 4410)
        delivered += decoder.audioStream()->read(target, position);
    scope.end();
    EXPECT_EQ(delivered, frames);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
}

// A file whose header promises more audio than it holds: the decode meets the end early, the length and the
// duration shrink to what was decoded, and the listener hears both.
TEST_F(FFMpegTest, ShrinksTheLengthToTheFramesTheFileHolds)
{
    const int64_t frames = 50000;
    const std::string whole = staircaseAiff("whole.aiff", frames);
    const std::string bytes = kestro::test::readBytes(whole);
    const std::string cut = home.file("cut.aiff");
    kestro::test::writeBytes(cut, bytes.substr(0, bytes.size() / 2));

    RecordingListener heard;
    FFMpeg decoder(String(cut.c_str()), &heard);
    ASSERT_TRUE(decoder.lastError().isEmpty()) << decoder.lastError().c_str();
    const int64_t length = decoder.audioStream()->length();
    EXPECT_GT(length, frames / 3);
    EXPECT_LT(length, frames / 2 + 1);
    EXPECT_EQ(decoder.audioStream()->duration(), length);
    EXPECT_EQ(decoder.framesInMemory(), length);
    EXPECT_TRUE(decoder.lengthCorrected());
    EXPECT_EQ(heard.lengths, std::vector<int64_t>{length});
    EXPECT_EQ(heard.durations, std::vector<int64_t>{length});
    const std::vector<float> all = kestro::test::readFrames(decoder, 0, frames, 8192);
    EXPECT_EQ(all.size(), static_cast<size_t>(length * 2));
    expectStaircase(all, 0, "the part the file holds");

    // A second decoder of the file shares the first one's decode and its length, and hears nothing.
    RecordingListener second;
    FFMpeg shared(String(cut.c_str()), &second);
    EXPECT_TRUE(shared.sharedMemory());
    EXPECT_EQ(shared.memoryBlock(), decoder.memoryBlock());
    EXPECT_EQ(shared.audioStream()->length(), length);
    EXPECT_TRUE(second.lengths.empty());

    // Through the factory the listener hears the correction once the decoder is handed out, in frames of the
    // stream it reads: at 48,000 Hz that is the wrapped 44,100 Hz stream.
    const std::string fast = home.file("fast.aiff");
    ASSERT_TRUE(kestro::test::writeStaircase(fast, frames, {kestro::test::AudioFormat::Aiff, 48000, 2}));
    const std::string fastBytes = kestro::test::readBytes(fast);
    kestro::test::writeBytes(fast, fastBytes.substr(0, fastBytes.size() / 2));
    RecordingListener owner;
    auto wrapped = createDecoder(String(fast.c_str()), &owner);
    ASSERT_NE(wrapped, nullptr);
    const int64_t wrappedLength = wrapped->audioStream()->length();
    EXPECT_EQ(wrapped->audioStream()->sampleRate(), 44100);
    EXPECT_NEAR(static_cast<double>(wrappedLength), frames / 2 * 44100.0 / 48000.0, 20.0);
    EXPECT_EQ(owner.lengths, std::vector<int64_t>{wrappedLength});
    EXPECT_EQ(owner.durations, std::vector<int64_t>{wrapped->audioStream()->duration()});

    // A file whose header is all there is.
    const std::string headerOnly = home.file("header.aiff");
    kestro::test::writeBytes(headerOnly, bytes.substr(0, 54));
    RecordingListener none;
    const String path(headerOnly.c_str());
    FFMpeg empty(path, &none);
    EXPECT_EQ(empty.lastError(), String("FFMpeg file size 0: ") + path);
    EXPECT_EQ(createDecoder(path, nullptr), nullptr);
}

// Artist and title come from the file's metadata (UTF-8); the other texts stay empty.
TEST_F(FFMpegTest, ReadsArtistAndTitle)
{
    const std::string path = home.file("tagged.m4a");
    if (!kestro::test::runFfmpeg("-f lavfi -i anullsrc=r=44100:cl=stereo -t 0.5 -metadata artist='\xC3\x85sa Nilsson' "
                                 "-metadata title='Night Drive' -metadata album='Kept out' -c:a aac '" +
                                 path + "'"))
        GTEST_SKIP() << "the ffmpeg tool is not installed: no tagged fixture (scripts/setup installs it)";
    auto decoder = createDecoder(String(path.c_str()), nullptr);
    ASSERT_NE(decoder, nullptr);
    String text;
    EXPECT_EQ(decoder->artist(text), String(u"\u00C5sa Nilsson"));
    EXPECT_EQ(decoder->title(text), String("Night Drive"));
    for (auto get : {&engine::decoder::DecoderIf::album, &engine::decoder::DecoderIf::year,
                     &engine::decoder::DecoderIf::comment, &engine::decoder::DecoderIf::extraText1,
                     &engine::decoder::DecoderIf::extraText2, &engine::decoder::DecoderIf::extraText3})
        EXPECT_TRUE(((*decoder).*get)(text).isEmpty());
    EXPECT_FALSE(decoder->extraFlag());
}

namespace
{

std::string bigEndian(uint32_t value, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// An AIFF file whose header promises `frames` frames of `channels` 32-bit samples at 44,100 Hz, holding 64 bytes.
std::string aiffHeader(uint32_t frames, int channels)
{
    const std::string rate("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10); // 44,100 as an 80-bit extended number
    const std::string comm = "COMM" + bigEndian(18, 4) + bigEndian(static_cast<uint32_t>(channels), 2) +
                             bigEndian(frames, 4) + bigEndian(32, 2) + rate;
    const std::string ssnd =
        "SSND" + bigEndian(8 + 64, 4) + bigEndian(0, 4) + bigEndian(0, 4) + std::string(64, '\x11');
    const std::string body = "AIFF" + comm + ssnd;
    return "FORM" + bigEndian(static_cast<uint32_t>(body.size()), 4) + body;
}

} // namespace

// Broken files: each is refused with an error text, the factory gives null, and nothing crashes.
TEST_F(FFMpegTest, RefusesBrokenFilesWithAnErrorText)
{
    const std::string m4a = home.file("good.m4a");
    ASSERT_TRUE(encodeWithFFMpeg(m4a, kestro::test::chirpSignal(44100)));
    const std::string m4aBytes = kestro::test::readBytes(m4a);
    std::mt19937 random(20240611);
    std::string noise(8192, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::string video = home.file("video.m4a");
    const bool haveVideo =
        kestro::test::runFfmpeg("-f lavfi -i testsrc=size=32x32:rate=5 -t 1 -c:v mpeg4 '" + video + "'");
    // 2^31 - 1 frames of 8 channels, 32-bit: 64 GB decoded (FFmpeg refuses a header of 2^32 - 1 frames).
    const int64_t hugeBytes = int64_t{0x7FFFFFFF} * 8 * 4;
    const bool hugeFitsInMemory = engine::decoder::FFMpegMemoryStorage::maximumBlockBytes() >= hugeBytes;

    struct Case
    {
        const char* fileName;
        std::string bytes; // written unless the file is made otherwise
        const char* error; // the text before the path
        bool skip;
    };
    const Case cases[] = {
        {"truncated.m4a", m4aBytes.substr(0, m4aBytes.size() / 2), "FFMpeg could not open the file: ", false},
        {"header-cut.m4a", m4aBytes.substr(0, 100), "FFMpeg could not open the file: ", false},
        {"empty.m4a", "", "FFMpeg could not open the file: ", false},
        {"noise.m4a", noise, "FFMpeg could not open the file: ", false},
        {"noise.aiff", noise, "FFMpeg could not open the file: ", false},
        {"video.m4a", "", "FFMpeg file size 0: ", !haveVideo},
        {"huge.aiff", aiffHeader(0x7FFFFFFFu, 8), "FFMpeg could not reserve memory for the file: ", hugeFitsInMemory},
        {"missing.aiff", "", "FFMpeg could not open the file: ", false},
    };
    for (const Case& c : cases) {
        if (c.skip)
            continue;
        const std::string path = home.file(c.fileName);
        if (std::string(c.fileName) != "video.m4a" && std::string(c.fileName) != "missing.aiff")
            kestro::test::writeBytes(path, c.bytes);
        const String name(path.c_str());
        FFMpeg decoder(name, nullptr);
        EXPECT_EQ(decoder.lastError(), String(c.error) + name) << c.fileName << ": " << decoder.lastError().c_str();
        EXPECT_EQ(decoder.memoryBlock(), nullptr) << c.fileName;
        std::vector<uint8_t> out(4096, 0xAB);
        EXPECT_EQ(decoder.readStream(out.data(), 4096, 0), 0) << c.fileName;
        EXPECT_EQ(createDecoder(name, nullptr), nullptr) << c.fileName;
    }
}

} // namespace
