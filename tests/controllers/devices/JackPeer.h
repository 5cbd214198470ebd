#pragma once

// A peer controller on a private JACK test server, and a test fixture that makes that server the default one for the
// program's MIDI backend.

#include "platform/audio/JackLibrary.h"
#include "support/JackServer.h"
#include "support/UnseenHandOver.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace kestro::test
{

using Bytes = std::vector<uint8_t>;

// The universal identity request and the peer's answer to it.
inline const Bytes kIdentityRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
inline const Bytes kIdentityReply{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, 0x01,
                                  0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7};

// The controller: a JACK client with a MIDI output (what it plays) and a MIDI input (the lights it gets). Like a real
// controller it answers the identity request (in its next cycle).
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
    // Played in the next cycle; what does not fit into a cycle's buffer in a later one, in order.
    void play(Bytes bytes)
    {
        std::lock_guard guard(mutex_);
        pending_.push_back(std::move(bytes));
    }
    // Everything played so far is in the server's buffers.
    bool playedAll()
    {
        std::lock_guard guard(mutex_);
        return pending_.empty();
    }
    // Cycles the peer ran.
    [[nodiscard]] uint64_t cycles() const { return cycles_.load(); }
    // Cycles that run late: the peer loses what reaches it until it has lost this many identity requests.
    void loseIdentityRequests(int count)
    {
        std::lock_guard guard(mutex_);
        toLose_ = count;
    }
    [[nodiscard]] int lostIdentityRequests()
    {
        std::lock_guard guard(mutex_);
        return lost_;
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
        size_t played = 0;
        {
            const UnseenHandOver buffers; // the device's client reads and writes them in the same cycle
            jack_midi_clear_buffer(out);
            while (played < peer.pending_.size() &&
                   jack_midi_event_write(out, 0, peer.pending_[played].data(), peer.pending_[played].size()) == 0)
                ++played;
            const uint32_t count = jack_midi_get_event_count(in);
            for (uint32_t i = 0; i < count; ++i) {
                jack_midi_event_t event;
                if (jack_midi_event_get(&event, in, i) == 0)
                    lights.emplace_back(event.buffer, event.buffer + event.size);
            }
        }
        peer.pending_.erase(peer.pending_.begin(), peer.pending_.begin() + static_cast<std::ptrdiff_t>(played));
        if (peer.lost_ < peer.toLose_) {
            peer.lost_ += static_cast<int>(std::count(lights.begin(), lights.end(), kIdentityRequest));
            lights.clear();
        }
        for (Bytes& b : lights) {
            if (b == kIdentityRequest)
                peer.pending_.push_back(kIdentityReply);
            peer.received_.push_back(std::move(b));
        }
        peer.cycles_.fetch_add(1);
        return 0;
    }

    std::string server_;
    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::mutex mutex_;
    std::vector<Bytes> pending_;
    std::vector<Bytes> received_;
    int toLose_ = 0;
    int lost_ = 0;
    std::atomic<uint64_t> cycles_{0};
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
