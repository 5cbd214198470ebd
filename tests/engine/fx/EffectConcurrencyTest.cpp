/*
 * Runs curve and parameter edits on the test thread against a second thread, scoped as an audio
 * thread, that keeps reading the effect through both process calls. The reader counts samples
 * outside 0..1, and the test looks at that count after the reader has been stopped and joined.
 */
#include "EffectFixture.h"
#include "os/thread/AudioThreadScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace engine::fx::test
{
namespace
{

using EffectConcurrency = EffectFixture;

// The GUI thread edits, marks, clears and sets parameters while an audio thread reads both faces: every sample stays
// a value the parameters can give (the input is 1.0 and every value lies in 0..1), and nothing is torn (TSan).
TEST_F(EffectConcurrency, EditsWhileTheAudioThreadReads)
{
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> reads{0};
    std::thread audio([&] {
        os::thread::AudioThreadScope scope;
        std::vector<float> buffer(2 * 256);
        int64_t position = 0;
        while (!stop.load()) {
            effect.process(buffer.data(), 256 * 8, position);
            effect.process(buffer.data(), 256 * 8);
            for (float v : buffer) {
                // Written as a negation so that NaN, which fails both comparisons, counts as bad
                // too.
                if (!(v >= 0.0f && v <= 1.0f))
                    bad.fetch_add(1);
            }
            // Wraps well past the curve's last point, at 4000 to 4199, so reads meet the curve and
            // the flat part behind it.
            position = (position + 256) % 8192;
            reads.fetch_add(1);
        }
    });

    for (int round = 0; round < 200; ++round) {
        AutomationCurve* curve = effect.automation(effect.gainM);
        CurvePoint bend = at(2000, 1.0f);
        // Switches between a line and a cubic; the handle value lies in 0..1, so the cubic stays
        // in that range.
        bend.outType = round % 2;
        bend.outPosition = 3000;
        bend.outValue = 0.5f;
        curve->beginEdit() = {at(0, 0.0f), bend, at(4000 + round, 0.25f)};
        curve->commit();
        effect.setAutomationMode(effect.gainM, AutomationFromCurve);
        effect.setAutomationTimeScale(effect.gainM, 1.0 + (round % 3) * 0.5);
        effect.markAutomationChanged(effect.gainM);

        EffectParameter trim = effect.getParameter(String("Trim"));
        trim.doubleValueM = (round % 10) / 10.0;
        effect.setParameter(trim);
        effect.setAutomationMode(trim, round % 2 == 0 ? AutomationSmoothed : AutomationStatic);
        std::vector<EffectParameter> list;
        effect.getParameters(list);
        (void)effect.valueText(trim);
        if (round % 7 == 6)
            effect.clearAutomation(effect.gainM);
        effect.setBypassed(round % 11 == 10 ? 1 : 0);
        std::this_thread::yield();
    }
    // Waits for 50 passes in case the audio thread started late. stop must be set before the join,
    // which would otherwise not return.
    while (reads.load() < 50)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
} // namespace engine::fx::test
