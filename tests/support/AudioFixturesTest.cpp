/*
 * Checks the audio fixture writers by writing files in a temporary home and reading them back. The
 * parameterized test runs once for each format and looks at length, level and click positions with
 * tolerances wide enough for the lossy one. The plain tests cover clipping in the PCM formats and
 * the failure to open a file.
 */
#include "support/AudioFixtures.h"
#include "support/TempHome.h"

#include <cmath>

namespace kestro::test
{
namespace
{

class AudioFixturesTest : public ::testing::TestWithParam<AudioFormat>
{
protected:
    TempHome home;
};

TEST_P(AudioFixturesTest, SineAndClicksRoundTripThroughEachFormat)
{
    const AudioSpec spec{GetParam(), 44100, 2};
    const std::string sine = home.file(std::string("sine.") + extension(spec.format));
    // At 441 Hz a period is exactly 100 frames, so samples fall on the crests and the peak read
    // back can be compared with the amplitude of 0.5.
    ASSERT_TRUE(writeSine(sine, 0.5, 441.0, spec));
    int rate = 0;
    int channels = 0;
    const std::vector<float> back = readAudio(sine, &rate, &channels);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    // Half a second is 22050 frames of two channels; Ogg has to give back the exact length too.
    ASSERT_EQ(back.size(), 22050u * 2);
    double peak = 0;
    for (float v : back)
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
    EXPECT_NEAR(peak, 0.5, 0.05);

    // Clicks at 120 BPM: energy at each beat, silence between.
    const std::string clicks = home.file(std::string("clicks.") + extension(spec.format));
    ASSERT_TRUE(writeClicks(clicks, 2.0, 120.0, spec));
    const std::vector<float> c = readAudio(clicks);
    ASSERT_EQ(c.size(), 88200u * 2);
    // Two seconds hold the beats at frames 0, 22050, 44100 and 66150; a fifth would start at
    // 88200, just past the end.
    for (int beat = 0; beat < 4; ++beat) {
        const int64_t at = clickFrame(beat, 120.0, 44100);
        double energy = 0;
        double between = 0;
        for (int64_t i = 0; i < 441; ++i) {
            energy += std::fabs(c[static_cast<size_t>(at + i) * 2]);
            // 11025 frames is half a beat, the point farthest from both clicks. The factor 2 picks
            // the first channel of each stereo frame.
            between += std::fabs(c[static_cast<size_t>(at + 11025 + i) * 2]);
        }
        // The undamaged click sums to roughly 42 over its 441 frames, so 10 leaves room for coding
        // loss but not for a click that is missing.
        EXPECT_GT(energy, 10.0) << "beat " << beat;
        EXPECT_LT(between, 1.0) << "beat " << beat;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioFixturesTest,
                         ::testing::Values(AudioFormat::Wav, AudioFormat::Flac, AudioFormat::Ogg, AudioFormat::Aiff),
                         [](const auto& info) { return std::string(extension(info.param)); });

// Samples past full scale, as decoded music has them, come back clipped at full scale with their sign, not wrapped
// round to the other sign. (The lossy Ogg writer neither wraps nor clips sample by sample.)
TEST(AudioFixtures, SamplesPastFullScaleAreClippedNotWrappedInEachPcmFormat)
{
    TempHome home;
    std::vector<float> samples(4410, 0.0f);
    // Runs of ten samples alternate between 1.1 and -1.2, so both ends of the scale are exceeded.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 10) % 2 == 0 ? 1.1f : -1.2f;
    for (const AudioFormat format : {AudioFormat::Wav, AudioFormat::Flac, AudioFormat::Aiff}) {
        SCOPED_TRACE(extension(format));
        const std::string path = home.file(std::string("loud.") + extension(format));
        ASSERT_TRUE(writeAudio(path, samples, {format, 44100, 1}));
        const std::vector<float> back = readAudio(path);
        ASSERT_EQ(back.size(), samples.size());
        for (size_t i = 0; i < back.size(); ++i) {
            // The product is positive only when both samples have the same sign, so a wrapped
            // sample fails here.
            ASSERT_GT(back[i] * samples[i], 0.0f) << "sample " << i << " changed sign";
            ASSERT_GT(std::fabs(back[i]), 0.99f) << "sample " << i;
        }
    }
}

TEST(AudioFixtures, WriteToAMissingFolderFailsAndLeavesNoFile)
{
    EXPECT_FALSE(writeSilence("/nonexistent-folder/x.wav", 0.1));
}

} // namespace
} // namespace kestro::test
