// The machine's MIDI: the ALSA sequencer through RtMidi, and JACK MIDI on the default server when one answers, through
// clients of our own (JackMidiPorts).

#include "platform/audio/JackLibrary.h"
#include "platform/controllers/JackMidiPorts.h"
#include "platform/controllers/MidiPorts.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace platform::controllers
{
namespace
{

constexpr const char* kClientName = "Kestro";
constexpr const char* kAlsaPrefix = "alsa:";
constexpr const char* kJackPrefix = "jack:";

void quietJack(const char* /*message*/) {}

// A hexadecimal sysfs attribute, 0 when missing.
int readHexFile(const std::string& path)
{
    std::ifstream in(path);
    int value = 0;
    if (in >> std::hex >> value)
        return value;
    return 0;
}

// The USB ids of the sound card behind an ALSA sequencer client, 0 and 0 when it has none.
void alsaCardIds(const std::string& rtMidiName, int& vendorId, int& productId)
{
    vendorId = productId = 0;
    const size_t space = rtMidiName.find_last_of(' ');
    if (space == std::string::npos)
        return;
    const int client = std::atoi(rtMidiName.c_str() + space + 1);
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0)
        return;
    snd_seq_client_info_t* info = nullptr;
    snd_seq_client_info_alloca(&info);
    int card = -1;
    if (snd_seq_get_any_client_info(seq, client, info) >= 0)
        card = snd_seq_client_info_get_card(info);
    snd_seq_close(seq);
    if (card < 0)
        return;
    const std::string usb = "/sys/class/sound/card" + std::to_string(card) + "/device/../";
    vendorId = readHexFile(usb + "idVendor");
    productId = readHexFile(usb + "idProduct");
}

// Leaves a JACK client of a server that went away as it is, never called again: libjack (1.9.21) crashes closing a
// client or unregistering a port of a stopped server, above all once a new server took its name.
template <typename T> void leaveWithGoneServer(T* left)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(left); // left on purpose
#endif
    (void)left;
}

