#pragma once

#include "base/primitives/String.h"

#include <QMetaType>

#include <cstdint>

namespace os::mapping
{

// One controller event as a MIDI channel message split into fields. -1 in a field means unset; a default message has
// all four fields unset. Messages read from a port have command 8..15, channel 1..16, note and value 0..127; stored
// messages (bindings, lights, reset messages) may leave any field unset. Plain value type, copied everywhere, owns no
// memory; any thread.
class MidiMessage
{
  public:
    MidiMessage() = default;
    MidiMessage(int commandP, int channelP, int noteP, int valueP)
        : command(commandP)
        , channel(channelP)
        , note(noteP)
        , value(valueP)
    {}
    virtual ~MidiMessage() = default;
    MidiMessage(const MidiMessage&) = default;
    MidiMessage& operator=(const MidiMessage&) = default;

    // True when command, channel, note and value are all -1.
    [[nodiscard]] virtual bool isEmpty() const;
    // "C<channel>N<note>V<value>", each number with a "0" in front when below 10: C01N36V127, C0-1N0-1V0-1.
    [[nodiscard]] virtual String toString() const;

    // The value the message carries: the data byte for 12 and 13 (note field), value * 128 + note for a pitch bend
    // (14), the value field otherwise.
    [[nodiscard]] int dataValue() const;
    // The identity of the control the message comes from: equal keys, same control. Command and channel always take
    // part; the note for commands 8..11; nothing more for 12..14; note and value for every other command (layer
    // switches, system messages, unset). Computed in unsigned 32-bit arithmetic, so unset fields are well defined: a
    // message whose command, channel and note are unset has one key whatever its value.
    [[nodiscard]] int key() const;

    // From a short message as a MIDI input delivers it: status in bits 0..7, data bytes in bits 8..15 and 16..23.
    // A note on with velocity 0 stays command 9.
    [[nodiscard]] static MidiMessage fromShortMessage(uint32_t word);
    // Packs the message for a MIDI output: (command << 4 | channel - 1) | note << 8 | value << 16. Each field is cut
    // to its own bits (4, 4, 7 and 7), so an unset or out-of-range field never spills into its neighbours.
    [[nodiscard]] uint32_t toShortMessage() const;

    int command = -1;
    int channel = -1;
    int note = -1;
    int value = -1;
};

// A message with the controller layer (modifier page) it was produced in or that a binding applies to; -1 unset.
class MidiLayeredMessage : public MidiMessage
{
  public:
    MidiLayeredMessage() = default;
    MidiLayeredMessage(int commandP, int channelP, int noteP, int valueP, int layerP)
        : MidiMessage(commandP, channelP, noteP, valueP)
        , layer(layerP)
    {}
    MidiLayeredMessage(const MidiMessage& message, int layerP)
        : MidiMessage(message)
        , layer(layerP)
    {}

    // True when the four fields and the layer are all -1.
    [[nodiscard]] bool isEmpty() const override;
    // "C<command>L<layer>C<channel>N<note>V<value>" with the same "0" rule: C09L00C01N36V127.
    [[nodiscard]] String toString() const override;

    int layer = -1;
};

// An action id (os::mapping::Actions); 0 (ACTION_NOACTION) when unset.
class MidiAction
{
  public:
    MidiAction() = default;
    explicit MidiAction(int actionP)
        : action(actionP)
    {}

    int action = 0;
};

// A layered message with the action a binding gave it: the unit of controller activity and a binding's identifying
// message. Emptiness and text are those of the layered message; the action takes no part.
class MidiLayeredActionMessage : public MidiLayeredMessage, public MidiAction
{
  public:
    MidiLayeredActionMessage() = default;
    MidiLayeredActionMessage(int commandP, int channelP, int noteP, int valueP, int layerP, int actionP)
        : MidiLayeredMessage(commandP, channelP, noteP, valueP, layerP)
        , MidiAction(actionP)
    {}
    MidiLayeredActionMessage(const MidiLayeredMessage& message, int actionP)
        : MidiLayeredMessage(message)
        , MidiAction(actionP)
    {}
};

// Two messages of the same control in the same layer: equal keys and equal layers.
[[nodiscard]] inline bool sameControl(const MidiLayeredMessage& a, const MidiLayeredMessage& b)
{
    return a.key() == b.key() && a.layer == b.layer;
}

} // namespace os::mapping

Q_DECLARE_METATYPE(os::mapping::MidiMessage)
Q_DECLARE_METATYPE(os::mapping::MidiAction)
Q_DECLARE_METATYPE(os::mapping::MidiLayeredMessage)
Q_DECLARE_METATYPE(os::mapping::MidiLayeredActionMessage)
