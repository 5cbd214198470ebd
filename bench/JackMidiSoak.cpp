// A soak of a controller's JACK MIDI input: on a private dummy server (jackd -d dummy, no real-time scheduling) a peer
// client plays one numbered note-on in every cycle on "Soak Peer:ctrl out"; the program's MIDI backend opens its
// JACK MIDI input on that port into a MidiInputPump, as a controller device does, and the pump's handler (the
// mapper's input) notes each number; a second listener client on the same port notes what it gets. Prints, per case:
//   sent         numbers the peer played
//   lost         numbers that never reached the handler (and of those, how many the listener got), that never reached
//                the listener
//   not in cb    lost numbers that JACK never handed to the program's process callback (the rest were lost between
//                that callback and the handler: the pump)
//   duplicated   numbers the handler got more than once
//   pump drops   messages the pump's ring refused (must be 0)
//   xruns        late cycles the server reported
//   late cb      numbers the program's process callback received a period or more after the peer wrote them
//   lost at xrun lost numbers written within two periods of a reported xrun (times from jack_get_time)
//
//   jack_midi_soak [--frames N] [--seconds S] [--load] [--no-pump]   one case (default 128 frames, 60 s, idle)
//   jack_midi_soak --table [--seconds S]                 64, 128 and 256 frames, idle and loaded
// The load is MachineLoad: a spinning thread per processor and a disk writer. --no-pump: the program's process
// callback only notes what arrives and hands nothing to a pump (nothing is woken), to tell what the hand-off costs the
// callback from what JACK does. Each lost number is described on stderr.
#include "BenchFolder.h"
#include "MachineLoad.h"
#include "platform/audio/JackLibrary.h"
#include "platform/controllers/MidiInputPump.h"
#include "platform/controllers/MidiPorts.h"
#include "support/JackServer.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr uint32_t kNone = 0xFFFFFFFFu;

// The number a note-on carries: 4 bits of channel, 7 of note, 7 of velocity.
void encode(uint32_t number, uint8_t bytes[3])
{
    bytes[0] = static_cast<uint8_t>(0x90 | ((number >> 14) & 0x0F));
    bytes[1] = static_cast<uint8_t>(number & 0x7F);
    bytes[2] = static_cast<uint8_t>((number >> 7) & 0x7F);
}

uint32_t decode(const uint8_t* bytes, size_t count)
{
    if (count != 3 || (bytes[0] & 0xF0) != 0x90)
        return kNone;
    return (static_cast<uint32_t>(bytes[0] & 0x0F) << 14) | (static_cast<uint32_t>(bytes[2] & 0x7F) << 7) |
           (bytes[1] & 0x7Fu);
}

// What every side notes, per number; written by one thread each, read after the run.
struct Ledger
{
    explicit Ledger(size_t capacity)
        : playedAt(capacity)
        , handler(capacity)
        , callback(capacity)
        , listener(capacity)
        , callbackDelay(capacity)
    {
        for (auto& p : playedAt)
            p.store(0);
    }
    std::vector<std::atomic<uint64_t>> playedAt; // when the peer wrote it (jack_get_time, microseconds)
    std::vector<std::atomic<int>> handler;
    std::vector<std::atomic<int>> callback; // handed to the program's process callback
    std::vector<std::atomic<int>> listener;
    std::vector<std::atomic<int64_t>> callbackDelay; // microseconds from then to the program's callback
    std::atomic<uint32_t> sent{0};
    std::atomic<bool> playing{false};
    std::vector<uint64_t> xrunAt; // jack_get_time of each xrun report, under xrunLock
    std::atomic_flag xrunLock = ATOMIC_FLAG_INIT;
};

// The peer: one numbered note-on per cycle while playing.
struct Peer
{
    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    Ledger* ledger = nullptr;

    static int process(jack_nframes_t frames, void* self)
    {
        auto& peer = *static_cast<Peer*>(self);
        void* buffer = jack_port_get_buffer(peer.out, frames);
        jack_midi_clear_buffer(buffer);
        Ledger& ledger = *peer.ledger;
        const uint32_t number = ledger.sent.load(std::memory_order_relaxed);
        if (!ledger.playing.load(std::memory_order_acquire) || number >= ledger.playedAt.size())
            return 0;
        uint8_t bytes[3];
        encode(number, bytes);
        ledger.playedAt[number].store(jack_get_time(), std::memory_order_relaxed);
        if (jack_midi_event_write(buffer, 0, bytes, 3) == 0)
            ledger.sent.store(number + 1, std::memory_order_release);
        return 0;
    }
};

// The second listener on the peer's port; it also notes the server's xruns.
struct Listener
{
    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    Ledger* ledger = nullptr;

