#pragma once

#include "platform/vst/VstScanReport.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform::vst
{

// How the scan of one plug-in file ended.
struct VstScanOutcome
{
    enum class Kind
    {
        Reported, // the child reported: the plug-in's facts, or the host's reason for refusing it
        Crashed,  // the child was ended by a signal while loading the plug-in
        TimedOut, // the child was still busy at the time limit and was killed with its process group
        Failed,   // the child could not be started, or ended without a report
    };
    Kind kind = Kind::Failed;
    VstScanReport report;
    // Crashed: "crashed (SIGSEGV)"; timed out: "timed out"; failed: why. Empty for a report.
    std::string text;
};

// Scans plug-in files in child processes: one child per file runs `scanner <file>` (kestro_vst_scan), which loads the
// plug-in with the host and writes a VstScanReport on descriptor kVstScanReportFd; its standard input and outputs are
// /dev/null (plug-ins print). Each child is the leader of a process group of its own, so a child past its time limit
// is killed with whatever the plug-in started. A crash or a hang of a plug-in therefore ends only its child.
//
// Threads: run() on one thread at a time (the scan thread), which it occupies until every file is done; cancel() from
// any thread.
class VstScanRunner
{
  public:
    using Done = std::function<void(const std::string& path, const VstScanOutcome& outcome)>;

    // At most `parallel` children at once (at least one), each given `limit`.
    VstScanRunner(std::string scanner, int parallel, std::chrono::milliseconds limit);

    // Scans every path and calls `done` for each, on this thread, in the order they end. Returns when all are done,
    // or soon after cancel(): running children are then killed and not reported.
    void run(const std::vector<std::string>& paths, const Done& done);
    void cancel() { cancelledM.store(true, std::memory_order_release); }

    // How many children were started so far.
    [[nodiscard]] int childrenStarted() const { return startedM.load(std::memory_order_acquire); }
    // The children for this machine: processors - 1, at least one.
    [[nodiscard]] static int defaultParallel();

  private:
    std::string scannerM;
    int parallelM;
    std::chrono::milliseconds limitM;
    std::atomic<bool> cancelledM{false};
    std::atomic<int> startedM{0};
};

} // namespace platform::vst
