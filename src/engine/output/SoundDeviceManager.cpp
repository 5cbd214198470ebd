/*
 * Fills two device lists on demand and hands out borrowed pointers to their entries. getDevices()
 * asks the injected enumerator for the low-latency devices and walks the backends for the buffered
 * ones, each only while its list is empty. Quotes are folded before a device is named:
 * lowLatencyDevices() wraps its driver backend for this, the buffered path folds directly. The
 * ownership flag set at construction decides whether the destructor destroys the devices or moves
 * them to a list that outlives the manager.
 */
#include "engine/output/SoundDeviceManager.h"

#include "engine/output/BufferedDevice.h"
#include "engine/output/LowLatencyDevice.h"
#include "platform/audio/AlsaOutput.h"
#include "platform/audio/JackDriverBackend.h"

namespace
{

// Devices of the process-wide manager, kept alive past its destruction until the process ends.
SoundDeviceManager::DeviceList& keptToExit()
{
    // A heap list behind a static pointer: no destructor runs for it at exit, so the devices in it
    // are never destroyed.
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
    return SoundDeviceManager::lowLatencyDevices(std::make_shared<platform::audio::JackDriverBackend>(), connections,
                                                 clocks);
}

// The drivers of another backend with folded descriptions (the devices build their names from them). The entries'
// ids, which the backend connects to, stay as they are.
class FoldedDescriptions : public platform::audio::DriverBackendIf
{
  public:
    explicit FoldedDescriptions(std::shared_ptr<platform::audio::DriverBackendIf> backend)
        : backend_(std::move(backend))
    {}

    std::vector<platform::audio::DriverEntry> drivers() override
    {
        std::vector<platform::audio::DriverEntry> entries = backend_->drivers();
        for (platform::audio::DriverEntry& entry : entries)
            entry.description = SoundDeviceManager::foldQuotes(entry.description);
        return entries;
    }
    std::unique_ptr<platform::audio::LowLatencyDriverIf> create(const platform::audio::DriverEntry& entry) override
    {
        return backend_->create(entry);
    }

  private:
    std::shared_ptr<platform::audio::DriverBackendIf> backend_;
};

} // namespace

SoundDeviceManager::SoundDeviceManager()
    : SoundDeviceManager(alsaBackend(), &jackDevices, nullptr, nullptr)
{
    // The delegated constructor has set this to true, and a delegating constructor cannot
    // initialise members itself, hence the assignment here.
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
    // Moving the owners leaves the device objects where they are, so pointers handed out by
    // getDevices() stay valid.
    for (auto* list : {&lowLatencyDevices_, &bufferedDevices_}) {
        for (auto& device : *list)
            keptToExit().push_back(std::move(device));
        list->clear();
    }
}

SoundDeviceManager::DeviceList
SoundDeviceManager::lowLatencyDevices(std::shared_ptr<platform::audio::DriverBackendIf> backend,
                                      ConnectionManager* connections, DeviceClockSync* clocks)
{
    // Checked before wrapping, since FoldedDescriptions calls its backend unconditionally.
    if (!backend)
        return {};
    return engine::output::LowLatencyDevice::createDevices(std::make_shared<FoldedDescriptions>(std::move(backend)),
                                                           connections, clocks);
}

std::string SoundDeviceManager::foldQuotes(std::string_view description)
{
    // Both quotes are ASCII bytes, which never occur inside a multi-byte UTF-8 sequence.
    std::string folded;
    // A lower bound only: each quote grows from one byte to three, so a"b goes from 3 bytes to 5.
    folded.reserve(description.size());
    for (char c : description) {
        if (c == '"')
            folded += "\xE2\x80\x9D"; // U+201D in UTF-8
        else if (c == '\'')
            folded += "\xE2\x80\x99"; // U+2019 in UTF-8
        else
            folded += c;
    }
    return folded;
}

void SoundDeviceManager::getDevices(std::vector<engine::output::SoundDeviceIf*>& devices)
{
    // Held while the lists are filled too, so two callers cannot both enumerate and replace each
    // other's devices.
    os::thread::ScopedCriticalSection lock(lock_);
    devices.clear();
    // An enumeration that found nothing is repeated on the next call; once a device is listed,
    // later ones are not picked up. The second test avoids calling an empty function object, which
    // would throw.
    if (lowLatencyDevices_.empty() && lowLatency_)
        lowLatencyDevices_ = lowLatency_(connections_, clocks_);
    if (bufferedDevices_.empty())
        enumerateBufferedOutputs();
    for (const auto& device : lowLatencyDevices_)
        devices.push_back(device.get());
    for (const auto& device : bufferedDevices_)
        devices.push_back(device.get());
}

void SoundDeviceManager::enumerateBufferedOutputs()
{
    // Collected locally and moved in at the end, so an exception midway leaves the member list
    // empty and the next call starts again.
    DeviceList found;
    for (const auto& backend : backends_) {
        for (const platform::audio::OutputDeviceInfo& info : backend->devices()) {
            std::unique_ptr<platform::audio::BufferedOutputIf> output = backend->create(info);
            // An output the backend cannot create is left out; the others are still listed.
            if (!output)
                continue;
            const std::string description = foldQuotes(info.description);
            const String name = String("ALSA: ") + String::fromUtf8(description.data(), description.size());
            found.push_back(
                std::make_unique<engine::output::BufferedDevice>(std::move(output), name, connections_, clocks_));
        }
    }
    bufferedDevices_ = std::move(found);
}
