#pragma once

#include "engine/fx/ParameterModifierIf.h"

#include <atomic>

namespace engine::fx
{

// The common state of the engine's modifiers: the stored value (44,100.0 at construction), the bypass switch and the
// triggered flag, each an atomic so that control threads may set them while the audio thread applies the modifier.
// The interface is a virtual base: the scratch modifier reaches it through ScratchPluginIf too.
class ParameterModifierAbs : public virtual ParameterModifierIf
{
  public:
    explicit ParameterModifierAbs(bool bypassed) noexcept
        : bypassedM(bypassed)
    {}

    void setValue(double value) override { valueM.store(value, std::memory_order_relaxed); }
    [[nodiscard]] double value() const noexcept { return valueM.load(std::memory_order_relaxed); }
    void setBypassed(bool bypassed) override { bypassedM.store(bypassed, std::memory_order_release); }
    [[nodiscard]] bool isBypassed() const override { return bypassedM.load(std::memory_order_acquire); }
    void trigger() override { triggeredM.store(true, std::memory_order_release); }
    [[nodiscard]] bool isTriggered() const override { return triggeredM.load(std::memory_order_acquire); }

  protected:
    void clearTriggered() noexcept { triggeredM.store(false, std::memory_order_release); }

  private:
    std::atomic<double> valueM{44100.0};
    std::atomic<bool> bypassedM;
    std::atomic<bool> triggeredM{false};
};

} // namespace engine::fx
