#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/MapControlEntry.h"
#include "controllers/mapping/MapLight.h"
#include "controllers/mapping/PreservedXml.h"
#include "controllers/mapping/SubmapCallbacks.h"
#include "controllers/mapping/XmlHelper.h"

#include <memory>
#include <vector>

namespace os::mapping
{

class Mapping;

// The bindings and light rules of one gear kind (MapSubmapType) and type index within a mapping. Entries and lights
// stay where they were stored until removed, so a binding's run-time state is never disturbed by edits around it.
// Not copyable. No lock of its own: its mapping's lock guards it.
class MapSubmap : public LightActionAnimationCallbackIf, public XmlHelper
{
  public:
    // An empty submap without owner.
    MapSubmap(const String& nameP, int typeP, int indexP);
    // A "submap" element of a mapping file: "name", "type", "typeindex", then its "control" and "light" children in
    // document order (a light refers only to bindings before it).
    MapSubmap(const xmlNode* element, Mapping* owner);
    MapSubmap(const MapSubmap&) = delete;
    MapSubmap& operator=(const MapSubmap&) = delete;
    ~MapSubmap() override;

    // Asks the owning mapping; false without one.
    [[nodiscard]] bool hasAnimation(const String& name) override;
    // Appends a copy of every binding of the action, in order.
    void findControls(int action, std::vector<Control>& out) override;

    // Nothing when type or index differ; else offers the message to every binding in order (each updates its own
    // state) and appends a copy of each that reports a match.
    void process(const MidiLayeredMessage& incoming, int typeP, int indexP, std::vector<Control>& out);
    // Appends a copy of the binding (the list is not searched: the same binding set twice gives two entries) and,
    // for a play, cue or sync binding, the automatic lights unless hasLightFor already holds.
    void setControl(const Control& control);
    // Removes the first entry with the binding's id, keeping the order of the rest.
    void clearControl(const Control& control);
    // Removes every binding of the action, keeping the order.
    void removeAction(int action);
    // Sets the on state of every binding of the action (button bindings only take it).
    void setToggleState(int action, bool on);
    // True when some light's output has the key of the binding's identifying message or the binding's action.
    [[nodiscard]] bool hasLightFor(const Control& control) const;
    void findLightsByInput(const MidiLayeredActionMessage& message, std::vector<MapLight*>& out);
    void findLightsByOutput(const MidiLayeredActionMessage& message, std::vector<MapLight*>& out);

    [[nodiscard]] int type() const { return type_; }
    [[nodiscard]] int typeIndex() const { return typeIndex_; }
    [[nodiscard]] const String& name() const { return name_; }
    [[nodiscard]] const std::vector<std::unique_ptr<MapControlEntry>>& controls() const { return controls_; }
    [[nodiscard]] const std::vector<std::unique_ptr<MapLight>>& lights() const { return lights_; }
    void setOwner(Mapping* owner) { mapping_ = owner; }

    // Writes the "submap" element: its attributes, every binding, then every light.
    void writeXml(xmlTextWriter* writer);

  private:
    void addAutomaticLights(const Control& control);

    String name_{""};
    int type_ = 0;
    int typeIndex_ = 0;
    std::vector<std::unique_ptr<MapControlEntry>> controls_;
    std::vector<std::unique_ptr<MapLight>> lights_;
    PreservedXml preserved_; // the file's comments and unknown elements among the bindings and lights
    Mapping* mapping_ = nullptr;
};

} // namespace os::mapping
