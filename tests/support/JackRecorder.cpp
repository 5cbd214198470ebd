/*
 * Records JACK input into buffers allocated before the client is activated. JACK's process
 * callback appends each cycle to them and then publishes the new frame count, which is all that
 * the waiting and measuring methods go by. Only that callback advances the count, and it never
 * passes the capacity, so published frames are not rewritten. If setup fails client_ stays null,
 * and the methods that need the server return false or an empty list.
 */
#include "support/JackRecorder.h"

#include "support/UnseenHandOver.h"

#include "platform/audio/JackLibrary.h"

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace kestro::test
{

JackRecorder::JackRecorder(const std::string& serverName, int ports, int64_t capacityFrames)
    : server_(serverName),
      capacity_(capacityFrames)
{
    recordings_.assign(static_cast<size_t>(ports), std::vector<float>(static_cast<size_t>(capacityFrames), 0.0f));
    jack_client_t* client = platform::audio::openJackClient("Kestro recorder", serverName, nullptr);
    if (client == nullptr)
        return;
    for (int i = 0; i < ports; ++i) {
        const std::string name = "in_" + std::to_string(i + 1);
        ports_.push_back(jack_port_register(client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    }
    const bool registered = std::find(ports_.begin(), ports_.end(), nullptr) == ports_.end();
    auto countXrun = [](void* recorder) {
        static_cast<JackRecorder*>(recorder)->xruns_.fetch_add(1);
        return 0;
    };
    // Ports and callbacks must be in place before activation, since the process callback may run
    // from then on and walks ports_ without a lock.
    if (!registered || jack_set_process_callback(client, &JackRecorder::processEntry, this) != 0 ||
        jack_set_xrun_callback(client, countXrun, this) != 0 ||
        jack_activate(client) != 0) {
        (void)platform::audio::closeJackClient(client, serverName);
        return;
    }
    client_ = client;
}

JackRecorder::~JackRecorder()
{
    if (client_ != nullptr) {
        // Ends the callbacks before the buffers they write to are destroyed.
        jack_deactivate(client_);
        (void)platform::audio::closeJackClient(client_, server_);
    }
}

int JackRecorder::processEntry(uint32_t frames, void* recorder)
{
    auto* self = static_cast<JackRecorder*>(recorder);
    const int64_t at = self->recorded_.load(std::memory_order_relaxed);
    // With a capacity of 1000, 900 frames recorded and a cycle of 256, n is 100; later cycles get
    // 0 and return at once.
    const int64_t n = std::min<int64_t>(frames, self->capacity_ - at);
    if (n <= 0)
        return 0;
    for (size_t p = 0; p < self->ports_.size(); ++p) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(self->ports_[p], frames));
        const UnseenHandOver buffers; // the device's client wrote them in this cycle
        std::memcpy(self->recordings_[p].data() + at, in, sizeof(float) * static_cast<size_t>(n));
    }
    // Stored after every port is copied: the release pairs with the acquire in recordedFrames(),
    // so a reader that sees the count also sees the samples.
    self->recorded_.store(at + n, std::memory_order_release);
    return 0;
}

bool JackRecorder::connect(const std::string& source, int port)
{
    // `port` counts from 0, so 0 is "in_1", and must be below the number of ports given to the
    // constructor.
    return client_ != nullptr &&
           jack_connect(client_, source.c_str(), jack_port_name(ports_[static_cast<size_t>(port)])) == 0;
}

bool JackRecorder::connected(const std::string& source, const std::string& destination) const
{
    if (client_ == nullptr)
        return false;
    jack_port_t* port = jack_port_by_name(client_, source.c_str());
    return port != nullptr && jack_port_connected_to(port, destination.c_str()) != 0;
}

std::vector<std::string> JackRecorder::outputPorts() const
{
    std::vector<std::string> names;
    if (client_ == nullptr)
        return names;
    if (const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput)) {
        for (const char** port = ports; *port != nullptr; ++port)
            names.emplace_back(*port);
        // The caller owns the array from jack_get_ports, so it is freed once the names are copied.
        jack_free(ports);
    }
    return names;
}

bool JackRecorder::setServerBufferSize(int frames)
{
    return client_ != nullptr && jack_set_buffer_size(client_, static_cast<jack_nframes_t>(frames)) == 0;
}

bool JackRecorder::waitForFrames(int64_t frames, int milliseconds) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // Asking for more frames than the capacity can only time out.
    while (recordedFrames() < frames) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int64_t JackRecorder::longestSilence(int64_t from) const
{
    const int64_t n = recordedFrames();
    int64_t longest = 0;
    // Samples 0 0 5 0 0 3 0 from `from` on give 2: the leading zeros leave run at -1, and each
    // sound resets it to 0. Silence at the end counts too.
    int64_t run = -1; // -1 until the first sound
    for (int64_t i = from; i < n; ++i) {
        bool silent = true;
        for (const std::vector<float>& port : recordings_)
            silent = silent && port[static_cast<size_t>(i)] == 0.0f;
        if (!silent)
            run = 0;
        else if (run >= 0)
            longest = std::max(longest, ++run);
    }
    return longest;
}

} // namespace kestro::test

