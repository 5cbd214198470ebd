// Cost of the mixer-side effects per 512-frame period: the channel strip AutoGain -> Eq -> Volume pulled through the
// graph from one source (the mixer's per-deck chain without its filter), each stage alone, the crossfader and the
// crossfade equaliser over two inputs, and a clip's Eq on the seekable face with a curve. Reported per period.

#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/DataReadSeekableAbs.h"
#include "engine/fx/AutoGain.h"
#include "engine/fx/CrossEQ.h"
#include "engine/fx/CrossFader.h"
#include "engine/fx/Eq.h"
#include "engine/fx/Volume.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{

using namespace engine::fx;

constexpr int kFrames = 512;
// Two float channels take 8 bytes a frame, so a period is 4,096 bytes.
constexpr int kBytes = kFrames * 8;

// A 440 Hz tone, both channels, from a table of one second (440 whole cycles): the source costs next to nothing, so
// the figures are the effects' own.
const std::vector<float>& toneTable()
{
    // Built on the first call and shared by all the tones; later calls only return the reference.
    static const std::vector<float> table = [] {
        std::vector<float> t(44100);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0));
        return t;
    }();
    return table;
}

// Writes interleaved stereo starting at frame `first` of an endless tone. `first` must not be
// negative, as the remainder becomes an unsigned index.
void fillTone(float* buffer, int frames, int64_t first) noexcept
{
    const std::vector<float>& table = toneTable();
    auto index = static_cast<size_t>(first % static_cast<int64_t>(table.size()));
    // Wraps by comparison, so the division is done once per call. From frame 44,000, the first 100
    // frames come from the end of the table and the other 412 from its start.
    for (int i = 0; i < frames; ++i) {
        buffer[2 * i] = buffer[2 * i + 1] = table[index];
        if (++index == table.size())
            index = 0;
    }
}

// Plays on from where its last call stopped, whatever the caller's position.
class Tone : public engine::DataReadAbs
{
public:
    Tone() { setSourceChannels(2); }
    int process(float* buffer, int bytes) noexcept override
    {
        fillTone(buffer, bytes / 8, frameM);
        frameM += bytes / 8;
        return bytes;
    }

private:
    int64_t frameM = 0;
};

// Keeps no position of its own: the same position gives the same samples, so a caller may jump or
// loop.
class SeekableTone : public engine::DataReadSeekableAbs
{
public:
    int process(float* buffer, int bytes, int64_t position) noexcept override
    {
        fillTone(buffer, bytes / 8, position);
        return bytes;
    }
};

// Marks the record as carrying a double and no integer, so the value travels in the double field
// alone.
void setNumber(AudioEffectIf& effect, int32_t id, double value)
{
    EffectParameter record;
    record.idM = id;
    record.hasIntM = false;
    record.hasDoubleM = true;
    record.doubleValueM = value;
    effect.setParameter(record);
}

// Asks the given node for one period per iteration; the node fetches its input through the graph,
// so passing the last effect of a chain measures the whole chain. The buffer is made outside the
// timed loop.
template <class Node> void pull(benchmark::State& state, Node& node)
{
    std::vector<float> buffer(2 * kFrames);
    for (auto _ : state) {
        node.process(buffer.data(), kBytes);
        benchmark::DoNotOptimize(buffer.data());
    }
    // Items are frames, so the reported rate is frames per second and can be set against a sample
    // rate.
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_ChannelStrip(benchmark::State& state)
{
    ConnectionManager manager;
    Tone source;
    manager.registerItem(nullptr, &source, false, true, "Tone", 1, 0, 2);
    AutoGain gain(&manager);
    Eq eq(&manager);
    Volume volume(&manager);
    // Links the chain from the source onwards. The connections and parameters are set before the
    // timed loop and stay out of the figure.
    manager.connect(&source, &gain.plainFace());
    manager.connect(&gain.plainFace(), &eq.plainFace());
    manager.connect(&eq.plainFace(), &volume.plainFace());
    setNumber(gain, 1, 0.6);
    setNumber(eq, 0, 0.3);
    setNumber(volume, 0, 0.8);
    pull(state, volume);
    // Takes the source out of the graph while the manager and effects are still alive; they are
    // destroyed at the end of the function.
    manager.unregisterItem(&source);
}
BENCHMARK(BM_ChannelStrip);

// One stage fed straight by the source.
template <class Effect> void BM_Stage(benchmark::State& state)
{
    ConnectionManager manager;
    Tone source;
    manager.registerItem(nullptr, &source, false, true, "Tone", 1, 0, 2);
    Effect effect(&manager);
    manager.connect(&source, &effect.plainFace());
    // The effect runs with the settings its constructor gave it, since no parameter is set here.
    pull(state, effect);
    manager.unregisterItem(&source);
}
BENCHMARK(BM_Stage<AutoGain>);
BENCHMARK(BM_Stage<Eq>);
BENCHMARK(BM_Stage<Volume>);

template <class Effect> void BM_TwoInputs(benchmark::State& state)
{
    ConnectionManager manager;
    Tone a;
    Tone b;
    manager.registerItem(nullptr, &a, false, true, "A", 1, 0, 2);
    manager.registerItem(nullptr, &b, false, true, "B", 1, 0, 2);
    Effect effect(&manager);
    // Both inputs go to the same face. Each tone counts its own frames from 0, so one being pulled
    // does not move the other on.
    manager.connect(&a, &effect.plainFace());
    manager.connect(&b, &effect.plainFace());
    setNumber(effect, 0, 0.3);
    pull(state, effect);
    manager.unregisterItem(&a);
    manager.unregisterItem(&b);
}
BENCHMARK(BM_TwoInputs<CrossFader>);
BENCHMARK(BM_TwoInputs<CrossEQ>);

void BM_ClipEqWithCurve(benchmark::State& state)
{
    ConnectionManager manager;
    SeekableTone source;
    manager.registerSeekableItem(nullptr, &source, false, true, "Tone", 1, 0, 2);
    Eq eq(&manager);
    manager.connectSeekable(&source, &eq.seekableFace());
    EffectParameter low;
    AutomationCurve* curve = eq.automation(low);
    CurvePoint a;
    CurvePoint b;
    // The second point lies at frame 2,646,000, one minute at 44,100 Hz, which is also where the
    // loop below wraps.
    b.position = 44100 * 60;
    b.value = 1.0f;
    // Replaces the points in the curve's edit list; commit() has to follow to end the edit.
    curve->beginEdit() = {a, b};
    curve->commit();
    // Switches the parameter to follow the curve, then reports the change, both before the first
    // period is pulled.
    eq.setAutomationMode(low, AutomationFromCurve);
    eq.markAutomationChanged(low);
    std::vector<float> buffer(2 * kFrames);
    int64_t position = 0;
    for (auto _ : state) {
        eq.process(buffer.data(), kBytes, position);
        benchmark::DoNotOptimize(buffer.data());
        // Keeps the position inside the curve's minute however many iterations run. A minute is no
        // whole number of periods: after 5,168 of them the position is 16, not 0, so each lap
        // reads slightly shifted frames.
        position = (position + kFrames) % (44100 * 60);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    manager.unregisterSeekableItem(&source);
}
BENCHMARK(BM_ClipEqWithCurve);

} // namespace
