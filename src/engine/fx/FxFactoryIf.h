#pragma once

#include "base/primitives/String.h"

#include <cstdint>

namespace engine::fx
{

class AudioEffectIf;

// Makes the effects of one class under one name, with the masks that tell who offers them.
//
// A registry query matches a factory whose usage mask holds all bits of the asked usage and whose category mask shares
// a bit with the asked category. The queries in use: usage 1 with category 2, the effects unit's insert effects;
// usage 2 with category 4, the effects a deck clip offers as automation lanes.
//
// Threads: made and registered on the GUI thread; create() runs on the thread that builds an effect (GUI or deck
// thread), never on the audio thread.
class FxFactoryIf
{
  public:
    virtual ~FxFactoryIf() = default;
    // A new effect named after the factory; the caller owns it.
    [[nodiscard]] virtual AudioEffectIf* create() = 0;
    [[nodiscard]] virtual String name() = 0;
    [[nodiscard]] virtual int32_t& usageMask() = 0;
    [[nodiscard]] virtual int32_t categoryMask() = 0;
};

} // namespace engine::fx
