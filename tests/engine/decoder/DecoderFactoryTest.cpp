// Choosing, opening and refusing decoders.
#include "engine/decoder/DecoderFactory.h"

#include "DecoderTestSupport.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/DecoderSamplerateWrapper.h"
#include "engine/decoder/FFMpeg.h"
#include "engine/decoder/FFMpegLibrary.h"
#include "engine/decoder/Mp3.h"
#include "engine/decoder/Snd.h"
#include "support/AudioFixtures.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace
{

using engine::decoder::createDecoder;
using engine::decoder::DecoderKind;
using kestro::test::AudioFormat;
using kestro::test::AudioSpec;

TEST(DecoderFactoryTest, ListsTheSupportedExtensionsInOrder)
{
    // The list starts with an entry of its own to show that the function appends and does not
    // clear what the caller already has.
    std::vector<String> extensions{String("kept")};
    engine::decoder::supportedAudioExtensions(extensions);
    const std::vector<String> expected{String("kept"), String("mp3"),  String("ogg"), String("wav"),
                                       String("m4a"),  String("flac"), String("aiff")};
    EXPECT_EQ(extensions, expected);
}

TEST(DecoderFactoryTest, RoutesByTheLoweredExtension)
{
    // Only the text after the last dot of the file name counts: "a.mp3.txt" is a txt file, and the
    // dot in "/music.mp3/readme" belongs to a directory. A name without a dot, or with nothing
    // after it, has no decoder, and "aif" is not accepted as a short form of "aiff".
    const std::pair<const char*, DecoderKind> cases[] = {
        {"/music/a.mp3", DecoderKind::Mp3},
        {"/music/A.MP3", DecoderKind::Mp3},
        {"/music/x.y/a.Mp3", DecoderKind::Mp3},
        {"a.wav", DecoderKind::Snd},
        {"a.WAV", DecoderKind::Snd},
        {"a.ogg", DecoderKind::Snd},
        {"a.flac", DecoderKind::Snd},
        {"a.FLAC", DecoderKind::Snd},
        {"a.m4a", DecoderKind::FFMpeg},
        {"a.aiff", DecoderKind::FFMpeg},
        {"a.AIFF", DecoderKind::FFMpeg},
        {"a.wma", DecoderKind::None},
        {"a.mp3.txt", DecoderKind::None},
        {"a.aif", DecoderKind::None},
        {"mp3", DecoderKind::None},
        {"/music.mp3/readme", DecoderKind::None},
        {"", DecoderKind::None},
        {"a.", DecoderKind::None},
    };
    for (const auto& [path, kind] : cases)
        EXPECT_EQ(engine::decoder::decoderKindForPath(String(path)), kind) << path;
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F to share a suite name, and
// the tests above need no files.
class DecoderFactoryFileTest : public kestro::test::TempHomeTest
{
};

// Each file reaches its decoder; a 44,100 Hz stream comes back unwrapped in its own format, another rate wrapped.
TEST_F(DecoderFactoryFileTest, OpensEachFileWithItsDecoder)
{
    const std::string wav = home.file("a.wav");
    const std::string upper = home.file("b.FLAC");
    const std::string ogg = home.file("c.ogg");
    const std::string fast = home.file("fast.wav");
    ASSERT_TRUE(kestro::test::writeSine(wav, 0.5, 440.0, {AudioFormat::Wav, 44100, 2}));
    ASSERT_TRUE(kestro::test::writeSine(upper, 0.5, 440.0, {AudioFormat::Flac, 44100, 1}));
    ASSERT_TRUE(kestro::test::writeSine(ogg, 0.5, 440.0, {AudioFormat::Ogg, 44100, 2}));
    ASSERT_TRUE(kestro::test::writeSine(fast, 0.5, 440.0, {AudioFormat::Wav, 96000, 2}));

    for (const std::string& path : {wav, upper, ogg}) {
        auto decoder = createDecoder(String(path.c_str()), nullptr);
        ASSERT_NE(decoder, nullptr) << path;
        // The cast also shows that no wrapper was added: a wrapper around the decoder would not
        // itself be a Snd.
        EXPECT_NE(dynamic_cast<engine::decoder::Snd*>(decoder.get()), nullptr) << path;
    }

    // Opened directly, the file shows its own rate, which proves that the conversion below comes
    // from the factory and not from Snd.
    engine::decoder::Snd direct(String(fast.c_str()), nullptr, false);
    EXPECT_EQ(direct.audioStream()->sampleRate(), 96000);
    EXPECT_EQ(direct.audioStream()->sampleFormat().getType(), engine::PCM_FLOAT);
    auto wrapped = createDecoder(String(fast.c_str()), nullptr);
    ASSERT_NE(wrapped, nullptr);
    auto* wrapper = dynamic_cast<engine::decoder::DecoderSamplerateWrapper*>(wrapped.get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(dynamic_cast<engine::decoder::Snd*>(wrapper->wrapped()), nullptr);
    // Half a second is 48,000 frames at 96,000 Hz, but the wrapper reports the length at its
    // output rate: 0.5 * 44,100 = 22,050.
    EXPECT_EQ(wrapped->audioStream()->length(), 22050);

    // The MP3 part comes last so that a machine without the tool still runs all the checks above
    // before the skip.
    if (!kestro::test::haveFfmpeg())
        GTEST_SKIP() << "the ffmpeg tool is not installed: no MP3 fixture (scripts/setup installs it)";
    const std::string mp3 = home.file("d.MP3");
    ASSERT_TRUE(kestro::test::encodeMp3(wav, mp3));
    auto decoder = createDecoder(String(mp3.c_str()), nullptr);
    ASSERT_NE(decoder, nullptr);
    ASSERT_NE(dynamic_cast<engine::decoder::Mp3*>(decoder.get()), nullptr);
    EXPECT_EQ(decoder->audioStream()->sampleFormat().getType(), engine::PCM_S16);
    // MP3 stores whole frames of 1,152 samples, and 22,050 is not a multiple of that, so the
    // length must leave out the encoder's padding.
    EXPECT_EQ(decoder->audioStream()->length(), 22050);
}

// An AIFF file reaches the FFmpeg decoder; an unknown extension gives no decoder, whatever the file holds.
TEST_F(DecoderFactoryFileTest, GivesTheFFMpegDecoderForAiffAndNoneForUnknownExtensions)
{
    const std::string aiff = home.file("a.aiff");
    ASSERT_TRUE(kestro::test::writeSine(aiff, 0.2, 440.0, {AudioFormat::Aiff, 44100, 2}));
    auto decoder = createDecoder(String(aiff.c_str()), nullptr);
    ASSERT_NE(decoder, nullptr);
    EXPECT_NE(dynamic_cast<engine::decoder::FFMpeg*>(decoder.get()), nullptr);
    EXPECT_EQ(decoder->audioStream()->length(), 8820);
    const std::string wma = home.file("a.wma");
    // The content is a valid WAV that libsndfile could decode, so the null result can only come
    // from the extension.
    ASSERT_TRUE(kestro::test::writeSine(wma, 0.2, 440.0, {AudioFormat::Wav, 44100, 2}));
    EXPECT_EQ(createDecoder(String(wma.c_str()), nullptr), nullptr);
}

// Broken files: the decoder that the extension names refuses each one with an error text, and the factory gives
// null; nothing crashes.
TEST_F(DecoderFactoryFileTest, RefusesBrokenFiles)
{
    const std::string wav = home.file("good.wav");
    const std::string flac = home.file("good.flac");
    const std::string ogg = home.file("good.ogg");
    ASSERT_TRUE(kestro::test::writeSine(wav, 1.0, 440.0, {AudioFormat::Wav, 44100, 2}));
    ASSERT_TRUE(kestro::test::writeSine(flac, 1.0, 440.0, {AudioFormat::Flac, 44100, 2}));
    ASSERT_TRUE(kestro::test::writeSine(ogg, 1.0, 440.0, {AudioFormat::Ogg, 44100, 2}));
    // Stays empty without the ffmpeg tool. substr(0, 100) of an empty string is still valid, so
    // the table can be built either way, and the loop skips the row that needs these bytes.
    std::string mp3Bytes;
    if (kestro::test::haveFfmpeg()) {
        const std::string mp3 = home.file("good.mp3");
        ASSERT_TRUE(kestro::test::encodeMp3(wav, mp3));
        mp3Bytes = kestro::test::readBytes(mp3);
    }
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(20240601);
    std::string noise(8192, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    const std::string wavBytes = kestro::test::readBytes(wav);
    const std::string flacBytes = kestro::test::readBytes(flac);
    const std::string oggBytes = kestro::test::readBytes(ogg);

    struct Case
    {
        const char* name;
        const char* fileName;
        std::string bytes;
        bool needsMp3;
    };
    // The cuts fall inside the headers: FLAC, for one, needs 42 bytes for its marker and first
    // metadata block, and gets 20. The last row starts with a genuine Ogg page marker followed by
    // noise, so a check of the first four bytes alone would not refuse it.
    const Case cases[] = {
        {"zero bytes", "empty.wav", "", false},
        {"zero bytes", "empty.flac", "", false},
        {"zero bytes", "empty.ogg", "", false},
        {"zero bytes", "empty.mp3", "", false},
        {"random bytes", "noise.wav", noise, false},
        {"random bytes", "noise.flac", noise, false},
        {"random bytes", "noise.ogg", noise, false},
        {"random bytes", "noise.mp3", noise, false},
        {"truncated header", "cut.wav", wavBytes.substr(0, 20), false},
        {"truncated header", "cut.flac", flacBytes.substr(0, 20), false},
        {"truncated header", "cut.ogg", oggBytes.substr(0, 100), false},
        {"truncated header", "cut.mp3", mp3Bytes.substr(0, 100), true},
        {"wrong extension", "wave.mp3", wavBytes, false},
        {"wrong extension", "flac.mp3", flacBytes, false},
        {"wrong extension", "ogg.flac", "OggS" + noise, false},
    };
    for (const Case& c : cases) {
        if (c.needsMp3 && mp3Bytes.empty())
            continue;
        const std::string path = home.file(c.fileName);
        kestro::test::writeBytes(path, c.bytes);
        const String name(path.c_str());
        // The decoder is also built directly because the factory returns only null and the error
        // text would be lost. Every row not routed to Mp3 goes to Snd, so a row for an FFmpeg
        // extension would need a branch of its own.
        std::unique_ptr<engine::decoder::DecoderIf> direct;
        if (engine::decoder::decoderKindForPath(name) == DecoderKind::Mp3)
            direct = std::make_unique<engine::decoder::Mp3>(name, nullptr, false);
        else
            direct = std::make_unique<engine::decoder::Snd>(name, nullptr, false);
        // The text must be there straight after construction, since no other call comes before it.
        EXPECT_FALSE(direct->lastError().isEmpty()) << c.name << ", " << c.fileName;
        EXPECT_EQ(createDecoder(name, nullptr), nullptr) << c.name << ", " << c.fileName;
    }

    // libsndfile goes by a file's contents, not its name: what it can decode it decodes, whatever the extension.
    for (const auto& [fileName, bytes] : {std::pair{"flac.wav", flacBytes}, std::pair{"wave.ogg", wavBytes}}) {
        const std::string path = home.file(fileName);
        kestro::test::writeBytes(path, bytes);
        auto decoder = createDecoder(String(path.c_str()), nullptr);
        ASSERT_NE(decoder, nullptr) << fileName;
        // One second at 44,100 Hz: the whole sound is found in spite of the misleading name.
        EXPECT_EQ(decoder->audioStream()->length(), 44100) << fileName;
    }

    const String missing(home.file("missing.mp3").c_str());
    // A missing file behaves like a broken one: constructing the decoder does not throw, and the
    // failure shows only in the error text.
    EXPECT_FALSE(engine::decoder::Mp3(missing, nullptr, false).lastError().isEmpty());
    EXPECT_EQ(createDecoder(missing, nullptr), nullptr);
    EXPECT_EQ(createDecoder(String(home.file("missing.wav").c_str()), nullptr), nullptr);
}

// A file cut inside its audio opens with what it holds; reading it to its end stays within its length.
TEST_F(DecoderFactoryFileTest, ReadsAFileCutInsideItsAudio)
{
    const std::string wav = home.file("whole.wav");
    ASSERT_TRUE(kestro::test::writeSine(wav, 1.0, 440.0, {AudioFormat::Wav, 44100, 2}));
    std::vector<std::string> paths{wav, home.file("whole.flac")};
    ASSERT_TRUE(kestro::test::writeSine(paths[1], 1.0, 440.0, {AudioFormat::Flac, 44100, 2}));
    if (kestro::test::haveFfmpeg()) {
        paths.push_back(home.file("whole.mp3"));
        ASSERT_TRUE(kestro::test::encodeMp3(wav, paths.back()));
    }
    for (const std::string& whole : paths) {
        const std::string bytes = kestro::test::readBytes(whole);
        // The cut file keeps the extension of the whole one, because the factory chooses the
        // decoder by it.
        const std::string cut = home.file("cut." + whole.substr(whole.rfind('.') + 1));
        kestro::test::writeBytes(cut, bytes.substr(0, bytes.size() / 2));
        auto decoder = createDecoder(String(cut.c_str()), nullptr);
        ASSERT_NE(decoder, nullptr) << cut;
        // The length is taken from the decoder, not computed: a header may still announce the full
        // second, or the decoder may count only what is left, and the test accepts both.
        const int64_t length = decoder->audioStream()->length();
        // Asks for 88,200 frames, twice what even the whole file holds, so the reads are sure to
        // run into the end.
        const std::vector<float> all = kestro::test::readFrames(*decoder, 0, 44100 * 2, 4410);
        // The samples are interleaved stereo, hence two for each frame of the length.
        EXPECT_LE(all.size(), static_cast<size_t>(length * 2)) << cut;
        EXPECT_GT(all.size(), 0u) << cut;
    }
}

TEST(FFMpegLibraryTest, ACallHoldsTheObjectsLock)
{
    engine::decoder::FFMpegLibrary library;
    // Starts as true so that the test fails if the other thread never stores its result.
    bool enteredElsewhere = true;
    {
        engine::decoder::FFMpegLibrary::Call call(library);
        // The attempt has to come from a second thread, since a re-entrant lock would let its own
        // holder in again.
        std::thread other([&] {
            enteredElsewhere = library.callLock().tryEnter();
            // An attempt that succeeds must be undone on the same thread, or the lock would stay
            // held after the thread ends.
            if (enteredElsewhere)
                library.callLock().leave();
        });
        // Joined inside the block, so the attempt is over before `call` is destroyed, and the flag
        // can be read afterwards without a race.
        other.join();
    }
    EXPECT_FALSE(enteredElsewhere);
    // The end of the block destroyed `call`, which must have released the lock.
    EXPECT_TRUE(library.callLock().tryEnter());
    library.callLock().leave();
}

} // namespace
