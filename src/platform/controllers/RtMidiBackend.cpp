// The machine's MIDI through RtMidi: the ALSA sequencer, and JACK MIDI on the default server when one answers.

#include "platform/audio/JackLibrary.h"
#include "platform/controllers/JackMidiInput.h"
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

template <typename Port> std::unique_ptr<Port> makePort(RtMidi::Api api)
{
    // Without a sequencer device RtMidi and ALSA only complain on stderr at every listing.
    if (api == RtMidi::LINUX_ALSA && access("/dev/snd/seq", R_OK | W_OK) != 0)
        return nullptr;
    try {
        // A JACK port opens a client of its own here: on the process's one path for JACK clients.
        std::unique_lock<std::recursive_mutex> gate;
        if (api == RtMidi::UNIX_JACK) {
            gate = platform::audio::lockJackClients();
            if (!platform::audio::jackServerListens(platform::audio::defaultJackServerName()))
                return nullptr;
        }
        auto port = std::make_unique<Port>(api, kClientName);
        port->setErrorCallback([](RtMidiError::Type, const std::string&, void*) {}, nullptr);
        return port;
    } catch (const RtMidiError&) {
        return nullptr; // no sequencer here, or no server
    }
}

// Closes and deletes a port; a JACK port closes its client on the process's one path for JACK clients. A JACK port
// whose server went away (`gone`: the server it was opened on; or no server answers now) is left as it is, never
// called again, its client with that server, as the sound device leaves a client that stopped answering.
template <typename Port> void closeAndRelease(std::unique_ptr<Port>& port, const ServerGone& gone)
{
    if (!port)
        return;
    std::unique_lock<std::recursive_mutex> gate;
    if (port->getCurrentApi() == RtMidi::UNIX_JACK) {
        gate = platform::audio::lockJackClients();
        if ((gone && gone->load()) || !platform::audio::jackServerListens(platform::audio::defaultJackServerName())) {
            leaveWithGoneServer(port.release());
            return;
        }
    }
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

class RtInput : public MidiInputPortIf
{
  public:
    RtInput(std::unique_ptr<RtMidiIn> port, MidiBytesSink sink, ServerGone gone)
        : port_(std::move(port))
        , sink_(std::move(sink))
        , gone_(std::move(gone))
    {}
    ~RtInput() override
    {
        try {
            port_->cancelCallback();
        } catch (const RtMidiError&) {
        }
        closeAndRelease(port_, gone_);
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
    ServerGone gone_; // JACK ports: the server's
    std::atomic<bool> ready_{false};
};

class RtOutput : public MidiOutputPortIf
{
  public:
    RtOutput(std::unique_ptr<RtMidiOut> port, ServerGone gone)
        : port_(std::move(port))
        , gone_(std::move(gone))
    {
        // A send the sequencer refuses (its non-blocking queue is full) or any other failure is reported here.
        port_->setErrorCallback(
            [](RtMidiError::Type, const std::string&, void* self) { static_cast<RtOutput*>(self)->failed_ = true; },
            this);
    }
    ~RtOutput() override { closeAndRelease(port_, gone_); }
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
    [[nodiscard]] bool mayLoseMessages() const override { return port_->getCurrentApi() == RtMidi::UNIX_JACK; }
    std::unique_ptr<RtMidiOut> port_;

  private:
    ServerGone gone_;     // JACK ports: the server's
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
        ServerGone gone = serverOf(*port);
        auto input = std::make_unique<RtInput>(std::move(port), std::move(sink), std::move(gone));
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
        std::string raw;
        auto port = openMatching<RtMidiOut>(identity, raw);
        if (!port)
            return nullptr;
        ServerGone gone = serverOf(*port);
        auto output = std::make_unique<RtOutput>(std::move(port), std::move(gone));
        const bool jack = output->port_->getCurrentApi() == RtMidi::UNIX_JACK;
        const std::vector<std::string> before = jack ? probe_->connections(raw) : std::vector<std::string>{};
        try {
            output->port_->openPort(static_cast<unsigned>(findPort(*output->port_, raw)), "Kestro out");
        } catch (const RtMidiError&) {
            return nullptr;
        }
        if (!output->port_->isPortOpen())
            return nullptr;
        // RtMidi connects the new JACK port without waiting for the server to use the connection: wait here (at most a
        // second; the port is used either way), so that the first message sent reaches the peer.
        if (jack)
            (void)probe_->waitForNewConnection(raw, before, std::chrono::milliseconds(1000));
        return output;
    }

  private:
    // The server a JACK port is opened on (the probe's, which openMatching just found answering); none for ALSA.
    template <typename Port> ServerGone serverOf(Port& port) const
    {
        return port.getCurrentApi() == RtMidi::UNIX_JACK && probe_ ? probe_->gone() : ServerGone();
    }
    template <typename Port> std::unique_ptr<Port> openMatching(const std::string& identity, std::string& raw)
    {
        RtMidi::Api api = RtMidi::UNSPECIFIED;
        if (identity.rfind(kAlsaPrefix, 0) == 0) {
            api = RtMidi::LINUX_ALSA;
            raw = identity.substr(5);
        } else if (identity.rfind(kJackPrefix, 0) == 0) {
            if (jackProbe() == nullptr)
                return nullptr;
            api = RtMidi::UNIX_JACK;
            raw = identity.substr(5);
        } else
            return nullptr;
        auto port = makePort<Port>(api);
        if (port && findPort(*port, raw) < 0)
            closeAndRelease(port, serverOf(*port));
        return port;
    }

    template <typename Port> std::vector<MidiPortInfo> list()
    {
        std::lock_guard guard(mutex_);
        std::vector<MidiPortInfo> out;
        if (auto alsa = makePort<Port>(RtMidi::LINUX_ALSA)) {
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
