/*
 * Checks two effects that only scale or sum their inputs, by feeding known waves and reading the
 * plain face. The gain test compares each block with the input times a factor while other
 * parameters change; the mixer test switches one connection off between reads.
 */
#include "engine/fx/AutoGain.h"
#include "MixerFxFixture.h"
#include "engine/fx/Mixer.h"

namespace engine::fx::test
{
namespace
{

using GainStages = MixerFxTest;

// Over one of its intervals (11,025 frames), in blocks of 512: the plain face multiplies by 2 x the knob value
// whatever "Mode", "Interval" and "Reset" say.
TEST_F(GainStages, AutoGainAppliesTwiceTheKnobOverItsIntervalWhateverTheMode)
{
    struct Case
    {
        double knob;
        float factor;
        int32_t mode;
    };
    // The factor is twice the knob, so 0.5 leaves the input unchanged and 0.3 gives 0.6.
    const Case cases[] = {{0.5, 1.0f, 0}, {0.5, 1.0f, 2}, {0.0, 0.0f, 2}, {1.0, 2.0f, 0}, {0.3, 0.6f, 2}};
    for (const Case& c : cases) {
        AutoGain gain(&manager);
        const Wave input = sineWave(997.0, 0.7);
        feed(gain, input);
        setNumber(gain, 0, c.mode);
        setNumber(gain, 1, c.knob);
        // Read before the loop, so the later change to 100 does not shorten it: 22 blocks are
        // compared.
        const int interval = static_cast<int>(numberNamed(gain, "Interval"));
        ASSERT_EQ(interval, 11025);
        int64_t frame = 0;
        while (frame < interval) {
            // Reached only because 5120 is a multiple of the block size, 10 x 512.
            if (frame == 5120) { // mid-interval: a reset and a new interval change nothing
                setNumber(gain, 2, 1.0);
                setNumber(gain, 3, 100.0);
            }
            const std::vector<float> out = readPlain(gain, 512);
            std::vector<float> want = framesOf(input, frame, 512);
            for (float& x : want)
                x *= c.factor;
            ASSERT_EQ(out, want) << "knob " << c.knob << " mode " << c.mode << " from frame " << frame;
            frame += 512;
        }
    }
}

TEST_F(GainStages, MixerEffectSumsItsEnabledInputs)
{
    Mixer mixer(&manager);
    feed(mixer, constantWave(1.0f));
    WaveSource& muted = feed(mixer, constantWave(2.0f));
    feed(mixer, constantWave(4.0f));
    EXPECT_EQ(readPlain(mixer, 16), std::vector<float>(32, 7.0f));
    // Without the 2.0 input the sum drops from 7 to 5.
    ASSERT_TRUE(manager.setConnectionEnabled(&muted, &mixer.plainFace(), ItemConnection::kDisabled));
    EXPECT_EQ(readPlain(mixer, 16), std::vector<float>(32, 5.0f));
    EXPECT_EQ(muted.consumerCount(), 0u) << "the summing node does not read a disabled input";
}

} // namespace
} // namespace engine::fx::test
