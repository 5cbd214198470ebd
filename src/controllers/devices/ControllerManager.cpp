/*
 * Keeps the list of connected controllers and turns device events into additions, reopenings and
 * deletions. Start lists what is present; afterwards events from the monitor or the poller enter
 * through onDeviceChange. An arrival is only noted there with its time, and the manager thread
 * acts on it in a later pass, while the removal of a HID device is carried out at once on the
 * calling thread. A MIDI port that goes merely marks its device as stale, and the next rescan that
 * finds the port again reopens it. Stop ends the event sources, then the thread, and only then
 * deletes the devices both work on.
 */
#include "controllers/devices/ControllerManager.h"

#include "controllers/devices/ControllerDevice.h"
#include "controllers/mapping/MappingManager.h"
#include "os/file/LogFile.h"
#include "os/thread/Thread.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace os::hid
{

namespace pc = platform::controllers;
using os::thread::ScopedCriticalSection;

namespace
{

// Device paths and names are stored in this converted form, so a backend string has to pass
// through here before it is compared with them.
String text(const std::string& s)
{
    return String::fromUtf8(s.c_str(), s.size());
}

// The whole string must match, case included: "TANDRI" passes, "TANDRI 2" does not.
bool hotPlugAccepted(const std::string& product)
{
    return std::any_of(std::begin(ControllerManager::kHotPlugProductStrings),
                       std::end(ControllerManager::kHotPlugProductStrings),
                       [&](const char* accepted) { return product == accepted; });
}

} // namespace

// The GUI thread's side of hot-plug: a notifier per monitor descriptor, and the polling timer where no monitor
// opened.
class ControllerManager::Watch
{
  public:
    // Dereferences the manager's monitor_, so start must have set it. Qt delivers the notifiers
    // and the timer on the thread that builds this object.
    explicit Watch(ControllerManager& manager)
    {
        for (int fd : manager.monitor_->descriptors()) {
            auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            // The notifier is its own context object, so the connection goes with it and no call
            // reaches the manager once the watch is destroyed.
            QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                             [&manager] { manager.readMonitor(); });
            notifiers_.push_back(std::move(notifier));
        }
        if (manager.poller_) {
            QObject::connect(&timer_, &QTimer::timeout, &timer_, [&manager] { manager.pollDevices(); });
            timer_.start(manager.setup_.pollIntervalMs);
        }
    }

  private:
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
    QTimer timer_;
};

ControllerManager::ControllerManager()
    : ControllerManager(Setup{})
{}

// The references read setup_ after the move, which works because setup_ is declared before them in
// the class and so is initialised first.
ControllerManager::ControllerManager(Setup setup)
    : setup_(std::move(setup))
    , midi_(setup_.midi != nullptr ? *setup_.midi : pc::systemMidiBackend())
    , hid_(setup_.hid != nullptr ? *setup_.hid : pc::systemHidBackend())
    , mappings_(setup_.mappings != nullptr ? *setup_.mappings : *os::mapping::MappingManager::instance())
{
    mappings_.collectHidDeviceIds(accepted_);
}

ControllerManager::~ControllerManager()
{
    // The main routine has stopped the manager. A run that never got there (a test's process ending) still must not
    // leave the thread running on a deleted object.
    endThread();
    // After the Qt application has gone its notifiers cannot be deleted safely: the process is ending anyway.
    if (QCoreApplication::instance() == nullptr)
        (void)watch_.release();
    watch_.reset();
    // Stop empties the list, so devices are left here only when it did not run after the last
    // start.
    for (HidDeviceIf* device : devices_)
        delete device;
}

// Stamps arrivals and measures the quiet period alike, so a clock given in the setup governs both.
HighResolutionTimestamp ControllerManager::now() const
{
    return setup_.clock ? setup_.clock() : HighResolutionTimestamp::now();
}

