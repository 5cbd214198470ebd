#include "MixerFxFixture.h"
#include "engine/fx/AutoGain.h"
#include "engine/fx/CrossEQ.h"
#include "engine/fx/CrossFader.h"
#include "engine/fx/Eq.h"
#include "engine/fx/Mixer.h"
#include "engine/fx/SignalGenerator.h"
#include "engine/fx/Volume.h"
#include "os/thread/AudioThreadScope.h"
#include "support/RealtimeScope.h"

#include <functional>
#include <thread>

namespace engine::fx::test
{
namespace
{

using kestro::test::RealtimeScope;
using MixerFxRealtime = MixerFxTest;

constexpr int kFrames = 512;

// A curve from 0 at frame 0 to 1 at frame 100,000, in mode 2.
void automate(AudioEffectIf& effect, int32_t id)
{
    EffectParameter record;
    record.idM = id;
    AutomationCurve* curve = effect.automation(record);
    CurvePoint a;
    CurvePoint b;
    b.position = 100000;
    b.value = 1.0f;
    curve->beginEdit() = {a, b};
    curve->commit();
    effect.setAutomationMode(record, AutomationFromCurve);
    effect.markAutomationChanged(record);
}

struct Hits
{
    uint64_t allocations;
    uint64_t frees;
    uint64_t locks;
};

// 4 periods to warm up, then 100 inside the guard; the counts per period.
Hits perPeriod(const std::function<void(int64_t position)>& period)
{
    os::thread::AudioThreadScope audio;
    int64_t position = 0;
    for (int i = 0; i < 4; ++i, position += kFrames)
        period(position);
    constexpr int kPeriods = 100;
    RealtimeScope scope;
    for (int i = 0; i < kPeriods; ++i, position += kFrames)
        period(position);
    scope.end();
    return {scope.allocations(), scope.frees(), scope.locks() / kPeriods};
}

// Steady periods allocate nothing, and lock only what the graph and the automation allow: a node's and its input's
// channel lock on the plain direct path, the effect's critical section once per curve-automated parameter on the
// seekable face (the generator's own one).
TEST_F(MixerFxRealtime, SteadyPeriodsAllocateNothingAndTakeOnlyTheAllowedLocks)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";
    std::vector<float> buffer(2 * kFrames);
    float* out = buffer.data();
    const int bytes = kFrames * 8;

    // The channel strip: source -> AutoGain -> Eq -> Volume, pulled at Volume.
    AutoGain gain(&manager);
    Eq eq(&manager);
    Volume volume(&manager);
    feed(gain, sineWave(440.0));
    ASSERT_TRUE(manager.connect(&gain.plainFace(), &eq.plainFace()));
    ASSERT_TRUE(manager.connect(&eq.plainFace(), &volume.plainFace()));
    setNumber(eq, 0, 0.2);
    setNumber(volume, 0, 0.7);
    // Mixing: two inputs each.
    CrossFader fader(&manager);
    CrossEQ crossEq(&manager);
    Mixer mixer(&manager);
    for (AudioEffectAbs* effect : {static_cast<AudioEffectAbs*>(&fader), static_cast<AudioEffectAbs*>(&crossEq),
                                   static_cast<AudioEffectAbs*>(&mixer)}) {
        feed(*effect, sineWave(100.0));
        feed(*effect, squareWave(64));
    }
    setNumber(crossEq, 1, 0.3);
    // Seekable faces with curves.
    Eq clipEq(&manager);
    Volume clipVolume(&manager);
    SignalGenerator generator(&manager);
    for (AudioEffectAbs* effect : {static_cast<AudioEffectAbs*>(&clipEq), static_cast<AudioEffectAbs*>(&clipVolume),
                                   static_cast<AudioEffectAbs*>(&generator)}) {
        feedSeekable(*effect, sineWave(1000.0));
        feed(*effect, sineWave(1000.0));
    }
    automate(clipEq, 1);
    automate(clipVolume, 0);
    automate(generator, 1);

