#include "controllers/mapping/MapSubmap.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/Mapping.h"
#include "os/file/LogFile.h"

#include <algorithm>

namespace os::mapping
{

namespace
{

// A light that reacts to an action value reported by the gear (no message fields) and lights the binding's key.
std::unique_ptr<MapLight> actionLight(const Control& control, int inAction)
{
    auto light = std::make_unique<MapLight>();
    light->inMessage = MidiLayeredActionMessage(-1, -1, -1, 0, -1, inAction);
    light->outMessage = control.message();
    light->outMessage.action = control.action();
    return light;
}

// Blinks while the value is `blinkValue`, shows 127 for any other value.
std::unique_ptr<MapLight> blinkLight(const Control& control, int inAction, int blinkValue)
{
    auto light = actionLight(control, inAction);
    light->inValueMode = MapLight::IN_SINGLE;
    light->inValue = blinkValue;
    light->inMessage.value = blinkValue;
    light->valueMode = MapLight::VALUE_ANIMATION;
    light->animationName = String("BLINK");
    light->hasNoMatchValue = true;
    light->noMatchMode = MapLight::VALUE_FIXED;
    light->noMatchValue = 127;
    return light;
}

// Dark whenever the deck reports that it is empty.
std::unique_ptr<MapLight> emptyDeckLight(const Control& control)
{
    auto light = actionLight(control, ACTION_DECK_EMPTY);
    light->inMin = 0;
    light->inMax = 127;
    light->valueMode = MapLight::VALUE_FIXED;
    light->value = 0;
    return light;
}

} // namespace

MapSubmap::MapSubmap(const String& nameP, int typeP, int indexP)
    : name_(nameP)
    , type_(typeP)
    , typeIndex_(indexP)
{}

MapSubmap::MapSubmap(const xmlNode* element, Mapping* owner)
    : name_(attribute(element, "name"))
    , type_(mapSubmapTypeFromName(attribute(element, "type")))
    , typeIndex_(intAttribute(element, "typeindex"))
    , mapping_(owner)
{
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (isElement(child, "control")) {
            controls_.push_back(readControlEntry(child));
            preserved_.attach(controls_.back().get());
        } else if (isElement(child, "light")) {
            auto light = std::make_unique<MapLight>();
            light->readXml(child, *this);
            lights_.push_back(std::move(light));
            preserved_.attach(lights_.back().get());
        } else {
            preserved_.keep(child);
        }
    }
}

MapSubmap::~MapSubmap() = default;

bool MapSubmap::hasAnimation(const String& name)
{
    return mapping_ != nullptr && mapping_->hasAnimation(name);
}

void MapSubmap::findControls(int action, std::vector<Control>& out)
{
    for (const auto& entry : controls_) {
        if (entry->control.action() == action)
            out.push_back(entry->control);
    }
}

void MapSubmap::process(const MidiLayeredMessage& incoming, int typeP, int indexP, std::vector<Control>& out)
{
    if (typeP != type_ || indexP != typeIndex_)
        return;
    for (const auto& entry : controls_) {
        if (entry->control.process(incoming))
            out.push_back(entry->control);
    }
}

void MapSubmap::setControl(const Control& control)
{
    log_message("", "MapSubmap::setControl: %s", control.toString().c_str());
    controls_.push_back(std::make_unique<MapControlEntry>(control, String("")));
    addAutomaticLights(control);
}

void MapSubmap::addAutomaticLights(const Control& control)
{
    const int action = control.action();
    if (action != ACTION_PLAY && action != ACTION_CUE && action != ACTION_SYNC)
        return;
    if (hasLightFor(control))
        return;
    if (action == ACTION_PLAY) {
        lights_.push_back(blinkLight(control, ACTION_DECK_PLAYING, 0));
        lights_.push_back(emptyDeckLight(control));
    } else if (action == ACTION_CUE) {
        lights_.push_back(blinkLight(control, ACTION_DECK_CAN_SET_CUE, 127));
        lights_.push_back(emptyDeckLight(control));
    } else {
        auto light = actionLight(control, ACTION_DECK_SYNCING);
        light->inMin = 0;
        light->inMax = 127;
        lights_.push_back(std::move(light));
    }
}

void MapSubmap::clearControl(const Control& control)
{
    const String text = control.toString();
    log_message("", "MapSubmap::clearControl: %s", text.c_str());
    const auto found = std::find_if(controls_.begin(), controls_.end(),
                                    [&](const auto& entry) { return entry->control.sameId(control); });
    if (found == controls_.end())
        return;
    log_message("", "MapSubmap::clearControl - erase: %s", text.c_str());
    controls_.erase(found);
}

void MapSubmap::removeAction(int action)
{
    std::erase_if(controls_, [action](const auto& entry) { return entry->control.action() == action; });
}

void MapSubmap::setToggleState(int action, bool on)
{
    for (const auto& entry : controls_) {
        if (entry->control.action() == action)
            entry->control.setOn(on);
    }
}

bool MapSubmap::hasLightFor(const Control& control) const
{
    const int key = control.message().key();
    const int action = control.action();
    return std::any_of(lights_.begin(), lights_.end(), [&](const auto& light) {
        return light->outMessage.key() == key || light->outMessage.action == action;
    });
}

void MapSubmap::findLightsByInput(const MidiLayeredActionMessage& message, std::vector<MapLight*>& out)
{
    for (const auto& light : lights_) {
        if (light->matchesInput(message))
            out.push_back(light.get());
    }
}

void MapSubmap::findLightsByOutput(const MidiLayeredActionMessage& message, std::vector<MapLight*>& out)
{
    for (const auto& light : lights_) {
        if (light->matchesOutput(message))
            out.push_back(light.get());
    }
}

void MapSubmap::writeXml(xmlTextWriter* writer)
{
    xmlTextWriterStartElement(writer, reinterpret_cast<const xmlChar*>("submap"));
    if (!name_.isEmpty())
        writeAttribute(writer, "name", name_);
    writeAttribute(writer, "type", mapSubmapTypeName(type_));
    writeIntAttribute(writer, "typeindex", typeIndex_);
    std::vector<const void*> present;
    for (const auto& entry : controls_) {
        preserved_.write(writer, entry.get());
        writeControlEntry(writer, *entry);
        present.push_back(entry.get());
    }
    for (const auto& light : lights_) {
        preserved_.write(writer, light.get());
        light->writeXml(writer);
        present.push_back(light.get());
    }
    preserved_.writeRest(writer, present);
    xmlTextWriterEndElement(writer);
}

} // namespace os::mapping
