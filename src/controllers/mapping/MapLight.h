#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/MidiMessage.h"

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

namespace os::mapping
{

class LightActionAnimationCallbackIf;

// One light-feedback rule of a submap: an input side (the action value or message it reacts to) with a value
// condition, an output side (the message it sends) and a value rule. Plain value type.
class MapLight
{
  public:
    enum InValueMode : int
    {
        IN_ANY = 0,    // every value
        IN_SINGLE = 1, // inValue only
        IN_RANGE = 2,  // inMin .. inMax
    };
    enum ValueMode : int
    {
        VALUE_ONOFF = 0,     // 127 when the binding is on, else 0
        VALUE_DIRECT = 1,    // the input value itself
        VALUE_FIXED = 2,     // value
        VALUE_SCALED = 3,    // inMin .. inMax scaled onto valueFrom .. valueTo
        VALUE_ANIMATION = 4, // play animationName
    };

    // Same key and same action as inMessage, and the message's value passes the input condition; when the value
    // fails it, hasNoMatchValue decides.
    [[nodiscard]] bool matchesInput(const MidiLayeredActionMessage& message) const;
    // Same key as outMessage and the same action.
    [[nodiscard]] bool matchesOutput(const MidiLayeredActionMessage& message) const;
    // The light value to send for the binding's state (the value of its identifying message). A scaled rule whose
    // input range is a single value gives valueFrom.
    [[nodiscard]] int valueFor(const Control& control) const;
    // The animation to play for an input value: animationName where the value passes and the mode is 4,
    // noMatchAnimationName where it fails and the no-match rule is an animation; otherwise empty.
    [[nodiscard]] String animationNameFor(int value) const;

    // A "light" element of a submap; `submap` answers which bindings an action has so far and which animations
    // exist.
    void readXml(const xmlNode* element, LightActionAnimationCallbackIf& submap);
    void writeXml(xmlTextWriter* writer) const;

    MidiLayeredActionMessage inMessage;
    MidiLayeredActionMessage outMessage;
    int inValueMode = IN_ANY;
    int inValue = 0;
    int inMin = 0;
    int inMax = 0;
    int valueMode = VALUE_ONOFF;
    String animationName{""};
    int value = 0;
    int valueFrom = 0;
    int valueTo = 0;
    bool hasNoMatchValue = false;
    int noMatchMode = 0; // 2 fixed value, 4 animation
    String noMatchAnimationName{""};
    int noMatchValue = 0;
};

} // namespace os::mapping
