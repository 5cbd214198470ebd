#pragma once

#include "controllers/devices/HidDeviceIf.h"
#include "controllers/devices/MessageBroadcaster.h"

namespace os::hid
{

// What every device has: its output router with the clients, attached and detached by the device's product name.
class HidDeviceAbs : public HidDeviceIf, public MessageBroadcasterIf, public MidiOutputIf
{
  public:
    explicit HidDeviceAbs(os::mapping::MappingManager* manager = nullptr);

    void addListener(Listener* client) override;
    void removeListener(Listener* client) override;

    MessageBroadcaster& broadcaster() { return broadcaster_; }
    MessageClientContainer& clients() { return broadcaster_.clients(); }

  protected:
    MessageBroadcaster broadcaster_;
};

} // namespace os::hid
