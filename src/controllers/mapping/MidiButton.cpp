/*
 * Turns incoming controller messages into a button's on state. process() tests a message against
 * the stored ones through matches(), in an order set by the button type, and hands back the stored
 * message that fitted. The on flags, the expected position and lastValue carry over between calls,
 * so messages have to be handed in as they arrive. setOn() moves the same state without a message.
 */
#include "controllers/mapping/MidiButton.h"

namespace os::mapping
{

namespace
{

// The next message of a custom button's cycle after `from`, skipping empty ones; `otherwise` when none is set.
int nextExpected(const MidiButton& b, int from, int otherwise)
{
    // The order is that of the numbers in `expected`, since the index is returned. With only
    // downDown and upDown set, searching from 1 gives 2 and from 3 falls back to 0, so the two
    // alternate.
    const MidiLayeredMessage* cycle[] = {&b.downDown, &b.downUp, &b.upDown, &b.upUp};
    for (int i = from; i < 4; ++i) {
        if (!cycle[i]->isEmpty())
            return i;
    }
    return otherwise;
}

// A push or toggle button is one note: controllers release it either with a note-on of velocity 0 or with a
// note-off (of any velocity). The note-off is taken as the note-on of velocity 0, so both release alike.
MidiLayeredMessage asNoteOnRelease(const MidiLayeredMessage& button, const MidiLayeredMessage& incoming)
{
    // The key holds the command, so an unchanged note-off would not be the same control as a
    // note-on binding.
    if (incoming.command != 8 || button.command != 9)
        return incoming;
    MidiLayeredMessage release = incoming;
    release.command = 9;
    release.value = 0;
    return release;
}

} // namespace

bool MidiButton::matches(const MidiLayeredMessage& expectedMessage, const MidiLayeredMessage& incoming,
                         int expectedValue)
{
    if (!sameControl(expectedMessage, incoming))
        return false;
    const int g = expectedValue == -1 ? expectedMessage.dataValue() : expectedValue;
    const int h = incoming.dataValue();
    if (g == h)
        return true;
    // A control may skip the exact value: with 64 expected, 20 followed by 90 matches. lastValue
    // moves even when the answer is no, so a further test of the same message finds last equal to
    // h and can match only by equality.
    const int last = lastValue;
    lastValue = h;
    return (last < g && g < h) || (h < g && g < last);
}

bool MidiButton::process(const MidiLayeredMessage& incomingP, MidiLayeredActionMessage& message, bool& changed)
{
    changed = false;
    const bool oneNote = buttonType == PUSH || buttonType == TOGGLE;
    const MidiLayeredMessage incoming = oneNote ? asNoteOnRelease(downDown, incomingP) : incomingP;
    const MidiLayeredMessage* matched = nullptr;
    switch (buttonType) {
    case PUSH:
        if (matches(downDown, incoming, -1)) {
            on = true;
            changed = true;
            matched = &downDown;
        } else if (matches(upDown, incoming, -1)) {
            on = false;
            changed = true;
            matched = &upDown;
        }
        break;
    case TOGGLE:
        // With 127 in both messages, the first press turns on, its release fits the test for 0 and
        // leaves the state alone, and the next press, held back here by onPrevious, reaches upDown
        // and turns off.
        if (matches(downDown, incoming, -1) && !onPrevious) {
            on = onPrevious = true;
            changed = true;
            matched = &downDown;
        } else if (matches(downDown, incoming, 0)) {
            matched = &downDown;
        } else if (matches(upDown, incoming, -1)) {
            on = onPrevious = false;
            changed = true;
            matched = &upDown;
        } else if (matches(upDown, incoming, 0)) {
            matched = &upDown;
        }
        break;
    case CUSTOM:
        // The position is checked before the message, so one that comes out of turn does not move
        // lastValue.
        if (expected == 0 && matches(downDown, incoming, -1)) {
            on = onPrevious = true;
            expected = nextExpected(*this, 1, 0);
            matched = &downDown;
        } else if (expected == 1 && matches(downUp, incoming, -1)) {
            on = onPrevious = true;
            expected = nextExpected(*this, 2, 0);
            matched = &downUp;
        } else if (expected == 2 && matches(upDown, incoming, -1)) {
            on = onPrevious = false;
            expected = nextExpected(*this, 3, 0);
            matched = &upDown;
        } else if (expected == 3 && matches(upUp, incoming, -1)) {
            on = onPrevious = false;
            expected = 0;
            matched = &upUp;
        }
        changed = matched != nullptr;
        break;
    default:
        break;
    }
    if (matched == nullptr)
        return false;
    message = MidiLayeredActionMessage(*matched, action);
    return true;
}

void MidiButton::setOn(bool v)
{
    on = onPrevious = v;
    if (buttonType != CUSTOM)
        return;
    // Lets the next message continue from the new state: with all four set, a button put on waits
    // for upDown. When that half has no message, expected stays.
    if (v)
        expected = !upDown.isEmpty() ? 2 : !upUp.isEmpty() ? 3 : expected;
    else
        expected = !downDown.isEmpty() ? 0 : !downUp.isEmpty() ? 1 : expected;
}

int MidiButton::simplifiedType() const
{
    // The stored messages decide, not buttonType: 127 and 0 on one note make a push, 127 and 127 a
    // toggle, 127 and 64 a custom button.
    const bool sameShape = upDown.command == downDown.command && upDown.channel == downDown.channel &&
                           upDown.note == downDown.note && upDown.layer == downDown.layer && downDown.value == 127 &&
                           downUp.isEmpty() && upUp.isEmpty();
    if (sameShape && upDown.value == 0)
        return PUSH;
    if (sameShape && upDown.value == 127)
        return TOGGLE;
    return CUSTOM;
}

} // namespace os::mapping
