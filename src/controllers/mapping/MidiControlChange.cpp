/*
 * Follows a fader, knob or encoder by writing each matching message's data into the stored
 * messages, which serve both as the control's identity and as its last value. This works because
 * key() leaves out the fields overwritten here. process() updates them and value() puts them
 * together.
 */
#include "controllers/mapping/MidiControlChange.h"

#include "controllers/mapping/WheelMode.h"

namespace os::mapping
{

namespace
{

// Unset fields are -1; shifting them as unsigned keeps the result well defined.
uint32_t bits(int field)
{
    return static_cast<uint32_t>(field);
}

} // namespace

bool MidiControlChange::process(const MidiLayeredMessage& incoming, MidiLayeredActionMessage& message, bool& changed)
{
    changed = false;
    const bool relative = wheelMode != WHEELMODE_ABSOLUTE;
    switch (msb.command) {
    case 10:
    case 11:
        if (msb.command == 11 && !lsb.isEmpty()) {
            if (sameControl(msb, incoming)) {
                // The pending flag carries a change over to the second half: going from 64/0 to
                // 65/0, the least significant half repeats 0, yet the move from 8192 to 8320 must
                // be reported.
                if (incoming.value != msb.value || relative)
                    lsbPending = true;
                msb.value = incoming.value;
            } else if (sameControl(lsb, incoming)) {
                if (incoming.value != lsb.value || lsbPending || relative) {
                    lsbPending = false;
                    changed = true;
                }
                lsb.value = incoming.value;
            } else {
                return false;
            }
            break;
        }
        if (!sameControl(msb, incoming))
            return false;
        // Outside absolute mode equal data still counts, as a repeated value is another step.
        changed = incoming.value != msb.value || relative;
        msb.value = incoming.value;
        break;
    case 12:
    case 13:
        if (!sameControl(msb, incoming))
            return false;
        changed = incoming.note != msb.note || relative;
        msb.note = incoming.note;
        break;
    case 14:
        if (!sameControl(msb, incoming))
            return false;
        changed = incoming.note != msb.note || incoming.value != msb.value || relative;
        msb.note = incoming.note;
        msb.value = incoming.value;
        break;
    default:
        return false;
    }
    message = MidiLayeredActionMessage(incoming, action);
    return true;
}

int MidiControlChange::value() const
{
    switch (msb.command) {
    case 11:
        // Full scale is 127 in both halves, 16383.
        return lsb.isEmpty() ? msb.value : static_cast<int>(bits(msb.value) << 7 | bits(lsb.value));
    case 12:
    case 13:
        return msb.note;
    case 14:
        return static_cast<int>(bits(msb.value) << 7 | bits(msb.note));
    default:
        return msb.value;
    }
}

bool MidiControlChange::is14Bit() const
{
    return msb.command == 14 || (msb.command == 11 && !lsb.isEmpty());
}

} // namespace os::mapping
