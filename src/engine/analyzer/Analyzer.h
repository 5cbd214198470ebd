#pragma once

#include "base/primitives/String.h"
#include "engine/analyzer/AnalyzerIf.h"
#include "engine/analyzer/AnalyzerWorker.h"
#include "engine/analyzer/AnalyzerWorkerNotificationIf.h"
#include "os/thread/CriticalSection.h"
#include "os/thread/Semaphore.h"
#include "os/thread/Thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace engine
{

// The analysis queue: analyses a list of audio files in the background so that each gets its track-data file
// (waveform, beat grid) before a deck loads it. The track library owns one and listens to it.
//
// A run: analyze() starts the queue thread ("Analyzer Worker Thread"), which starts one AnalyzerWorker per queued
// path while fewer than the parallel limit (processors - 1, at least 1) run, deletes the workers that are done,
// and reports allFinished once the queue is empty and every worker has ended; then the run is over. Paths handed
// to analyze() during a run join it.
//
// Threads and locks:
// - analyze() and cancel() on the library's thread; starting and stopping runs is serialised by the control lock.
//   cancel() (and the destructor) waits for the run to drain: each worker stops after its current decoding step.
//   A listener may call analyze() from a report (the paths join the run under way, or start another round after
//   allFinished), never cancel().
// - Reports reach the listener on the workers' threads (trackAnalyzed, progress) and the queue thread
//   (allFinished), each under the notification lock, so no two overlap.
// - Lock order: the control lock, then the notification lock, then the queue lock, then the workers lock; a report
//   holds the notification lock, so a listener's analyze() takes only the queue lock. No lock is held while a
//   worker is deleted (that waits for its thread).
class Analyzer : public AnalyzerIf, public AnalyzerWorkerNotificationIf
{
  public:
    struct Options
    {
        // Processors to size the parallel limit on; 0 asks the system information.
        int processorCount = 0;
        // What the workers use: the cache system whose items the decks hold and the analyses share (null: the
        // process-wide one).
        AnalyzerWorker::Options worker;
    };

    // Empty queue, no thread; the parallel limit from the machine's processor count.
    Analyzer();
    explicit Analyzer(const Options& options);
    // Cancels a run under way (waiting for it, allFinished included).
    ~Analyzer() override;
    Analyzer(const Analyzer&) = delete;
    Analyzer& operator=(const Analyzer&) = delete;

    // AnalyzerIf
    void analyze(AnalyzerNotificationIf* listener, const std::vector<String>& paths) override;
    void cancel() override;

    // The most analyses that run at once.
    [[nodiscard]] int32_t maxWorkers() const noexcept { return maxWorkersM; }
    // True from analyze() until the run's allFinished has been reported.
    [[nodiscard]] bool isRunning() const noexcept { return runningM.load(std::memory_order_acquire); }

    // AnalyzerWorkerNotificationIf (the workers' threads)
    void started(AnalyzerWorker* worker, const String& path) override;
    void finished(AnalyzerWorker* worker, const String& path, AnalysisOutcome outcome) override;
    void progress(AnalyzerWorker* worker, const String& path, int64_t totalFrames, int64_t positionFrames) override;

  private:
    void startThread();
    // Ends the run of the current thread object (asking its workers to stop when it still runs) and deletes the
    // object; nothing when there is none. Control lock held.
    void stopThread();
    void queueLoop();
    // Starts a worker for the first queued path when a place is free and the run is not stopping.
    bool startWorkerWhenPossible();
    void deleteDoneWorkers();

    AnalyzerNotificationIf* listenerM = nullptr; // notification lock
    std::deque<String> queueM;                   // queue lock
    os::thread::CriticalSection queueLockM;
    std::atomic<bool> runningM{false};
    std::unique_ptr<os::thread::Semaphore> finishedSemM; // one per run
    std::unique_ptr<os::thread::Semaphore> wakeSemM;     // one per run
    std::unique_ptr<os::thread::Thread> threadM;         // control lock
    // Free worker places of the run: maxWorkersM at its start, one taken per started worker and given back when the
    // worker has reported finished. A count under the workers lock rather than a semaphore, so that the queue
    // thread never waits for a place while it holds a lock that analyze() needs.
    int32_t freeSlotsM = 0; // workers lock
    int32_t maxWorkersM = 1;
    std::vector<std::unique_ptr<AnalyzerWorker>> workersM; // workers lock
    os::thread::CriticalSection workersLockM;
    os::thread::CriticalSection notifyLockM;

    os::thread::CriticalSection controlLockM;
    bool acceptingM = false; // queue lock: the run takes new paths (set at its start, cleared when it ends)
    bool joinedM = false;    // queue lock: an analyze() joined the run since its last allFinished began
    bool stoppingM = false;  // workers lock: the run starts no more workers
    AnalyzerWorker::Options workerOptionsM;
};

} // namespace engine
