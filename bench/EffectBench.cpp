// Cost of automation per 512-frame buffer: the per-frame values of a curve of N points (straight or curved
// segments), and one seekable read of a gain effect whose gain follows such a curve. Reported per buffer.

#include "engine/ConnectionManager.h"
#include "engine/DataReadSeekableAbs.h"
#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/AutomationPath.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

constexpr int kFrames = 512;

// N points 4,096 frames apart, alternating 0 and 1; curved: every segment has both handles.
std::vector<CurvePoint> zigzag(int count, bool curved)
{
    std::vector<CurvePoint> points;
    for (int k = 0; k < count; ++k) {
        CurvePoint p;
        p.position = int64_t{4096} * k;
        p.value = static_cast<float>(k % 2);
        if (curved) {
            p.inType = p.outType = 1;
            // Handles sit half a segment away, at the point's own value. For k = 1 at 4,096 they
            // are at 2,048 and 6,144, and the in handle of k = 2 is also at 6,144, so neighbouring
            // handles meet in mid-segment and do not cross.
            p.inPosition = p.position - 2048;
            p.outPosition = p.position + 2048;
            p.inValue = p.outValue = p.value;
        }
        points.push_back(p);
    }
    return points;
}

void fillBench(benchmark::State& state, bool curved)
{
    const int count = static_cast<int>(state.range(0));
    AutomationCurve curve;
    curve.beginEdit() = zigzag(count, curved);
    curve.commit();
    // Starts set, with no cached path, so the first fill meets a curve marked as changed. Both
    // variables outlive the iteration, so later fills get what earlier ones left in them.
    std::atomic<bool> dirty{true};
    AutomationPath* cache = nullptr;
    std::vector<float> values(kFrames);
    // One segment longer than the curve: 4 points end at 12,288 but the span is 16,384, so the
    // last 8 of its 32 buffers start at or past the last point.
    const int64_t span = int64_t{4096} * count;
    int64_t position = 0;
    for (auto _ : state) {
        fillAutomationValues(curve, position, 1.0, values, dirty, cache);
        benchmark::DoNotOptimize(values.data());
        position = (position + kFrames) % span;
    }
    // A path left in the pointer is this function's to free; deleting null does nothing.
    delete cache;
}

void BM_FillStraight(benchmark::State& state)
{
    fillBench(state, false);
}
void BM_FillCurved(benchmark::State& state)
{
    fillBench(state, true);
}
BENCHMARK(BM_FillStraight)->Arg(4)->Arg(64);
BENCHMARK(BM_FillCurved)->Arg(4)->Arg(64);

// Here process passes the buffer on to readPerFrame, and processFrame holds the work for one
// frame: a single gain value applied to both channels.
class Gain : public engine::fx::AudioEffectAbs
{
public:
    Gain()
    {
        gain.nameM = String("Gain");
        gain.idM = 1;
        registerParameter(gain);
        setAutomatedParameters({&gain});
    }
    void processFrame(float& left, float& right, int64_t) noexcept override
    {
        const float g = currentValue(gain);
        left *= g;
        right *= g;
    }
    int process(float* buffer, int bytes, int64_t position) noexcept override
    {
        return readPerFrame(buffer, bytes, position);
    }
    EffectParameter gain;
};

class Ones : public engine::DataReadSeekableAbs
{
public:
    int process(float* buffer, int bytes, int64_t) noexcept override
    {
        for (int i = 0; i < bytes / 4; ++i)
            buffer[i] = 1.0f;
        return bytes;
    }
};

void BM_GainEffectSeekableRead(benchmark::State& state)
{
    ConnectionManager manager;
    Gain effect;
    Ones source;
    manager.registerSeekableItem(nullptr, &effect, true, true, "Gain", 4, 2, 2);
    manager.registerSeekableItem(nullptr, &source, false, true, "Ones", 4, 2, 2);
    manager.connectSeekable(&source, &effect);
    AutomationCurve* curve = effect.automation(effect.gain);
    curve->beginEdit() = zigzag(64, state.range(0) != 0);
    curve->commit();
    effect.setAutomationMode(effect.gain, AutomationFromCurve);
    // Comes after the commit and the mode change, so the mark covers the finished curve.
    effect.markAutomationChanged(effect.gain);
    std::vector<float> buffer(2 * kFrames);
    int64_t position = 0;
    for (auto _ : state) {
        // A stereo float frame takes 8 bytes: 512 frames make 4,096 bytes, exactly the 1,024
        // floats of the buffer.
        effect.process(buffer.data(), kFrames * 8, position);
        benchmark::DoNotOptimize(buffer.data());
        position = (position + kFrames) % (int64_t{4096} * 64);
    }
    manager.unregisterSeekableItem(&source);
    manager.unregisterSeekableItem(&effect);
}
// Argument 0 runs the straight curve, 1 the curved one.
BENCHMARK(BM_GainEffectSeekableRead)->Arg(0)->Arg(1);

} // namespace
