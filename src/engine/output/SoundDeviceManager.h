#pragma once

#include "engine/output/SoundDeviceIf.h"
#include "os/patterns/Singleton.h"
#include "os/thread/CriticalSection.h"
#include "platform/audio/BufferedOutputIf.h"
#include "platform/audio/LowLatencyDriverIf.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ConnectionManager;
class DeviceClockSync;

// The process-wide list of sound output devices, filled when first asked (SoundDeviceManager::instance() is first
// used by the main routine, before the application object exists).
//
// It holds, in this order, the low-latency devices (device type 2, "JACK: " + a JACK server's name) and the buffered
// output devices (type 1, "ALSA: " + the description of one output of a platform backend). Each list is filled while
// it is empty, so the same device objects are returned on every call. Low-latency devices come from an enumerator
// function; the process-wide manager's makes one engine::output::LowLatencyDevice per reachable JACK server (the
// default server, then those named in $KESTRO_JACK_SERVERS), with the manager's connection manager and clock
// synchroniser. It never starts a server: with none running the list is empty.
//
// Device names carry no straight quotes: the routing texts that layouts store cannot hold them, so a description
// from the system is folded before it becomes a name (" to U+201D, ' to U+2019). The names the UI shows, stores and
// compares are these folded ones; what a backend connects to (a PCM name, a server id) stays as the system gave it.
//
// Devices live until the process ends: the process-wide manager leaves its devices alive when it is destroyed at exit
// (they are registered with services that are destroyed before it; the main routine closes every device first). A
// manager made with injected services (tests) owns its devices and destroys them.
//
// Threads: getDevices() from the main routine or the GUI thread, serialised by the manager's lock.
class SoundDeviceManager : public os::patterns::Singleton<SoundDeviceManager>
{
  public:
    using DeviceList = std::vector<std::unique_ptr<engine::output::SoundDeviceIf>>;
    using Backends = std::vector<std::unique_ptr<platform::audio::OutputBackendIf>>;
    // Makes the low-latency devices; called while that list is empty.
    using DeviceEnumerator = std::function<DeviceList(ConnectionManager* connections, DeviceClockSync* clocks)>;

    // The process-wide manager: the ALSA backend, the JACK servers, the process-wide connection manager and clock
    // synchroniser.
    SoundDeviceManager();
    // A manager over `backends` and `lowLatency` whose devices register with `connections` and `clocks` (which
    // outlive the manager).
    SoundDeviceManager(Backends backends, DeviceEnumerator lowLatency, ConnectionManager* connections,
                       DeviceClockSync* clocks);
    ~SoundDeviceManager();
    SoundDeviceManager(const SoundDeviceManager&) = delete;
    SoundDeviceManager& operator=(const SoundDeviceManager&) = delete;

    // Empties `devices`, fills the lists that are empty, then appends the low-latency devices followed by the
    // buffered output devices. The manager keeps owning them.
    void getDevices(std::vector<engine::output::SoundDeviceIf*>& devices);

    // One low-latency device per driver `backend` offers, named "JACK: " + its folded description; the process-wide
    // manager's enumerator over the JACK servers.
    [[nodiscard]] static DeviceList lowLatencyDevices(std::shared_ptr<platform::audio::DriverBackendIf> backend,
                                                      ConnectionManager* connections, DeviceClockSync* clocks);
    // `description` (UTF-8) with every " replaced by U+201D and every ' by U+2019.
    [[nodiscard]] static std::string foldQuotes(std::string_view description);

  private:
    // One buffered output device per output of every backend, in backend order.
    void enumerateBufferedOutputs();

    Backends backends_;
    DeviceEnumerator lowLatency_;
    ConnectionManager* connections_;
    DeviceClockSync* clocks_;
    bool ownsDevices_;
    DeviceList lowLatencyDevices_;
    DeviceList bufferedDevices_;
    os::thread::CriticalSection lock_;
};
