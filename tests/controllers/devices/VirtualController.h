#pragma once

// A MIDI controller on in-process ports, listed by the program's own device manager over a mapping manager in a
// temporary data folder: what the controller lists and the mapping editor see when a controller is plugged in.

#include "controllers/devices/ControllerManager.h"
#include "controllers/devices/DeviceTestSupport.h"
#include "platform/controllers/VirtualHidBackend.h"
#include "platform/controllers/VirtualMidiBackend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro::test
{

class VirtualController
{
  public:
    // The controller's input (what it plays) and output (its lights), listed by a started device manager that polls
    // instead of watching the system. Needs the Qt application.
    explicit VirtualController(const char* name)
        : input(midi.addInput(name))
        , output(midi.addOutput(name))
    {
        os::hid::ControllerManager::Setup setup;
        setup.midi = &midi;
        setup.hid = &hid;
        setup.mappings = &data.manager;
        setup.monitor = [] { return std::unique_ptr<platform::controllers::DeviceMonitorIf>(); };
        devices = std::make_unique<os::hid::ControllerManager>(setup);
        devices->start();
    }
    ~VirtualController() { devices->stop(); }
    VirtualController(const VirtualController&) = delete;
    VirtualController& operator=(const VirtualController&) = delete;

    // The controller sends a message (on the calling thread); false while the program has not opened it.
    bool play(std::vector<uint8_t> bytes) { return midi.deliver(input, std::move(bytes)); }
    // What the program sent to the controller, in order.
    std::vector<std::vector<uint8_t>> lights() { return midi.sent(output); }

    DeviceData data;
    platform::controllers::VirtualMidiBackend midi;
    platform::controllers::VirtualHidBackend hid;
    const std::string input;
    const std::string output;
    std::unique_ptr<os::hid::ControllerManager> devices; // last: it goes first
};

} // namespace kestro::test
