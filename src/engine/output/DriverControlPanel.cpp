/*
 * Runs each control panel on a thread of its own, because the driver's panel call may block for as
 * long as the dialog is open. launch() puts a runner into runners_, runPanel() makes the driver
 * call and marks the runner finished, and either the closer thread or endRunners() takes it out
 * and waits for its exit. Taking a runner out of the list under panelLock_ makes the taker its
 * sole owner, so no runner is waited for or deleted twice.
 */
#include "engine/output/DriverControlPanel.h"

#include "os/file/LogFile.h"
#include "os/thread/Thread.h"
#include "platform/audio/LowLatencyDriverIf.h"

#include <algorithm>

namespace engine::output
{

namespace
{
constexpr const char* kPrefix = "LowLatencyDevice: ";
constexpr unsigned kScanMilliseconds = 100;
} // namespace

struct DriverControlPanel::Runner
{
    std::unique_ptr<os::thread::Thread> thread;
    os::thread::Semaphore exited;
    std::atomic<bool> finished{false}; // written under the panel lock
    platform::audio::LowLatencyDriverIf* driver = nullptr;
};

DriverControlPanel::DriverControlPanel(std::string description, std::function<void()> runnerReaped)
    : description_(std::move(description))
    , runnerReaped_(std::move(runnerReaped))
{}

DriverControlPanel::~DriverControlPanel()
{
    // The closer goes first, so runnerReaped_ can no longer be called while the remaining runners
    // are ended.
    stopCloser();
    endRunners();
}

void DriverControlPanel::stopCloser()
{
    std::lock_guard<std::mutex> guard(closerLock_);
    if (closer_ == nullptr)
        return;
    closerRunning_.store(false, std::memory_order_release);
    closerWake_.post(); // cuts its pause short
    // Polls every 10 ms until the loop has set its stopped flag, with closerLock_ held, so
    // startCloser() cannot create a second closer meanwhile. A reap in progress, including its
    // runnerReaped_ call, delays this.
    while (!closerStopped_.load(std::memory_order_acquire))
        os::thread::sleep(10);
    closer_.reset();
}

void DriverControlPanel::startCloser()
{
    std::lock_guard<std::mutex> guard(closerLock_);
    if (closer_ != nullptr)
        return;
    closer_ = std::make_unique<os::thread::Thread>(String("JACK Panel Closer"));
    closer_->bind(this, &DriverControlPanel::closerLoop);
    // Both flags are set before start(). With closerRunning_ false the new loop would end at once;
    // with closerStopped_ true stopCloser() would not wait for it.
    closerRunning_.store(true, std::memory_order_release);
    closerStopped_.store(false, std::memory_order_release);
    if (!closer_->start()) {
        closerRunning_.store(false);
        closerStopped_.store(true);
        closer_.reset();
    }
}

void DriverControlPanel::launch(platform::audio::LowLatencyDriverIf& driver)
{
    // Only a snapshot for the log: the holder may change or let go before the lock below is taken,
    // and that lock waits in any case.
    const bool held = panelLock_.isLocked();
    if (held) {
        const String owner = panelLock_.ownerName();
        log_message(kPrefix, "something weird is going on. mutex locked by: %s", owner.c_str());
    }
    auto runner = std::make_unique<Runner>();
    runner->driver = &driver;
    runner->thread = std::make_unique<os::thread::Thread>(String("Driver Control Panel"));
    // Stays valid when runners_ grows or the runner is taken out, since only the owning pointer
    // moves, not the Runner.
    Runner* raw = runner.get();
    runner->thread->bind([this, raw]() { runPanel(raw); });
    {
        panelLock_.lock(String("LowLatencyDevice::openControlPanel"));
        runners_.push_back(std::move(runner));
        if (!raw->thread->start()) {
            // The lock has been held since the push, so the last entry is still this runner.
            runners_.pop_back();
            log_message(kPrefix, "could not start the control panel of: %s", description_.c_str());
        }
        panelLock_.unlock();
    }
    if (held)
        log_message(kPrefix, "we recovered from weirdness");
}

void DriverControlPanel::runPanel(Runner* runner)
{
    if (runner->driver->controlPanel() == platform::audio::kDriverNotPresent)
        log_message(kPrefix, "the driver has no control panel (a JACK server has none): %s", description_.c_str());
    panelLock_.lock(String("LowLatencyDevice::panelDone"));
    // Set only after the driver call has returned, so a runner marked finished no longer uses the
    // driver. The lock also keeps a very quick panel from being marked before launch() has left
    // its locked section.
    runner->finished.store(true, std::memory_order_release);
    panelLock_.unlock();
    runner->exited.post(); // last: the runner may be deleted now
}

std::unique_ptr<DriverControlPanel::Runner> DriverControlPanel::takeRunner(bool finishedOnly, const char* owner)
{
    panelLock_.lock(String(owner));
    std::unique_ptr<Runner> taken;
    const auto found = std::find_if(runners_.begin(), runners_.end(), [finishedOnly](const auto& r) {
        return !finishedOnly || r->finished.load(std::memory_order_acquire);
    });
    if (found != runners_.end()) {
        taken = std::move(*found);
        runners_.erase(found);
    }
    panelLock_.unlock();
    return taken;
}

void DriverControlPanel::endRunner(std::unique_ptr<Runner> runner)
{
    // A runner cannot be cut short: its driver call returns when the dialog closes.
    runner->exited.wait(0);
}

void DriverControlPanel::endRunners()
{
    // Takes unfinished runners too, so an open dialog blocks this loop until it is closed. The
    // list lock is free during each wait, which runPanel() needs in order to finish.
    while (std::unique_ptr<Runner> runner = takeRunner(false, "LowLatencyDevice::close"))
        endRunner(std::move(runner));
}

size_t DriverControlPanel::runnerCount()
{
    panelLock_.lock(String("LowLatencyDevice::runnerCount"));
    const size_t count = runners_.size();
    panelLock_.unlock();
    return count;
}

void DriverControlPanel::closerLoop()
{
    while (closerRunning_.load(std::memory_order_acquire)) {
        // One runner is reaped per pass: three panels that finish together take three passes, with
        // a pause of up to 100 ms between them.
        if (std::unique_ptr<Runner> runner = takeRunner(true, "LowLatencyDevice::controlPanelCloserThread")) {
            endRunner(std::move(runner));
            if (runnerReaped_)
                runnerReaped_();
        }
        closerWake_.wait(kScanMilliseconds); // the pause between scans; the destructor cuts it short
    }
    closerStopped_.store(true, std::memory_order_release);
}

} // namespace engine::output
