// The libsndfile decoder: published facts, sample-exact content, reads at any position, the end of the stream.
#include "engine/decoder/Snd.h"

#include "DecoderTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using engine::decoder::Snd;
using kestro::test::AudioFormat;
using kestro::test::AudioSpec;
using kestro::test::readFrames;
using kestro::test::staircase;

class SndTest : public kestro::test::TempHomeTest
{
  protected:
    // The name depends on the format alone, so a second call with the same format in one test
    // overwrites the first file. Failure to write is reported with EXPECT because the helper
    // returns a value.
    std::string staircaseFile(AudioFormat format, int channels, int64_t frames, int rate = 44100)
    {
        const AudioSpec spec{format, rate, channels};
        const std::string path = home.file(std::string("staircase.") + kestro::test::extension(format));
        EXPECT_TRUE(kestro::test::writeStaircase(path, frames, spec));
        return path;
    }
};

// `first` is the frame number of samples[0]. With first 1000 and 2 channels, sample 5 is frame
// 1000 + 5 / 2 = 1002, channel 1. A mismatch ends only this helper; the calling test goes on.
void expectStaircase(const std::vector<float>& samples, int64_t first, int channels, const char* what)
{
    for (size_t i = 0; i < samples.size(); ++i) {
        const int64_t frame = first + static_cast<int64_t>(i) / channels;
        const int channel = static_cast<int>(i % static_cast<size_t>(channels));
        ASSERT_EQ(samples[i], staircase(frame, channel)) << what << ": frame " << frame << ", channel " << channel;
    }
}

// Lossless files come back sample for sample, whatever the read size, from the file or from memory.
TEST_F(SndTest, DecodesLosslessFilesExactly)
{
    // Not a multiple of any block size below, so every pass ends in a short read: 1000 leaves 11
    // frames, 333 leaves 41.
    constexpr int64_t kFrames = 30011;
    for (AudioFormat format : {AudioFormat::Wav, AudioFormat::Flac}) {
        for (int channels : {1, 2}) {
            const std::string path = staircaseFile(format, channels, kFrames);
            for (bool inMemory : {false, true}) {
                // The same decoder runs all three block sizes, so each later pass has to come back
                // from the end of the stream to frame 0.
                Snd decoder(String(path.c_str()), nullptr, inMemory);
                ASSERT_TRUE(decoder.lastError().isEmpty()) << path << ": " << decoder.lastError().c_str();
                engine::AudioStream& stream = *decoder.audioStream();
                EXPECT_EQ(stream.sampleRate(), 44100);
                EXPECT_EQ(stream.channels(), channels);
                EXPECT_EQ(stream.sampleFormat().getType(), engine::PCM_FLOAT);
                EXPECT_EQ(stream.length(), kFrames);
                EXPECT_EQ(stream.duration(), kFrames);
                for (int32_t block : {4410, 1000, 333}) {
                    // Asks for 5000 frames more than the file has; the size check then shows that
                    // nothing is made up past the end.
                    const std::vector<float> all = readFrames(decoder, 0, kFrames + 5000, block);
                    ASSERT_EQ(all.size(), static_cast<size_t>(kFrames * channels)) << path << ", block " << block;
                    expectStaircase(all, 0, channels, path.c_str());
                }
            }
        }
    }
}

// Reads at positions that continue each other, jump forward, and go back.
TEST_F(SndTest, ReadsAtAnyPosition)
{
    for (AudioFormat format : {AudioFormat::Wav, AudioFormat::Flac}) {
        const std::string path = staircaseFile(format, 2, 100000);
        Snd decoder(String(path.c_str()), nullptr, false);
        // Includes steps back (77777 to 123, 99000 to 6000). The read at 99000 ends exactly on the
        // last frame, so the one at 6000 starts from a stream that has been read to its end.
        for (int64_t position : {0, 1000, 5000, 77777, 123, 99000, 6000}) {
            const std::vector<float> got = readFrames(decoder, position, 1000, 1000);
            ASSERT_EQ(got.size(), 2000u) << position;
            expectStaircase(got, position, 2, path.c_str());
        }
    }
}

