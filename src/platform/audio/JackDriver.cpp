/*
 * Offers a JACK server's playback side as a driver with two buffer halves per channel, at the
 * server's own rate and period. init() opens the client and registers callbacks, createBuffers()
 * registers ports and hands out the halves, and start() activates the client and connects the
 * ports. stop() and disposeBuffers() take this back in reverse order. The callbacks get a
 * separately allocated Link as their argument, and enabled_ is raised before cycles may run. A
 * server that no longer answers is given up through abandon() instead of being closed.
 */
#include "platform/audio/JackDriver.h"

#include "platform/audio/JackLibrary.h"

#include <jack/jack.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace platform::audio
{

JackDriver::JackDriver(std::string serverName, std::string clientName)
    : server_(std::move(serverName))
    , clientName_(std::move(clientName))
{
    sem_init(&wake_, 0, 0);
}

JackDriver::~JackDriver()
{
    if (client_ != nullptr && started_)
        stop();
    // Tested afresh, because stop() may have abandoned the client. The link is the callbacks'
    // argument, so it is deleted only after the client has been closed.
    if (client_ != nullptr) {
        disableProcess();
        stopNotifier();
        // Also unregisters the ports; returns at once when the server is gone.
        (void)closeJackClient(client_, server_);
        client_ = nullptr;
        delete link_;
        link_ = nullptr;
    }
    sem_destroy(&wake_);
}

int32_t JackDriver::fail(int32_t code, std::string message)
{
    error_ = std::move(message);
    return code;
}

// The answer of calls made without a client. It tells a server that was given up from a driver
// that holds no client for another reason.
int32_t JackDriver::absent()
{
    if (abandoned_)
        return fail(kDriverNotPresent, "the JACK server \"" + server_ + "\" stopped answering");
    return fail(kDriverNotPresent, "the driver is not initialised");
}

bool JackDriver::init(void*)
{
    if (client_ != nullptr)
        return true;
    error_.clear();
    jack_client_t* client = openJackClient(clientName_, server_, &error_);
    if (client == nullptr)
        return false;
    serverRate_.store(jack_get_sample_rate(client));
    auto* link = new Link;
    // The link is filled in before the first registration, because each callback receives it as
    // its argument.
    link->driver.store(this);
    // JACK takes these callbacks only while the client is inactive, so they are registered here
    // and not after start() has activated it.
    const bool registered = jack_set_process_callback(client, &JackDriver::processEntry, link) == 0 &&
                            jack_set_buffer_size_callback(client, &JackDriver::bufferSizeEntry, link) == 0 &&
                            jack_set_sample_rate_callback(client, &JackDriver::sampleRateEntry, link) == 0 &&
                            jack_set_xrun_callback(client, &JackDriver::xrunEntry, link) == 0;
    // The client goes first and the link second, since some callbacks may already be registered
    // with that link.
    if (!registered) {
        (void)closeJackClient(client, server_);
        delete link;
        error_ = "the JACK server \"" + server_ + "\" refused the client's callbacks";
        return false;
    }
    jack_on_info_shutdown(
        client, [](jack_status_t, const char*, void* entered) { shutdownEntry(entered); }, link);
    abandoned_ = false;
    link_ = link;

    int32_t physical = 0;
    // Physical ports flagged as inputs are the ones that take sound from clients, so they are the
    // playback side. The list can be null when there are none.
    if (const char** ports =
            jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
        while (ports[physical] != nullptr)
            ++physical;
        jack_free(ports);
    }
    // At least 2 channels are offered even without hardware: 0 or 1 physical ports give 2, and
    // larger counts are kept up to kMaxOutputs.
    outputChannels_ = physical < 2 ? 2 : (physical > kMaxOutputs ? kMaxOutputs : physical);
    // Set last, so the driver counts as absent until everything above has succeeded.
    client_ = client;
    return true;
}

std::string JackDriver::clientName() const
{
    return client_ != nullptr ? std::string(jack_get_client_name(client_)) : std::string();
}

std::string JackDriver::portName(int32_t channel) const
{
    for (const Output& output : outputs_) {
        if (output.channel == channel)
            return jack_port_name(output.port);
    }
    return {};
}

int32_t JackDriver::getChannels(int32_t& inputs, int32_t& outputs)
{
    if (client_ == nullptr)
        return absent();
    inputs = 0;
    outputs = outputChannels_;
    return kDriverOk;
}

int32_t JackDriver::getLatencies(int32_t& inputLatency, int32_t& outputLatency)
{
    if (client_ == nullptr)
        return absent();
    const int32_t period = static_cast<int32_t>(jack_get_buffer_size(client_));
    int32_t hardware = 0;
    if (const char** ports =
            jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput)) {
        // The first physical playback port stands for the hardware. With a period of 256 frames
        // and a port latency of 512 the host is told 768; without such a port it is told the
        // period alone.
        if (jack_port_t* port = jack_port_by_name(client_, ports[0])) {
            jack_latency_range_t range{};
            jack_port_get_latency_range(port, JackPlaybackLatency, &range);
            hardware = static_cast<int32_t>(range.max);
        }
        jack_free(ports);
    }
    inputLatency = 0;
    outputLatency = period + hardware;
    return kDriverOk;
}

