#pragma once

#include "controllers/mapping/MidiMessage.h"

struct _xmlNode;
struct _xmlTextWriter;

namespace os::mapping
{

// The control-change part of a binding: the message of a fader, knob or encoder (a 14-bit control change keeps its
// two halves), the last data received in it, and the settings that turn that data into a value or steps. Handles
// control change (11), polyphonic pressure (10), program change (12), channel pressure (13) and pitch bend (14);
// notes never match. No lock; updated on the thread of the device that delivers the messages.
class MidiControlChange
{
  public:
    // Hands an incoming message to the part. True when it is this control's message: its data is stored, `message`
    // becomes the incoming message with the binding's action, and `changed` tells whether the value moved (any
    // message counts as a change outside absolute mode). A 14-bit value is reported on its least significant half:
    // the most significant half alone matches without a change. False leaves everything as it was.
    bool process(const MidiLayeredMessage& incoming, MidiLayeredActionMessage& message, bool& changed);
    // The stored data: msb value << 7 | lsb value for a 14-bit control change, the data byte for 12 and 13, the
    // 14-bit value for a pitch bend, the msb value otherwise.
    [[nodiscard]] int value() const;
    // A pitch bend, or a control change with a least significant half.
    [[nodiscard]] bool is14Bit() const;

    // Message setters copy command, channel, note, value and layer.
    void setMsb(const MidiLayeredMessage& m) { msb = m; }
    void setLsb(const MidiLayeredMessage& m) { lsb = m; }
    void setWheelMode(int mode) { wheelMode = mode; }
    void setReverse(bool v) { reverse = v; }
    // Steps and ticks are kept within 1 .. kMaxSteps / kMaxTicks, whatever a file or the editor gives.
    void setSteps(int v) { steps = boundedSetting(v, kMaxSteps); }
    void setTicks(int v) { ticks = boundedSetting(v, kMaxTicks); }
    void setFrom(int v) { from = v; }
    void setTo(int v) { to = v; }
    void setMin(int v) { min = v; }
    void setMax(int v) { max = v; }
    void setLoop(bool v) { loop = v; }
    void setSmoothing(int v) { smoothing = v; }

    // Reads a control-change "control" element: the msb message from "command", "channel", "note" and "layer"
    // (value 0), an lsb only when one of "lcommand", "lchannel", "lnote", "llayer" is given, then the settings with
    // their defaults (mode 7, steps and ticks 1, "to" and "max" full scale when 0) and the action from "target".
    void readXml(const _xmlNode* element);
    // Writes the attributes that differ from what reading would assume, then "target".
    void writeXml(_xmlTextWriter* writer) const;

    // The largest steps and ticks a binding keeps: a learned scratch wheel needs up to 65536 steps.
    static constexpr int kMaxSteps = 65536;
    static constexpr int kMaxTicks = 65536;
    // `v` within 1 .. `max` (0 and negative numbers become 1).
    [[nodiscard]] static constexpr int boundedSetting(int v, int max) { return v < 1 ? 1 : v > max ? max : v; }

    int action = 0;
    MidiLayeredMessage msb; // the control's message (most significant half); its data fields hold the last data
    MidiLayeredMessage lsb; // least significant half of a 14-bit control change; empty for 7-bit controls
    int wheelMode = 0;      // WheelMode
    bool reverse = false;   // invert direction (relative) or value (absolute)
    int steps = 0;          // multiplier of relative steps
    int ticks = 0;          // raw steps that make one step
    int from = 0;           // input range in raw units; raw values are clamped to from..to
    int to = 0;
    int min = 0; // output range in raw units of full scale
    int max = 0;
    bool loop = false;       // kept, written and shown; the value logic does not use it
    int smoothing = 0;       // read by the gears
    bool lsbPending = false; // a new most significant half arrived; its least significant half is awaited
};

} // namespace os::mapping

Q_DECLARE_METATYPE(os::mapping::MidiControlChange)
