#include "engine/fx/CrossFader.h"
#include "MixerFxFixture.h"
#include "engine/fx/CrossEQ.h"

#include <limits>

namespace engine::fx::test
{
namespace
{

TEST(CrossfadeGains, FollowTheLawAndAreLimitedToOne)
{
    struct Case
    {
        float pan;
        float slope;
        float a;
        float b;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.5f, 0.0f, 0.70710677f, 0.70710677f}, // equal power at the centre
        {0.0f, 0.0f, 1.0f, 0.0f},
        {1.0f, 0.0f, 0.0f, 1.0f},
        {0.5f, 1.0f, 1.0f, 1.0f},        // x 23.5, limited
        {0.1f, 0.1f, 1.0f, 0.39591717f}, // x 1.252: A limited, B sqrt(0.1) x 1.252
        {0.75f, 0.0f, 0.5f, 0.8660254f},
        {-0.5f, 0.0f, 1.0f, 0.0f}, // past the ends: the nearer end
        {1.5f, 0.0f, 0.0f, 1.0f},
        {nan, 0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const CrossfadeGains gains = crossfadeGains(c.pan, c.slope);
        EXPECT_FLOAT_EQ(gains.a, c.a) << c.pan << ", " << c.slope;
        EXPECT_FLOAT_EQ(gains.b, c.b) << c.pan << ", " << c.slope;
    }
    EXPECT_EQ(crossfadeGains(0.5f, 0.0f).a, 0.70710677f) << "exactly, in single precision";
}

using CrossFaderMix = MixerFxTest;

TEST_F(CrossFaderMix, ReadsEveryInputAndWeightsOnlyTheFirstTwo)
{
    CrossFader fader(&manager);
    WaveSource& a = feed(fader, staircase(0.0f));
    WaveSource& b = feed(fader, constantWave(10.0f));
    WaveSource& c = feed(fader, constantWave(100.0f));
    b.info.setSpeed(1.25);
    b.info.setFirstFlag(true); // the master deck's: taken over before the last input's

    struct Case
    {
        float pan;
        float slope;
    };
    int64_t frame = 0;
    for (const Case& k : {Case{0.5f, 0.0f}, Case{0.0f, 0.0f}, Case{1.0f, 0.0f}, Case{0.3f, 0.4f}}) {
        setNumber(fader, 0, k.pan);
        setNumber(fader, 1, k.slope);
        const CrossfadeGains g = crossfadeGains(k.pan, k.slope);
        const std::vector<float> out = readPlain(fader, 64);
        for (int i = 0; i < 64; ++i) {
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_FLOAT_EQ(out[2 * i + ch], staircase()(frame + i, ch) * g.a + 10.0f * g.b)
                    << "pan " << k.pan << " frame " << i;
        }
        frame += 64;
    }
    EXPECT_EQ(a.calls(), 4);
    EXPECT_EQ(b.calls(), 4);
    EXPECT_EQ(c.calls(), 4) << "the third input is read too";
    EXPECT_DOUBLE_EQ(fader.plainFace().streamInfo().getSpeed(), 1.25) << "the inputs' stream info is taken over";
}

TEST_F(CrossFaderMix, BypassedCrossFaderAndCrossEqPassThePlainSum)
{
    CrossFader fader(&manager);
    CrossEQ crossEq(&manager);
    for (AudioEffectAbs* effect : {static_cast<AudioEffectAbs*>(&fader), static_cast<AudioEffectAbs*>(&crossEq)}) {
        feed(*effect, constantWave(1.0f));
        feed(*effect, constantWave(2.0f));
        feed(*effect, constantWave(4.0f));
        setNumber(dynamic_cast<AudioEffectIf&>(*effect), 0, 0.0);
        effect->setBypassed(1);
        EXPECT_EQ(readPlain(*effect, 16), std::vector<float>(32, 7.0f));
    }
}

// A CrossEq at band positions p (all three bands alike) outputs 2 sqrt(1 - p) x A + 2 sqrt(p) x B, three frames late,
// once the Eqs' gain smoothing settled; until a band is set both Eqs pass their input (A + B).
TEST_F(CrossFaderMix, CrossEqCrossfadesEveryBandAndReadsTwoInputs)
{
    CrossEQ crossEq(&manager);
    const Wave a = sineWave(440.0, 0.5);
    const Wave b = staircase(-3.0f);
    feed(crossEq, a);
    feed(crossEq, b);
    WaveSource& third = feed(crossEq, constantWave(50.0f));

    struct Case
    {
        double position; // < 0: never set
        double gainA;
        double gainB;
    };
    const Case cases[] = {
        {-1.0, 1.0, 1.0},
        {0.0, 2.0, 0.0},
        {1.0, 0.0, 2.0},
        {0.5, 2.0 * std::sqrt(0.5), 2.0 * std::sqrt(0.5)},
    };
    int64_t frame = 0;
    constexpr int kSettle = 32; // > 23 reads of the smoother
    constexpr int kFrames = 256;
    for (const Case& c : cases) {
        for (int32_t band = 0; band < 3 && c.position >= 0.0; ++band)
            setNumber(crossEq, band, c.position);
        readPlain(crossEq, kSettle);
        frame += kSettle;
        const std::vector<float> out = readPlain(crossEq, kFrames);
        for (int i = 0; i < kFrames; ++i) {
            const int64_t late = frame + i - 3;
            for (int ch = 0; ch < 2; ++ch) {
                const double want = c.gainA * a(late, ch) + c.gainB * b(late, ch);
                ASSERT_NEAR(out[2 * i + ch], want, 1e-4 * (1.0 + std::fabs(want)))
                    << "position " << c.position << " frame " << i << " channel " << ch;
            }
        }
        frame += kFrames;
    }
    EXPECT_EQ(third.calls(), 0) << "a third input is not read";
}

// A source that the crossfader reads through a disabled connection is a consumer like an enabled one: with another
// reader in the same period it runs once, served from its history ring.
TEST_F(CrossFaderMix, SourceReadThroughADisabledConnectionRunsOncePerPeriod)
{
    CrossFader fader(&manager);
    WaveSource& source = feed(fader, staircase());
    AudioEffectAbs other; // another consumer that mixes the source through an enabled connection
    ASSERT_TRUE(manager.registerItem(this, &other.plainFace(), true, true, "other", kBuiltInStage, 2, 2));
    ASSERT_TRUE(manager.connect(&source, &other.plainFace()));
    ASSERT_TRUE(manager.setConnectionEnabled(&source, &fader.plainFace(), ItemConnection::kDisabled));
    EXPECT_EQ(source.consumerCount(), 2u);
    setNumber(fader, 0, 0.0); // only the first input, at gain 1

    constexpr int kFrames = 32;
    for (int period = 0; period < 5; ++period) {
        const int64_t position = int64_t{kFrames} * period;
        fader.plainFace().setPosition(position); // as a device clock would
        other.plainFace().setPosition(position);
        const std::vector<float> viaFader = readPlain(fader, kFrames);
        const std::vector<float> viaOther = readPlain(other, kFrames);
        ASSERT_EQ(source.calls(), period + 1) << "the source ran more than once in a period";
        EXPECT_EQ(viaFader, framesOf(staircase(), position, kFrames));
        EXPECT_EQ(viaOther, viaFader);
    }

    ASSERT_TRUE(manager.disconnect(&source, &other.plainFace()));
    EXPECT_EQ(source.consumerCount(), 1u) << "the crossfader alone: pulled directly again";
    manager.unregisterItem(&other.plainFace());
}

} // namespace
} // namespace engine::fx::test
