#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/MidiMessage.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace os::mapping
{
class DeviceDefinition;
} // namespace os::mapping

namespace os::hid
{

class Listener;

// Where a device's clients send messages towards the controller: the device's message container, which knows the
// layer that is active for each control.
class MidiLayeredOutputIf
{
  public:
    virtual ~MidiLayeredOutputIf() = default;
    // Passes the message towards the device; true when it was sent.
    virtual bool send(const os::mapping::MidiLayeredMessage& message) = 0;
    // True when the message's layer is the one active on the device for that control, for the mapping the client
    // uses.
    virtual bool isLayerActive(Listener* client, const os::mapping::MidiLayeredMessage& message) = 0;
};

// A client of a controller device (the mappers of the gears): the device hands it the messages it receives, and it
// sends through the device's container only what belongs to the layer active there.
//
// Threads: the device calls the message operations on its own thread, one message at a time. send() may run on any
// thread (light feedback is sent from the light player's worker). The lock guards only the output pointer: send()
// holds it to read the output and to count itself in, and calls the output after releasing it, so no lock of the
// container is ever taken under it.
class Listener : public MidiLayeredOutputIf
{
  public:
    Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // Detaches the output first (see setOutput).
    ~Listener() override;

    // Sends through the output when one is attached and the message's layer is active there; false otherwise.
    bool send(const os::mapping::MidiLayeredMessage& message) override;
    // Asks the output; false without one.
    bool isLayerActive(Listener* client, const os::mapping::MidiLayeredMessage& message) override;

    // Attaches the container (null detaches it). Returns once no send into the previous output is in progress, so
    // a container may go away after detaching its clients. Not called from inside a send of this client, nor while
    // holding a lock that the output's operations take.
    void setOutput(MidiLayeredOutputIf* output);
    [[nodiscard]] MidiLayeredOutputIf* output();

    // One message from the device: `type` and `index` are this client's submap, `handled` is shared by every client
    // of the message (set once the message was reported as activity). `definition` is the device's definition for
    // this client's mapping.
    virtual void onMessage(const os::mapping::MidiLayeredMessage& message, int type, int index,
                           const HighResolutionTimestamp& time, os::mapping::DeviceDefinition* definition,
                           bool& handled) = 0;
    // A layer input changed: the last lights of these controls are to be sent again on layers 0 .. count - 1.
    virtual void lightRequest(const std::vector<os::mapping::MidiMessage>& messages, int count,
                              os::mapping::DeviceDefinition* definition) = 0;
    // No client reported the message: report it as unbound activity.
    virtual void emitActivity(const os::mapping::MidiLayeredMessage& message) = 0;
    // The device's port went and came back (a controller unplugged and plugged in again) and is open again: the
    // controller lost what it showed. On the thread that reopened the device, under the container's lock.
    virtual void portReopened() {}
    // The mapping the client uses: the device keeps one layer state per mapping name.
    [[nodiscard]] virtual const String& mappingName() const = 0;
    [[nodiscard]] virtual int submapType() const = 0;
    [[nodiscard]] virtual int submapTypeIndex() const = 0;

  private:
    // Takes the output for one call (null when none); release() ends the call.
    MidiLayeredOutputIf* acquire();
    void release();

    std::mutex lock_;
    std::condition_variable idle_;
    MidiLayeredOutputIf* output_ = nullptr;
    int sending_ = 0;
};

} // namespace os::hid
