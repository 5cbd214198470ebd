#pragma once

#include "controllers/devices/HidDeviceIf.h"
#include "controllers/devices/MessageClientContainer.h"
#include "controllers/mapping/LightFeedback.h"

namespace os::hid
{

// A device's output router and the owner of its clients: lights from the mappers (through the container) and from
// the light feedback player (as a light target) go to the device's output.
class MessageBroadcaster : public MidiOutputIf, public os::mapping::LightMessageIf
{
  public:
    // `output` is borrowed: the device itself.
    MessageBroadcaster(MidiOutputIf& output, os::mapping::MappingManager* manager);

    bool send(const os::mapping::MidiMessage& message) override;
    void send(os::mapping::MidiLayeredActionMessage message) override;

    MessageClientContainer& clients() { return clients_; }

  private:
    MessageClientContainer clients_;
    MidiOutputIf& output_;
};

} // namespace os::hid
