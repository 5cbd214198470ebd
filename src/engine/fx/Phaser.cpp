/*
 * Sweeps two chains of allpass stages with opposed triangles and adds each chain's output to its
 * dry channel. That output is also kept as the feedback for the channel's next frame.
 */
#include "engine/fx/Phaser.h"

#include "engine/fx/DspGuards.h"

#include <algorithm>

namespace engine::fx
{

Phaser::Phaser(ConnectionManager* manager)
    : InsertEffectAbs(manager)
{
    makeNumber(depthM, "Depth", 0, 0.5, 1);
    makeNumber(frequencyM, "Frequency", 1, 0.0, 1);
    registerParameter(depthM);
    registerParameter(frequencyM);
    setAutomatedParameters({&depthM, &frequencyM});
    lfoM.setShape(3);
    registerFaces("Phaser", "Phaser");
}

Phaser::~Phaser()
{
    // Done here, while the stages and the overridden step still exist.
    unregisterFaces();
}

float Phaser::chain(int first, float input, float feedback) noexcept
{
    auto x = static_cast<float>(feedback * 0.5 + input);
    // Each stage's output feeds the next lower one; the state is updated from the stage's input
    // and its new output, so y must come first.
    for (int i = first + kStagesPerChannel - 1; i >= first; --i) {
        AllpassStage& stage = stagesM[static_cast<size_t>(i)];
        const float g = stage.coefficient;
        const float y = stage.state - g * x;
        stage.state = dsp::flushed(x + g * y);
        x = y;
    }
    return dsp::flushed(static_cast<float>(0.8 * x));
}

void Phaser::seekableStep(float& left, float& right, int64_t) noexcept
{
    const float depth = knob(depthM, 0.5f);
    const float freq = knob(frequencyM, 0.0f);
    lfoM.setDepth(0.5);
    lfoM.setOffset(0.5);
    lfoM.setFrequency(freq);
    lfoM.setInverted(false);
    const double e = lfoM.next(false);
    lfoM.setInverted(true);
    const double f = lfoM.next(true);
    // With e at 1 and a depth of 0.5 this gives 0.75.
    const float gL = std::clamp(static_cast<float>(e * depth * 0.5 + 0.5), -1.0f, 1.0f);
    const float gR = std::clamp(static_cast<float>(f * depth * 0.5 + 0.5), -1.0f, 1.0f);
    for (int i = 0; i < kStagesPerChannel; ++i) {
        stagesM[static_cast<size_t>(i)].coefficient = gL;
        stagesM[static_cast<size_t>(i + kStagesPerChannel)].coefficient = gR;
    }
    feedbackLeftM = chain(0, left, feedbackLeftM);
    left = feedbackLeftM + left;
    feedbackRightM = chain(kStagesPerChannel, right, feedbackRightM);
    right = feedbackRightM + right;
}

void Phaser::resetState() noexcept
{
    // Coefficients need no reset: each step writes them before running the chains.
    for (AllpassStage& stage : stagesM)
        stage.state = 0.0f;
    feedbackLeftM = feedbackRightM = 0.0f;
}

} // namespace engine::fx
