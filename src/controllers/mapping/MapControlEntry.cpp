/*
 * Converts bindings between the attributes of one XML element and button or control-change
 * objects. Reading picks the kind from the button type attribute, writing from the binding itself.
 * Several messages share one element by means of attribute prefixes, and a message may inherit
 * fields from one read before it, so the order of reading matters. The writer leaves out what the
 * reader fills in by itself, so a default changed on one side has to change on the other too.
 */
#include "controllers/mapping/MapControlEntry.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/WheelMode.h"
#include "controllers/mapping/XmlHelper.h"

#include <string>
#include <utility>

namespace os::mapping
{

namespace
{

// The message of one set of prefixed attributes ("dd", "l", ...): each given attribute replaces the field of
// `start`. False, with `start` untouched, when none of them is given.
bool readPrefixed(const xmlNode* element, const std::string& prefix, bool withValue, MidiLayeredMessage& message)
{
    MidiLayeredMessage read = message;
    const std::pair<const char*, int*> fields[] = {{"command", &read.command},
                                                   {"channel", &read.channel},
                                                   {"note", &read.note},
                                                   {"layer", &read.layer},
                                                   {"value", &read.value}};
    // The value is last in the table, so a count of 4 leaves it out and the message keeps the
    // value it came with.
    const int count = withValue ? 5 : 4;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + fields[i].first;
        const String text = XmlHelper::attribute(element, name.c_str());
        // An attribute with empty text counts as not given, while "0" is given and replaces the
        // inherited field.
        if (text.isEmpty())
            continue;
        any = true;
        *fields[i].second = XmlHelper::intFromText(text);
    }
    if (any)
        message = read;
    return any;
}

// Writes zeros as well: the reader fills a missing field from another message, so a "du" value of
// 0 left out would come back as the 127 of "dd".
void writePrefixed(xmlTextWriter* writer, const std::string& prefix, const MidiLayeredMessage& m, bool withValue)
{
    XmlHelper::writeIntAttribute(writer, (prefix + "command").c_str(), m.command);
    XmlHelper::writeIntAttribute(writer, (prefix + "channel").c_str(), m.channel);
    XmlHelper::writeIntAttribute(writer, (prefix + "note").c_str(), m.note);
    XmlHelper::writeIntAttribute(writer, (prefix + "layer").c_str(), m.layer);
    if (withValue)
        XmlHelper::writeIntAttribute(writer, (prefix + "value").c_str(), m.value);
}

// The value comes from the caller, since the unprefixed form has no value attribute of its own.
MidiLayeredMessage plainMessage(const xmlNode* element, int value)
{
    return MidiLayeredMessage(XmlHelper::intAttribute(element, "command"), XmlHelper::intAttribute(element, "channel"),
                              XmlHelper::intAttribute(element, "note"), value,
                              XmlHelper::intAttribute(element, "layer"));
}

} // namespace

// Starts from a default button, so nothing of an earlier read survives. A missing or unknown
// button type leaves the messages and the type at their defaults and sets only the action.
void MidiButton::readXml(const xmlNode* element)
{
    *this = MidiButton();
    const String type = XmlHelper::attribute(element, "buttontype").toLower();
    if (type == String("push")) {
        downDown = plainMessage(element, 127);
        upDown = plainMessage(element, 0);
        buttonType = PUSH;
    } else if (type == String("toggle")) {
        downDown = plainMessage(element, 127);
        // Both messages carry 127 here, unlike a push button, whose second one carries 0.
        upDown = downDown;
        buttonType = TOGGLE;
    } else if (type == String("custom")) {
        buttonType = CUSTOM;
        // The first message has none to inherit from, so its missing fields are 0.
        downDown = MidiLayeredMessage(0, 0, 0, 0, 0);
        readPrefixed(element, "dd", true, downDown);
        // "du" and "ud" inherit from "dd", and "uu" from "ud". With "dd" as 144, 0, 20 and value
        // 127, a lone udvalue="0" gives 144, 0, 20 with value 0. The copy is stored only when its
        // group has an attribute; otherwise the message keeps its default instead of repeating
        // "dd".
        MidiLayeredMessage m = downDown;
        if (readPrefixed(element, "du", true, m))
            downUp = m;
        m = downDown;
        if (readPrefixed(element, "ud", true, m))
            upDown = m;
        m = upDown;
        if (readPrefixed(element, "uu", true, m))
            upUp = m;
    }
    action = actionFromName(XmlHelper::attribute(element, "target"));
}

void MidiButton::writeXml(xmlTextWriter* writer) const
{
    if (buttonType == PUSH || buttonType == TOGGLE) {
        // One message without its value is enough: the reader rebuilds both messages and their
        // values from the button type.
        writePrefixed(writer, "", downDown, false);
        XmlHelper::writeAttribute(writer, "buttontype", buttonType == PUSH ? "push" : "toggle");
    } else if (buttonType == CUSTOM) {
        const MidiLayeredMessage* cycle[] = {&downDown, &downUp, &upDown, &upUp};
        const char* prefixes[] = {"dd", "du", "ud", "uu"};
        for (int i = 0; i < 4; ++i) {
            // An empty message gets no attributes at all, so that the reader does not take it for
            // a given one.
            if (!cycle[i]->isEmpty())
                writePrefixed(writer, prefixes[i], *cycle[i], true);
        }
        XmlHelper::writeAttribute(writer, "buttontype", "custom");
    }
    XmlHelper::writeAttribute(writer, "target", actionName(action));
}