    struct Case
    {
        const char* name;
        std::function<void(int64_t)> period;
        uint64_t locks;
    };
    const Case cases[] = {
        {"channel strip", [&](int64_t) { volume.process(out, bytes); }, 6},
        {"CrossFader", [&](int64_t) { fader.process(out, bytes); }, 0},
        {"CrossEq", [&](int64_t) { crossEq.process(out, bytes); }, 0},
        {"MixerEffect", [&](int64_t) { mixer.process(out, bytes); }, 3}, // its channels and both inputs'
        {"Eq, seekable", [&](int64_t p) { clipEq.process(out, bytes, p); }, 1},
        {"Volume, seekable", [&](int64_t p) { clipVolume.process(out, bytes, p); }, 1},
        {"SignalGenerator, seekable", [&](int64_t p) { generator.process(out, bytes, p); }, 1},
        {"SignalGenerator, plain", [&](int64_t) { generator.process(out, bytes); }, 2},
    };
    for (const Case& c : cases) {
        const Hits hits = perPeriod(c.period);
        EXPECT_EQ(hits.allocations, 0u) << c.name;
        EXPECT_EQ(hits.frees, 0u) << c.name;
        EXPECT_EQ(hits.locks, c.locks) << c.name;
    }
}

// The GUI and controller threads move knobs and faders and read the meters while an audio thread runs the channel
// strip, the crossfader and the crossfade equaliser: every sample stays finite and within what the settings allow,
// and nothing is torn (ThreadSanitizer).
TEST_F(MixerFxRealtime, KnobsMoveAndMetersAreReadWhileTheAudioThreadRuns)
{
    AutoGain gain(&manager);
    Eq eq(&manager);
    Volume volume(&manager);
    feed(gain, sineWave(440.0, 0.5));
    ASSERT_TRUE(manager.connect(&gain.plainFace(), &eq.plainFace()));
    ASSERT_TRUE(manager.connect(&eq.plainFace(), &volume.plainFace()));
    CrossFader fader(&manager);
    CrossEQ crossEq(&manager);
    for (AudioEffectAbs* effect : {static_cast<AudioEffectAbs*>(&fader), static_cast<AudioEffectAbs*>(&crossEq)}) {
        feed(*effect, sineWave(100.0, 0.5));
        feed(*effect, sineWave(5000.0, 0.5));
    }

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> periods{0};
    std::thread audio([&] {
        os::thread::AudioThreadScope scope;
        std::vector<float> buffer(2 * 256);
        // Bounds: an Eq with gains up to 1 gives at most 10 x its input's peak (|low| <= peak, |mid|, |high| <= 2
        // peak); strip: 0.5 x 2 (gain) x 10 x 1 (fader); crossfader: 0.5 + 0.5; crossfade eq: two Eqs of 0.5 x 10.
        const auto check = [&](float limit) {
            for (float v : buffer) {
                if (!(std::fabs(v) <= limit))
                    bad.fetch_add(1);
            }
        };
        while (!stop.load()) {
            volume.process(buffer.data(), 256 * 8);
            check(10.0f);
            fader.process(buffer.data(), 256 * 8);
            check(1.001f);
            crossEq.process(buffer.data(), 256 * 8);
            check(10.0f);
            periods.fetch_add(1);
        }
    });

    for (int round = 0; round < 2000 || periods.load() < 50; ++round) {
        const double knob = (round % 11) / 10.0;
        setNumber(gain, 1, knob);
        setNumber(eq, round % 3, knob);
        setNumber(volume, 0, knob);
        setNumber(fader, round % 2, knob);
        setNumber(crossEq, round % 4, knob);
        std::vector<EffectParameter> meters;
        volume.getParameters(meters);
        (void)volume.valueText(meters.front());
        std::vector<EffectParameter> list;
        gain.getParameters(list);
        fader.getParameters(list);
        crossEq.getParameters(list);
        if (round % 100 == 0)
            std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(periods.load(), 0);
}

} // namespace
} // namespace engine::fx::test