// At the end a read returns the frames left, then 0; past the end 0.
TEST_F(SndTest, ReadsAtTheEndReturnWhatIsLeft)
{
    const std::string path = staircaseFile(AudioFormat::Flac, 2, 10000);
    Snd decoder(String(path.c_str()), nullptr, false);
    std::vector<float> buffer(4410 * 2);
    // readStream takes bytes and returns frames: a stereo float frame is 8 bytes, so this buffer
    // holds 4410 frames.
    const auto bytes = static_cast<int32_t>(buffer.size() * sizeof(float));
    EXPECT_EQ(decoder.readStream(buffer.data(), bytes, 9900), 100);
    // Index 199 is the right channel of the hundredth frame read, 9900 + 99 = 9999, the last one
    // in the file.
    EXPECT_EQ(buffer[199], staircase(9999, 1));
    EXPECT_EQ(decoder.readStream(buffer.data(), bytes, 10000), 0);
    EXPECT_EQ(decoder.readStream(buffer.data(), bytes, 20000), 0);
    EXPECT_EQ(decoder.readStream(buffer.data(), bytes, -5), 0);
    // A read after the failed ones still finds its place.
    EXPECT_EQ(decoder.readStream(buffer.data(), 8 * 10, 500), 10);
    EXPECT_EQ(buffer[0], staircase(500, 0));
}

// Vorbis: reads at any position give what a straight decode gives.
TEST_F(SndTest, SeeksInOggVorbis)
{
    // Vorbis is lossy, so the content is compared with a straight decode of the same file, not
    // with the source signal.
    const AudioSpec spec{AudioFormat::Ogg, 44100, 2};
    const std::string path = home.file("clicks.ogg");
    ASSERT_TRUE(kestro::test::writeClicks(path, 3.0, 120.0, spec));
    Snd decoder(String(path.c_str()), nullptr, false);
    ASSERT_TRUE(decoder.lastError().isEmpty()) << decoder.lastError().c_str();
    const int64_t length = decoder.audioStream()->length();
    // Three seconds are 132300 frames; the length may differ by one.
    EXPECT_NEAR(static_cast<double>(length), 3.0 * 44100, 1.0);
    const std::vector<float> all = readFrames(decoder, 0, length, 4410);
    ASSERT_EQ(all.size(), static_cast<size_t>(length * 2));
    // The highest range ends at 102000, well inside the stream, so every read must be full.
    for (int64_t position : {22050, 1000, 100000, 4410, 60000}) {
        const std::vector<float> got = readFrames(decoder, position, 2000, 2000);
        ASSERT_EQ(got.size(), 4000u);
        // A small tolerance instead of equality; i / 2 turns the sample index into a frame offset
        // for the message.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], all[static_cast<size_t>(position * 2) + i], 1e-6) << position << " + " << i / 2;
    }
}

TEST_F(SndTest, PublishesNoTexts)
{
    const std::string path = staircaseFile(AudioFormat::Wav, 2, 100);
    Snd decoder(String(path.c_str()), nullptr, false);
    // Starts non-empty, so a getter that left its argument alone and handed it back would be
    // noticed.
    String text("x");
    EXPECT_EQ(decoder.fileName(text), String(path.c_str()));
    // The braced list deduces a single element type, so these eight getters must keep the same
    // signature.
    for (auto get : {&Snd::artist, &Snd::album, &Snd::title, &Snd::year, &Snd::comment, &Snd::extraText1,
                     &Snd::extraText2, &Snd::extraText3}) {
        String value("x");
        EXPECT_TRUE((decoder.*get)(value).isEmpty());
    }
    EXPECT_FALSE(decoder.extraFlag());
    EXPECT_EQ(decoder.videoStream(), nullptr);
}

} // namespace