int32_t JackDriver::getBufferSize(int32_t& minSize, int32_t& maxSize, int32_t& preferredSize, int32_t& granularity)
{
    if (client_ == nullptr)
        return absent();
    const auto period = static_cast<int32_t>(jack_get_buffer_size(client_));
    // The server sets the period, so the host is left no choice: all three sizes are equal and
    // there is no step between them.
    minSize = maxSize = preferredSize = period;
    granularity = 0;
    return kDriverOk;
}

int32_t JackDriver::canSampleRate(double sampleRate)
{
    if (client_ == nullptr)
        return absent();
    // The comparison is exact: with the server at 48000 Hz, 48000.0 is accepted and 44100.0 is
    // refused.
    return sampleRate == static_cast<double>(serverRate_.load()) ? kDriverOk : kDriverNoClock;
}

int32_t JackDriver::getSampleRate(double& sampleRate)
{
    if (client_ == nullptr)
        return absent();
    sampleRate = static_cast<double>(serverRate_.load());
    return kDriverOk;
}

int32_t JackDriver::setSampleRate(double sampleRate)
{
    if (client_ == nullptr)
        return absent();
    if (canSampleRate(sampleRate) == kDriverOk)
        return kDriverOk;
    return fail(kDriverNoClock,
                "the JACK server \"" + server_ + "\" runs at " + std::to_string(serverRate_.load()) + " Hz only");
}

int32_t JackDriver::getChannelInfo(DriverChannelInfo& info)
{
    if (client_ == nullptr)
        return absent();
    if (info.isInput || info.channel < 0 || info.channel >= outputChannels_)
        return fail(kDriverInvalidParameter, "no such channel");
    info.isActive = false;
    // Active means that createBuffers() made a port for the channel, whether or not the driver is
    // running.
    for (const Output& output : outputs_)
        info.isActive = info.isActive || output.channel == info.channel;
    info.channelGroup = 0;
    info.type = kSampleFloat32LSB;
    // Names count from 1, so channel 0 is out_1, the same name createBuffers() gives its port.
    info.name = "out_" + std::to_string(info.channel + 1);
    return kDriverOk;
}

