#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace kestro::test
{

// A second JACK client that records what arrives at its input ports "in_1".."in_<n>", up to a fixed number of
// frames per port (memory reserved up front; the process callback only copies). It can also force a period change
// on the server, as a user with a patchbay would, and counts the xruns the server reports.
class JackRecorder
{
public:
    JackRecorder(const std::string& serverName, int ports, int64_t capacityFrames);
    ~JackRecorder();
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    [[nodiscard]] bool ok() const { return client_ != nullptr; }
    // Connects a source port ("client:port") to input `port`.
    [[nodiscard]] bool connect(const std::string& source, int port);
    // True when the source port is connected to the named port.
    [[nodiscard]] bool connected(const std::string& source, const std::string& destination) const;
    [[nodiscard]] bool setServerBufferSize(int frames);
    // The server's audio output ports ("client:port").
    [[nodiscard]] std::vector<std::string> outputPorts() const;

    [[nodiscard]] int64_t recordedFrames() const { return recorded_.load(std::memory_order_acquire); }
    // Cycles the server reported as late since the recorder started (a loaded machine, jackd without real-time).
    [[nodiscard]] int xruns() const { return xruns_.load(); }
    // Waits up to `milliseconds` until `frames` frames are recorded.
    [[nodiscard]] bool waitForFrames(int64_t frames, int milliseconds = 3000) const;
    // The longest run of silent frames (every port exactly zero) recorded from frame `from` on, after the first sound.
    [[nodiscard]] int64_t longestSilence(int64_t from = 0) const;
    // The first recordedFrames() samples of port `port` (read after the frames were counted).
    [[nodiscard]] const float* samples(int port) const { return recordings_[static_cast<size_t>(port)].data(); }

private:
    static int processEntry(uint32_t frames, void* recorder);

    std::string server_;
    jack_client_t* client_ = nullptr;
    std::vector<jack_port_t*> ports_;
    std::vector<std::vector<float>> recordings_;
    int64_t capacity_;
    std::atomic<int64_t> recorded_{0};
    std::atomic<int> xruns_{0};
};

} // namespace kestro::test
