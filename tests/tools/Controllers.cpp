// For a person with a controller at hand: lists the MIDI ports and HID devices by the program's names, then prints
// every message of every MIDI input ("C09L00C01N36V127") until interrupted. With --echo each message goes back to
// the controller's output as its light. --seconds N ends after N seconds.

#include "controllers/devices/ControllerDevice.h"
#include "controllers/mapping/Listener.h"
#include "controllers/mapping/MappingManager.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Set by the signal handlers and polled by main's wait loop; an atomic, so the store is visible
// there without a lock.
std::atomic<bool> interrupted{false};

// One of these listens to each MIDI input. It prints every message it is handed and, with echo on,
// passes the same message to send(). The remaining overrides are the least the interface asks for:
// light requests and activity are ignored, and the submap is always type 0, index 0.
class Printer : public os::hid::Listener
{
  public:
    Printer(std::string device, bool echo)
        : device_(std::move(device))
        , echo_(echo)
    {}
    ~Printer() override { setOutput(nullptr); }
    void onMessage(const os::mapping::MidiLayeredMessage& message, int, int, const HighResolutionTimestamp&,
                   os::mapping::DeviceDefinition*, bool& handled) override
    {
        std::printf("%s: %s\n", device_.c_str(), message.toString().c_str());
        // Piped output is normally block-buffered, so without the flush messages would show up
        // late and in bursts.
        std::fflush(stdout);
        if (echo_)
            send(message);
        // Set for every message, echoed or not.
        handled = true;
    }
    void lightRequest(const std::vector<os::mapping::MidiMessage>&, int, os::mapping::DeviceDefinition*) override {}
    void emitActivity(const os::mapping::MidiLayeredMessage&) override {}
    [[nodiscard]] const String& mappingName() const override { return mapping_; }
    [[nodiscard]] int submapType() const override { return 0; }
    [[nodiscard]] int submapTypeIndex() const override { return 0; }

  private:
    std::string device_;
    bool echo_;
    String mapping_{"Monitor"};
};

} // namespace

int main(int argc, char** argv)
{
    bool echo = false;
    // Negative means no time limit; 0 ends the wait at its first check.
    int seconds = -1;
    for (int i = 1; i < argc; ++i)
    {
        // A "--seconds" with no value after it fails the i + 1 < argc test and ends in the usage
        // message with status 2.
        if (std::strcmp(argv[i], "--echo") == 0)
            echo = true;
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else
        {
            std::fprintf(stderr, "usage: %s [--echo] [--seconds N]\n", argv[0]);
            return 2;
        }
    }
    // The handlers only set the flag, so Ctrl+C leaves through the ordinary teardown at the end of
    // main.
    std::signal(SIGINT, [](int) { interrupted.store(true); });
    std::signal(SIGTERM, [](int) { interrupted.store(true); });

    auto& midi = platform::controllers::systemMidiBackend();
    auto& hid = platform::controllers::systemHidBackend();
    const auto inputs = midi.inputs();
    std::printf("MIDI inputs:\n");
    for (const auto& p : inputs)
        std::printf("  %s  [%04x:%04x]\n", p.name.c_str(), p.vendorId, p.productId);
    std::printf("MIDI outputs:\n");
    for (const auto& p : midi.outputs())
        std::printf("  %s  [%04x:%04x]\n", p.name.c_str(), p.vendorId, p.productId);
    std::printf("HID devices:\n");
    for (const auto& d : hid.enumerate())
        std::printf("  %s  %s / %s  [%04x:%04x]\n", d.path.c_str(), d.manufacturer.c_str(), d.product.c_str(),
                    d.vendorId, d.productId);
    std::fflush(stdout);

    // No data folder: nothing is read or written.
    os::mapping::MappingManager manager{String("")};
    // Printers are declared before devices because locals are destroyed in reverse order: the
    // devices, which are given raw listener pointers, go first.
    std::vector<std::unique_ptr<Printer>> printers;
    std::vector<std::unique_ptr<os::hid::ControllerDevice>> devices;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        auto device = std::make_unique<os::hid::ControllerDevice>(false, &midi, nullptr, &manager);
        device->setPath(inputs[i].name.c_str());
        device->setProductName(inputs[i].name.c_str());
        // The index serves as serial number, so two inputs with the same name still differ, as "0"
        // and "1".
        device->setSerialNumber(std::to_string(i).c_str());
        device->setVendorId(inputs[i].vendorId);
        device->setProductId(inputs[i].productId);
        device->setPortIdentity(inputs[i].identity);
        printers.push_back(std::make_unique<Printer>(inputs[i].name, echo));
        // The listener is attached before start(), so it is in place for the first message.
        device->addListener(printers.back().get());
        device->start();
        devices.push_back(std::move(device));
    }
    const auto begin = std::chrono::steady_clock::now();
    // The flag and the deadline are checked about every 50 ms, so the end can come that much late.
    while (!interrupted.load() &&
           (seconds < 0 || std::chrono::steady_clock::now() - begin < std::chrono::seconds(seconds)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Entry i of both vectors belongs to the same input. Listeners are detached while both sides
    // still exist, then the devices are destroyed ahead of the printers.
    for (size_t i = 0; i < devices.size(); ++i)
        devices[i]->removeListener(printers[i].get());
    devices.clear();
    return 0;
}
