#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/Control.h"

#include <vector>

namespace os::mapping
{

// What a light rule asks while it is read: its submap answers from the bindings read so far, and passes the question
// about animations on to its mapping.
class LightActionAnimationCallbackIf
{
  public:
    virtual ~LightActionAnimationCallbackIf() = default;
    // True when the mapping has an animation of that name (the built-in "BLINK" included).
    [[nodiscard]] virtual bool hasAnimation(const String& name) = 0;
    // Appends a copy of every binding of the action, in order.
    virtual void findControls(int action, std::vector<Control>& out) = 0;
};

// What a submap and the light output ask of their mapping.
class SubmapCallbackIf
{
  public:
    virtual ~SubmapCallbackIf() = default;
    // True when an animation of that name exists, the built-in "BLINK" included.
    [[nodiscard]] virtual bool hasAnimation(const String& name) = 0;
    // Appends, for every submap of that type and index in order, copies of the bindings of the action.
    virtual void findControls(int action, int type, int index, std::vector<Control>& out) = 0;
};

} // namespace os::mapping
