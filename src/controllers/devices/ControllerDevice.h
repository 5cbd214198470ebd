#pragma once

#include "controllers/devices/HidDeviceAbs.h"
#include "platform/controllers/HidReports.h"
#include "platform/controllers/MidiInputPump.h"
#include "platform/controllers/MidiPorts.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace os::hid
{

// One controller on this platform: a MIDI input port with the output port that matches it best (ALSA sequencer or
// JACK MIDI), or a HID controller read through hidapi's hidraw backend (platform::controllers). The backends are
// borrowed; tests give virtual ones.
//
// A MIDI device's messages are copied by the backend's thread into a queue and handled on the device's own
// "MIDI In thread"; a HID device is read on its "HID Thread" (reads time out after 50 ms so that stop ends the loop;
// a device that vanished is retried every 100 ms until stopped). Messages reach the clients there, under the client
// container's lock. Lights go out on any thread; sends never block (a full output drops the message) and are
// serialised by the output lock, which is also what stop takes to close the output.
class ControllerDevice : public HidDeviceAbs
{
  public:
    // hid false: a MIDI device. Null backends are the machine's own; a null manager is the process-wide one.
    explicit ControllerDevice(bool hidP = true, platform::controllers::MidiBackendIf* midi = nullptr,
                              platform::controllers::HidBackendIf* hidBackend = nullptr,
                              os::mapping::MappingManager* manager = nullptr);
    // Stops the device whatever its clients, after taking it out of the light player's targets and detaching them.
    ~ControllerDevice() override;
    ControllerDevice(const ControllerDevice&) = delete;
    ControllerDevice& operator=(const ControllerDevice&) = delete;

    void setVendorId(int id) override { vendorId_ = id; }
    [[nodiscard]] int vendorId() const override { return vendorId_; }
    void setProductId(int id) override { productId_ = id; }
    [[nodiscard]] int productId() const override { return productId_; }
    void setManufacturer(const String& text) override { manufacturer_ = text; }
    [[nodiscard]] const String& manufacturer() const override { return manufacturer_; }
    void setProductName(const String& text) override { productName_ = text; }
    [[nodiscard]] const String& productName() const override { return productName_; }
    // A MIDI device's serial number is its input port's index as decimal text, kept for display; the port is
    // opened by its identity.
    void setSerialNumber(const String& text) override { serialNumber_ = text; }
    [[nodiscard]] const String& serialNumber() const override { return serialNumber_; }
    [[nodiscard]] bool isHid() const override { return hid_; }
    void start() override;
    void stop() override;
    // One short message to the MIDI output; false without an open output or when the output is full.
    bool send(const os::mapping::MidiMessage& message) override;

    // The port name of a MIDI device, the device path of a HID device.
    void setPath(const String& pathP) { path_ = pathP; }
    [[nodiscard]] const String& path() const { return path_; }
    void setHid(bool hidP) { hid_ = hidP; }
    // The backend's identity of a MIDI device's input port (MidiPortInfo::identity); when empty the port is found
    // by its name (path).
    void setPortIdentity(const std::string& identity);
    [[nodiscard]] std::string portIdentity();
    // The MIDI port came back (under this identity): closes what is open and, when the device was started or has
    // clients, opens it again, its clients still attached.
    void reopen(const std::string& identity);

    [[nodiscard]] bool started() const { return started_.load(); }
    [[nodiscard]] bool outputOpen();
    // Messages the output could not take.
    [[nodiscard]] uint64_t droppedMessages();
    // Messages the MIDI input's hand-off to the device's thread could not take (none while it has room).
    [[nodiscard]] uint64_t droppedInputMessages();
    // The thread that reads the device (for checks that messages are handled there).
    [[nodiscard]] std::thread::id readerThread() const;

    // The identity request: how often it went out since the output opened, and whether the controller answered. An
    // output that may lose messages (JACK) gets it again until the answer comes, kIdentityRequests times at most.
    static constexpr int kIdentityRequests = 5;
    [[nodiscard]] int identityRequestsSent() const { return identityRequests_.load(); }
    [[nodiscard]] bool identityAnswered();

  private:
    void startMidi();
    void startHid();
    void stopNow();
    void hidLoop();
    void midiWord(uint32_t word);
    // On the MIDI In thread: sends the identity request again unless answered; returns the wait until the next time
    // (zero: no more).
    std::chrono::milliseconds repeatIdentityRequest(const platform::controllers::MidiInputPump& pump);

    String path_{""};
    int vendorId_ = 0;
    int productId_ = 0;
    String manufacturer_{""};
    String productName_{""};
    String serialNumber_{""};
    bool hid_ = true;
    std::string portIdentity_;

    platform::controllers::MidiBackendIf* midi_;
    platform::controllers::HidBackendIf* hidBackend_;

    std::mutex stateLock_; // start and stop
    std::atomic<bool> started_{false};
    std::atomic<bool> running_{false};

    std::unique_ptr<platform::controllers::HidPortIf> hidPort_;
    std::thread hidThread_;
    uint8_t report_[128] = {};

    std::unique_ptr<platform::controllers::MidiInputPump> pump_;
    std::unique_ptr<platform::controllers::MidiInputPortIf> midiIn_;
    std::mutex outputLock_;
    std::unique_ptr<platform::controllers::MidiOutputPortIf> midiOut_;
    uint64_t droppedBefore_ = 0;           // of outputs closed since
    std::atomic<int> identityRequests_{0}; // of the output open now; written at start and on the MIDI In thread
};

} // namespace os::hid
