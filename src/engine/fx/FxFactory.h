#pragma once

#include "engine/fx/AudioEffectIf.h"
#include "engine/fx/FxFactoryIf.h"

namespace engine::fx
{

// The factory of effect class T: create() makes a T with its default constructor and gives it the factory's name,
// which is the effect's name from then on.
template <class T> class FxFactory : public FxFactoryIf
{
  public:
    FxFactory(const String& name, int32_t usageMask, int32_t categoryMask)
        : nameM(name)
        , usageMaskM(usageMask)
        , categoryMaskM(categoryMask)
    {}

    [[nodiscard]] AudioEffectIf* create() override
    {
        T* effect = new T();
        effect->setName(nameM);
        return effect;
    }
    [[nodiscard]] String name() override { return nameM; }
    [[nodiscard]] int32_t& usageMask() override { return usageMaskM; }
    [[nodiscard]] int32_t categoryMask() override { return categoryMaskM; }

  private:
    String nameM;
    int32_t usageMaskM;
    int32_t categoryMaskM;
};

} // namespace engine::fx
