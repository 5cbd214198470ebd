#pragma once

// A peer controller on a private JACK test server, and a test fixture that makes that server the default one for the
// program's MIDI backend.

#include "platform/audio/JackLibrary.h"
#include "support/JackServer.h"
#include "support/UnseenHandOver.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace kestro::test
{

using Bytes = std::vector<uint8_t>;

// The controller: a JACK client with a MIDI output (what it plays) and a MIDI input (the lights it gets).
class JackPeer
{
  public:
    // The ports are "<client>:ctrl out" and "<client>:lights in".
    bool open(const std::string& server, const char* client = "Peer")
    {
        // On the process's one path for JACK clients, like the program's own.
        server_ = server;
        client_ = platform::audio::openJackClient(client, server, nullptr);
        if (client_ == nullptr)
            return false;
        out_ = jack_port_register(client_, "ctrl out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        in_ = jack_port_register(client_, "lights in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackPeer::process, this);
        jack_set_xrun_callback(client_, &JackPeer::xrun, this);
        return out_ != nullptr && in_ != nullptr && jack_activate(client_) == 0;
    }
    ~JackPeer() { close(); }
    // Unplugs the controller: its client and ports go; what it received is forgotten. open() plugs it in again.
    void close()
    {
        if (client_ != nullptr)
            (void)platform::audio::closeJackClient(client_, server_);
        client_ = nullptr;
        // A client left with a server that went away keeps its process thread: the ports go under the lock it takes.
        std::lock_guard guard(mutex_);
        out_ = nullptr;
        in_ = nullptr;
        pending_.clear();
        received_.clear();
    }
    // Played in the next cycle.
    void play(Bytes bytes)
    {
        std::lock_guard guard(mutex_);
        pending_.push_back(std::move(bytes));
    }
    std::vector<Bytes> received()
    {
        std::lock_guard guard(mutex_);
        return received_;
    }

    // Cycles the server ran late since the peer opened: JACK may drop what was played or sent in such a cycle.
    [[nodiscard]] int xruns() const { return xruns_.load(); }

  private:
    static int xrun(void* self)
    {
        static_cast<JackPeer*>(self)->xruns_.fetch_add(1);
        return 0;
    }
    static int process(jack_nframes_t frames, void* self)
    {
        auto& peer = *static_cast<JackPeer*>(self);
        std::lock_guard guard(peer.mutex_); // a test's peer, not a player: a short lock is fine here
        if (peer.out_ == nullptr)
            return 0;
        void* out = jack_port_get_buffer(peer.out_, frames);
        void* in = jack_port_get_buffer(peer.in_, frames);
        std::vector<Bytes> lights;
        {
            const UnseenHandOver buffers; // the device's client reads and writes them in the same cycle
            jack_midi_clear_buffer(out);
            for (const Bytes& b : peer.pending_)
                jack_midi_event_write(out, 0, b.data(), b.size());
            const uint32_t count = jack_midi_get_event_count(in);
            for (uint32_t i = 0; i < count; ++i) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, in, i) == 0)
                    lights.emplace_back(event.buffer, event.buffer + event.size);
            }
        }
        peer.pending_.clear();
        for (Bytes& b : lights)
            peer.received_.push_back(std::move(b));
        return 0;
    }

    std::string server_;
    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::mutex mutex_;
    std::vector<Bytes> pending_;
    std::vector<Bytes> received_;
    std::atomic<int> xruns_{0};
};

class JackDefaultServerTest : public JackServerTest
{
  protected:
    JackDefaultServerTest()
        : JackServerTest(kMidiTestPeriod)
    {}
    void SetUp() override
    {
        JackServerTest::SetUp();
        if (IsSkipped())
            return;
        const char* previous = std::getenv("JACK_DEFAULT_SERVER");
        previous_ = previous != nullptr ? previous : "";
        hadPrevious_ = previous != nullptr;
        ::setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    }
    void TearDown() override
    {
        if (hadPrevious_)
            ::setenv("JACK_DEFAULT_SERVER", previous_.c_str(), 1);
        else
            ::unsetenv("JACK_DEFAULT_SERVER");
    }

    std::string previous_;
    bool hadPrevious_ = false;
};

} // namespace kestro::test
