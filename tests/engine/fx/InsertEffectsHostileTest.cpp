// Every insert effect under hostile input: no NaN or infinity comes out, and none sticks in its state.

#include "InsertTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace engine::fx::test
{
namespace
{

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One case of the table below. Beat length and sample rate come last with ordinary defaults, so a
// row names them only when they are what it tests.
struct Hostile
{
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    float (*sample)(int64_t frame, int channel);
    float knobs; // every number record set to this; NaN counts, kKeep keeps the initial values
    int32_t beat = 44100;
    double rate = 44100.0;
};

// Recognised by exact comparison, so no case can use this number as a real knob value. NaN
// compares unequal to it and is therefore applied to the knobs.
constexpr float kKeep = -12345.0f;

// The square flips every 50 frames, which is 441 Hz at 44,100 frames a second. In the NaN row,
// frame 0 has NaN on the left and infinity on the right, frame 11 has minus infinity on both, and
// frame 77, a multiple of 7 and 11, follows the first rule. 1e-40 is below the smallest normal
// float, and 1e30 squared exceeds the largest, so squaring a huge sample in float already gives
// infinity.
const Hostile kHostile[] = {
    {"silence", [](int64_t, int) { return 0.0f; }, kKeep},
    {"silence, knobs 0", [](int64_t, int) { return 0.0f; }, 0.0f},
    {"full-scale square", [](int64_t i, int) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, kKeep},
    {"NaN and inf frames",
     [](int64_t i, int c) { return i % 7 == 0 ? (c == 0 ? kNaN : kInf) : (i % 11 == 0 ? -kInf : 0.5f); }, kKeep},
    {"denormals", [](int64_t i, int) { return (i % 2 == 0 ? 1.0f : -1.0f) * 1e-40f; }, kKeep},
    {"huge samples", [](int64_t i, int) { return (i % 3 == 0 ? 1.0f : -1.0f) * 1e30f; }, kKeep},
    {"square, knobs 0", [](int64_t i, int) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, 0.0f},
    {"square, knobs 1", [](int64_t i, int) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, 1.0f},
    {"square, knobs -1", [](int64_t i, int) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, -1.0f},
    {"square, knobs 2", [](int64_t i, int) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, 2.0f},
    {"square, knobs 1e30", [](int64_t i, int) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, 1e30f},
    {"square, knobs NaN", [](int64_t i, int) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, kNaN},
    {"square, knobs inf", [](int64_t i, int) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, kInf},
    {"square, knobs -inf", [](int64_t i, int) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, -kInf},
    {"NaN frames, knobs 1", [](int64_t i, int) { return i % 5 == 0 ? kNaN : 0.9f; }, 1.0f},
    {"square, beat 0", [](int64_t i, int) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, kKeep, 0},
    {"square, beat 2^31 - 1", [](int64_t i, int) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, 1.0f, 2147483647},
    {"square, rate 0", [](int64_t i, int) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, 0.0f, 44100, 0.0},
    {"square, rate NaN", [](int64_t i, int) { return (i / 50) % 2 == 0 ? 1.0f : -1.0f; }, 1.0f, 44100,
     std::numeric_limits<double>::quiet_NaN()},
};

// getParameters() fills a vector of copies, so each changed record has to be handed back through
// setParameter() to reach the effect.
void setKnobs(AudioEffectIf& effect, float value)
{
    std::vector<EffectParameter> records;
    effect.getParameters(records);
    for (EffectParameter& record : records) {
        // Leaves the grouped records alone, such as the two "Mode" options of "SweepingFilter",
        // which are choices and not knobs.
        if (record.groupKindM != 0)
            continue;
        record.doubleValueM = value;
        // The flags are set as well because a knob may start as an integer, as the "Length" of
        // "Gater" does; the value would otherwise not count as its number.
        record.hasDoubleM = true;
        record.hasIntM = false;
        effect.setParameter(record);
    }
}

// Silence, a full-scale square, NaN and infinite frames, denormals, huge samples, knobs at and far beyond their
// range or not finite, odd beat lengths and sample rates: no NaN or infinity ever comes out, on either face; and
// afterwards, with sane settings, the effect sounds again (a NaN did not stick).
TEST(InsertEffects, SurviveHostileInput)
{
    constexpr int64_t kFrames = 17000; // two frequency-masher blocks
    constexpr int kBlock = 512;
    for (const char* name : kInsertEffectNames) {
        for (const Hostile& h : kHostile) {
            // A new effect for each case, so that a failure belongs to the case named in the
            // message and not to state left by an earlier one.
            std::unique_ptr<AudioEffectAbs> effect = makeInsertEffect(name);
            std::vector<EffectParameter> initial;
            // Read before the knobs are changed, since these copies restore the settings after the
            // hostile run.
            effect->getParameters(initial);
            if (h.knobs != kKeep)
                setKnobs(*effect, h.knobs);
            setBeatLength(effect->plainFace(), h.beat);
            effect->setSampleRate(h.rate);
            Frames frames(static_cast<size_t>(2 * kFrames));
            for (int64_t i = 0; i < kFrames; ++i) {
                frames[static_cast<size_t>(2 * i)] = h.sample(i, 0);
                frames[static_cast<size_t>(2 * i + 1)] = h.sample(i, 1);
            }
            // 17,000 frames make 33 full blocks and a last one of 104 frames, which is why the
            // inner loop takes the minimum.
            for (int64_t start = 0; start < kFrames; start += kBlock) {
                for (int64_t i = start; i < std::min(start + kBlock, kFrames); ++i) {
                    float& l = frames[static_cast<size_t>(2 * i)];
                    float& r = frames[static_cast<size_t>(2 * i + 1)];
                    // Even blocks go through the plain step and odd ones through the positioned
                    // step, on the same effect, so bad state left by one face would also show on
                    // the other. Positions are absolute frame numbers and so jump by a block
                    // between positioned runs.
                    if ((start / kBlock) % 2 == 0)
                        effect->processFrame(l, r);
                    else
                        effect->processFrame(l, r, i);
                }
            }
            for (int64_t i = 0; i < kFrames; ++i) {
                ASSERT_TRUE(std::isfinite(left(frames, i)) && std::isfinite(right(frames, i)))
                    << name << ", " << h.what << ": frame " << i;
            }

            // From here on the same effect object is used with ordinary settings; whatever the
            // hostile frames left in its filters and buffers is still there.
            for (const EffectParameter& record : initial)
                effect->setParameter(record);
            setBeatLength(effect->plainFace(), 44100);
            effect->setSampleRate(44100.0);
            Frames after = sine(440.0, 20000, 0.5);
            runPlain(*effect, after);
            for (float x : after)
                ASSERT_TRUE(std::isfinite(x)) << name << ", after " << h.what;
            if (std::string(name) != "Stutter") { // it replays what it recorded
                // Measures only the last 4,000 frames, which leaves 16,000 for the effect to
                // recover. The input sine has an RMS of about 0.354, so the limit lies some 51 dB
                // below it: it asks for sound, not for a certain level.
                EXPECT_GT(rms(after, 16000, 20000), 1e-3) << name << " sounds again after " << h.what;
            }
        }
    }
}

} // namespace
} // namespace engine::fx::test