void MidiControlChange::readXml(const xmlNode* element)
{
    *this = MidiControlChange();
    msb = plainMessage(element, 0);
    // The second message inherits from the first: with 176, 0, 6 in the plain attributes,
    // lnote="38" alone gives 176, 0, 38. Without any "l" attribute it stays at its default.
    MidiLayeredMessage least = msb;
    if (readPrefixed(element, "l", false, least))
        lsb = least;
    const String mode = XmlHelper::attribute(element, "mode");
    wheelMode = mode.isEmpty() ? WHEELMODE_ABSOLUTE : wheelModeFromName(mode);
    reverse = XmlHelper::boolAttribute(element, "reverse");
    // A careless or hostile file cannot ask for more steps than a turn can use (0 and negatives read as 1).
    steps = boundedSetting(XmlHelper::intAttribute(element, "steps"), kMaxSteps);
    ticks = boundedSetting(XmlHelper::intAttribute(element, "ticks"), kMaxTicks);
    // Asked only after both messages and the mode are set, so that it judges what was just read.
    // The limits are the largest 14-bit and 7-bit numbers.
    const int full = is14Bit() ? 16383 : 127;
    from = XmlHelper::intAttribute(element, "from");
    to = XmlHelper::intAttribute(element, "to");
    // A 0 as upper end stands for the full range, here and for max below; from and min keep their
    // 0.
    if (to == 0)
        to = full;
    min = XmlHelper::intAttribute(element, "min");
    max = XmlHelper::intAttribute(element, "max");
    if (max == 0)
        max = full;
    loop = XmlHelper::boolAttribute(element, "loop");
    smoothing = XmlHelper::intAttribute(element, "smoothing");
    action = actionFromName(XmlHelper::attribute(element, "target"));
}

void MidiControlChange::writeXml(xmlTextWriter* writer) const
{
    if (!msb.isEmpty())
        writePrefixed(writer, "", msb, false);
    if (!lsb.isEmpty())
        writePrefixed(writer, "l", lsb, false);
    const bool absolute = wheelMode == WHEELMODE_ABSOLUTE;
    // Must be the same limit the reader uses, because an upper end equal to it is left out below.
    const int full = is14Bit() ? 16383 : 127;
    if (!absolute)
        XmlHelper::writeAttribute(writer, "mode", wheelModeName(wheelMode));
    if (reverse)
        XmlHelper::writeAttribute(writer, "reverse", "true");
    // 1 is what the reader makes of 0, so only larger counts need an attribute; the same holds for
    // ticks.
    if (steps > 1)
        XmlHelper::writeIntAttribute(writer, "steps", steps);
    if (ticks > 1)
        XmlHelper::writeIntAttribute(writer, "ticks", ticks);
    if (from != 0)
        XmlHelper::writeIntAttribute(writer, "from", from);
    // The upper ends are written in absolute mode only; in the other modes they read back as the
    // full range, while from and min are kept in every mode. A 7-bit control with to at 100 writes
    // it, with 127 it does not.
    if (absolute && to != full)
        XmlHelper::writeIntAttribute(writer, "to", to);
    if (min != 0)
        XmlHelper::writeIntAttribute(writer, "min", min);
    if (absolute && max != full)
        XmlHelper::writeIntAttribute(writer, "max", max);
    if (loop)
        XmlHelper::writeAttribute(writer, "loop", "true");
    if (smoothing != 0)
        XmlHelper::writeIntAttribute(writer, "smoothing", smoothing);
    XmlHelper::writeAttribute(writer, "target", actionName(action));
}

std::unique_ptr<MapControlEntry> readControlEntry(const xmlNode* element)
{
    const String name = XmlHelper::attribute(element, "name");
    // Any non-empty button type makes a button, even an unknown one; every other element is read
    // as a control change, so the result is never null.
    if (!XmlHelper::attribute(element, "buttontype").isEmpty()) {
        MidiButton button;
        button.readXml(element);
        return std::make_unique<MapControlEntry>(Control(button, false), name);
    }
    MidiControlChange controlChange;
    controlChange.readXml(element);
    return std::make_unique<MapControlEntry>(Control(controlChange, false), name);
}

void writeControlEntry(xmlTextWriter* writer, MapControlEntry& entry)
{
    Control& control = entry.control;
    int kind = 0;
    int buttonType = 0;
    control.bindingKind(kind, buttonType);
    xmlTextWriterStartElement(writer, reinterpret_cast<const xmlChar*>("control"));
    if (!entry.name.isEmpty())
        XmlHelper::writeAttribute(writer, "name", entry.name);
    if (kind == Control::KIND_BUTTON) {
        MidiButton& button = control.buttonPart();
        // Stores the simplified type in the caller's entry, not in a copy, which is why the entry
        // is not const. It has to happen before writing, as the type decides which attributes are
        // written.
        if (button.buttonType == MidiButton::CUSTOM)
            button.buttonType = button.simplifiedType();
        button.writeXml(writer);
    } else {
        control.controlChangePart().writeXml(writer);
    }
    xmlTextWriterEndElement(writer);
}

} // namespace os::mapping
