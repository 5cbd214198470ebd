/*
 * Turns controller messages into the values one binding offers: on or off, a position as a
 * fraction, and a count of relative steps. process() hands each message to the part that kind_
 * selects. When a control-change match counts as a change, it refreshes the fraction, then the
 * steps, and only then saves the part as the previous one. For a control change, normalizedValue()
 * and relativeSteps() return those stored results, so a changed setting shows in them only after
 * another message.
 */
#include "controllers/mapping/Control.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/WheelMode.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace os::mapping
{

namespace
{

// Process-wide binding ids; the first binding gets 1. Safe from any thread.
int64_t nextControlId()
{
    // Relaxed order is enough: the atomic addition alone keeps two threads from getting the same
    // id, and no other data is published through the counter.
    static std::atomic<int64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

HighResolutionTimestamp freshTimestamp()
{
    // The frequency must be right from the start, because setTimestamp() later replaces only the
    // counter.
    HighResolutionTimestamp t;
    t.counter = 0;
    t.frequency = HighResolutionTimestamp::now().frequency;
    return t;
}

// floor(x + x / range) / (range + 1): 0 maps to 0 and range to exactly 1 (the sum in single precision, the rest in
// double precision). An inverted range (from > to) always has x == range and so maps to 1; the one inverted range
// whose denominator is 0 (to == from - 1) is given that same 1 instead of 0 / 0.
float scaleToUnit(float x, float range)
{
    // With range 127, x = 64 gives 64.5039, floored to 64, and 64 / 128 = 0.5; x = 127 gives 128 /
    // 128 = 1. Without the x / range term the top value would end at 127 / 128. The range must not
    // be 0.
    const float sum = x + x / range;
    const double denominator = static_cast<double>(range) + 1.0;
    if (denominator == 0.0)
        return 1.0f;
    return static_cast<float>(std::floor(static_cast<double>(sum)) / denominator);
}

// A setting in raw units of full scale as a fraction of it.
double fractionOfFullScale(int v, int full)
{
    return std::floor(static_cast<double>(v) + static_cast<double>(v) / full) / (full + 1.0);
}

} // namespace

Control::Control()
    : id_(nextControlId())
    , timestamp_(freshTimestamp())
{}

Control::Control(const MidiButton& buttonP, bool changedP)
    : id_(nextControlId())
    , changed_(changedP)
    , button_(buttonP)
    , kind_(KIND_BUTTON)
    , timestamp_(freshTimestamp())
{}

Control::Control(const MidiControlChange& controlChangeP, bool changedP)
    : id_(nextControlId())
    , changed_(changedP)
    , controlChange_(controlChangeP)
    , kind_(KIND_CONTROL_CHANGE)
    , timestamp_(freshTimestamp())
{}

Control& Control::operator=(const Control& other)
{
    if (this == &other)
        return *this;
    // The previous parts are not taken along, so the target starts over as a fresh binding: its next message sets
    // its starting state instead of measuring a movement from an empty part (a jump).
    initialized_ = false;
    previousButton_ = MidiButton();
    previousControlChange_ = MidiControlChange();
    id_ = other.id_;
    // Movement that has not yet filled a step travels along with the copy.
    tickAccumulator_ = other.tickAccumulator_;
    rawSteps_ = other.rawSteps_;
    steps_ = other.steps_;
    normalized_ = other.normalized_;
    // Taken along although the previous parts are not: an absolute target reports its next message
    // as a change only if the fraction differs from this one.
    previousNormalized_ = other.previousNormalized_;
    changed_ = other.changed_;
    button_ = other.button_;
    controlChange_ = other.controlChange_;
    kind_ = other.kind_;
    timestamp_ = other.timestamp_;
    message_ = other.message_;
    useStoredMessage_ = other.useStoredMessage_;
    controllerName_ = other.controllerName_;
    return *this;
}

bool Control::process(const MidiLayeredMessage& incoming)
{
    // Cleared before any return, so a flag from an earlier message cannot survive one that does
    // not match.
    changed_ = false;
    if (kind_ == KIND_BUTTON) {
        const bool matched = button_.process(incoming, message_, changed_);
        if (matched)
            useStoredMessage_ = true;
        return matched;
    }
    if (kind_ != KIND_CONTROL_CHANGE)
        return false;

    bool c = false;
    if (!controlChange_.process(incoming, message_, c))
        return false;
    useStoredMessage_ = true;
    const bool absolute = controlChange_.wheelMode == WHEELMODE_ABSOLUTE;
    // The first message of a control acts like any other: a fader's value is absolute, and an encoder's data is a
    // movement of its own. Only the most significant half of a 14-bit control waits for its other half.
    const MidiControlChange& cc = controlChange_;
    const bool mostSignificantHalf = cc.msb.command == 11 && !cc.lsb.isEmpty() && sameControl(cc.msb, incoming);
    // The part may see no change in a first message, yet the binding needs its starting state, so
    // c is forced here. The most significant half of a pair keeps the part's own answer.
    if (!initialized_ && !mostSignificantHalf)
        c = true;
    if (c) {
        updateNormalized();
        if (!initialized_) {
            // No earlier value to measure an absolute control's movement from: it moved no steps yet.
            initialized_ = true;
            if (absolute) {
                rawSteps_ = 0;
                steps_ = 0;
            } else {
                updateRelativeSteps();
            }
        } else {
            updateRelativeSteps();
        }
        // Saved only after the steps are computed: updateRelativeSteps() measures against
        // previousControlChange_, and saving earlier would make every absolute movement 0.
        previousButton_ = button_;
        previousControlChange_ = controlChange_;
        // Only a moved fraction counts: with from = 10 and to = 100, the values 3 and 7 both clamp
        // to 10, so the second reports nothing. previousNormalized_ starts at -1, outside 0..1, so
        // that a new binding's first value counts as a change.
        if (absolute && normalized_ != previousNormalized_) {
            previousNormalized_ = normalized_;
            changed_ = true;
        }
    }
    // An encoder can send the same data for each movement, so c decides here, not the fraction.
    // The flag can be true while ticks still hold the step count at 0.
    if (!absolute)
        changed_ = c;
    return true;
}

void Control::updateNormalized()
{
    const MidiControlChange& cc = controlChange_;
    int v = cc.value();
    // The lower bound goes first, so with from > to the upper bound has the last word and v ends
    // at to whatever came in.
    if (v < cc.from)
        v = cc.from;
    if (v > cc.to)
        v = cc.to;
    // Subtracted in 64 bits because the difference of two ints may not fit in an int. With from ==
    // to the range becomes 1 to avoid dividing by zero; v - from is then 0 and the result is the
    // min end.
    float range = static_cast<float>(static_cast<int64_t>(cc.to) - cc.from);
    if (range == 0.0f)
        range = 1.0f;
    const float a = scaleToUnit(static_cast<float>(static_cast<int64_t>(v) - cc.from), range);
    const int full = cc.is14Bit() ? 16383 : 127;
    // min and max count in units of the control's full scale, not of from..to. On a 7-bit control
    // with min = 64 and max = 127, lo is 0.5 and hi is 1, so a = 0.5 gives 0.75.
    const double lo = fractionOfFullScale(cc.min, full);
    const double hi = fractionOfFullScale(cc.max, full);
    normalized_ = static_cast<float>(lo + (hi - lo) * a);
    // Mirrors about the whole 0..1 scale, not inside min..max: an output span of 0 to 0.5 becomes
    // 1 to 0.5.
    if (cc.reverse)
        normalized_ = 1.0f - normalized_;
}

// Applies reverse, ticks and steps, in that order, to an absolute control's difference from the
// previous value or to an encoder's decoded data.
void Control::updateRelativeSteps()
{
    const MidiControlChange& cc = controlChange_;
    int64_t delta = 0;
    if (cc.wheelMode == WHEELMODE_ABSOLUTE) {
        // Takes the shorter way round the scale, so a knob passing its end does not jump. From 126
        // to 2 the drop of 124 exceeds 64, giving 2 + 128 - 126 = 4; from 2 to 126 gives -4. A
        // difference of exactly half is left as it is.
        const int64_t full = cc.is14Bit() ? 16384 : 128;
        const int64_t half = full / 2;
        const int64_t cur = cc.value();
        const int64_t prev = previousControlChange_.value();
        delta = cur - prev;
        if (cur > prev && cur - prev > half)
            delta = cur - full - prev;
        else if (cur <= prev && prev - cur > half)
            delta = cur + full - prev;
    } else {
        delta = wheelDelta(cc.wheelMode, cc.value(), cc.is14Bit());
    }
    rawSteps_ = static_cast<int>(delta);

    if (cc.reverse)
        delta = -delta;
    if (cc.ticks > 0) {
        // It takes cc.ticks raw movements to make one step, and the remainder waits for the next
        // message. With ticks = 4 and 3 waiting, a delta of 2 makes 5: one step, 1 left over.
        int64_t accumulator = static_cast<int64_t>(tickAccumulator_) + delta;
        if (accumulator >= cc.ticks) {
            delta = accumulator / cc.ticks;
            accumulator %= cc.ticks;
        } else if (accumulator < 0) {
            // Divides the magnitude, so both directions round toward zero: with ticks = 4, a sum
            // of -5 gives -1 step and leaves -1, while -2 gives no step and leaves -2.
            delta = -((-accumulator) / cc.ticks);
            accumulator = -((-accumulator) % cc.ticks);
        } else {
            delta = 0;
        }
        tickAccumulator_ = static_cast<int>(accumulator);
    }
    // Saturated at +-2^30 (past every count a bounded binding gives): a binding whose steps were set past the bounds
    // directly never overflows, never gives INT_MIN, and leaves a gear room to add the count to a small index.
    const int64_t product = delta * static_cast<int64_t>(cc.steps);
    steps_ = static_cast<int>(std::clamp<int64_t>(product, -kMaxRelativeSteps, kMaxRelativeSteps));
}

int Control::action() const
{
    return kind_ == KIND_BUTTON ? button_.action : kind_ == KIND_CONTROL_CHANGE ? controlChange_.action : 0;
}

// A control change is judged on its raw value, before from, to and reverse apply.
bool Control::isOn() const
{
    return kind_ == KIND_BUTTON ? button_.on : kind_ == KIND_CONTROL_CHANGE ? controlChange_.value() != 0 : false;
}

void Control::setOn(bool on)
{
    if (kind_ == KIND_BUTTON)
        button_.setOn(on);
}

float Control::normalizedValue() const
{
    if (kind_ == KIND_BUTTON)
        return button_.on ? 1.0f : 0.0f;
    return kind_ == KIND_CONTROL_CHANGE ? normalized_ : 0.0f;
}

int Control::relativeSteps(bool raw) const
{
    if (kind_ == KIND_CONTROL_CHANGE)
        return raw ? rawSteps_ : steps_;
    return kind_ == KIND_BUTTON ? steps_ : 0;
}

int Control::wheelMode() const
{
    return kind_ == KIND_BUTTON ? WHEELMODE_ABSOLUTE : kind_ == KIND_CONTROL_CHANGE ? controlChange_.wheelMode : 0;
}

namespace
{
// A positive control-change setting, else 1.
int positiveOrOne(int kind, int field)
{
    return kind == Control::KIND_CONTROL_CHANGE && field > 0 ? field : 1;
}
} // namespace

int Control::smoothing() const
{
    return positiveOrOne(kind_, controlChange_.smoothing);
}
int Control::steps() const
{
    return positiveOrOne(kind_, controlChange_.steps);
}
int Control::ticks() const
{
    return positiveOrOne(kind_, controlChange_.ticks);
}
int Control::from() const
{
    return kind_ == KIND_CONTROL_CHANGE ? controlChange_.from : 0;
}
int Control::min() const
{
    return kind_ == KIND_CONTROL_CHANGE ? controlChange_.min : 0;
}
int Control::to() const
{
    return kind_ == KIND_CONTROL_CHANGE ? controlChange_.to : 1;
}
int Control::max() const
{
    return kind_ == KIND_CONTROL_CHANGE ? controlChange_.max : 1;
}
bool Control::reverse() const
{
    return kind_ == KIND_CONTROL_CHANGE && controlChange_.reverse;
}
bool Control::loop() const
{
    return kind_ == KIND_CONTROL_CHANGE && controlChange_.loop;
}

// Each setter forwards to the part's setter of the same name instead of writing the field, so
// MidiControlChange decides what is stored.
#define KESTRO_CC_SETTER(setter, type)                                                                                 \
    void Control::setter(type v)                                                                                       \
    {                                                                                                                  \
        if (kind_ == KIND_CONTROL_CHANGE)                                                                              \
            controlChange_.setter(v);                                                                                  \
    }
KESTRO_CC_SETTER(setWheelMode, int)
KESTRO_CC_SETTER(setReverse, bool)
KESTRO_CC_SETTER(setSteps, int)
KESTRO_CC_SETTER(setTicks, int)
KESTRO_CC_SETTER(setFrom, int)
KESTRO_CC_SETTER(setTo, int)
KESTRO_CC_SETTER(setMin, int)
KESTRO_CC_SETTER(setMax, int)
KESTRO_CC_SETTER(setLoop, bool)
KESTRO_CC_SETTER(setSmoothing, int)
#undef KESTRO_CC_SETTER

void Control::setButtonType(int type)
{
    if (kind_ != KIND_BUTTON)
        return;
    if (type == MidiButton::PUSH || type == MidiButton::TOGGLE) {
        button_.downUp = MidiLayeredMessage();
        button_.upUp = MidiLayeredMessage();
        // Copied whole before the value is replaced, so both messages address the same control and
        // differ at most in value.
        button_.upDown = button_.downDown;
        button_.upDown.value = type == MidiButton::PUSH ? 0 : 127;
        button_.buttonType = type;
    } else if (type == MidiButton::CUSTOM) {
        button_.buttonType = type;
    }
}

void Control::setCommand(int command)
{
    controlChange_.msb.command = command;
    // process() takes an empty lsb to mean that there is no second half, so an empty one is left
    // untouched.
    if (!controlChange_.lsb.isEmpty())
        controlChange_.lsb.command = command;
}

MidiLayeredActionMessage Control::message() const
{
    // Once a message has matched, the stored copy wins; the setters above do not alter message_.
    if (useStoredMessage_)
        return message_;
    if (kind_ == KIND_BUTTON)
        return MidiLayeredActionMessage(button_.downDown, button_.action);
    if (kind_ == KIND_CONTROL_CHANGE)
        return MidiLayeredActionMessage(controlChange_.msb, controlChange_.action);
    return MidiLayeredActionMessage();
}

void Control::bindingKind(int& kind, int& buttonType) const
{
    // The msb message decides, not kind_, so a KIND_NONE binding with an empty msb is written as a
    // button.
    if (controlChange_.msb.isEmpty()) {
        kind = KIND_BUTTON;
        buttonType = button_.buttonType;
    } else {
        kind = KIND_CONTROL_CHANGE;
        buttonType = 0;
    }
}

namespace
{

void appendNumber(String& text, const char* label, int number)
{
    text += label;
    text += number;
}

void appendFlag(String& text, const char* label, bool flag)
{
    text += label;
    text += flag ? "true" : "false";
}

} // namespace

String Control::toString() const
{
    // action() goes by kind_, while the layout below follows the msb message, as in bindingKind().
    const String actionText = actionName(action());
    String text("");
    if (controlChange_.msb.isEmpty()) {
        const MidiButton& b = button_;
        switch (b.buttonType) {
        case MidiButton::PUSH:
        case MidiButton::TOGGLE:
            text += b.buttonType == MidiButton::PUSH ? "BUTTON PUSH ACTION: " : "BUTTON TOGGLE ACTION: ";
            text += actionText;
            text += ", downDown: ";
            text += b.downDown.toString();
            text += ", upDown: ";
            text += b.upDown.toString();
            break;
        case MidiButton::CUSTOM:
            text += "BUTTON CUSTOM ACTION: ";
            text += actionText;
            text += ", downDown: ";
            text += b.downDown.toString();
            text += ", downUp: ";
            text += b.downUp.toString();
            text += ", upDown: ";
            text += b.upDown.toString();
            text += ", upUp: ";
            text += b.upUp.toString();
            break;
        // An unlisted button type gives an empty text, without even the action.
        default:
            break;
        }
        return text;
    }
    const MidiControlChange& cc = controlChange_;
    text += "CC ACTION: ";
    text += actionText;
    text += ", MSB: ";
    text += cc.msb.toString();
    text += ", LSB: ";
    text += cc.lsb.toString();
    text += ", WheelMode: ";
    text += wheelModeName(cc.wheelMode);
    appendFlag(text, ", reverse: ", cc.reverse);
    appendNumber(text, ", steps: ", cc.steps);
    appendNumber(text, ", ticks: ", cc.ticks);
    appendNumber(text, ", from: ", cc.from);
    appendNumber(text, ", to: ", cc.to);
    appendNumber(text, ", min: ", cc.min);
    appendNumber(text, ", max: ", cc.max);
    appendFlag(text, ", loop: ", cc.loop);
    appendNumber(text, ", smoothing: ", cc.smoothing);
    return text;
}

} // namespace os::mapping
