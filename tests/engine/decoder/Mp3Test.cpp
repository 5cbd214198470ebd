// The MP3 decoder: published facts, gapless content, reads of any size at any position, ID3 texts.
// The fixtures are encoded at test time with the ffmpeg command-line tool; the tags are written byte by byte.
#include "engine/decoder/Mp3.h"

#include "DecoderTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{

using engine::decoder::Mp3;
using kestro::test::AudioFormat;
using kestro::test::AudioSpec;
using kestro::test::readFrames;

// Two seconds give 88200 frames at 44100 Hz and 44100 frames at 22050 Hz; the lengths and
// positions written out in the tests rest on this value.
constexpr double kSeconds = 2.0;
constexpr double kFrequency = 440.0;
constexpr double kAmplitude = 0.5;

class Mp3Test : public kestro::test::TempHomeTest
{
  protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the helpers and tests can take the
        // tool for granted.
        if (!kestro::test::haveFfmpeg())
            GTEST_SKIP() << "the ffmpeg tool is not installed: no MP3 fixtures (scripts/setup installs it)";
    }

    // A tag-less MP3 of a sine; returns its bytes.
    std::string encodeSine(const AudioSpec& spec, const char* name)
    {
        const std::string wav = home.file(std::string(name) + ".wav");
        const std::string mp3 = home.file(std::string(name) + ".mp3");
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // helper returns a string.
        EXPECT_TRUE(kestro::test::writeSine(wav, kSeconds, kFrequency, spec, kAmplitude));
        EXPECT_TRUE(kestro::test::encodeMp3(wav, mp3));
        // Handing back the bytes instead of the path lets a test put tags before and after the
        // audio before it writes the file to be decoded.
        return kestro::test::readBytes(mp3);
    }

    std::string writeMp3(const std::string& name, const std::string& bytes)
    {
        const std::string path = home.file(name);
        kestro::test::writeBytes(path, bytes);
        return path;
    }
};

TEST_F(Mp3Test, PublishesTheStreamAndDecodesItGaplessly)
{
    // `frames` is the source's length in frames: 2.0 s at 44100 Hz is 88200, at 22050 Hz 44100.
    struct Case
    {
        AudioSpec spec;
        int64_t frames;
    };
    for (const Case& c : {Case{{AudioFormat::Wav, 44100, 2}, 88200}, Case{{AudioFormat::Wav, 22050, 1}, 44100}}) {
        const std::string path = writeMp3("sine.mp3", encodeSine(c.spec, "sine"));
        Mp3 decoder(String(path.c_str()), nullptr, false);
        ASSERT_TRUE(decoder.lastError().isEmpty()) << decoder.lastError().c_str();
        const engine::AudioStream& stream = *decoder.audioStream();
        EXPECT_EQ(stream.sampleRate(), c.spec.sampleRate);
        EXPECT_EQ(stream.channels(), c.spec.channels);
        EXPECT_EQ(stream.sampleFormat().getType(), engine::PCM_S16);
        // An exact match shows that the padding is cut: a Layer III frame at 44100 Hz holds 1152
        // samples, and 88200 is no multiple of that (76 frames give 87552, 77 give 88704).
        EXPECT_EQ(stream.length(), c.frames);
        EXPECT_EQ(stream.duration(), c.frames);

        // Encoder delay and padding are gone: the decoded sine lies on the source's, not a frame before or after.
        const std::vector<float> all = readFrames(decoder, 0, c.frames, 4410);
        // The size has to be right before errorAtLag indexes the samples by frame number.
        ASSERT_EQ(all.size(), static_cast<size_t>(c.frames * c.spec.channels));
        const double step = 2.0 * M_PI * kFrequency / c.spec.sampleRate;
        // Root mean square difference between the first channel and the source sine moved by `lag`
        // frames. The first and last 100 frames are left out, hence the division by frames - 200.
        auto errorAtLag = [&](int lag) {
            double error = 0.0;
            for (int64_t i = 100; i < c.frames - 100; ++i) {
                const double expected = kAmplitude * std::sin(step * static_cast<double>(i + lag));
                const double d = all[static_cast<size_t>(i * c.spec.channels)] - expected;
                error += d * d;
            }
            return std::sqrt(error / static_cast<double>(c.frames - 200));
        };
        const double onTime = errorAtLag(0);
        EXPECT_LT(onTime, 0.05) << c.spec.sampleRate;
        // The fixed limit alone would miss a shift: one frame at 44100 Hz turns the sine by about
        // 0.063 radians, an RMS error of about 0.022, still under 0.05. So lag 0 also has to beat
        // its neighbours.
        for (int lag : {-2, -1, 1, 2})
            EXPECT_LT(onTime, errorAtLag(lag)) << c.spec.sampleRate << ", lag " << lag;
    }
}

