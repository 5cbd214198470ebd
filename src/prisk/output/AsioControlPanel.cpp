/*
 * Keeps each driver control panel call off the caller's thread. launch() lists a Runner and starts
 * its thread; runPanel() makes the blocking driver call, sets `finished` under the panel lock and
 * posts `exited`. The closer loop and endRunners() both go through takeRunner(), which moves a
 * runner out of the list under that lock, so just one of them ends it, in endRunner() and outside
 * the lock.
 */
#include "prisk/output/AsioControlPanel.h"

#include "os/file/LogFile.h"
#include "os/thread/WindowsThread.h"
#include "platform/audio/AsioDriverIf.h"

#include <algorithm>

namespace prisk::output
{

namespace
{
constexpr const char* kPrefix = "WindowsAsioDevice";
constexpr unsigned kScanMilliseconds = 100;
} // namespace

// Shared between the list's owner and the running thread, which holds it by raw pointer; it has to
// live until `exited` is posted.
struct AsioControlPanel::Runner
{
    std::unique_ptr<os::thread::WindowsThread> thread;
    os::thread::WindowsSemaphore exited;
    std::atomic<bool> finished{false}; // written under the panel lock
    platform::audio::AsioDriverIf* driver = nullptr;
};

AsioControlPanel::AsioControlPanel(std::string description, std::function<void()> runnerReaped)
    : description_(std::move(description)),
      runnerReaped_(std::move(runnerReaped))
{
}

AsioControlPanel::~AsioControlPanel()
{
    // The closer goes first, so that `runnerReaped_` is no longer called while the remaining
    // runners are ended; endRunners() itself does not call it.
    stopCloser();
    endRunners();
}

void AsioControlPanel::stopCloser()
{
    // Held through the wait below, so a concurrent startCloser() cannot replace `closer_` before
    // the old loop has ended.
    std::lock_guard<std::mutex> guard(closerLock_);
    if (closer_ == nullptr)
        return;
    closerRunning_.store(false, std::memory_order_release);
    closerWake_.post(); // cuts its pause short
    while (!closerStopped_.load(std::memory_order_acquire))
        os::thread::sleep(10);
    closer_.reset();
}

void AsioControlPanel::startCloser()
{
    std::lock_guard<std::mutex> guard(closerLock_);
    if (closer_ != nullptr)
        return;
    closer_ = std::make_unique<os::thread::WindowsThread>(String("ASIO Control Panel Closer Thread"));
    closer_->bind(this, &AsioControlPanel::closerLoop);
    // Both flags are set before the start: a loop that found closerRunning_ false would leave at
    // once, and a stale closerStopped_ would let stopCloser() delete the thread object under a
    // running loop.
    closerRunning_.store(true, std::memory_order_release);
    closerStopped_.store(false, std::memory_order_release);
    if (!closer_->start()) {
        closerRunning_.store(false);
        closerStopped_.store(true);
        closer_.reset();
    }
}

void AsioControlPanel::launch(platform::audio::AsioDriverIf& driver)
{
    // A snapshot used for logging only; the lock is taken below in either case.
    const bool held = panelLock_.isLocked();
    if (held) {
        const String owner = panelLock_.ownerName();
        log_message(kPrefix, "something weird is going on. mutex locked by: %s", owner.c_str());
    }
    auto runner = std::make_unique<Runner>();
    runner->driver = &driver;
    runner->thread = std::make_unique<os::thread::WindowsThread>(String("ASIO Control Panel"));
    Runner* raw = runner.get();
    runner->thread->bind([this, raw]() { runPanel(raw); });
    {
        // Held over insertion and start: nobody can take the new runner out while `raw` is in use,
        // and after a failed start the last element is still this runner.
        panelLock_.lock(String("WindowsAsioDevice::openControlPanel"));
        runners_.push_back(std::move(runner));
        if (!raw->thread->start()) {
            runners_.pop_back();
            log_message(kPrefix, "could not start the control panel of: %s", description_.c_str());
        }
        panelLock_.unlock();
    }
    if (held)
        log_message(kPrefix, "we recovered from weirdness");
}

void AsioControlPanel::runPanel(Runner* runner)
{
    if (runner->driver->controlPanel() == platform::audio::ASE_NotPresent)
        log_message(kPrefix, "the driver has no control panel (a JACK server has none): %s", description_.c_str());
    panelLock_.lock(String("WindowsAsioDevice::panelDone"));
    runner->finished.store(true, std::memory_order_release);
    panelLock_.unlock();
    runner->exited.post(); // last: the runner may be deleted now
}

std::unique_ptr<AsioControlPanel::Runner> AsioControlPanel::takeRunner(bool finishedOnly, const char* owner)
{
    panelLock_.lock(String(owner));
    std::unique_ptr<Runner> taken;
    const auto found = std::find_if(runners_.begin(), runners_.end(), [finishedOnly](const auto& r) {
        return !finishedOnly || r->finished.load(std::memory_order_acquire);
    });
    if (found != runners_.end()) {
        // Ownership leaves with the caller, who waits without the panel lock; runPanel() needs
        // that lock to mark itself finished, so waiting under it would deadlock.
        taken = std::move(*found);
        runners_.erase(found);
    }
    panelLock_.unlock();
    return taken;
}

// Owns the runner by value, so it is destroyed on return, after the wait.
void AsioControlPanel::endRunner(std::unique_ptr<Runner> runner)
{
    // A runner cannot be cut short: its driver call returns when the dialog closes.
    runner->exited.wait(0);
}

void AsioControlPanel::endRunners()
{
    while (std::unique_ptr<Runner> runner = takeRunner(false, "WindowsAsioDevice::close"))
        endRunner(std::move(runner));
}

// A runner that was taken out and is still being waited for is not counted.
size_t AsioControlPanel::runnerCount()
{
    panelLock_.lock(String("WindowsAsioDevice::runnerCount"));
    const size_t count = runners_.size();
    panelLock_.unlock();
    return count;
}

void AsioControlPanel::closerLoop()
{
    while (closerRunning_.load(std::memory_order_acquire)) {
        // At most one runner is reaped per scan: of three panels that finished together, the last
        // is taken on the third scan, after two pauses.
        if (std::unique_ptr<Runner> runner = takeRunner(true, "WindowsAsioDevice::controlPanelCloserThread")) {
            endRunner(std::move(runner));
            if (runnerReaped_)
                runnerReaped_();
        }
        closerWake_.wait(kScanMilliseconds); // the pause between scans; the destructor cuts it short
    }
    closerStopped_.store(true, std::memory_order_release);
}

} // namespace prisk::output
