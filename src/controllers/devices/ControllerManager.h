#pragma once

#include "controllers/devices/HidManager.h"
#include "os/patterns/Singleton.h"
#include "os/thread/HighResolutionTimestamp.h"
#include "os/thread/Semaphore.h"
#include "platform/controllers/DeviceMonitor.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace os::mapping
{
class MappingManager;
}
namespace os::thread
{
class Thread;
}

namespace os::hid
{

class ControllerDevice;

// The controller device manager of this platform: MIDI ports through platform::controllers' MIDI backend (RtMidi over
// the ALSA sequencer and JACK MIDI), HID controllers through its HID backend (hidapi on hidraw), hot-plug through a
// udev monitor and the MIDI systems' port announcements read by a QSocketNotifier on the GUI thread, or, where no
// monitor opens (containers), a re-enumeration every 2 s on the GUI thread.
//
// Devices found at start are listed silently. A HID node that arrives later is opened by the "HID Manager thread"
// once 2000 ms passed since the last arrival event, when its product string is one of kHotPlugProductStrings; any
// other arrival makes that pass rescan the MIDI inputs instead. MIDI inputs are known by their names (a second port
// of one name is "2- " + name): a rescan adds the names not listed yet, and reopens a listed device whose port had
// vanished, with its clients still attached. MIDI devices are never removed; a pulled HID node's device is announced
// (deviceRemoved), stopped and deleted on the GUI thread.
//
// Threads: start, stop, onDeviceChange and the monitor run on the GUI thread (an arrival may also come from any
// other thread); the scans and rescans, with their deviceAdded and devicesChanged, on the "HID Manager thread".
// Lock order: arrival lock, then device lock or notification lock; the device lock is never held while listeners run.
class ControllerManager : public HidManagerAbs, public os::patterns::Singleton<ControllerManager>
{
    friend class os::patterns::Singleton<ControllerManager>;

  public:
    using Clock = std::function<HighResolutionTimestamp()>;
    using MonitorMaker = std::function<std::unique_ptr<platform::controllers::DeviceMonitorIf>()>;
    // What the manager works with; a null entry is the machine's own (the process-wide mapping manager, the
    // system backends and monitor, the monotonic clock).
    struct Setup
    {
        platform::controllers::MidiBackendIf* midi = nullptr;
        platform::controllers::HidBackendIf* hid = nullptr;
        os::mapping::MappingManager* mappings = nullptr;
        MonitorMaker monitor;
        Clock clock;
        int pollIntervalMs = 2000;
    };

    static constexpr int kQuietPeriodMs = 2000;
    static constexpr int kPassIntervalMs = 200;
    static constexpr const char* kHotPlugProductStrings[] = {"BRIX Controls", "BRIX RAW Controls", "VELMOR",
                                                             "TANDRI",        "TANDRI controls",   "Pelmar HID"};

    // Fills the admitted table from the mapping manager's device definitions, once.
    explicit ControllerManager(Setup setup);
    // The main routine has called stop; a thread still running is ended all the same, without stopping devices.
    ~ControllerManager() override;
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;

    // Starts the thread, lists the MIDI inputs and the admitted HID controllers and opens the hot-plug monitor
    // (its Qt parts only when a Qt application exists). Once; later calls do nothing.
    void start();
    // A device came or went. Arrivals only take note (any thread); a removal deletes the device (GUI thread).
    void onDeviceChange(const platform::controllers::DeviceEvent& event);

    void stop() override;
    void lockDevices() override;
    void unlockDevices() override;
    [[nodiscard]] const std::vector<HidDeviceIf*>& devices() override;

    // For checks: passes of the thread so far; the admitted table; whether the monitor opened (false: polling).
    [[nodiscard]] uint64_t passes() const { return passes_.load(); }
    // Returns once the thread has finished `count` more passes (false after the time limit or when it ended).
    bool waitForPasses(uint64_t count, int timeoutMs);
    [[nodiscard]] const std::vector<HidDeviceId>& accepted() const { return accepted_; }
    [[nodiscard]] bool monitorOpen() const { return monitorOpen_; }

  private:
    ControllerManager();

    struct Arrival
    {
        std::string path;
        int vendorId = 0;
        int productId = 0;
    };
    class Watch;

    [[nodiscard]] HighResolutionTimestamp now() const;
    void threadLoop();
    void endThread();
    void pass();
    void arrivalScan(const Arrival& arrival);
    void midiRescan();
    void checkMidiPresence();
    void listMidiInputsAtStart();
    void listHidAtStart();
    [[nodiscard]] ControllerDevice* makeMidiDevice(const platform::controllers::MidiPortInfo& port, int index);
    [[nodiscard]] ControllerDevice* makeHidDevice(const platform::controllers::HidDeviceInfo& info);
    [[nodiscard]] bool hidPathListed(const std::string& path);
    void readMonitor();
    void pollDevices();

    Setup setup_;
    platform::controllers::MidiBackendIf& midi_;
    platform::controllers::HidBackendIf& hid_;
    os::mapping::MappingManager& mappings_;

    std::vector<HidDeviceIf*> devices_; // owned
    std::atomic<bool> starting_{false};
    std::unique_ptr<os::thread::Thread> thread_;
    std::atomic<bool> running_{false};
    os::thread::Semaphore threadEnd_;
    os::thread::Semaphore wake_; // ends a pass's sleep early (stop)
    std::atomic<bool> arrivalPending_{false};
    HighResolutionTimestamp arrivalTime_;
    os::thread::CriticalSection arrivalLock_; // arrivalQueue_, arrivalTime_
    std::vector<Arrival> arrivalQueue_;
    os::thread::CriticalSection deviceLock_; // devices_, stale_
    std::set<HidDeviceIf*> stale_;           // MIDI devices whose port vanished
    std::atomic<bool> presenceCheck_{false};
    bool started_ = false;

    std::unique_ptr<platform::controllers::DeviceMonitorIf> monitor_;
    bool monitorOpen_ = false;
    std::unique_ptr<platform::controllers::PollingDeviceMonitor> poller_;
    std::unique_ptr<Watch> watch_;

    std::atomic<uint64_t> passes_{0};
    std::mutex passMutex_;
    std::condition_variable passDone_;
};

} // namespace os::hid
