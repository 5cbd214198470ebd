/*
 * Runs queued paths through a limited number of parallel workers, driven by one queue thread per
 * run. Callers append paths under the queue lock and post the wake semaphore; the queue thread
 * then fills free places, deletes ended workers and sleeps until the next post. Workers report
 * back on their own threads, which forwards to the listener, returns the place and wakes the queue
 * thread again. Joining a run and ending it are both decided under the queue lock, so accepted
 * paths always have a loop to look at them.
 */
#include "engine/analyzer/Analyzer.h"

#include "engine/analyzer/AnalyzerNotificationIf.h"
#include "os/file/LogFile.h"
#include "os/systeminfo/SystemInfo.h"

#include <algorithm>

namespace engine
{

using os::thread::ScopedCriticalSection;

Analyzer::Analyzer()
    : Analyzer(Options{})
{}

Analyzer::Analyzer(const Options& options)
    : workerOptionsM(options.worker)
{
    const int64_t processors = options.processorCount > 0
                                   ? options.processorCount
                                   : static_cast<int64_t>(os::systeminfo::SystemInfo::instance()->processorCount());
    // One processor stays free for the rest of the program: 8 give 7 workers, 1 still gives 1.
    maxWorkersM = static_cast<int32_t>(std::max<int64_t>(1, processors - 1));
}

Analyzer::~Analyzer()
{
    // Workers report through this object, so they must be gone before its members are.
    cancel();
}

// ---- the library's calls ----------------------------------------------------------------------------------------

void Analyzer::analyze(AnalyzerNotificationIf* listener, const std::vector<String>& paths)
{
    {
        // Set before any path is queued, so the first report on the new paths already reaches this
        // listener. A run under way switches to it too.
        ScopedCriticalSection notify(notifyLockM);
        listenerM = listener;
    }
    // A run under way takes them up. This path takes no control lock: a listener may call it from a report while
    // cancel() holds that lock and waits for the run to drain.
    const auto joinRun = [&] {
        ScopedCriticalSection queue(queueLockM);
        if (!acceptingM)
            return false;
        queueM.insert(queueM.end(), paths.begin(), paths.end());
        joinedM = true;
        wakeSemM->post();
        return true;
    };
    if (joinRun())
        return;
    ScopedCriticalSection control(controlLockM);
    if (joinRun()) // another thread started a run meanwhile
        return;
    stopThread(); // a run that has ended: returns at once
    {
        ScopedCriticalSection queue(queueLockM);
        queueM.insert(queueM.end(), paths.begin(), paths.end());
    }
    // The queue is filled first; otherwise the new thread could find it empty and report
    // allFinished at once.
    startThread();
}

void Analyzer::cancel()
{
    ScopedCriticalSection control(controlLockM);
    stopThread();
    ScopedCriticalSection queue(queueLockM);
    queueM.clear();
}

// ---- the queue thread -------------------------------------------------------------------------------------------

void Analyzer::startThread()
{
    // Fresh semaphores, so posts left over from an earlier run cannot wake or end this one.
    finishedSemM = std::make_unique<os::thread::Semaphore>();
    wakeSemM = std::make_unique<os::thread::Semaphore>();
    {
        ScopedCriticalSection workers(workersLockM);
        freeSlotsM = maxWorkersM;
        stoppingM = false;
    }
    {
        ScopedCriticalSection queue(queueLockM);
        // Set before the thread starts: a very short run could otherwise clear the flag first and
        // leave it true with no loop behind it.
        acceptingM = true;
    }
    runningM.store(true, std::memory_order_release);
    threadM = std::make_unique<os::thread::Thread>(String("Analyzer Worker Thread"));
    threadM->bind(this, &Analyzer::queueLoop);
    if (threadM->start())
        return;
    log_message("", "Analyzer: could not start the Analyzer Worker Thread");
    threadM.reset();
    {
        ScopedCriticalSection queue(queueLockM);
        acceptingM = false;
        queueM.clear();
    }
    runningM.store(false, std::memory_order_release);
    ScopedCriticalSection notify(notifyLockM);
    // No queue thread exists to report the end, so it is reported here.
    if (listenerM != nullptr)
        listenerM->allFinished();
}

void Analyzer::stopThread()
{
    if (!threadM)
        return;
    {
        // Setting the flag and stopping the workers under one lock leaves no gap: a worker is
        // either in the list and gets the request, or is not started.
        ScopedCriticalSection workers(workersLockM);
        stoppingM = true;
        for (const auto& worker : workersM)
            worker->requestStop();
    }
    wakeSemM->post();
    finishedSemM->wait(0);
    threadM.reset();
}

void Analyzer::queueLoop()
{
    const auto idle = [this] {
        ScopedCriticalSection queue(queueLockM);
        ScopedCriticalSection workers(workersLockM);
        return workersM.empty() && (queueM.empty() || stoppingM);
    };
    for (;;) {
        while (startWorkerWhenPossible()) {
        }
        deleteDoneWorkers();
        if (!idle()) {
            wakeSemM->wait(0);
            continue;
        }
        {
            ScopedCriticalSection queue(queueLockM);
            joinedM = false;
        }
        {
            ScopedCriticalSection notify(notifyLockM);
            if (listenerM != nullptr)
                listenerM->allFinished();
        }
        // The run ends unless a call joined it since (from allFinished or from another thread, also with no paths):
        // that caller waits for an allFinished of its own.
        ScopedCriticalSection queue(queueLockM);
        // Checked under the queue lock, so no path can join between the check and the clearing of
        // acceptingM. idle() takes the same lock again, which needs it to be re-entrant.
        if (idle() && !joinedM) {
            acceptingM = false;
            break;
        }
    }
    runningM.store(false, std::memory_order_release);
    finishedSemM->post();
}

bool Analyzer::startWorkerWhenPossible()
{
    AnalyzerWorker* unstarted = nullptr;
    String path;
    {
        ScopedCriticalSection queue(queueLockM);
        if (queueM.empty())
            return false;
        // Both locks are held until the path has become a worker, so idle() never sees it missing
        // from both lists.
        ScopedCriticalSection workers(workersLockM);
        if (stoppingM || freeSlotsM <= 0)
            return false;
        path = queueM.front();
        queueM.pop_front();
        --freeSlotsM;
        workersM.push_back(std::make_unique<AnalyzerWorker>(path, this, workerOptionsM));
        if (!workersM.back()->isStarted())
            unstarted = workersM.back().get();
    }
    if (unstarted != nullptr) {
        log_message("", "Analyzer: could not start an Analyzer Work Thread for %s", path.c_str());
        // Called after the locks are released, because the report takes the notification lock,
        // which comes before them in the lock order. It also returns the place taken above.
        finished(unstarted, path, AnalysisOutcome::Stopped);
    }
    return true;
}

void Analyzer::deleteDoneWorkers()
{
    // Workers are moved out under the lock but destroyed after it: a worker marked done may still
    // be inside finished(), which needs that lock.
    std::vector<std::unique_ptr<AnalyzerWorker>> done;
    {
        ScopedCriticalSection workers(workersLockM);
        for (auto it = workersM.begin(); it != workersM.end();) {
            if ((*it)->isDone()) {
                done.push_back(std::move(*it));
                it = workersM.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Each deletion waits until the worker's thread has made its last report.
    done.clear();
}

// ---- the workers' reports ---------------------------------------------------------------------------------------

void Analyzer::started(AnalyzerWorker* /*worker*/, const String& path)
{
    ScopedCriticalSection notify(notifyLockM);
    if (listenerM != nullptr)
        listenerM->started(path);
}

void Analyzer::finished(AnalyzerWorker* /*worker*/, const String& path, AnalysisOutcome outcome)
{
    {
        ScopedCriticalSection notify(notifyLockM);
        if (listenerM != nullptr)
            listenerM->trackAnalyzed(path, outcome);
    }
    {
        ScopedCriticalSection workers(workersLockM);
        ++freeSlotsM;
    }
    // Posted after the place is returned; the other way round, the queue thread could wake, find
    // no free place and sleep again with paths waiting.
    wakeSemM->post();
}

void Analyzer::progress(AnalyzerWorker* /*worker*/, const String& path, int64_t totalFrames, int64_t positionFrames)
{
    // A slow listener holds up the reports of all workers here, since they share this lock.
    ScopedCriticalSection notify(notifyLockM);
    if (listenerM != nullptr)
        listenerM->progress(path, totalFrames, positionFrames);
}

} // namespace engine
