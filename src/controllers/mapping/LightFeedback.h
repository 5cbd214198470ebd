#pragma once

#include "controllers/mapping/Control.h"
#include "controllers/mapping/MidiMessage.h"

#include <vector>

namespace os::mapping
{

class MapLight;
class ValueAnimation;

// The object that finally sends light messages to a controller (a mapper, which passes on only the messages of the
// layer active on its device). Called on the light feedback player's worker thread.
class LightMessageIf
{
  public:
    virtual ~LightMessageIf() = default;
    virtual void send(MidiLayeredActionMessage message) = 0;
};

// Where the mappings queue light output: implemented by the light feedback player, whose worker sends and animates.
// The light calls only queue and return at once; they are made with the mapping's lock held. removeTarget waits for a
// pass in progress and is never called under a mapping's lock. The requests carry copies of the binding, the light
// and the animation.
class LightRequestIf
{
  public:
    virtual ~LightRequestIf() = default;
    // A plain light: the light's output message with the value the light gives for the binding's state.
    virtual void sendLight(LightMessageIf* target, const Control& control, const MapLight& light) = 0;
    // A value animation played on the light's output message.
    virtual void startAnimation(LightMessageIf* target, const MapLight& light, const ValueAnimation& animation) = 0;
    // Drops every queued request and running animation of the target; nothing reaches it afterwards.
    virtual void removeTarget(LightMessageIf* target) = 0;
    // Sends again, on every layer 0 .. count - 1, the last light sent for each of these controller elements.
    virtual void resendOnLayers(const std::vector<MidiMessage>& messages, int count) = 0;
};

// The process-wide receiver of light requests; null (the start) drops them. The light feedback player installs
// itself, tests install a recorder. Whoever installs a receiver uninstalls it (passes null) before destroying it, and
// not while a mapping may still be sending; any thread.
void setLightRequests(LightRequestIf* requests);
[[nodiscard]] LightRequestIf* lightRequests();

} // namespace os::mapping