int32_t JackDriver::createBuffers(DriverBufferInfo* infos, int32_t count, int32_t bufferSize,
                                  const DriverCallbacks& callbacks)
{
    if (client_ == nullptr)
        return absent();
    if (serverGone_.load())
        return fail(kDriverNotPresent, "the JACK server \"" + server_ + "\" has shut down");
    if (started_)
        return fail(kDriverInvalidMode, "buffers cannot be created while the driver runs");
    if (infos == nullptr || count <= 0)
        return fail(kDriverInvalidParameter, "no channels were described");
    for (int32_t i = 0; i < count; ++i) {
        const DriverBufferInfo& info = infos[i];
        if (info.isInput || info.channelNum < 0 || info.channelNum >= outputChannels_)
            return fail(kDriverInvalidParameter, "no such channel: " + std::to_string(info.channelNum));
        // Compares with the earlier entries only, which is enough to find each pair. A repeated
        // channel would ask JACK for two ports of the same name.
        for (int32_t j = 0; j < i; ++j) {
            if (!infos[j].isInput && infos[j].channelNum == info.channelNum)
                return fail(kDriverInvalidParameter, "channel described twice: " + std::to_string(info.channelNum));
        }
    }
    // The server's period cannot be chosen here, so a host that asks for another size is refused
    // and not adapted to.
    const auto period = static_cast<int32_t>(jack_get_buffer_size(client_));
    if (bufferSize != period) {
        return fail(kDriverInvalidMode, "the JACK server \"" + server_ + "\" runs with " + std::to_string(period) +
                                            " frames per period, not " + std::to_string(bufferSize));
    }
    // The checks come first, so a refused request leaves the earlier buffers in place. From here
    // on they are gone, even if a later step fails.
    disposeBuffers();

    try {
        // Two halves of one period for each channel: 2 channels at 256 frames take 1024 floats.
        // The block must not be resized while the buffers exist, because the host and outputs_
        // hold pointers into it.
        storage_.assign(static_cast<size_t>(count) * 2 * static_cast<size_t>(period), 0.0f);
        outputs_.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        storage_ = {};
        return fail(kDriverNoMemory, "no memory for the channel buffers");
    }
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = "out_" + std::to_string(infos[i].channelNum + 1);
        jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (port == nullptr) {
            // Ports registered in earlier rounds are already in outputs_, so this call unregisters
            // them as well.
            disposeBuffers();
            return fail(kDriverHardwareFault, "the JACK server refused the port " + name);
        }
        // Entry i starts at i * 2 * period. With 256 frames, entry 1 has its halves at 512 and
        // 768.
        float* first = storage_.data() + static_cast<size_t>(i) * 2 * static_cast<size_t>(period);
        outputs_.push_back({infos[i].channelNum, port, {first, first + period}});
        // The port is stored before the count that covers it is raised, so a reader that goes by
        // portCount does not meet an unfilled slot.
        link_->ports[i] = port;
        link_->portCount.store(i + 1);
        infos[i].buffers[0] = first;
        infos[i].buffers[1] = first + period;
    }

    callbacks_ = callbacks;
    // Time info is used only when the host supplies that callback and answers 1 to the question.
    // driverMessage is tested before it is called.
    timeInfo_ = callbacks_.bufferSwitchTimeInfo && callbacks_.driverMessage &&
                callbacks_.driverMessage(kDriverSupportsTimeInfo, 0) == 1;
    frames_ = period;
    pending_.store(0); // what happened before these buffers is already in what the host read
    resetSent_ = false;
    xrunsTold_ = xruns_.load(); // late cycles before these buffers concern no host
    bufferFrames_.store(period);
    startNotifier();
    // A period change or a shutdown that raced with the checks above is caught here (or by the first cycle).
    if (static_cast<int32_t>(jack_get_buffer_size(client_)) != period || serverGone_.load())
        notify(kNoticeReset);
    error_.clear();
    return kDriverOk;
}

int32_t JackDriver::disposeBuffers()
{
    if (started_)
        stop();
    // Processing and the notifier are ended before the ports, the storage and the callbacks are
    // taken away from under them.
    disableProcess();
    stopNotifier();
    bufferFrames_.store(0);
    // stop() may have abandoned the client, so it is tested here. The port count drops to 0 before
    // the ports themselves go, and a server that has shut down is not asked to unregister them.
    if (client_ != nullptr) {
        link_->portCount.store(0);
        if (!serverGone_.load()) {
            for (const Output& output : outputs_)
                jack_port_unregister(client_, output.port);
        }
    }
    outputs_.clear();
    storage_ = {};
    callbacks_ = {};
    timeInfo_ = false;
    frames_ = 0;
    return kDriverOk;
}

