#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::controllers
{

// One MIDI port as the program knows it. `name` is what the user sees and what mappings are keyed by (a second port
// of one name is "2- " + name); `identity` is the backend's own key that finds the port again when it is opened, so
// ports that come and go between listing and opening never shift one device onto another's port.
struct MidiPortInfo
{
    std::string name;
    std::string identity;
    int vendorId = 0; // USB ids of the port's sound card, 0 when unknown
    int productId = 0;
};

// Raw bytes of one incoming message, on whatever thread the backend delivers them (for JACK the server's process
// thread): the receiver only copies them.
using MidiBytesSink = std::function<void(const uint8_t* bytes, size_t count)>;

// An open input port; closing (destruction) returns once no delivery into the sink is in progress.
class MidiInputPortIf
{
  public:
    virtual ~MidiInputPortIf() = default;
};

// An open output port. send never blocks: a message the port cannot take now is dropped and counted.
class MidiOutputPortIf
{
  public:
    virtual ~MidiOutputPortIf() = default;
    virtual bool send(const uint8_t* bytes, size_t count) = 0;
    [[nodiscard]] virtual uint64_t dropped() const = 0;
    // True when a message send took may still be lost on its way without a word (JACK loses what a client sends in
    // a cycle the server runs late): what must arrive is sent again until the controller answers.
    [[nodiscard]] virtual bool mayLoseMessages() const { return false; }
};

// The system's MIDI ports: listed by name, opened by identity. Any thread; each call lists afresh.
class MidiBackendIf
{
  public:
    virtual ~MidiBackendIf() = default;
    [[nodiscard]] virtual std::vector<MidiPortInfo> inputs() = 0;
    [[nodiscard]] virtual std::vector<MidiPortInfo> outputs() = 0;
    // Null when no port has the identity or it does not open.
    [[nodiscard]] virtual std::unique_ptr<MidiInputPortIf> openInput(const std::string& identity,
                                                                     MidiBytesSink sink) = 0;
    [[nodiscard]] virtual std::unique_ptr<MidiOutputPortIf> openOutput(const std::string& identity) = 0;
};

// Short message packing between raw bytes and the word of a controller message (status in bits 0..7, data bytes in
// bits 8..15 and 16..23). System exclusive messages, stray data bytes and empty input give no word.
[[nodiscard]] bool packShortMessage(const uint8_t* bytes, size_t count, uint32_t& word);
// The bytes an output sends for a word: 2 for program change and channel pressure (commands 12 and 13), else 3.
// Returns the count.
size_t unpackShortMessage(uint32_t word, uint8_t bytes[3]);
// The universal identity request, sent when an output opens (again, a few times, on an output that may lose it, until
// the controller answers).
inline constexpr uint8_t kIdentityRequest[6] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

// The program's port names: ALSA's trailing "client:port" numbers dropped (they change between boots).
[[nodiscard]] std::string alsaPortName(const std::string& rtMidiName);
// The name of the JACK client that holds the program's MIDI port to or from `peer` (a full port name): "Kestro in " or
// "Kestro out " and the peer's name with its colons as slashes ("Kestro in Peer/ctrl out"). The same at every start and
// after every server restart, whatever else opens, so that connections saved by name find it. A name longer than
// `limit` bytes is cut (at a character boundary) and ends in "#" and a hash of the peer's whole name, so that two peers
// whose names begin alike keep names apart.
[[nodiscard]] std::string jackMidiClientName(bool input, const std::string& peer, size_t limit);
// True for the ports of the program's own MIDI clients ("Kestro:...", the ALSA sequencer's and the sound device's, or
// "Kestro in ...:..." and "Kestro out ...:...", the JACK MIDI ports'), which the lists leave out.
[[nodiscard]] bool isOwnPortName(const std::string& raw);
// Gives the second and later ports of one name "2- ", "3- ", ... in front, in list order.
void numberDuplicateNames(std::vector<MidiPortInfo>& ports);

// The process-wide backend over the machine's MIDI: the ALSA sequencer and, when a server answers, JACK MIDI on the
// default server ($JACK_DEFAULT_SERVER, else "default").
[[nodiscard]] MidiBackendIf& systemMidiBackend();

} // namespace platform::controllers
