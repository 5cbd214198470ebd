#pragma once

#include "platform/controllers/MidiPorts.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

typedef struct _jack_client jack_client_t;

namespace platform::controllers
{

// Set once the JACK server a client of ours is on went away. Shared by the listing client (which sets it) and every
// port opened while that server answered: a server started again under the same name answers on the same socket, yet
// their clients stay with the old one.
using ServerGone = std::shared_ptr<std::atomic<bool>>;

// An input port of ours on JACK MIDI ("Kestro in", on a client of its own named after the source: "Kestro in
// <client>/<port>", jackMidiClientName), connected to one source port.
//
// JACK hands a client whole messages, one per event: each event reaches the sink as it stands, on the server's
// process thread, in the order of the cycle's buffer. A system exclusive message cut short (no F7 at its end: a cable
// pulled, a firmware fault) is just that event; the next event is a message of its own. (RtMidi's JACK input took
// every later event that does not end in F7 as the cut message's continuation, so a controller went deaf until an
// F7 came.) The input itself allocates, locks and drops nothing on the process thread: what the sink does with an
// event is the sink's (MidiInputPump only copies it). What JACK itself loses is out of its reach: a cycle the server
// runs late for this client (a loaded machine, a server without real-time scheduling) lets the source write its next
// cycle into the buffer before the client reads it, so a message of the missed cycle never reaches the process
// callback, or one comes twice (bench/JackMidiSoak.cpp counts both against a second listener).
//
// Destruction returns once no delivery into the sink is in progress; a client whose server went away is left as it
// is and never called again (libjack can crash closing it), its delivery switched off first.
class JackMidiInput : public MidiInputPortIf
{
  public:
    // Opens the client and its port on the default server, activates it and connects `source` (a full port name) to
    // it. Null when the server does not answer, the client's name is taken (a second input on the source), the port
    // cannot be made or the connection is refused.
    [[nodiscard]] static std::unique_ptr<JackMidiInput> open(const std::string& source, MidiBytesSink sink,
                                                             ServerGone gone);
    ~JackMidiInput() override;
    JackMidiInput(const JackMidiInput&) = delete;
    JackMidiInput& operator=(const JackMidiInput&) = delete;

  private:
    struct Reader;

    JackMidiInput(jack_client_t* client, Reader* reader, std::string server, ServerGone gone);
    // Closes the client, or leaves it (and its reader) with a server that went away.
    static void release(jack_client_t* client, Reader* reader, const std::string& server, const ServerGone& gone);

    jack_client_t* client_;
    Reader* reader_; // what the process callback uses; owned, unless left with its client
    std::string server_;
    ServerGone gone_;
};

// An output port of ours on JACK MIDI ("Kestro out", on a client of its own named after the destination: "Kestro out
// <client>/<port>"), connected to one destination port.
//
// send queues the message in a lock-free ring; the process callback moves what is queued into the cycle's buffer, in
// order, as far as it takes, and leaves the rest for the next cycle: nothing is dropped because a cycle's buffer is
// full (RtMidi's JACK output dropped what did not fit, and said nothing). A message the ring cannot take is refused and
// counted. What the process callback wrote in a cycle the server runs late may still be lost (mayLoseMessages).
class JackMidiOutput : public MidiOutputPortIf
{
  public:
    // The longest message send takes.
    static constexpr size_t kMaxMessage = 1024;
    // The ring's size in bytes: each message takes its length and two bytes.
    static constexpr size_t kRingBytes = size_t{1} << 18;

    // Opens the client and its port on the default server, activates it and connects it to `destination` (a full
    // port name). Null when the server does not answer, the port cannot be made or the connection is refused.
    [[nodiscard]] static std::unique_ptr<JackMidiOutput> open(const std::string& destination, ServerGone gone);
    ~JackMidiOutput() override;
    JackMidiOutput(const JackMidiOutput&) = delete;
    JackMidiOutput& operator=(const JackMidiOutput&) = delete;

    // Any thread, never on the server's process thread; never blocks on the server.
    bool send(const uint8_t* bytes, size_t count) override;
    [[nodiscard]] uint64_t dropped() const override { return dropped_.load(std::memory_order_relaxed); }
    [[nodiscard]] bool mayLoseMessages() const override { return true; }

  private:
    struct Writer;

    JackMidiOutput(jack_client_t* client, Writer* writer, std::string server, ServerGone gone);
    static void release(jack_client_t* client, Writer* writer, const std::string& server, const ServerGone& gone);

    jack_client_t* client_;
    Writer* writer_; // what the process callback uses; owned, unless left with its client
    std::string server_;
    ServerGone gone_;
    std::mutex sending_; // one sender at a time: the ring has one producer
    std::atomic<uint64_t> dropped_{0};
};

} // namespace platform::controllers
