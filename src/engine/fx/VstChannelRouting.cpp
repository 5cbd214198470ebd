/*
 * Spreads interleaved stereo frames over a plug-in's separate channel buffers and gathers its
 * output again. The channel counts pick a layout, which sets the number of instances and so the
 * size of the buffers and pointer table. For each block takeInput() comes first, then the
 * plug-in's processing through those pointers, then giveOutput().
 */
#include "engine/fx/VstChannelRouting.h"

#include <algorithm>

namespace engine::fx
{

// The order of the tests matters: 0 in and 1 out is an instrument, not dual mono. 2 in and 1 out
// gives DualMono, 1 in and 2 out MonoSum.
VstChannelRouting::Layout VstChannelRouting::layoutFor(int inputs, int outputs) noexcept
{
    if (inputs <= 0)
        return Layout::Instrument;
    // One output: a mono processor, whatever it takes besides its main input (a side-chain key): one per side.
    if (outputs == 1)
        return Layout::DualMono;
    return inputs >= 2 ? Layout::Stereo : Layout::MonoSum;
}

int VstChannelRouting::instancesFor(Layout layout) noexcept
{
    switch (layout) {
    case Layout::Instrument:
        return 0;
    case Layout::DualMono:
        return 2;
    case Layout::Stereo:
    case Layout::MonoSum:
        break;
    }
    return 1;
}

VstChannelRouting::VstChannelRouting(int inputs, int outputs, int blockFrames)
    : layoutM(layoutFor(inputs, outputs))
    , inputsM(std::max(inputs, 0))
    , outputsM(std::max(outputs, 0))
    , instancesM(instancesFor(layoutM))
    , channelsM(inputsM + outputsM)
{
    const size_t channels = static_cast<size_t>(instancesM) * static_cast<size_t>(channelsM);
    samplesM.assign(channels * static_cast<size_t>(blockFrames), 0.0f);
    // The pointers lead into samplesM, which must not be resized afterwards. The spare null gives
    // outputs() a valid slot to point at when there are no outputs.
    pointersM.assign(channels + 1, nullptr);
    for (size_t c = 0; c < channels; ++c)
        pointersM[c] = samplesM.data() + c * static_cast<size_t>(blockFrames);
}

void VstChannelRouting::takeInput(const float* interleaved, int frames) noexcept
{
    switch (layoutM) {
    case Layout::Instrument:
        return;
    case Layout::Stereo: {
        float** in = inputs(0);
        for (int i = 0; i < frames; ++i) {
            in[0][i] = interleaved[2 * i];
            in[1][i] = interleaved[2 * i + 1];
        }
        for (int c = 2; c < inputsM; ++c)
            std::fill(in[c], in[c] + frames, 0.0f); // side-chain keys hear silence
        return;
    }
    case Layout::DualMono: {
        // Each instance hears its own side on every input: a side-chain key is keyed by the side it processes.
        for (int side = 0; side < 2; ++side) {
            float** in = inputs(side);
            for (int i = 0; i < frames; ++i)
                in[0][i] = interleaved[2 * i + side];
            for (int c = 1; c < inputsM; ++c)
                std::copy(in[0], in[0] + frames, in[c]);
        }
        return;
    }
    case Layout::MonoSum: {
        float* mono = inputs(0)[0];
        // Halving keeps a signal that is equal on both sides at its level: 0.8 and 0.8 give 0.8.
        for (int i = 0; i < frames; ++i)
            mono[i] = 0.5f * (interleaved[2 * i] + interleaved[2 * i + 1]);
        return;
    }
    }
}

void VstChannelRouting::giveOutput(float* interleaved, int frames) const noexcept
{
    if (layoutM == Layout::Instrument || outputsM == 0)
        return;
    // An instance's outputs follow its inputs in the table. With 2 inputs and 1 output in dual
    // mono, channelsM is 3, so the left is entry 2 and the right entry 3 + 2 = 5.
    const float* const* first = pointersM.data() + inputsM;
    const float* left = first[0];
    // One output runs dual mono: the second instance gives the right.
    const float* right = layoutM == Layout::DualMono ? pointersM[channelsM + inputsM] : outputsM >= 2 ? first[1] : left;
    for (int i = 0; i < frames; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
}

} // namespace engine::fx
