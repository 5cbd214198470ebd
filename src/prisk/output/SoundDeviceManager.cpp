/*
 * Builds the list of output devices on demand and owns the device objects. getDevices() fills two
 * cached lists, low-latency devices from an enumerator function and buffered ones from the
 * backends, and hands out borrowed pointers to both. How the manager was constructed decides
 * whether its devices die with it or are moved to a list that lasts until the process ends.
 */
#include "prisk/output/SoundDeviceManager.h"

#include "platform/audio/AlsaOutput.h"
#include "platform/audio/JackAsioBackend.h"
#include "prisk/output/DirectSoundDevice.h"
#include "prisk/output/WindowsAsioDevice.h"

namespace
{

// Devices of the process-wide manager, kept alive past its destruction until the process ends.
SoundDeviceManager::DeviceList& keptToExit()
{
    // Allocated and never deleted: a plain static list would destroy the devices during static
    // destruction.
    static auto* devices = new SoundDeviceManager::DeviceList();
    return *devices;
}

SoundDeviceManager::Backends alsaBackend()
{
    SoundDeviceManager::Backends backends;
    backends.push_back(std::make_unique<platform::audio::AlsaBackend>());
    return backends;
}

// One low-latency device per reachable JACK server (the default server, $KESTRO_JACK_SERVERS); none is started.
SoundDeviceManager::DeviceList jackDevices(ConnectionManager* connections, DeviceClockSync* clocks)
{
    return prisk::output::WindowsAsioDevice::createDevices(std::make_shared<platform::audio::JackAsioBackend>(),
                                                           connections, clocks);
}

} // namespace

SoundDeviceManager::SoundDeviceManager()
    : SoundDeviceManager(alsaBackend(), &jackDevices, nullptr, nullptr)
{
    // Set in the body because a delegating constructor cannot initialise members itself; the other
    // constructor has just set it to true.
    ownsDevices_ = false;
}

SoundDeviceManager::SoundDeviceManager(Backends backends, DeviceEnumerator lowLatency, ConnectionManager* connections,
                                       DeviceClockSync* clocks)
    : backends_(std::move(backends))
    , lowLatency_(std::move(lowLatency))
    , connections_(connections)
    , clocks_(clocks)
    , ownsDevices_(true)
{}

SoundDeviceManager::~SoundDeviceManager()
{
    if (ownsDevices_)
        return; // the lists destroy their devices
    for (auto* list : {&lowLatencyDevices_, &bufferedDevices_}) {
        // Only the ownership moves; the device objects stay at their addresses, so pointers from
        // getDevices() remain valid.
        for (auto& device : *list)
            keptToExit().push_back(std::move(device));
        list->clear();
    }
}

void SoundDeviceManager::getDevices(std::vector<prisk::output::SoundDeviceIf*>& devices)
{
    os::thread::ScopedCriticalSection lock(lock_);
    devices.clear();
    // A filled list is not enumerated again, which keeps pointers handed out earlier valid. An
    // empty one is retried on each call, so a device that appears later can still be found.
    if (lowLatencyDevices_.empty() && lowLatency_)
        lowLatencyDevices_ = lowLatency_(connections_, clocks_);
    if (bufferedDevices_.empty())
        enumerateBufferedOutputs();
    for (const auto& device : lowLatencyDevices_)
        devices.push_back(device.get());
    for (const auto& device : bufferedDevices_)
        devices.push_back(device.get());
}

// The caller holds `lock_`. Replacing the list destroys its old devices, so this is called only
// while it is empty.
void SoundDeviceManager::enumerateBufferedOutputs()
{
    DeviceList found;
    for (const auto& backend : backends_) {
        for (const platform::audio::OutputDeviceInfo& info : backend->devices()) {
            std::unique_ptr<platform::audio::BufferedOutputIf> output = backend->create(info);
            // An output that the backend could not create is left out, and the others are still
            // listed.
            if (!output)
                continue;
            const String name = String("ALSA: ") + String::fromUtf8(info.description.data(), info.description.size());
            found.push_back(
                std::make_unique<prisk::output::DirectSoundDevice>(std::move(output), name, connections_, clocks_));
        }
    }
    bufferedDevices_ = std::move(found);
}
