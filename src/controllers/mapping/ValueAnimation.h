#pragma once

#include "base/primitives/String.h"

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <vector>

namespace os::mapping
{

// One key of a value animation: the light value to send from `time` milliseconds into the animation's period.
struct AnimationKey
{
    int value = 0;
    int time = 0;
    int eval = 0; // 0 hold the value until the next key, 1 move linearly towards it

    // A "key" element: "value" and "time" integers, "eval" "linear" (any case) gives 1, anything else 0.
    [[nodiscard]] static AnimationKey readXml(const xmlNode* element);
    // "value", "time", and "eval" ("linear" for 1, "static" for another non-zero value) when eval is not 0.
    void writeXml(xmlTextWriter* writer) const;

    friend bool operator==(const AnimationKey&, const AnimationKey&) = default;
};

// Timed light values a light rule can play instead of a plain value (a blink, a fade). Plain value type.
class ValueAnimation
{
  public:
    ValueAnimation() = default;
    ValueAnimation(const String& nameP, bool loopP)
        : name(nameP)
        , loop(loopP ? 1 : 0)
    {}

    // The built-in "BLINK" every mapping starts with: 0 at 0 ms, 127 at 250 ms, 0 at 500 ms, looping.
    [[nodiscard]] static ValueAnimation blink();
    // The greatest key time; 0 without keys.
    [[nodiscard]] int duration() const;

    // A "valueanimation" element: "name", "loop" and its "key" children in order (other children ignored).
    [[nodiscard]] static ValueAnimation readXml(const xmlNode* element);
    // The element with "name", "loop" ("true"/"false") and one "key" per key.
    void writeXml(xmlTextWriter* writer) const;

    std::vector<AnimationKey> keys;
    String name{""};
    int loop = 0; // used as a truth: repeat the period
};

} // namespace os::mapping
