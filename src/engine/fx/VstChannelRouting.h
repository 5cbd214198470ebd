#pragma once

#include <cstdint>
#include <vector>

namespace engine::fx
{

// How a deck's stereo signal meets a plug-in's own inputs and outputs, decided once from the plug-in's channel counts
// when it is loaded and fixed for its life (the rule is stated in VstWrapper's class comment). It owns one block of
// every channel the plug-in's instances read or write, so the audio thread copies in and out without allocating.
//
// Threads: built on the GUI thread; takeInput(), inputs(), outputs() and giveOutput() on the audio thread only.
class VstChannelRouting
{
  public:
    enum class Layout
    {
        Instrument, // no audio input: refused as an effect
        Stereo,     // two or more inputs, not one output: one instance takes left and right on its first two
        DualMono,   // one output: one instance per side, its side on every input (a side-chain key included)
        MonoSum,    // one input, no or several outputs: one instance fed (left + right) / 2
    };

    [[nodiscard]] static Layout layoutFor(int inputs, int outputs) noexcept;
    // How many instances of the plug-in the layout runs (0 for an instrument).
    [[nodiscard]] static int instancesFor(Layout layout) noexcept;

    // Buffers for `blockFrames` frames of every channel of every instance. Not for an instrument.
    VstChannelRouting(int inputs, int outputs, int blockFrames);

    [[nodiscard]] Layout layout() const noexcept { return layoutM; }
    [[nodiscard]] int instances() const noexcept { return instancesM; }

    // Copies `frames` (at most blockFrames) interleaved stereo frames into the instances' inputs; inputs past the main
    // pair are silenced.
    void takeInput(const float* interleaved, int frames) noexcept;
    // The channel pointers for an instance's process call.
    [[nodiscard]] float** inputs(int instance) noexcept { return pointersM.data() + instance * channelsM; }
    [[nodiscard]] float** outputs(int instance) noexcept { return inputs(instance) + inputsM; }
    // Writes the instances' main outputs back as interleaved stereo frames. A plug-in without outputs leaves the frames
    // as they are.
    void giveOutput(float* interleaved, int frames) const noexcept;

  private:
    Layout layoutM;
    int inputsM;
    int outputsM;
    int instancesM;
    int channelsM; // inputs + outputs of one instance
    std::vector<float> samplesM;
    std::vector<float*> pointersM; // per instance: its inputs, then its outputs (and one spare null)
};

} // namespace engine::fx