    static int process(jack_nframes_t frames, void* self)
    {
        auto& listener = *static_cast<Listener*>(self);
        void* buffer = jack_port_get_buffer(listener.in, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0)
                continue;
            const uint32_t number = decode(event.buffer, event.size);
            if (number < listener.ledger->listener.size())
                listener.ledger->listener[number].fetch_add(1, std::memory_order_relaxed);
        }
        return 0;
    }
    static int xrun(void* self)
    {
        auto& listener = *static_cast<Listener*>(self);
        Ledger& ledger = *listener.ledger;
        while (ledger.xrunLock.test_and_set(std::memory_order_acquire)) {
        }
        if (ledger.xrunAt.size() < ledger.xrunAt.capacity())
            ledger.xrunAt.push_back(jack_get_time());
        ledger.xrunLock.clear(std::memory_order_release);
        return 0;
    }
};

struct Figures
{
    uint32_t sent = 0;
    int lost = 0;
    int lostListenerGot = 0;
    int lostBeforeCallback = 0;
    int listenerLost = 0;
    int duplicated = 0;
    uint64_t pumpDrops = 0;
    int xruns = 0;
    int lateCallbacks = 0;
    int lostAtXrun = 0;
    bool ok = false;
};

Figures runCase(int frames, double seconds, bool loaded, bool pumped, const std::string& folder)
{
    Figures figures;
    kestro::test::JackServer server(44100, frames);
    std::string why;
    if (!server.start(why)) {
        std::printf("no server: %s\n", why.c_str());
        return figures;
    }
    ::setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    const auto capacity = static_cast<size_t>(seconds * 44100.0 / frames) + 1000;
    Ledger ledger(capacity);
    ledger.xrunAt.reserve(100000);

    Peer peer;
    peer.ledger = &ledger;
    peer.client = platform::audio::openJackClient("Soak Peer", server.name(), nullptr);
    Listener listener;
    listener.ledger = &ledger;
    listener.client = platform::audio::openJackClient("Soak Listener", server.name(), nullptr);
    if (peer.client == nullptr || listener.client == nullptr) {
        std::printf("the peer or the listener did not open\n");
        return figures;
    }
    peer.out = jack_port_register(peer.client, "ctrl out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    listener.in = jack_port_register(listener.client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(peer.client, &Peer::process, &peer);
    jack_set_process_callback(listener.client, &Listener::process, &listener);
    jack_set_xrun_callback(listener.client, &Listener::xrun, &listener);
    if (jack_activate(peer.client) != 0 || jack_activate(listener.client) != 0 ||
        jack_connect(listener.client, "Soak Peer:ctrl out", "Soak Listener:in") != 0) {
        std::printf("the peer or the listener did not start\n");
        return figures;
    }

    {
        // The program's side: the backend's JACK MIDI input into a pump whose handler is the mapper's input. The
        // sink runs on the input client's process thread: it notes how long after the cycle that carried a number
        // the callback ran, then hands on to the pump as the device's sink does.
        platform::controllers::MidiInputPump pump([&ledger](uint32_t word) {
            uint8_t bytes[3];
            const size_t count = platform::controllers::unpackShortMessage(word, bytes);
            const uint32_t number = decode(bytes, count);
            if (number < ledger.handler.size())
                ledger.handler[number].fetch_add(1, std::memory_order_relaxed);
        });
        platform::controllers::MidiBytesSink pumpSink = pump.sink();
        auto input = platform::controllers::systemMidiBackend().openInput(
            "jack:Soak Peer:ctrl out", [&ledger, pumpSink, pumped](const uint8_t* event, size_t count) {
                // One read of the event, as the pump's own copy is: a callback that runs late reads a buffer its
                // source may be writing the next cycle into, and two reads could see two different messages.
                uint8_t bytes[3] = {};
                if (count == 3)
                    std::memcpy(bytes, event, 3);
                const uint32_t number = decode(bytes, count);
                if (number < ledger.callback.size())
                    ledger.callback[number].fetch_add(1, std::memory_order_relaxed);
                if (number < ledger.callbackDelay.size())
                    ledger.callbackDelay[number].store(
                        static_cast<int64_t>(jack_get_time()) -
                            static_cast<int64_t>(ledger.playedAt[number].load(std::memory_order_relaxed)),
                        std::memory_order_relaxed);
                if (!pumped) {
                    if (number < ledger.handler.size())
                        ledger.handler[number].fetch_add(1, std::memory_order_relaxed);
                } else if (count == 3) {
                    pumpSink(bytes, count);
                } else {
                    pumpSink(event, count);
                }
            });
        if (!input) {
            std::printf("the program's input did not open\n");
            return figures;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the connection taken into the graph
        {
            std::unique_ptr<kestro::bench::MachineLoad> load =
                loaded ? std::make_unique<kestro::bench::MachineLoad>(folder, std::vector<std::string>{}) : nullptr;
            while (ledger.xrunLock.test_and_set(std::memory_order_acquire)) {
            }
            ledger.xrunAt.clear();
            ledger.xrunLock.clear(std::memory_order_release);
            ledger.playing.store(true, std::memory_order_release);
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            ledger.playing.store(false, std::memory_order_release);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the last cycles delivered and handled
        input.reset();
        figures.pumpDrops = pump.dropped();
    }
    jack_deactivate(listener.client);
    jack_deactivate(peer.client);

    figures.sent = ledger.sent.load();
    while (ledger.xrunLock.test_and_set()) {
    }
    const std::vector<uint64_t> xruns = ledger.xrunAt;
    const auto periodUs = static_cast<int64_t>(1e6 * frames / 44100.0);
    ledger.xrunLock.clear();
    figures.xruns = static_cast<int>(xruns.size());
    for (uint32_t n = 0; n < figures.sent; ++n) {
        const int got = ledger.handler[n].load();
        figures.duplicated += got > 1 ? 1 : 0;
        figures.listenerLost += ledger.listener[n].load() == 0 ? 1 : 0;
        if (got > 0 && ledger.callbackDelay[n].load() >= periodUs)
            ++figures.lateCallbacks;
        if (got != 0)
            continue;
        ++figures.lost;
        const bool listenerGot = ledger.listener[n].load() > 0;
        figures.lostListenerGot += listenerGot ? 1 : 0;
        figures.lostBeforeCallback += ledger.callback[n].load() == 0 ? 1 : 0;
        const uint64_t at = ledger.playedAt[n].load();
        const bool nearXrun = std::any_of(xruns.begin(), xruns.end(), [&](uint64_t x) {
            const int64_t d = static_cast<int64_t>(x) - static_cast<int64_t>(at);
            return d >= -2 * periodUs && d <= 2 * periodUs;
        });
        figures.lostAtXrun += nearXrun ? 1 : 0;
        std::fprintf(stderr,
                     "lost %u (the listener %s, %s): %s; the program's callback for its neighbours came %.1f / %.1f "
                     "periods after they were written\n",
                     n, listenerGot ? "got it" : "lost it too",
                     ledger.callback[n].load() > 0 ? "the program's callback got it" : "JACK never handed it on",
                     nearXrun ? "an xrun within two periods" : "no xrun within two periods",
                     n > 0 ? static_cast<double>(ledger.callbackDelay[n - 1].load()) / periodUs : -1.0,
                     n + 1 < figures.sent ? static_cast<double>(ledger.callbackDelay[n + 1].load()) / periodUs : -1.0);
    }
    (void)platform::audio::closeJackClient(listener.client, server.name());
    (void)platform::audio::closeJackClient(peer.client, server.name());
    figures.ok = true;
    return figures;
}

void printRow(int frames, bool loaded, const Figures& f)
{
    if (!f.ok)
        return;
    std::printf("%6d  %-6s  %7u  %5d (%5d) / %-5d  %9d  %5d  %6llu  %6d  %7d  %6d\n", frames,
                loaded ? "loaded" : "idle", f.sent, f.lost, f.lostListenerGot, f.listenerLost, f.lostBeforeCallback,
                f.duplicated, static_cast<unsigned long long>(f.pumpDrops), f.xruns, f.lateCallbacks, f.lostAtXrun);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 128;
    double seconds = 60.0;
    bool loaded = false;
    bool table = false;
    bool pumped = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc)
            frames = std::max(16, std::atoi(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::max(2.0, std::atof(argv[++i]));
        else if (arg == "--load")
            loaded = true;
        else if (arg == "--no-pump")
            pumped = false;
        else if (arg == "--table")
            table = true;
        else {
            std::fprintf(
                stderr,
                "usage: jack_midi_soak [--frames N] [--seconds S] [--load] [--no-pump] | --table [--seconds S]\n");
            return 2;
        }
    }
    const kestro::bench::BenchFolder folder("kestro-jack-midi-soak");
    std::printf("one numbered note-on per cycle through JACK MIDI into the program's input, jackd -d dummy (no "
                "real-time), %.0f s per case\n",
                seconds);
    std::printf("%6s  %-6s  %7s  %-23s  %9s  %5s  %6s  %6s  %7s  %6s\n", "frames", "cpu", "sent",
                "lost ours (2nd got) / 2nd", "not in cb", "dupl", "drops", "xruns", "late cb", "at xr");
    std::fflush(stdout);
    if (!table) {
        printRow(frames, loaded, runCase(frames, seconds, loaded, pumped, folder.path()));
        return 0;
    }
    for (const int f : {64, 128, 256})
        for (const bool l : {false, true})
            printRow(f, l, runCase(f, seconds, l, true, folder.path()));
    return 0;
}
