#include "controllers/mapping/MapLight.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/SubmapCallbacks.h"
#include "controllers/mapping/XmlHelper.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace os::mapping
{

namespace
{

bool inRange(int v, int low, int high)
{
    return low <= v && v <= high;
}

// The text before and after the first "-".
void splitAtDash(const String& text, String& left, String& right)
{
    const int64_t dash = text.find("-");
    left = text.substr(0, static_cast<uint64_t>(dash));
    right = text.substr(static_cast<uint64_t>(dash) + 1, text.size());
}

// The message of the first binding of the action read so far (empty when there is none), with the action.
MidiLayeredActionMessage messageOfAction(LightActionAnimationCallbackIf& submap, int action)
{
    std::vector<Control> bindings;
    submap.findControls(action, bindings);
    MidiLayeredActionMessage message = bindings.empty() ? MidiLayeredActionMessage() : bindings.front().message();
    message.action = action;
    return message;
}

void writeRange(xmlTextWriter* writer, const char* name, int low, int high)
{
    String text("");
    text += low;
    text += '-';
    text += high;
    XmlHelper::writeAttribute(writer, name, text);
}

} // namespace

bool MapLight::matchesInput(const MidiLayeredActionMessage& message) const
{
    if (inMessage.key() != message.key() || inMessage.action != message.action)
        return false;
    bool passes = false;
    if (inValueMode == IN_ANY)
        passes = true;
    else if (inValueMode == IN_SINGLE)
        passes = message.value == inValue;
    else if (inValueMode == IN_RANGE)
        passes = inRange(message.value, inMin, inMax);
    return passes || hasNoMatchValue;
}

bool MapLight::matchesOutput(const MidiLayeredActionMessage& message) const
{
    return outMessage.key() == message.key() && outMessage.action == message.action;
}

int MapLight::valueFor(const Control& control) const
{
    const int v = control.message().value;
    // valueFrom + (valueTo - valueFrom) * (v - inMin) / (inMax - inMin), truncated before valueFrom is added. A
    // range of one value has nothing to scale over and gives valueFrom.
    const auto scaled = [&]() -> int {
        if (inMax == inMin)
            return valueFrom;
        const double span = static_cast<double>(valueTo) - valueFrom;
        const double part = std::trunc(span * (static_cast<double>(v) - inMin) / (static_cast<double>(inMax) - inMin));
        const double result = part + valueFrom;
        if (result >= static_cast<double>(INT_MAX))
            return INT_MAX;
        if (result <= static_cast<double>(INT_MIN))
            return INT_MIN;
        return static_cast<int>(result);
    };
    const int mismatch = hasNoMatchValue && noMatchMode == VALUE_FIXED ? noMatchValue : 0;

    switch (inValueMode) {
    case IN_ANY:
        switch (valueMode) {
        case VALUE_ONOFF:
            return control.isOn() ? 127 : 0;
        case VALUE_DIRECT:
            return v;
        case VALUE_FIXED:
            return value;
        case VALUE_SCALED:
            return scaled();
        default:
            return 0;
        }
    case IN_SINGLE:
        if (v != inValue)
            return mismatch;
        if (valueMode == VALUE_DIRECT || valueMode == VALUE_SCALED)
            return v;
        return valueMode == VALUE_FIXED ? value : 0;
    case IN_RANGE:
        if (!inRange(v, inMin, inMax))
            return mismatch;
        if (valueMode == VALUE_DIRECT)
            return v;
        if (valueMode == VALUE_FIXED)
            return value;
        return valueMode == VALUE_SCALED ? scaled() : 0;
    default:
        return 0;
    }
}

String MapLight::animationNameFor(int v) const
{
    if (inValueMode == IN_ANY)
        return valueMode == VALUE_ANIMATION ? animationName : String("");
    if (inValueMode != IN_SINGLE && inValueMode != IN_RANGE)
        return String("");
    const bool passes = inValueMode == IN_SINGLE ? v == inValue : inRange(v, inMin, inMax);
    // A value that passes plays the rule's own animation or none; only a failing value reaches the no-match rule.
    if (passes)
        return valueMode == VALUE_ANIMATION ? animationName : String("");
    return hasNoMatchValue && noMatchMode == VALUE_ANIMATION ? noMatchAnimationName : String("");
}

void MapLight::readXml(const xmlNode* element, LightActionAnimationCallbackIf& submap)
{
    const String inAction = XmlHelper::attribute(element, "inaction");
    if (!inAction.isEmpty()) {
        inMessage = messageOfAction(submap, actionFromName(inAction));
    } else {
        inMessage = MidiLayeredActionMessage(
            XmlHelper::intAttribute(element, "incommand"), XmlHelper::intAttribute(element, "inchannel"),
            XmlHelper::intAttribute(element, "innote"), 0, XmlHelper::intAttribute(element, "inlayer"), 0);
    }

    const String inText = XmlHelper::attribute(element, "invalue");
    if (inText.isEmpty()) {
        inValueMode = IN_ANY;
        inMin = 0;
        inMax = 127;
        inMessage.value = 0;
    } else if (inText.find("-") < 0) {
        inValueMode = IN_SINGLE;
        inValue = XmlHelper::intFromText(inText);
        inMessage.value = inValue;
    } else {
        inValueMode = IN_RANGE;
        String low;
        String high;
        splitAtDash(inText, low, high);
        inMin = XmlHelper::intFromText(low);
        inMax = XmlHelper::intFromText(high);
        inMessage.value = 0;
    }

    const String outAction = XmlHelper::attribute(element, "action");
    if (!outAction.isEmpty()) {
        outMessage = messageOfAction(submap, actionFromName(outAction));
    } else {
        outMessage = MidiLayeredActionMessage(
            XmlHelper::intAttribute(element, "command"), XmlHelper::intAttribute(element, "channel"),
            XmlHelper::intAttribute(element, "note"), 0, XmlHelper::intAttribute(element, "layer"), 0);
    }

    const String valueText = XmlHelper::attribute(element, "value");
    if (valueText.isEmpty()) {
        valueMode = VALUE_ONOFF;
    } else if (valueText == String("DIRECT")) {
        valueMode = VALUE_DIRECT;
    } else if (submap.hasAnimation(valueText)) {
        valueMode = VALUE_ANIMATION;
        animationName = valueText;
    } else if (valueText.find("-") < 0) {
        valueMode = VALUE_FIXED;
        value = XmlHelper::intFromText(valueText);
    } else {
        valueMode = VALUE_SCALED;
        String from;
        String to;
        splitAtDash(valueText, from, to);
        valueFrom = XmlHelper::intFromText(from);
        valueTo = XmlHelper::intFromText(to);
    }
    outMessage.value = valueMode == VALUE_FIXED ? value : 0;

    // A no-match value only where some values fail the input condition and others pass it.
    const int64_t span = static_cast<int64_t>(inMax) - inMin;
    hasNoMatchValue = false;
    if (inValueMode == IN_SINGLE || (inValueMode == IN_RANGE && span > 0 && span < 127)) {
        const String noMatch = XmlHelper::attribute(element, "nmvalue");
        if (!noMatch.isEmpty()) {
            hasNoMatchValue = true;
            if (submap.hasAnimation(noMatch)) {
                noMatchMode = VALUE_ANIMATION;
                noMatchAnimationName = noMatch;
            } else {
                noMatchMode = VALUE_FIXED;
                noMatchValue = XmlHelper::intFromText(noMatch);
            }
        }
    }
}

void MapLight::writeXml(xmlTextWriter* writer) const
{
    xmlTextWriterStartElement(writer, reinterpret_cast<const xmlChar*>("light"));
    if (inMessage.action != 0) {
        XmlHelper::writeAttribute(writer, "inaction", actionName(inMessage.action));
    } else {
        XmlHelper::writeIntAttribute(writer, "incommand", inMessage.command);
        XmlHelper::writeIntAttribute(writer, "inchannel", inMessage.channel);
        XmlHelper::writeIntAttribute(writer, "innote", inMessage.note);
        XmlHelper::writeIntAttribute(writer, "inlayer", inMessage.layer);
    }
    if (inValueMode == IN_SINGLE)
        XmlHelper::writeIntAttribute(writer, "invalue", inValue);
    else if (inValueMode == IN_RANGE)
        writeRange(writer, "invalue", inMin, inMax);

    if (outMessage.action != 0) {
        XmlHelper::writeAttribute(writer, "action", actionName(outMessage.action));
    } else {
        XmlHelper::writeIntAttribute(writer, "command", outMessage.command);
        XmlHelper::writeIntAttribute(writer, "channel", outMessage.channel);
        XmlHelper::writeIntAttribute(writer, "note", outMessage.note);
        XmlHelper::writeIntAttribute(writer, "layer", outMessage.layer);
    }
    switch (valueMode) {
    case VALUE_DIRECT:
        XmlHelper::writeAttribute(writer, "value", "DIRECT");
        break;
    case VALUE_FIXED:
        XmlHelper::writeIntAttribute(writer, "value", value);
        break;
    case VALUE_SCALED:
        writeRange(writer, "value", valueFrom, valueTo);
        break;
    case VALUE_ANIMATION:
        XmlHelper::writeAttribute(writer, "value", animationName);
        break;
    default:
        break;
    }
    if (hasNoMatchValue) {
        if (noMatchMode == VALUE_ANIMATION)
            XmlHelper::writeAttribute(writer, "nmvalue", noMatchAnimationName);
        else if (noMatchMode == VALUE_FIXED)
            XmlHelper::writeIntAttribute(writer, "nmvalue", noMatchValue);
    }
    xmlTextWriterEndElement(writer);
}

} // namespace os::mapping