void ControllerManager::start()
{
    if (started_)
        return;
    // While this is set, onDeviceChange ignores MIDI arrivals and pass does not rescan MIDI, which
    // leaves the first MIDI listing to this method alone.
    starting_.store(true);
    started_ = true;

    thread_ = std::make_unique<os::thread::Thread>(String("HID Manager thread"));
    thread_->bind(this, &ControllerManager::threadLoop);
    // Has to be true before the thread starts, because threadLoop tests it on entry and would
    // leave at once.
    running_.store(true);
    if (!thread_->start()) {
        running_.store(false);
        // With thread_ null, endThread returns early instead of waiting for a post that no thread
        // would make.
        thread_.reset();
        log_message("", "HID Manager thread could not be started: controllers plugged in later are not seen");
    }

    listMidiInputsAtStart();
    listHidAtStart();

    monitor_ = setup_.monitor ? setup_.monitor() : pc::makeSystemDeviceMonitor();
    monitorOpen_ = monitor_ != nullptr && monitor_->open();
    if (!monitorOpen_) {
        // Take the picture now, so that the first poll reports only what changed after start.
        poller_ = std::make_unique<pc::PollingDeviceMonitor>(midi_, hid_);
        (void)poller_->poll();
    }
    // Watch asks monitor_ for its descriptors even when polling does the work, so the pointer must
    // not stay null.
    if (monitor_ == nullptr)
        monitor_ = pc::makeSystemDeviceMonitor(); // unopened: no descriptors
    if (QCoreApplication::instance() != nullptr)
        watch_ = std::make_unique<Watch>(*this);
    starting_.store(false);

    size_t count = 0;
    {
        // The manager thread is already running and may be adding a HID device, hence the lock
        // just to count.
        ScopedCriticalSection guard(deviceLock_);
        count = devices_.size();
    }
    log_message("", "HID Manager: %zu controller(s) at start, hot-plug by %s", count,
                monitorOpen_ ? "device monitor" : "polling every 2 s");
}

// Needs no check for names already listed: the manager thread adds no MIDI device until starting_
// is cleared.
void ControllerManager::listMidiInputsAtStart()
{
    const std::vector<pc::MidiPortInfo> ports = midi_.inputs();
    for (size_t i = 0; i < ports.size(); ++i) {
        ControllerDevice* device = makeMidiDevice(ports[i], static_cast<int>(i));
        ScopedCriticalSection guard(deviceLock_);
        devices_.push_back(device);
    }
}

void ControllerManager::listHidAtStart()
{
    for (const pc::HidDeviceInfo& info : hid_.enumerate()) {
        const String product = text(info.product);
        // Stricter than the hot-plug test, which looks at the product string alone: here vendor
        // id, product id and one of the product strings must all match the same table entry.
        const bool admitted = std::any_of(accepted_.begin(), accepted_.end(), [&](const HidDeviceId& id) {
            return id.vendorId == info.vendorId && id.productId == info.productId &&
                   std::find(id.productStrings.begin(), id.productStrings.end(), product) != id.productStrings.end();
        });
        // The path test keeps out a node that the enumeration returns twice or that the manager
        // thread has already added from an arrival.
        if (!admitted || hidPathListed(info.path))
            continue;
        ControllerDevice* device = makeHidDevice(info);
        ScopedCriticalSection guard(deviceLock_);
        devices_.push_back(device);
    }
}

// The port name fills three fields, but it is the path that midiRescan later matches against port
// names. The device is not started here, and the caller owns it until it is put into devices_.
ControllerDevice* ControllerManager::makeMidiDevice(const pc::MidiPortInfo& port, int index)
{
    auto* device = new ControllerDevice(false, &midi_, &hid_, &mappings_);
    device->setPath(text(port.name));
    device->setProductName(text(port.name));
    device->setManufacturer(text(port.name));
    device->setVendorId(port.vendorId);
    device->setProductId(port.productId);
    device->setSerialNumber(text(std::to_string(index)));
    device->setPortIdentity(port.identity);
    return device;
}

// The path set here is the key by which a removal event finds the device and hidPathListed detects
// duplicates.
ControllerDevice* ControllerManager::makeHidDevice(const pc::HidDeviceInfo& info)
{
    auto* device = new ControllerDevice(true, &midi_, &hid_, &mappings_);
    device->setPath(text(info.path));
    device->setVendorId(info.vendorId);
    device->setProductId(info.productId);
    device->setProductName(text(info.product));
    device->setManufacturer(text(info.manufacturer));
    device->setSerialNumber(text(info.serialNumber));
    return device;
}

bool ControllerManager::hidPathListed(const std::string& path)
{
    const String wanted = text(path);
    ScopedCriticalSection guard(deviceLock_);
    return std::any_of(devices_.begin(), devices_.end(), [&](HidDeviceIf* d) {
        // The cast holds because devices_ is filled only from makeMidiDevice and makeHidDevice,
        // which both build a ControllerDevice. New code that adds another type would break it here
        // and in the other loops.
        return d->isHid() && static_cast<ControllerDevice*>(d)->path() == wanted;
    });
}

