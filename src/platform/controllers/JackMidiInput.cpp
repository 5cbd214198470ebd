#include "platform/controllers/JackMidiInput.h"

#include "platform/audio/JackLibrary.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::controllers
{

namespace
{
constexpr const char* kClientName = "Kestro";
constexpr const char* kPortName = "Kestro in";
} // namespace

// The process callback's view: the port and the sink, and whether delivering is on (switched off before the client is
// released, so that a client left with its server never reaches a sink that went).
struct JackMidiInput::Reader
{
    jack_port_t* port = nullptr;
    MidiBytesSink sink;
    std::atomic<bool> on{false};

    static int process(jack_nframes_t frames, void* self)
    {
        auto& reader = *static_cast<Reader*>(self);
        if (!reader.on.load(std::memory_order_acquire))
            return 0;
        void* buffer = jack_port_get_buffer(reader.port, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) == 0 && event.size > 0)
                reader.sink(event.buffer, event.size);
        }
        return 0;
    }
};

std::unique_ptr<JackMidiInput> JackMidiInput::open(const std::string& source, MidiBytesSink sink, ServerGone gone)
{
    const std::string server = platform::audio::defaultJackServerName();
    jack_client_t* client = platform::audio::openDefaultJackClient(kClientName);
    if (client == nullptr)
        return nullptr;
    auto* reader = new Reader;
    reader->sink = std::move(sink);
    reader->port = jack_port_register(client, kPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (reader->port == nullptr || jack_set_process_callback(client, &Reader::process, reader) != 0) {
        release(client, reader, server, gone);
        return nullptr;
    }
    // Delivering is on before the connection is made, so that nothing the source plays from then on is missed.
    reader->on.store(true, std::memory_order_release);
    if (jack_activate(client) != 0 || jack_connect(client, source.c_str(), jack_port_name(reader->port)) != 0) {
        release(client, reader, server, gone);
        return nullptr;
    }
    return std::unique_ptr<JackMidiInput>(new JackMidiInput(client, reader, server, std::move(gone)));
}

JackMidiInput::JackMidiInput(jack_client_t* client, Reader* reader, std::string server, ServerGone gone)
    : client_(client)
    , reader_(reader)
    , server_(std::move(server))
    , gone_(std::move(gone))
{}

JackMidiInput::~JackMidiInput()
{
    release(client_, reader_, server_, gone_);
}

void JackMidiInput::release(jack_client_t* client, Reader* reader, const std::string& server, const ServerGone& gone)
{
    reader->on.store(false, std::memory_order_release);
    // Closing deactivates first: once it returns, no process callback runs. A client whose server went away is not
    // closed (closeJackClient leaves it when the server no longer listens), and its reader stays with it.
    const bool left = (gone && gone->load()) || platform::audio::closeJackClient(client, server) != 0;
    if (!left) {
        delete reader;
        return;
    }
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(client); // left on purpose
    __lsan_ignore_object(reader);
#endif
}

} // namespace platform::controllers
