#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/MidiMessage.h"

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <vector>

namespace os::mapping
{

// The controls that set a hardware modifier's state (one "modswitch" element): a shift button (single), a selector
// of several positions (switch) or several buttons whose on states form a binary number (combine). Plain value
// type; its definition's lock guards it.
class ModifierSwitch
{
  public:
    enum Type : int
    {
        SINGLE = 0,
        SWITCH = 1,
        COMBINE = 2,
    };

    // Offers the message to every control. True when one of them took it; `taken` is then a copy of the last
    // control that did (with its controller name). A switch turns off every control but the one the message chose,
    // whether or not any control took it. The state is recomputed only when a control took it.
    bool process(const MidiMessage& message, Control& taken);
    // Appends a control (its controller name is its "name" in the file) and recomputes the state count.
    void addControl(const Control& control);
    // Single 2; switch the number of controls; combine 2 to the power of that number (taken modulo 32).
    void updateStateCount();
    // Single 1 when the first control is on; switch the position of the first control that is on (unchanged when
    // none is); combine the bit mask of the controls that are on.
    void updateState();

    // A "modswitch" element: "type" ("single", "switch", "combine"; anything else single) and its "control"
    // children in the mapping file's control format.
    void readXml(const xmlNode* element);
    void writeXml(xmlTextWriter* writer) const;

    int type = SINGLE;
    std::vector<Control> controls;
    int stateCount = 2;
    int state = 0;
    int lastValue = -1; // the data value of the previous message offered
};

// The messages a hardware modifier applies to (one "modmap" element). Plain value type.
class ModifierMap
{
  public:
    // True when all is set or the message comes from the control of one of the messages (same packed identity).
    [[nodiscard]] bool matches(const MidiMessage& message) const;
    // Appends the message with value 0.
    void addMessage(const MidiMessage& message);

    // A "modmap" element: a "control" with "mask"="all" sets all; every other "control" adds its "command",
    // "channel" and "note".
    void readXml(const xmlNode* element);
    void writeXml(xmlTextWriter* writer) const;

    std::vector<MidiMessage> messages;
    bool all = false;
};

// One hardware modifier input ("hwmodin"): its name, the switch that sets its state, the map it applies to.
struct ModifierInput
{
    String name{""};
    ModifierSwitch modSwitch;
    ModifierMap map;
};

} // namespace os::mapping
