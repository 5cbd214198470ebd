#pragma once

#include "platform/controllers/MidiPorts.h"

#include <atomic>
#include <memory>
#include <string>

typedef struct _jack_client jack_client_t;

namespace platform::controllers
{

// Set once the JACK server a client of ours is on went away. Shared by the listing client (which sets it) and every
// port opened while that server answered: a server started again under the same name answers on the same socket, yet
// their clients stay with the old one.
using ServerGone = std::shared_ptr<std::atomic<bool>>;

// An input port of ours on JACK MIDI ("Kestro:Kestro in", on a client of its own), connected to one source port.
//
// JACK hands a client whole messages, one per event: each event reaches the sink as it stands, on the server's
// process thread, in the order of the cycle's buffer. A system exclusive message cut short (no F7 at its end: a cable
// pulled, a firmware fault) is just that event; the next event is a message of its own. (RtMidi's JACK input took
// every later event that does not end in F7 as the cut message's continuation, so a controller went deaf until an
// F7 came.) Nothing is allocated, locked or dropped on the process thread.
//
// Destruction returns once no delivery into the sink is in progress; a client whose server went away is left as it
// is and never called again (libjack can crash closing it), its delivery switched off first.
class JackMidiInput : public MidiInputPortIf
{
  public:
    // Opens the client and its port on the default server, activates it and connects `source` (a full port name) to
    // it. Null when the server does not answer, the port cannot be made or the connection is refused.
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

} // namespace platform::controllers