// Reads of any size that continue each other, and reads that jump, give what one straight decode gives.
TEST_F(Mp3Test, ReadsOfAnySizeAtAnyPositionMatchAStraightDecode)
{
    const std::string path = writeMp3("sine.mp3", encodeSine({AudioFormat::Wav, 44100, 2}, "sine"));
    Mp3 straight(String(path.c_str()), nullptr, false);
    // The reference comes from a decoder of its own in a single block of 88200 frames, so no seek
    // or split read can have shaped it.
    const std::vector<float> all = readFrames(straight, 0, 88200, 88200);
    ASSERT_EQ(all.size(), 88200u * 2);

    // One decoder serves all the reads below, so whatever state a read leaves behind is carried
    // into the next. Each new block size starts with a jump from the end back to frame 0.
    Mp3 decoder(String(path.c_str()), nullptr, false);
    // 88200 is no multiple of 1000 or 333, so those passes end in a short read; 7 frames is far
    // less than one MPEG frame.
    for (int32_t block : {4410, 1000, 333, 7}) {
        const std::vector<float> got = readFrames(decoder, 0, 88200, block);
        ASSERT_TRUE(got == all) << "reads of " << block;
    }
    // The order matters: it mixes jumps forward with one back, from 12345 to 100. The last range
    // ends at 88000, so each read can be filled completely.
    for (int64_t position : {0, 1000, 5000, 12345, 100, 1152, 87000}) {
        const std::vector<float> got = readFrames(decoder, position, 1000, 1000);
        ASSERT_EQ(got.size(), 2000u) << position;
        ASSERT_TRUE(std::equal(got.begin(), got.end(), all.begin() + position * 2)) << position;
    }

    // Destinations smaller than an MPEG frame: the frame's tail waits for the next read, which never overflows.
    std::vector<int16_t> small(10 * 2 + 8, 0x5A5A);
    std::vector<float> pieces;
    // 300 reads of 10 frames, each starting where the one before stopped, so leftover samples are
    // used again and again.
    for (int64_t position = 3000; position < 6000; position += 10) {
        // The size is in bytes (10 frames of 2 channels of 2 bytes, so 40) while the result counts
        // frames.
        ASSERT_EQ(decoder.readStream(small.data(), 10 * 2 * 2, position), 10) << position;
        // Scaled by 32768 to compare with the floats of the straight decode; the comparison after
        // the loop is exact, so the scale must be the same one readFrames uses.
        for (int i = 0; i < 20; ++i)
            pieces.push_back(static_cast<float>(small[static_cast<size_t>(i)]) / 32768.0f);
        // Samples 0 to 19 belong to the read; the filler from index 20 on must keep its pattern.
        ASSERT_EQ(small[20], 0x5A5A);
    }
    EXPECT_TRUE(std::equal(pieces.begin(), pieces.end(), all.begin() + 3000 * 2));

    // The end: what is left, then nothing.
    std::vector<int16_t> buffer(4410 * 2);
    // Room for 4410 frames, but only 88200 - 88100 = 100 are left.
    EXPECT_EQ(decoder.readStream(buffer.data(), 4410 * 4, 88100), 100);
    EXPECT_EQ(decoder.readStream(buffer.data(), 4410 * 4, 88200), 0);
    EXPECT_EQ(decoder.readStream(buffer.data(), 4410 * 4, 500000), 0);
    EXPECT_EQ(decoder.readStream(buffer.data(), 4410 * 4, -1), 0);
}

// Decoders on one file, each on its own thread (as cache workers run them), decode the same frames.
TEST_F(Mp3Test, DecodersRunInParallel)
{
    const std::string path = writeMp3("sine.mp3", encodeSine({AudioFormat::Wav, 44100, 2}, "sine"));
    // Sized before the threads start and not resized afterwards, because each thread holds a
    // reference to its element.
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&path, &result] {
            Mp3 decoder(String(path.c_str()), nullptr, false);
            result = readFrames(decoder, 0, 88200, 4410);
        });
    }
    // The results may be read only after the joins; each thread writes its own element, so no lock
    // is needed.
    for (std::thread& thread : threads)
        thread.join();
    // Without this check four empty results would compare equal and pass.
    ASSERT_EQ(results[0].size(), 88200u * 2);
    for (const auto& result : results)
        EXPECT_TRUE(result == results[0]);
}

