#include "controllers/devices/ControllerDevice.h"

#include "controllers/devices/DeviceIo.h"
#include "controllers/mapping/LightFeedback.h"

#include <chrono>
#include <iterator>
#include <pthread.h>

namespace os::hid
{

namespace pc = platform::controllers;

namespace
{
constexpr int kReadTimeoutMs = 50;
constexpr auto kIdlePoll = std::chrono::milliseconds(10);
constexpr auto kFailedReadBackOff = std::chrono::milliseconds(100);
// An output that may lose the identity request gets it again, after each of these waits, until the controller
// answers; then it is left alone (a controller that never answers has had kIdentityRequests).
constexpr std::chrono::milliseconds kIdentityWaits[] = {std::chrono::milliseconds(200), std::chrono::milliseconds(400),
                                                        std::chrono::milliseconds(800),
                                                        std::chrono::milliseconds(1600)};
static_assert(std::size(kIdentityWaits) == ControllerDevice::kIdentityRequests - 1);
} // namespace

ControllerDevice::ControllerDevice(bool hidP, pc::MidiBackendIf* midi, pc::HidBackendIf* hidBackend,
                                   os::mapping::MappingManager* manager)
    : HidDeviceAbs(manager)
    , hid_(hidP)
    , midi_(midi)
    , hidBackend_(hidBackend)
{}

ControllerDevice::~ControllerDevice()
{
    // No queued light or running animation may reach the broadcaster once the device is gone.
    if (os::mapping::LightRequestIf* lights = os::mapping::lightRequests())
        lights->removeTarget(&broadcaster_);
    clients().removeAll();
    stopNow();
}

void ControllerDevice::start()
{
    std::lock_guard guard(stateLock_);
    if (started_.load())
        return;
    if (hid_)
        startHid();
    else
        startMidi();
}

void ControllerDevice::setPortIdentity(const std::string& identity)
{
    std::lock_guard guard(stateLock_);
    portIdentity_ = identity;
}

std::string ControllerDevice::portIdentity()
{
    std::lock_guard guard(stateLock_);
    return portIdentity_;
}

void ControllerDevice::reopen(const std::string& identity)
{
    const bool wanted = started_.load() || clients().clientCount() > 0;
    stopNow();
    setPortIdentity(identity);
    if (!wanted)
        return;
    start();
    // The controller forgot its lights while it was away: its clients show the current state again.
    if (started())
        clients().portReopened();
}

void ControllerDevice::startMidi()
{
    pc::MidiBackendIf& backend = midi_ != nullptr ? *midi_ : pc::systemMidiBackend();
    // The input port: by identity; a device without one by its name.
    std::string identity = portIdentity_;
    if (identity.empty())
        for (const pc::MidiPortInfo& port : backend.inputs())
            if (port.name == path_.c_str()) {
                identity = port.identity;
                break;
            }
    bool known = false;
    for (const pc::MidiPortInfo& port : backend.inputs())
        known = known || port.identity == identity;
    if (identity.empty() || !known)
        return; // gone: the device stays closed
    identityRequests_.store(0);

    pump_ = std::make_unique<pc::MidiInputPump>([this](uint32_t word) { midiWord(word); });
    midiIn_ = backend.openInput(identity, pump_->sink());
    if (!midiIn_)
        pump_.reset(); // runs without input

    // Started from here on, whatever the output does, so that stop closes what opened.
    started_.store(true);

    const std::vector<pc::MidiPortInfo> outputs = backend.outputs();
    std::vector<OutputCandidate> candidates;
    for (const pc::MidiPortInfo& o : outputs)
        candidates.push_back({o.name, o.vendorId, o.productId});
    const int chosen = chooseOutputPort(candidates, productName_.c_str(), vendorId_, productId_);
    if (chosen < 0)
        return;
    auto output = backend.openOutput(outputs[static_cast<size_t>(chosen)].identity);
    if (!output)
        return;
    // One system exclusive message: the identity request, counted before it goes, so that whoever sees it arrive
    // sees it counted.
    identityRequests_.store(1);
    output->send(pc::kIdentityRequest, sizeof pc::kIdentityRequest);
    const bool again = output->mayLoseMessages();
    {
        std::lock_guard out(outputLock_);
        midiOut_ = std::move(output);
    }
    // Sent again until answered: only an input can tell that it arrived.
    if (again && pump_) {
        pc::MidiInputPump* pump = pump_.get();
        pump->setTimer(kIdentityWaits[0], [this, pump] { return repeatIdentityRequest(*pump); });
    }
}

std::chrono::milliseconds ControllerDevice::repeatIdentityRequest(const pc::MidiInputPump& pump)
{
    const int sent = identityRequests_.load();
    if (pump.identityReplies() > 0 || sent >= kIdentityRequests)
        return std::chrono::milliseconds(0);
    {
        std::lock_guard out(outputLock_);
        if (!midiOut_)
            return std::chrono::milliseconds(0);
        identityRequests_.store(sent + 1);
        midiOut_->send(pc::kIdentityRequest, sizeof pc::kIdentityRequest);
    }
    return sent + 1 < kIdentityRequests ? kIdentityWaits[sent] : std::chrono::milliseconds(0);
}

bool ControllerDevice::identityAnswered()
{
    std::lock_guard guard(stateLock_);
    return pump_ && pump_->identityReplies() > 0;
}

void ControllerDevice::startHid()
{
    pc::HidBackendIf& backend = hidBackend_ != nullptr ? *hidBackend_ : pc::systemHidBackend();
    hidPort_ = backend.open(path_.c_str());
    if (!hidPort_)
        return;
    running_.store(true);
    hidThread_ = std::thread([this] { hidLoop(); });
    started_.store(true);
}

void ControllerDevice::hidLoop()
{
    pthread_setname_np(pthread_self(), "HID Thread");
    while (running_.load()) {
        if (clients().clientCount() == 0) {
            std::this_thread::sleep_for(kIdlePoll);
            continue;
        }
        const int n = hidPort_->read(report_, sizeof report_, kReadTimeoutMs);
        if (n < 0) {
            // The device failed or vanished: no spinning until it is stopped.
            std::this_thread::sleep_for(kFailedReadBackOff);
            continue;
        }
        if (n > 0 && running_.load())
            clients().handleHidReport(report_, n, HighResolutionTimestamp::now());
    }
}

void ControllerDevice::midiWord(uint32_t word)
{
    clients().handleMidiMessage(os::mapping::MidiMessage::fromShortMessage(word), HighResolutionTimestamp::now());
}

void ControllerDevice::stop()
{
    if (clients().clientCount() > 0)
        return;
    stopNow();
}

void ControllerDevice::stopNow()
{
    std::lock_guard guard(stateLock_);
    if (!started_.load())
        return;
    // MIDI: closing the input first ends deliveries into the queue, then the MIDI In thread drains and ends.
    midiIn_.reset();
    pump_.reset();
    {
        std::lock_guard out(outputLock_);
        if (midiOut_)
            droppedBefore_ += midiOut_->dropped();
        midiOut_.reset();
    }
    if (hidThread_.joinable()) {
        running_.store(false);
        hidThread_.join();
    }
    hidPort_.reset();
    started_.store(false);
}

bool ControllerDevice::send(const os::mapping::MidiMessage& message)
{
    std::lock_guard out(outputLock_);
    if (!midiOut_)
        return false;
    uint8_t bytes[3] = {};
    const size_t n = pc::unpackShortMessage(message.toShortMessage(), bytes);
    return midiOut_->send(bytes, n);
}

bool ControllerDevice::outputOpen()
{
    std::lock_guard out(outputLock_);
    return midiOut_ != nullptr;
}

uint64_t ControllerDevice::droppedMessages()
{
    std::lock_guard out(outputLock_);
    return droppedBefore_ + (midiOut_ ? midiOut_->dropped() : 0);
}

uint64_t ControllerDevice::droppedInputMessages()
{
    std::lock_guard guard(stateLock_);
    return pump_ ? pump_->dropped() : 0;
}

std::thread::id ControllerDevice::readerThread() const
{
    if (pump_)
        return pump_->threadId();
    return hidThread_.get_id();
}

} // namespace os::hid