void ControllerManager::onDeviceChange(const pc::DeviceEvent& event)
{
    if (event.kind == pc::DeviceEvent::Kind::Arrival) {
        ScopedCriticalSection guard(arrivalLock_);
        if (event.hid) {
            // Repeated events for one node leave a single queue entry, though each of them still
            // renews the arrival time below.
            const bool queued = std::any_of(arrivalQueue_.begin(), arrivalQueue_.end(),
                                            [&](const Arrival& a) { return a.path == event.path; });
            if (!queued)
                arrivalQueue_.push_back({event.path, event.vendorId, event.productId});
        } else if (starting_.load())
            return;
        // Every noted arrival restarts the quiet period: with arrivals at 0 ms and 1500 ms,
        // nothing is scanned until more than 3500 ms.
        arrivalTime_ = now();
        arrivalPending_.store(true);
        return;
    }

    if (!event.hid) {
        // MIDI devices stay listed; one whose port went is reopened when the port returns.
        {
            ScopedCriticalSection guard(deviceLock_);
            for (HidDeviceIf* d : devices_)
                if (!d->isHid() && pc::eventNamesMidiPort(event, static_cast<ControllerDevice*>(d)->portIdentity()))
                    stale_.insert(d);
        }
        // The loop above marks only devices the event names. The manager thread then compares all
        // listed identities with the ports present, which keeps that enumeration off the calling
        // thread.
        presenceCheck_.store(true);
        return;
    }

    // The device of the pulled node: of two identical controllers, the one that went.
    HidDeviceIf* gone = nullptr;
    const String path = text(event.path);
    {
        ScopedCriticalSection guard(deviceLock_);
        for (HidDeviceIf* d : devices_)
            if (d->isHid() && static_cast<ControllerDevice*>(d)->path() == path) {
                gone = d;
                break;
            }
    }
    if (gone == nullptr)
        return;
    // Listeners hear of the removal while the device still exists, and the lock is free while they
    // run and while the device stops. It leaves the list before it is deleted, so nobody holding
    // the lock meets a dangling pointer.
    notifyDeviceRemoved(gone);
    gone->stop();
    {
        ScopedCriticalSection guard(deviceLock_);
        devices_.erase(std::find(devices_.begin(), devices_.end(), gone));
        stale_.erase(gone);
    }
    delete gone;
}

void ControllerManager::threadLoop()
{
    while (running_.load()) {
        pass();
        {
            // Counting under the mutex keeps waitForPasses from testing the count just before the
            // change and then sleeping through the notification.
            std::lock_guard guard(passMutex_);
            passes_.fetch_add(1);
        }
        passDone_.notify_all();
        if (running_.load())
            (void)wake_.wait(kPassIntervalMs);
    }
    {
        // Also wakes a waitForPasses whose passes will no longer come; it then returns false.
        std::lock_guard guard(passMutex_);
        running_.store(false);
    }
    passDone_.notify_all();
    // Must stay the last step, since endThread destroys the thread object after receiving this
    // post.
    threadEnd_.post();
}

void ControllerManager::pass()
{
    // This first look spares idle passes the lock. The time itself is compared under the lock, as
    // onDeviceChange writes it there.
    if (arrivalPending_.load()) {
        std::vector<Arrival> queued;
        bool due = false;
        {
            ScopedCriticalSection guard(arrivalLock_);
            if (arrivalPending_.load() &&
                HighResolutionTimestamp::elapsedMilliseconds(arrivalTime_, now()) > kQuietPeriodMs) {
                arrivalPending_.store(false);
                // Takes the whole burst at once. An arrival from now on sets the flag again and
                // begins a quiet period of its own.
                queued.swap(arrivalQueue_);
                due = true;
            }
        }
        if (due) {
            // Opened outside the arrival lock, so that events meanwhile never wait for the scan.
            for (const Arrival& arrival : queued)
                arrivalScan(arrival);
            // MIDI arrivals leave no queue entry, so an empty queue means that nothing but those
            // came in.
            if (queued.empty() && !starting_.load())
                midiRescan();
        }
    }
    // The flag is cleared before the check, so a removal reported during it sets the flag anew and
    // is handled in the next pass.
    if (presenceCheck_.exchange(false))
        checkMidiPresence();
}

void ControllerManager::arrivalScan(const Arrival& arrival)
{
    for (const pc::HidDeviceInfo& info : hid_.enumerate()) {
        // Ids count only when both are non-zero; otherwise the path alone decides. With ids given,
        // one arrival can add two identical controllers, and the second one's own arrival then
        // finds its path listed.
        const bool same =
            info.path == arrival.path || (arrival.vendorId != 0 && arrival.productId != 0 &&
                                          info.vendorId == arrival.vendorId && info.productId == arrival.productId);
        if (!same || !hotPlugAccepted(info.product) || hidPathListed(info.path))
            continue;
        ControllerDevice* device = makeHidDevice(info);
        {
            ScopedCriticalSection guard(deviceLock_);
            devices_.push_back(device);
        }
        notifyDeviceAdded(device);
    }
    // Sent once per arrival, even when no device was admitted.
    notifyDevicesChanged();
}

