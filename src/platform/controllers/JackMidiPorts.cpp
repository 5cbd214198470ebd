#include "platform/controllers/JackMidiPorts.h"

#include "os/file/LogFile.h"
#include "platform/audio/JackLibrary.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::controllers
{

namespace
{

constexpr const char* kPrefix = "JACK MIDI: ";
constexpr const char* kInputPort = "Kestro in";
constexpr const char* kOutputPort = "Kestro out";

// A client of ours on the default server with one MIDI port towards `peer`, its process callback set; not yet active.
// Null (and nothing left open) when the server does not answer, the client's name is taken or the port cannot be
// made; a name taken or a port refused is logged.
jack_client_t* openClient(bool input, const std::string& peer, JackProcessCallback process, void* state,
                          jack_port_t*& port)
{
    // jack_client_name_size() counts the final NUL, yet JACK 1.9 (which reports 65) refuses names of 64 characters.
    const std::string name =
        jackMidiClientName(input, peer, static_cast<size_t>(std::clamp(jack_client_name_size() - 2, 1, 63)));
    std::string error;
    jack_client_t* client = platform::audio::openDefaultJackClient(name, &error);
    if (client == nullptr) {
        log_message(kPrefix, "could not open the client \"%s\": %s", name.c_str(), error.c_str());
        return nullptr;
    }
    port = jack_port_register(client, input ? kInputPort : kOutputPort, JACK_DEFAULT_MIDI_TYPE,
                              input ? JackPortIsInput : JackPortIsOutput, 0);
    if (port == nullptr || jack_set_process_callback(client, process, state) != 0) {
        log_message(kPrefix, "the server refused the port of the client \"%s\"", name.c_str());
        (void)platform::audio::closeJackClient(client);
        return nullptr;
    }
    return client;
}

// Closes a client; true when it was closed, so that no process callback runs any more. A client whose server went away
// (`gone`, or it no longer listens) is left as it is, never called again: libjack (1.9.21) can crash closing it.
bool closeClient(jack_client_t* client, const std::string& server, const ServerGone& gone)
{
    if ((gone && gone->load()) || platform::audio::closeJackClient(client, server) != 0) {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_ignore_object(client); // left on purpose
#endif
        return false;
    }
    return true;
}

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
    auto* reader = new Reader;
    reader->sink = std::move(sink);
    jack_client_t* client = openClient(true, source, &Reader::process, reader, reader->port);
    if (client == nullptr) {
        delete reader;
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
    if (closeClient(client, server, gone))
        delete reader;
#if defined(__SANITIZE_ADDRESS__)
    else
        __lsan_ignore_object(reader); // stays with its client
#endif
}

// The process callback's view of an output: the port and the ring of queued messages (each its length in two bytes,
// then its bytes), and whether sending is on.
struct JackMidiOutput::Writer
{
    jack_port_t* port = nullptr;
    jack_ringbuffer_t* ring = nullptr;
    std::atomic<bool> on{false};

    ~Writer()
    {
        if (ring != nullptr)
            jack_ringbuffer_free(ring);
    }

    static int process(jack_nframes_t frames, void* self)
    {
        auto& writer = *static_cast<Writer*>(self);
        if (!writer.on.load(std::memory_order_acquire))
            return 0;
        void* buffer = jack_port_get_buffer(writer.port, frames);
        jack_midi_clear_buffer(buffer);
        for (;;) {
            uint16_t size = 0;
            if (jack_ringbuffer_peek(writer.ring, reinterpret_cast<char*>(&size), sizeof size) < sizeof size ||
                jack_ringbuffer_read_space(writer.ring) < sizeof size + size)
                break;
            // A cycle's buffer that is full keeps the rest in the ring for the next cycle.
            jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, size);
            if (event == nullptr)
                break;
            jack_ringbuffer_read_advance(writer.ring, sizeof size);
            jack_ringbuffer_read(writer.ring, reinterpret_cast<char*>(event), size);
        }
        return 0;
    }
};

std::unique_ptr<JackMidiOutput> JackMidiOutput::open(const std::string& destination, ServerGone gone)
{
    const std::string server = platform::audio::defaultJackServerName();
    auto* writer = new Writer;
    writer->ring = jack_ringbuffer_create(kRingBytes);
    if (writer->ring == nullptr) {
        delete writer;
        return nullptr;
    }
    jack_client_t* client = openClient(false, destination, &Writer::process, writer, writer->port);
    if (client == nullptr) {
        delete writer;
        return nullptr;
    }
    writer->on.store(true, std::memory_order_release);
    if (jack_activate(client) != 0 || jack_connect(client, jack_port_name(writer->port), destination.c_str()) != 0) {
        release(client, writer, server, gone);
        return nullptr;
    }
    return std::unique_ptr<JackMidiOutput>(new JackMidiOutput(client, writer, server, std::move(gone)));
}

JackMidiOutput::JackMidiOutput(jack_client_t* client, Writer* writer, std::string server, ServerGone gone)
    : client_(client)
    , writer_(writer)
    , server_(std::move(server))
    , gone_(std::move(gone))
{}

JackMidiOutput::~JackMidiOutput()
{
    release(client_, writer_, server_, gone_);
}

void JackMidiOutput::release(jack_client_t* client, Writer* writer, const std::string& server, const ServerGone& gone)
{
    writer->on.store(false, std::memory_order_release);
    if (closeClient(client, server, gone))
        delete writer;
#if defined(__SANITIZE_ADDRESS__)
    else
        __lsan_ignore_object(writer); // stays with its client
#endif
}

bool JackMidiOutput::send(const uint8_t* bytes, size_t count)
{
    if (bytes == nullptr || count == 0 || count > kMaxMessage) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // One write, so that the process callback never sees a length without its bytes.
    uint8_t record[sizeof(uint16_t) + kMaxMessage];
    const auto size = static_cast<uint16_t>(count);
    std::memcpy(record, &size, sizeof size);
    std::memcpy(record + sizeof size, bytes, count);
    std::lock_guard guard(sending_);
    if (jack_ringbuffer_write_space(writer_->ring) < sizeof size + count) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    jack_ringbuffer_write(writer_->ring, reinterpret_cast<const char*>(record), sizeof size + count);
    return true;
}

} // namespace platform::controllers
