#pragma once

#include "os/thread/WindowsMutex.h"
#include "os/thread/WindowsSemaphore.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace os::thread
{
class WindowsThread;
}
namespace platform::audio
{
class AsioDriverIf;
}

namespace prisk::output
{

// The control panels of one low-latency device: each opened panel is a runner, a thread of its own that calls the
// driver's controlPanel() (which returns when the dialog closes) and then marks itself finished. The "ASIO Control
// Panel Closer Thread" reaps finished runners every 100 ms and tells the device after each (which releases a driver
// that only the panel had loaded). A JACK server has no dialog: its driver answers at once that there is none, and
// this is logged.
//
// Threads: launch() and endRunners() run on the device's command thread, which is also the only thread that loads and
// releases the driver, so a runner's driver is never released under it: the device ends the runners before it
// releases its driver. startCloser() from any thread; the closer thread calls `runnerReaped` (not under the panel
// lock). The panel lock guards the runner list only: it is never held while another lock or a thread is waited for.
class AsioControlPanel
{
public:
    // `description` names the driver in log lines; `runnerReaped` runs on the closer thread after each reaped runner.
    AsioControlPanel(std::string description, std::function<void()> runnerReaped);
    // Stops the closer thread and ends every runner.
    ~AsioControlPanel();
    AsioControlPanel(const AsioControlPanel&) = delete;
    AsioControlPanel& operator=(const AsioControlPanel&) = delete;

    // Starts the closer thread unless it runs.
    void startCloser();
    // Ends the closer thread (a reaping in progress finishes first). Not on the closer thread.
    void stopCloser();
    // Starts a runner on `driver`. Command thread.
    void launch(platform::audio::AsioDriverIf& driver);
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
    os::thread::WindowsMutex panelLock_;
    std::vector<std::unique_ptr<Runner>> runners_; // panelLock_

    std::mutex closerLock_; // closer_ creation and end
    std::unique_ptr<os::thread::WindowsThread> closer_;
    std::atomic<bool> closerRunning_{false};
    std::atomic<bool> closerStopped_{true};
    os::thread::WindowsSemaphore closerWake_;
};

} // namespace prisk::output