void ControllerManager::midiRescan()
{
    const std::vector<pc::MidiPortInfo> ports = midi_.inputs();
    const auto present = [&](const String& name) {
        return std::any_of(ports.begin(), ports.end(), [&](const pc::MidiPortInfo& p) { return text(p.name) == name; });
    };
    {
        // Devices whose name is absent are marked first. The loop below then clears the mark of
        // each device whose port is present and reopens it.
        ScopedCriticalSection guard(deviceLock_);
        for (HidDeviceIf* d : devices_)
            if (!d->isHid() && !present(static_cast<ControllerDevice*>(d)->path()))
                stale_.insert(d);
    }
    bool added = false;
    for (size_t i = 0; i < ports.size(); ++i) {
        const pc::MidiPortInfo& port = ports[i];
        const String name = text(port.name);
        ControllerDevice* listed = nullptr;
        bool wasStale = false;
        {
            ScopedCriticalSection guard(deviceLock_);
            for (HidDeviceIf* d : devices_)
                if (!d->isHid() && static_cast<ControllerDevice*>(d)->path() == name) {
                    listed = static_cast<ControllerDevice*>(d);
                    wasStale = stale_.erase(d) > 0;
                    break;
                }
        }
        // A port can return under the same name with another identity without its loss ever being
        // noticed, so a changed identity is enough for a reopen.
        if (listed != nullptr) {
            // MIDI devices are never deleted before stop, which ends this thread first.
            if (wasStale || listed->portIdentity() != port.identity)
                listed->reopen(port.identity);
            continue;
        }
        ControllerDevice* device = makeMidiDevice(port, static_cast<int>(i));
        {
            ScopedCriticalSection guard(deviceLock_);
            devices_.push_back(device);
        }
        notifyDeviceAdded(device);
        added = true;
    }
    if (added)
        notifyDevicesChanged();
}

// Compares identities, where midiRescan compares names, and only marks devices. Reopening waits
// for the rescan that a later arrival triggers.
void ControllerManager::checkMidiPresence()
{
    const std::vector<pc::MidiPortInfo> ports = midi_.inputs();
    ScopedCriticalSection guard(deviceLock_);
    for (HidDeviceIf* d : devices_) {
        if (d->isHid())
            continue;
        const std::string identity = static_cast<ControllerDevice*>(d)->portIdentity();
        if (std::none_of(ports.begin(), ports.end(), [&](const pc::MidiPortInfo& p) { return p.identity == identity; }))
            stale_.insert(d);
    }
}

void ControllerManager::readMonitor()
{
    for (const pc::DeviceEvent& event : monitor_->read())
        onDeviceChange(event);
}

void ControllerManager::pollDevices()
{
    for (const pc::DeviceEvent& event : poller_->poll())
        onDeviceChange(event);
}

bool ControllerManager::waitForPasses(uint64_t count, int timeoutMs)
{
    std::unique_lock lock(passMutex_);
    // A pass already under way counts as one. With 7 passes done and a count of 2 the target is 9,
    // so at least one full pass begins after the call.
    const uint64_t target = passes_.load() + count;
    return passDone_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return passes_.load() >= target || !running_.load();
    }) && passes_.load() >= target;
}

void ControllerManager::stop()
{
    if (!started_)
        return;
    started_ = false;
    // The notifiers go first, so no event can touch devices during the shutdown, and they must go
    // before the monitor whose descriptors they watch.
    watch_.reset();
    endThread();
    {
        ScopedCriticalSection guard(deviceLock_);
        for (HidDeviceIf* device : devices_) {
            device->stop();
            delete device;
        }
        devices_.clear();
        stale_.clear();
    }
    poller_.reset();
    monitor_.reset();
    log_message("", "HID Manager thread stopped, controllers closed");
}

void ControllerManager::endThread()
{
    if (!thread_)
        return;
    // Cleared before the post, so that the woken loop sees it and leaves instead of sleeping
    // again.
    running_.store(false);
    wake_.post();
    (void)threadEnd_.wait(0);
    thread_.reset();
}

void ControllerManager::lockDevices()
{
    deviceLock_.enter();
}

void ControllerManager::unlockDevices()
{
    deviceLock_.leave();
}

// Hands out the live list, not a copy. Callers need lockDevices around the whole use, because the
// manager thread appends and removals erase.
const std::vector<HidDeviceIf*>& ControllerManager::devices()
{
    return devices_;
}

} // namespace os::hid
