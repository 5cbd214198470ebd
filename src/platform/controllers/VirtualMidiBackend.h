#pragma once

#include "platform/controllers/MidiPorts.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace platform::controllers
{

// MIDI ports inside the process, for tests: a controller's sending side is an input port that the test feeds with
// deliver(); its receiving side an output port that records what the program sent. Ports keep their place in the
// lists once added; their names are numbered like the system's. Any thread.
class VirtualMidiBackend : public MidiBackendIf
{
  public:
    // Returns the identity of the new port.
    std::string addInput(const std::string& name, int vendorId = 0, int productId = 0);
    // `capacity`: how many messages the port takes before it counts as full and drops.
    std::string addOutput(const std::string& name, int vendorId = 0, int productId = 0, size_t capacity = SIZE_MAX);
    // A port that stays in the list but refuses to open.
    void setOpenFails(const std::string& identity, bool fails);
    // An output that may lose messages (as JACK loses those of a cycle the server runs late): from now on it says so,
    // and it loses the next `count` messages sent to it without a word.
    void setLoses(const std::string& identity, size_t count);
    void remove(const std::string& identity);

    // The controller sends: the bytes reach the open input's sink on the caller's thread. False when not open.
    bool deliver(const std::string& identity, std::vector<uint8_t> bytes);
    // What the program sent to the output, one entry per message, in order.
    [[nodiscard]] std::vector<std::vector<uint8_t>> sent(const std::string& identity);
    [[nodiscard]] bool isOpen(const std::string& identity);

    [[nodiscard]] std::vector<MidiPortInfo> inputs() override;
    [[nodiscard]] std::vector<MidiPortInfo> outputs() override;
    [[nodiscard]] std::unique_ptr<MidiInputPortIf> openInput(const std::string& identity, MidiBytesSink sink) override;
    [[nodiscard]] std::unique_ptr<MidiOutputPortIf> openOutput(const std::string& identity) override;

  private:
    struct Port
    {
        MidiPortInfo info;
        bool output = false;
        bool openFails = false;
        bool open = false;
        size_t capacity = SIZE_MAX;
        bool lossy = false;
        size_t toLose = 0;
        MidiBytesSink sink;
        std::vector<std::vector<uint8_t>> sent;
    };
    class Input;
    class Output;

    std::vector<MidiPortInfo> list(bool output);
    void close(const std::string& identity);
    bool record(const std::string& identity, const uint8_t* bytes, size_t count);
    bool lossy(const std::string& identity);

    std::recursive_mutex mutex_;
    std::vector<Port> ports_;
    int next_ = 0;
};

} // namespace platform::controllers
