#pragma once

#include "controllers/mapping/MidiMessage.h"

struct _xmlNode;
struct _xmlTextWriter;

namespace os::mapping
{

// The button part of a binding: up to four messages and the on state they drive. No lock; updated on the thread of
// the device that delivers the messages, one message at a time.
class MidiButton
{
  public:
    enum Type : int
    {
        NONE = 0, // never matches
        PUSH = 1,
        TOGGLE = 2,
        CUSTOM = 3,
    };

    // Hands an incoming message to the button. True when one of its messages matched: `message` becomes that stored
    // message with the button's action, and `changed` tells whether the on state was set. False changes nothing but
    // lastValue.
    bool process(const MidiLayeredMessage& incoming, MidiLayeredActionMessage& message, bool& changed);
    // Whether `incoming` is `expected`: same key and layer, and either its data value equals the expected value (-1:
    // the expected message's own data value) or it crossed it since the last message tested (which moves lastValue).
    bool matches(const MidiLayeredMessage& expected, const MidiLayeredMessage& incoming, int expectedValue);
    // Sets on and onPrevious; a custom button also moves its expected message to the matching half of its cycle.
    void setOn(bool v);
    // 1 (push) or 2 (toggle) when the messages have the shape a push or toggle button has, 3 (custom) otherwise.
    [[nodiscard]] int simplifiedType() const;

    void setButtonType(int type) { buttonType = type; }
    // Message setters copy command, channel, note, value and layer.
    void setDownDown(const MidiLayeredMessage& m) { downDown = m; }
    void setDownUp(const MidiLayeredMessage& m) { downUp = m; }
    void setUpDown(const MidiLayeredMessage& m) { upDown = m; }
    void setUpUp(const MidiLayeredMessage& m) { upUp = m; }

    // Reads a button "control" element: "buttontype" (any case) "push" or "toggle" with "command", "channel",
    // "note" and "layer", or "custom" with the "dd", "du", "ud" and "uu" message attributes; the action from
    // "target". Another type text leaves type 0. Starts from an empty button.
    void readXml(const _xmlNode* element);
    // Writes the message attributes of the type, "buttontype" (not for type 0) and "target".
    void writeXml(_xmlTextWriter* writer) const;

    int action = 0;
    int buttonType = NONE;
    MidiLayeredMessage downDown; // pressed (first message of a custom button)
    MidiLayeredMessage downUp;   // second message of a custom button
    MidiLayeredMessage upDown;   // released (third message of a custom button)
    MidiLayeredMessage upUp;     // fourth message of a custom button
    bool on = false;
    bool onPrevious = false; // the toggle logic's state; written together with on
    int expected = 0;        // custom buttons: the message expected next, 0 downDown .. 3 upUp
    int lastValue = -1;      // the value of the last message that reached the crossing test
};

} // namespace os::mapping

Q_DECLARE_METATYPE(os::mapping::MidiButton)
