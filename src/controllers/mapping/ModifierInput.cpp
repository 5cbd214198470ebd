/*
 * Turns incoming MIDI messages into a numeric modifier state, and reads and writes as XML both the
 * controls that set it and the messages it applies to. A message passes through every control of a
 * switch; if one takes it, the on flags are folded into a single number, so the state is derived
 * from the controls. The number of possible states follows from the type and the control count,
 * and is recomputed when a control is added or the switch is read. The message map shares no data
 * with the switch.
 */
#include "controllers/mapping/ModifierInput.h"

#include "controllers/mapping/MapControlEntry.h"
#include "controllers/mapping/XmlHelper.h"

#include <cstdint>
#include <optional>

namespace os::mapping
{

namespace
{

// libxml2 takes text as unsigned bytes; the cast reads the same bytes through another pointer type
// and copies nothing.
const xmlChar* xml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// Turning a control off releases a button; other controls keep their values.
void turnOff(Control& control)
{
    control.setOn(false);
}

} // namespace

bool ModifierSwitch::process(const MidiMessage& message, Control& taken)
{
    const MidiLayeredMessage offered(message, 0);
    std::vector<size_t> matched;
    std::optional<size_t> exact;
    bool took = false;
    for (size_t k = 0; k < controls.size(); ++k) {
        Control& c = controls[k];
        if (!c.process(offered))
            continue;
        took = true;
        matched.push_back(k);
        // Copied after process(), so the caller gets the control as the message left it.
        taken = c;
        const MidiLayeredActionMessage identity = c.message();
        // The control now reports the very key and data value received; if several do, the last
        // one wins.
        if (identity.key() == message.key() && identity.dataValue() == message.dataValue())
            exact = k;
    }
    // Leaves at most one position on; otherwise updateState() would report the lowest one that is
    // on instead of the one just chosen. With no match at all, position 0 is the one spared.
    if (type == SWITCH && !controls.empty()) {
        size_t chosen = 0;
        if (exact) {
            chosen = *exact;
        } else {
            const int v = message.dataValue();
            const bool changed = v != lastValue;
            // Recorded on this path only; an exact match leaves lastValue as it was.
            lastValue = v;
            // A changed value picks the position with the largest value (the later one on a tie), a repeated one
            // the smallest (the earlier one).
            bool first = true;
            // The first match is accepted whatever its value, so best needs no special start.
            // Matched values 10, 20, 20 at positions 0, 1, 2 give position 2 after a changed value
            // and position 0 after a repeated one.
            int best = 0;
            for (const size_t k : matched) {
                const int value = controls[k].message().dataValue();
                if (first || (changed ? value >= best : value < best)) {
                    best = value;
                    chosen = k;
                    first = false;
                }
            }
        }
        for (size_t k = 0; k < controls.size(); ++k) {
            if (k != chosen)
                turnOff(controls[k]);
        }
    }
    if (took)
        updateState();
    return took;
}

void ModifierSwitch::addControl(const Control& control)
{
    controls.push_back(control);
    // Only the count follows the new control; state keeps its value until updateState() runs
    // again.
    updateStateCount();
}

void ModifierSwitch::updateStateCount()
{
    // Shifting a 32-bit value by 32 or more is undefined, hence the remainder: 3 controls give 8
    // states, while 32 controls shift by 0 and give 1.
    const auto n = static_cast<uint32_t>(controls.size());
    if (type == SWITCH)
        stateCount = static_cast<int>(n);
    else if (type == COMBINE)
        stateCount = static_cast<int>(uint32_t{1} << (n % 32));
    else
        stateCount = 2;
}

void ModifierSwitch::updateState()
{
    if (type == SWITCH) {
        for (size_t k = 0; k < controls.size(); ++k) {
            if (controls[k].isOn()) {
                state = static_cast<int>(k);
                return;
            }
        }
    } else if (type == COMBINE) {
        // Position k weighs 2 to the power of k: controls 0 and 2 on give 1 + 4 = 5.
        uint32_t mask = 0;
        for (size_t k = 0; k < controls.size(); ++k) {
            if (controls[k].isOn())
                mask += uint32_t{1} << (k % 32);
        }
        state = static_cast<int>(mask);
    } else {
        state = !controls.empty() && controls[0].isOn() ? 1 : 0;
    }
}

void ModifierSwitch::readXml(const xmlNode* element)
{
    const String typeText = XmlHelper::attribute(element, "type");
    type = typeText == String("switch") ? SWITCH : typeText == String("combine") ? COMBINE : SINGLE;
    controls.clear();
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (!XmlHelper::isElement(child, "control"))
            continue;
        const auto entry = readControlEntry(child);
        Control control = entry->control;
        // Only the control is stored, so it has to carry the entry's name; writeXml() hands the
        // name back to a new entry.
        control.setControllerName(entry->name);
        controls.push_back(control);
    }
    updateStateCount();
    // Reset first, because updateState() leaves a switch's state alone when no control is on, and
    // the position from before the read would survive.
    state = 0;
    updateState();
}

void ModifierSwitch::writeXml(xmlTextWriter* writer) const
{
    xmlTextWriterStartElement(writer, xml("modswitch"));
    XmlHelper::writeAttribute(writer, "type", type == SWITCH ? "switch" : type == COMBINE ? "combine" : "single");
    for (const Control& control : controls) {
        MapControlEntry entry(control, control.controllerName());
        writeControlEntry(writer, entry);
    }
    xmlTextWriterEndElement(writer);
}

bool ModifierMap::matches(const MidiMessage& message) const
{
    if (all)
        return true;
    // Only keys are compared, so the data value plays no part; an empty list matches nothing
    // unless all is set.
    const int key = message.key();
    for (const MidiMessage& m : messages) {
        if (m.key() == key)
            return true;
    }
    return false;
}

void ModifierMap::addMessage(const MidiMessage& message)
{
    messages.emplace_back(message.command, message.channel, message.note, 0);
}

void ModifierMap::readXml(const xmlNode* element)
{
    messages.clear();
    all = false;
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (!XmlHelper::isElement(child, "control"))
            continue;
        if (XmlHelper::attribute(child, "mask") == String("all")) {
            all = true;
            continue;
        }
        messages.emplace_back(XmlHelper::intAttribute(child, "command"), XmlHelper::intAttribute(child, "channel"),
                              XmlHelper::intAttribute(child, "note"), 0);
    }
}

void ModifierMap::writeXml(xmlTextWriter* writer) const
{
    xmlTextWriterStartElement(writer, xml("modmap"));
    // The mask and the listed messages are written independently, so messages listed beside the
    // mask survive a save and reload although matches() ignores them while all is set.
    if (all) {
        xmlTextWriterStartElement(writer, xml("control"));
        XmlHelper::writeAttribute(writer, "mask", "all");
        xmlTextWriterEndElement(writer);
    }
    for (const MidiMessage& m : messages) {
        xmlTextWriterStartElement(writer, xml("control"));
        XmlHelper::writeIntAttribute(writer, "command", m.command);
        XmlHelper::writeIntAttribute(writer, "channel", m.channel);
        XmlHelper::writeIntAttribute(writer, "note", m.note);
        xmlTextWriterEndElement(writer);
    }
    xmlTextWriterEndElement(writer);
}

} // namespace os::mapping
