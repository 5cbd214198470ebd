#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/HidTranslation.h"
#include "controllers/mapping/Listener.h"
#include "os/thread/HighResolutionTimestamp.h"
#include "os/thread/Mutex.h"

#include <cstdint>
#include <vector>

namespace os::mapping
{
class DeviceDefinition;
class MappingManager;
} // namespace os::mapping

namespace os::hid
{

class MessageBroadcaster;

// The per-device state of one mapping name in use: the device definition (its hardware layers), a working copy of
// its HID translation table, and how many clients use the mapping.
struct MappingState
{
    os::mapping::DeviceDefinition* definition = nullptr; // owned by the mapping manager
    os::mapping::HidTranslation translation;
    int users = 0;
    String mappingName{""};
    uint64_t serial = 0; // tells this state from a later one that took its place in the list
};

// The clients of one device and what they share per mapping name. The device's receiving thread hands every message
// or report to it; it gives each message its hardware layer and passes it to the clients of that mapping, one
// message at a time. Clients send lights back through it, and only for the layer active on the device.
//
// Threads: the lock (recursive) guards the client and state lists and is held while clients' message operations run,
// so a client may send from inside them. add and remove never wait for a client under the lock: a client is detached
// (which waits for its sends in progress) after the lock is released, so a send waiting for the lock cannot deadlock
// with them.
class MessageClientContainer : public MidiLayeredOutputIf
{
  public:
    MessageClientContainer(MessageBroadcaster& broadcaster, os::mapping::MappingManager* manager);
    ~MessageClientContainer() override;
    MessageClientContainer(const MessageClientContainer&) = delete;
    MessageClientContainer& operator=(const MessageClientContainer&) = delete;

    // `productName` names the device definition (with the client's mapping name) when the mapping is new here.
    void add(Listener* client, const String& productName);
    // A client that is not attached is ignored. Returns once no send through the client is in progress.
    void remove(Listener* client, const String& productName);
    // Detaches every client (the device is going away).
    void removeAll();
    [[nodiscard]] int clientCount();
    // The device's port is open again after it went: each client is told (Listener::portReopened).
    void portReopened();
    [[nodiscard]] int stateCount();

    // The receiving thread.
    void handleMidiMessage(const os::mapping::MidiMessage& message, const HighResolutionTimestamp& time);
    void handleHidReport(const uint8_t* report, int count, const HighResolutionTimestamp& time);

    bool send(const os::mapping::MidiLayeredMessage& message) override;
    bool isLayerActive(Listener* client, const os::mapping::MidiLayeredMessage& message) override;

  private:
    // Hands the messages to the clients of the state's mapping. A client may detach (itself or others) from inside
    // a message, which may remove states: nothing of the state is used across a client's call except through its
    // serial, and the dispatch ends once the state is gone.
    void dispatch(const std::vector<os::mapping::MidiMessage>& messages, const HighResolutionTimestamp& time,
                  MappingState& state);
    MappingState* stateOf(const String& mappingName);
    MappingState* stateWithSerial(uint64_t serial);
    // The index to go on from after the state at `index`, of this serial, was dispatched: past it while it is there,
    // else the same index (the later states moved down into it).
    size_t nextStateIndex(size_t index, uint64_t serial) const;

    std::vector<Listener*> clients_;
    std::vector<MappingState> states_;
    uint64_t lastSerial_ = 0;
    os::thread::Mutex lock_;
    MessageBroadcaster& broadcaster_;
    os::mapping::MappingManager* manager_;
    // Scratch lists of the receiving thread, kept so steady-state dispatch does not allocate.
    std::vector<os::mapping::MidiMessage> messages_;
    std::vector<int> touched_;
};

} // namespace os::hid