// One tag supplies all the texts: when an ID3v2 tag is present, a field it lacks stays empty even
// if the ID3v1 tag has it, as the second case shows with its album.
TEST_F(Mp3Test, ReadsTheTextsOfOneTag)
{
    const std::string body = encodeSine({AudioFormat::Wav, 44100, 2}, "body");
    using kestro::test::id3TextFrame;
    using kestro::test::id3v1Tag;
    using kestro::test::id3v2Tag;
    const std::string thirty = "A title of exactly thirty byte"; // 30 bytes, no zero behind it in the tag
    ASSERT_EQ(thirty.size(), 30u);

    struct Texts
    {
        // The order here is artist, album, title, whereas id3v1Tag takes title, artist, album;
        // mind this when adding a case.
        String artist, album, title, year, comment;
    };
    struct Case
    {
        const char* name;
        std::string bytes;
        Texts expected;
    };
    // The 9 given to fromUtf8 counts bytes, not characters: three letters, two bytes for the
    // accented e, a space and three bytes for the check mark.
    const Case cases[] = {
        {"ID3v2 over ID3v1",
         id3v2Tag({id3TextFrame("TIT2", "Title X"), id3TextFrame("TPE1", "Artist Y"), id3TextFrame("TALB", "Album Z"),
                   id3TextFrame("TYER", "2021"), kestro::test::id3CommentFrame("Comment W")}) +
             body + id3v1Tag("v1 title", "v1 artist", "v1 album", "1999", "v1 comment"),
         {"Artist Y", "Album Z", "Title X", "2021", "Comment W"}},
        {"ID3v2 without album, ID3v1 with one",
         id3v2Tag({id3TextFrame("TIT2", "Only a title")}) + body +
             id3v1Tag("v1 title", "v1 artist", "v1 album", "1999", ""),
         {"", "", "Only a title", "", ""}},
        {"ID3v1 with a full-width title",
         body + id3v1Tag(thirty, "Artist", "Album", "2001", "Note"),
         {"Artist", "Album", thirty.c_str(), "2001", "Note"}},
        {"UTF-16 text",
         id3v2Tag({kestro::test::id3Utf16Frame("TIT2", u"Caf\u00e9 \u2713")}) + body,
         {"", "", String::fromUtf8("Caf\xc3\xa9 \xe2\x9c\x93", 9), "", ""}},
        {"no tag", body, {"", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        const std::string path = writeMp3("tagged.mp3", c.bytes);
        // The ID3v1 tag sits at the end of the file: reached in stream and in in-memory mode.
        for (bool inMemory : {false, true}) {
            Mp3 decoder(String(path.c_str()), nullptr, inMemory);
            ASSERT_TRUE(decoder.lastError().isEmpty()) << c.name;
            // Tags must not count as audio: the length stays that of the bare body with a tag in
            // front, behind or on both sides.
            EXPECT_EQ(decoder.audioStream()->length(), 88200) << c.name;
            // One string goes to every getter without being cleared, so an absent text has to come
            // back empty whatever the string held before.
            String text;
            EXPECT_EQ(decoder.artist(text), c.expected.artist) << c.name << ": " << text.c_str();
            EXPECT_EQ(decoder.album(text), c.expected.album) << c.name << ": " << text.c_str();
            EXPECT_EQ(decoder.title(text), c.expected.title) << c.name << ": " << text.c_str();
            EXPECT_EQ(decoder.year(text), c.expected.year) << c.name << ": " << text.c_str();
            EXPECT_EQ(decoder.comment(text), c.expected.comment) << c.name << ": " << text.c_str();
            EXPECT_TRUE(decoder.extraText1(text).isEmpty());
            EXPECT_TRUE(decoder.extraText2(text).isEmpty());
            EXPECT_TRUE(decoder.extraText3(text).isEmpty());
            EXPECT_EQ(decoder.fileName(text), String(path.c_str()));
        }
    }
}

} // namespace
