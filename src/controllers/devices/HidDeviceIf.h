#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/MidiMessage.h"

namespace os::hid
{

class Listener;

// One controller as the device manager and the device list models see it: its identity, whether it is a HID
// controller or a MIDI port, and start and stop of its reading.
class HidDeviceIf
{
  public:
    virtual ~HidDeviceIf() = default;
    virtual void setVendorId(int id) = 0;
    [[nodiscard]] virtual int vendorId() const = 0;
    virtual void setProductId(int id) = 0;
    [[nodiscard]] virtual int productId() const = 0;
    virtual void setManufacturer(const String& text) = 0;
    [[nodiscard]] virtual const String& manufacturer() const = 0;
    virtual void setProductName(const String& text) = 0;
    [[nodiscard]] virtual const String& productName() const = 0;
    virtual void setSerialNumber(const String& text) = 0;
    [[nodiscard]] virtual const String& serialNumber() const = 0;
    [[nodiscard]] virtual bool isHid() const = 0;
    // Opens the device and begins reading; nothing when already started.
    virtual void start() = 0;
    // Closes the device; nothing when not started or while a client is attached.
    virtual void stop() = 0;
};

// Attaches and detaches the clients (mappers) of a device.
class MessageBroadcasterIf
{
  public:
    virtual ~MessageBroadcasterIf() = default;
    virtual void addListener(Listener* client) = 0;
    virtual void removeListener(Listener* client) = 0;
};

// One short MIDI message towards a controller; true when it was sent.
class MidiOutputIf
{
  public:
    virtual ~MidiOutputIf() = default;
    virtual bool send(const os::mapping::MidiMessage& message) = 0;
};

} // namespace os::hid