int32_t JackDriver::start()
{
    if (client_ == nullptr)
        return absent();
    if (serverGone_.load())
        return fail(kDriverNotPresent, "the JACK server \"" + server_ + "\" has shut down");
    if (outputs_.empty())
        return fail(kDriverInvalidMode, "no buffers were created");
    if (started_)
        return kDriverOk;
    half_ = 0;
    position_ = 0;
    mismatchSeen_ = false;
    // Raised before jack_activate, because the first cycle can run before that call returns. The
    // position, the half and the mismatch flag are reset above for the same reason.
    enabled_.store(true, std::memory_order_seq_cst);
    if (jack_activate(client_) != 0) {
        disableProcess();
        return fail(kDriverHardwareFault, "the JACK server \"" + server_ + "\" refused to activate the client");
    }
    started_ = true;
    // JACK connects only ports of an active client, so this has to follow the activation.
    connectToPlayback();
    return kDriverOk;
}

int32_t JackDriver::stop()
{
    if (!started_)
        return kDriverOk;
    // A silent server is given up before any further request is made to it, and the host still
    // gets kDriverOk.
    if (!serverAnswers()) {
        abandon();
        return kDriverOk;
    }
    // The saved routes are what connectToPlayback() restores at the next start(). When the server
    // has gone they cannot be read, and the earlier list is kept.
    if (!serverGone_.load())
        routing_ = readRouting(); // deactivating drops them
    // No cycle may be inside the host when libjack cancels the process thread.
    disableProcess();
    if (beforeDeactivating_)
        beforeDeactivating_();
    const Deactivation answer = deactivate();
    if (answer == Deactivation::kNoAnswer) {
        // The asking thread still holds the client: it is never closed under it (also when the server went away
        // meanwhile).
        abandon();
        return kDriverOk;
    }
    // A server that has gone runs no more cycles: the driver counts as stopped whatever deactivation answers.
    if (answer != Deactivation::kDone && !serverGone_.load()) {
        // The client is still active, so cycles are let in again and started_ stays true: the
        // driver runs on as before the call.
        enabled_.store(true, std::memory_order_seq_cst);
        return fail(kDriverHardwareFault, "the JACK server \"" + server_ + "\" refused to deactivate the client");
    }
    started_ = false;
    return kDriverOk;
}

DriverRouting JackDriver::routing() const
{
    // Live connections exist only while the client is active; otherwise the list saved by stop()
    // is the answer.
    if (started_ && client_ != nullptr && !serverGone_.load())
        return readRouting();
    return routing_;
}

DriverRouting JackDriver::readRouting() const
{
    DriverRouting routes;
    for (const Output& output : outputs_) {
        const char** peers = jack_port_get_all_connections(client_, output.port);
        // JACK returns null for a port without connections, which simply adds no route.
        if (peers == nullptr)
            continue;
        for (int i = 0; peers[i] != nullptr; ++i)
            routes.push_back({output.channel, peers[i]});
        jack_free(peers);
    }
    return routes;
}

void JackDriver::connectToPlayback()
{
    const char** ports =
        jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    int32_t physical = 0;
    while (ports != nullptr && ports[physical] != nullptr)
        ++physical;
    for (const Output& output : outputs_) {
        // Channel n goes to the physical port at index n. With 2 such ports, channels 0 and 1 are
        // connected here, while channel 2 gets only the routes remembered for it.
        if (output.channel < physical)
            jack_connect(client_, jack_port_name(output.port), ports[output.channel]);
        // A connection that exists already, or whose peer has gone, is refused and left at that.
        for (const DriverRoute& route : routing_) {
            if (route.channel == output.channel)
                jack_connect(client_, jack_port_name(output.port), route.peer.c_str());
        }
    }
    if (ports != nullptr)
        jack_free(ports);
}

} // namespace platform::audio
