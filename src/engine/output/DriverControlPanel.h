#pragma once

#include "os/thread/Mutex.h"
#include "os/thread/Semaphore.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace os::thread
{
class Thread;
}
namespace platform::audio
{
class LowLatencyDriverIf;
}

namespace engine::output
{

// The control panels of one low-latency device: each opened panel is a runner, a thread of its own that calls the
// driver's controlPanel() (which returns when the dialog closes) and then marks itself finished. The "JACK Panel
// Closer" thread reaps finished runners every 100 ms and tells the device after each (which releases a driver
// that only the panel had loaded). A JACK server has no dialog: its driver answers at once that there is none, and
// this is logged.
//
// Threads: launch() and endRunners() run on the device's command thread, which is also the only thread that loads and
// releases the driver, so a runner's driver is never released under it: the device ends the runners before it
// releases its driver. startCloser() from any thread; the closer thread calls `runnerReaped` (not under the panel
// lock). The panel lock guards the runner list only: it is never held while another lock or a thread is waited for.
class DriverControlPanel
{
  public:
    // `description` names the driver in log lines; `runnerReaped` runs on the closer thread after each reaped runner.
    DriverControlPanel(std::string description, std::function<void()> runnerReaped);
    // Stops the closer thread and ends every runner.
    ~DriverControlPanel();
    DriverControlPanel(const DriverControlPanel&) = delete;
    DriverControlPanel& operator=(const DriverControlPanel&) = delete;

    // Starts the closer thread unless it runs.
    void startCloser();
    // Ends the closer thread (a reaping in progress finishes first). Not on the closer thread.
    void stopCloser();
    // Starts a runner on `driver`. Command thread.
    void launch(platform::audio::LowLatencyDriverIf& driver);
    // Ends every runner, waiting for each, before the driver is released. Command thread.
    void endRunners();
    [[nodiscard]] size_t runnerCount();

  private:
    struct Runner;

    void closerLoop();
    void runPanel(Runner* runner);
    // Takes the first runner out of the list (finished ones only with `finishedOnly`); null when none.
    std::unique_ptr<Runner> takeRunner(bool finishedOnly, const char* owner);
    static void endRunner(std::unique_ptr<Runner> runner);

    std::string description_;
    std::function<void()> runnerReaped_;
    os::thread::Mutex panelLock_;
    std::vector<std::unique_ptr<Runner>> runners_; // panelLock_

    std::mutex closerLock_; // closer_ creation and end
    std::unique_ptr<os::thread::Thread> closer_;
    std::atomic<bool> closerRunning_{false};
    std::atomic<bool> closerStopped_{true};
    os::thread::Semaphore closerWake_;
};

} // namespace engine::output