// Whether a JACK server answers, and which of its MIDI ports are physical (bridges of ALSA ports, listed there).
class JackProbe
{
  public:
    JackProbe()
    {
        jack_set_error_function(quietJack);
        jack_set_info_function(quietJack);
        server_ = platform::audio::defaultJackServerName();
        client_ = platform::audio::openDefaultJackClient("Kestro MIDI list");
        if (client_ != nullptr) {
            // The callback's own reference to the flag: it may come on libjack's thread until the client is closed,
            // and a client left with its server is never closed.
            callbackGone_ = new ServerGone(gone_);
            jack_on_shutdown(
                client_, [](void* gone) { (*static_cast<ServerGone*>(gone))->store(true); }, callbackGone_);
        }
    }
    ~JackProbe()
    {
        if (client_ == nullptr)
            return;
        // Closed, no callback comes any more; a client left with a server that went away (or stopped answering just
        // now) keeps the callback's flag.
        if (!gone_->load() && platform::audio::closeJackClient(client_, server_) == 0)
            delete callbackGone_;
        else {
            leaveWithGoneServer(client_);
            leaveWithGoneServer(callbackGone_);
        }
    }
    JackProbe(const JackProbe&) = delete;
    JackProbe& operator=(const JackProbe&) = delete;
    [[nodiscard]] bool answers() const { return client_ != nullptr && !gone_->load(); }
    [[nodiscard]] const ServerGone& gone() const { return gone_; }
    // The full names of the server's MIDI ports with these flags (JackPortIsOutput: what an input of ours can read),
    // in the server's order, as RtMidi lists them, without a client of its own for the listing.
    [[nodiscard]] std::vector<std::string> midiPorts(unsigned long flags) const
    {
        std::vector<std::string> out;
        if (const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
            for (const char** n = names; *n != nullptr; ++n)
                out.emplace_back(*n);
            jack_free(names);
        }
        return out;
    }
    [[nodiscard]] bool exists(const std::string& name) const
    {
        return jack_port_by_name(client_, name.c_str()) != nullptr;
    }
    [[nodiscard]] bool skipped(const std::string& name) const
    {
        if (isOwnPortName(name))
            return true;
        jack_port_t* port = jack_port_by_name(client_, name.c_str());
        return port == nullptr || (jack_port_flags(port) & JackPortIsPhysical) != 0;
    }
    // The full names of the ports connected to a port, none when it is gone.
    [[nodiscard]] std::vector<std::string> connections(const std::string& name) const
    {
        std::vector<std::string> out;
        jack_port_t* port = jack_port_by_name(client_, name.c_str());
        if (port == nullptr)
            return out;
        if (const char** names = jack_port_get_all_connections(client_, port)) {
            for (const char** n = names; *n != nullptr; ++n)
                out.emplace_back(*n);
            jack_free(names);
        }
        return out;
    }
    // Waits, at most `limit`, until `name` has a connection from one of our output ports that `before` did not list,
    // then until the server has run two more periods: it takes a new connection into its graph at the start of a
    // later period, and what is written into the new port before that is lost (a device's identity request, sent
    // right after opening). False when the connection did not come in time.
    [[nodiscard]] bool waitForNewConnection(const std::string& name, const std::vector<std::string>& before,
                                            std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const auto isNew = [&](const std::string& connection) {
            return connection.size() > kOutputSuffix.size() &&
                   connection.compare(connection.size() - kOutputSuffix.size(), kOutputSuffix.size(), kOutputSuffix) ==
                       0 &&
                   std::find(before.begin(), before.end(), connection) == before.end();
        };
        for (;;) {
            const std::vector<std::string> now = connections(name);
            if (std::any_of(now.begin(), now.end(), isNew))
                break;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const jack_nframes_t start = jack_frame_time(client_);
        const jack_nframes_t periods = 2 * std::max<jack_nframes_t>(jack_get_buffer_size(client_), 1);
        while (jack_frame_time(client_) - start < periods && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    static constexpr std::string_view kOutputSuffix = ":Kestro out";

  private:
    std::string server_; // the server's name when the probe opened
    jack_client_t* client_ = nullptr;
    ServerGone gone_ = std::make_shared<std::atomic<bool>>(false);
    ServerGone* callbackGone_ = nullptr;
};

// An RtMidi port on the ALSA sequencer; null without a sequencer.
template <typename Port> std::unique_ptr<Port> makeAlsaPort()
{
    // Without a sequencer device RtMidi and ALSA only complain on stderr at every listing.
    if (access("/dev/snd/seq", R_OK | W_OK) != 0)
        return nullptr;
    try {
        auto port = std::make_unique<Port>(RtMidi::LINUX_ALSA, kClientName);
        port->setErrorCallback([](RtMidiError::Type, const std::string&, void*) {}, nullptr);
        return port;
    } catch (const RtMidiError&) {
        return nullptr; // no sequencer here
    }
}

template <typename Port> void closeAndRelease(std::unique_ptr<Port>& port)
{
    if (!port)
        return;
    try {
        port->closePort();
    } catch (const RtMidiError&) {
    }
    port.reset();
}

// Finds the index of the port with this system name, -1 when gone.
int findPort(RtMidi& port, const std::string& raw)
{
    const unsigned count = port.getPortCount();
    for (unsigned i = 0; i < count; ++i)
        if (port.getPortName(i) == raw)
            return static_cast<int>(i);
    return -1;
}

// An input on the ALSA sequencer.
class RtInput : public MidiInputPortIf
{
  public:
    RtInput(std::unique_ptr<RtMidiIn> port, MidiBytesSink sink)
        : port_(std::move(port))
        , sink_(std::move(sink))
    {}
    ~RtInput() override
    {
        try {
            port_->cancelCallback();
        } catch (const RtMidiError&) {
        }
        closeAndRelease(port_);
    }
    static void callback(double /*delta*/, std::vector<unsigned char>* message, void* self)
    {
        auto* input = static_cast<RtInput*>(self);
        // The sink was made on the opening thread; the flag publishes it to the backend's thread.
        if (message != nullptr && !message->empty() && input->ready_.load(std::memory_order_acquire))
            input->sink_(message->data(), message->size());
    }
    void begin()
    {
        ready_.store(true, std::memory_order_release);
        // System exclusive messages are dropped by RtMidi's ALSA input before it decodes them: a cut one (no F7)
        // then never joins the next message, as it would were they taken.
        port_->ignoreTypes(true, false, false);
        port_->setCallback(&RtInput::callback, this);
    }
    std::unique_ptr<RtMidiIn> port_;

  private:
    MidiBytesSink sink_;
    std::atomic<bool> ready_{false};
};

// An output on the ALSA sequencer.
class RtOutput : public MidiOutputPortIf
{
  public:
    explicit RtOutput(std::unique_ptr<RtMidiOut> port)
        : port_(std::move(port))
    {
        // A send the sequencer refuses (its non-blocking queue is full) or any other failure is reported here.
        port_->setErrorCallback(
            [](RtMidiError::Type, const std::string&, void* self) { static_cast<RtOutput*>(self)->failed_ = true; },
            this);
    }
    ~RtOutput() override { closeAndRelease(port_); }
    bool send(const uint8_t* bytes, size_t count) override
    {
        failed_ = false;
        try {
            port_->sendMessage(bytes, count);
        } catch (const RtMidiError&) {
            failed_ = true;
        }
        if (failed_)
            dropped_.fetch_add(1, std::memory_order_relaxed);
        return !failed_;
    }
    [[nodiscard]] uint64_t dropped() const override { return dropped_.load(std::memory_order_relaxed); }
    std::unique_ptr<RtMidiOut> port_;

  private:
    bool failed_ = false; // per send, on the sending thread (a device's sends are serialised by its container)
    std::atomic<uint64_t> dropped_{0};
};

class RtMidiBackend : public MidiBackendIf
{
  public:
    std::vector<MidiPortInfo> inputs() override { return list<RtMidiIn>(); }
    std::vector<MidiPortInfo> outputs() override { return list<RtMidiOut>(); }

    std::unique_ptr<MidiInputPortIf> openInput(const std::string& identity, MidiBytesSink sink) override
    {
        std::lock_guard guard(mutex_);
        // JACK MIDI is read by a client of our own: RtMidi's JACK input goes deaf after a cut system exclusive
        // message (JackMidiInput).
        if (identity.rfind(kJackPrefix, 0) == 0) {
            const std::string source = identity.substr(5);
            JackProbe* probe = jackProbe();
            if (probe == nullptr || !probe->exists(source))
                return nullptr;
            return JackMidiInput::open(source, std::move(sink), probe->gone());
        }
        std::string raw;
        auto port = openMatching<RtMidiIn>(identity, raw);
        if (!port)
            return nullptr;
        auto input = std::make_unique<RtInput>(std::move(port), std::move(sink));
        try {
            // The callback first, so that nothing arriving right after opening waits in RtMidi's own queue.
            input->begin();
            input->port_->openPort(static_cast<unsigned>(findPort(*input->port_, raw)), "Kestro in");
        } catch (const RtMidiError&) {
            return nullptr;
        }
        return input->port_->isPortOpen() ? std::move(input) : nullptr;
    }

    std::unique_ptr<MidiOutputPortIf> openOutput(const std::string& identity) override
    {
        std::lock_guard guard(mutex_);
        // JACK MIDI is written by a client of our own: RtMidi's JACK output drops what does not fit into a cycle's
        // buffer (JackMidiOutput).
        if (identity.rfind(kJackPrefix, 0) == 0) {
            const std::string destination = identity.substr(5);
            JackProbe* probe = jackProbe();
            if (probe == nullptr || !probe->exists(destination))
                return nullptr;
            const std::vector<std::string> before = probe->connections(destination);
            auto output = JackMidiOutput::open(destination, probe->gone());
            // The connection is made without waiting for the server to use it: wait here (at most a second; the port
            // is used either way), so that the first message sent reaches the peer.
            if (output)
                (void)probe->waitForNewConnection(destination, before, std::chrono::milliseconds(1000));
            return output;
        }
        std::string raw;
        auto port = openMatching<RtMidiOut>(identity, raw);
        if (!port)
            return nullptr;
        auto output = std::make_unique<RtOutput>(std::move(port));
        try {
            output->port_->openPort(static_cast<unsigned>(findPort(*output->port_, raw)), "Kestro out");
        } catch (const RtMidiError&) {
            return nullptr;
        }
        return output->port_->isPortOpen() ? std::move(output) : nullptr;
    }

  private:
    // An ALSA sequencer port of the identity's system name (`raw`); null when it is not an ALSA identity or the port
    // is gone.
    template <typename Port> std::unique_ptr<Port> openMatching(const std::string& identity, std::string& raw)
    {
        if (identity.rfind(kAlsaPrefix, 0) != 0)
            return nullptr;
        raw = identity.substr(5);
        auto port = makeAlsaPort<Port>();
        if (port && findPort(*port, raw) < 0)
            closeAndRelease(port);
        return port;
    }

    template <typename Port> std::vector<MidiPortInfo> list()
    {
        std::lock_guard guard(mutex_);
        std::vector<MidiPortInfo> out;
        if (auto alsa = makeAlsaPort<Port>()) {
            const unsigned count = alsa->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                const std::string raw = alsa->getPortName(i);
                if (isOwnPortName(raw))
                    continue;
                MidiPortInfo info{alsaPortName(raw), kAlsaPrefix + raw, 0, 0};
                alsaCardIds(raw, info.vendorId, info.productId);
                out.push_back(info);
            }
        }
        // The listing client lists the JACK ports: an RtMidi port object would open a client of its own on every
        // listing (every hot-plug poll), and each client that comes and goes changes the server's graph.
        if (JackProbe* probe = jackProbe()) {
            constexpr unsigned long readable = std::is_same_v<Port, RtMidiIn> ? JackPortIsOutput : JackPortIsInput;
            for (const std::string& raw : probe->midiPorts(readable))
                if (!probe->skipped(raw))
                    out.push_back({raw, kJackPrefix + raw, 0, 0});
        }
        numberDuplicateNames(out);
        return out;
    }

    // One client of ours stays on the server for listing: every client that comes and goes changes the server's
    // graph, and a message sent while it changes can be lost. Reopened when the server went away. Under mutex_.
    JackProbe* jackProbe()
    {
        if (!probe_ || !probe_->answers()) {
            probe_.reset();
            probe_ = std::make_unique<JackProbe>();
        }
        return probe_->answers() ? probe_.get() : nullptr;
    }

    std::mutex mutex_;
    std::unique_ptr<JackProbe> probe_;
};

} // namespace

MidiBackendIf& systemMidiBackend()
{
    static RtMidiBackend backend;
    return backend;
}

} // namespace platform::controllers
