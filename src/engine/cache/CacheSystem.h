#pragma once

#include "base/primitives/String.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/CacheItemNotificationIf.h"
#include "engine/cache/CacheTaskQueue.h"
#include "engine/cache/CacheUrgentThread.h"
#include "engine/cache/CacheWorkerNotification.h"
#include "engine/cache/UrgentBlockSink.h"
#include "os/patterns/Singleton.h"
#include "os/thread/CriticalSection.h"
#include "os/thread/Semaphore.h"
#include "os/thread/Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine::cache
{

class CacheItem;
class CacheWorkerThread;

// The process-wide track cache: one CacheItem per path, shared and reference counted, and the pool of cache workers
// (one per processor) that run the hotspots' decode steps, dispatched by the "Cachesystem thread" in order of
// priority. While a deck plays, workers are held back from medium and low work so that a high-priority decode always
// finds a free worker. Blocks that a read on an audio thread found missing go to the "Cache urgent thread", which
// decodes them at once, ahead of every queued task (the audio thread itself never decodes).
//
// Lifetime: instance() creates the cache on first use and starts its threads; the program's entry calls shutdown()
// after the main routine returned (it stops every thread and deletes the items still registered, so that their
// track-data files are written); the singleton is deleted at exit.
//
// Threads and locks:
// - scheduleTask(): any thread that moves a hotspot, and workers (through owners re-queueing work). Analysis lock,
//   and inside it the task lock: the hotspot goes to its analysis run or into the queue in one hold.
// - hotspotRemoved(): any thread. On an ordinary thread it waits (polling every 10 ms) until no worker runs the
//   hotspot; on a worker thread it defers the deletion to the moment no worker runs it any more.
// - acquireCacheItem()/releaseCacheItem(), acquireForAnalysis()/releaseAnalysisItem(): any thread; registry lock
//   (an item is deleted after it is left). The analysis lock guards the driven items. releaseAnalysisItem() checks
//   that the run's unfinished hotspot is still the item's generator hotspot and queues it in one hold of the
//   analysis and task locks, so that a removal of that hotspot (which takes them after the item let it go) comes
//   wholly before (nothing is queued) or after (its task is taken out again).
// - playerStarted()/playerStopped(): any thread; atomic.
// - Lock order: the registry lock, then the analysis lock, then the task lock; the worker lock, then the task lock;
//   never the reverse. The analysis and registry locks are never taken with the worker lock held. No lock is held
//   while a hotspot runs or while an item or a hotspot is deleted; the only owner called under a lock is a driver's
//   scheduleTask (under the analysis lock), which only notes the hotspot.
class CacheSystem : public CacheItemNotificationIf,
                    public CacheWorkerNotification,
                    public UrgentBlockSink,
                    private CacheUrgentThread::Owner,
                    public os::patterns::Singleton<CacheSystem>
{
    friend class os::patterns::Singleton<CacheSystem>;

  public:
    using ItemFactory = std::function<CacheItem*(const String& path, CacheItemNotificationIf* owner)>;

    struct Options
    {
        // Workers to run; 0 asks the system information for the processor count.
        int processorCount = 0;
        // Makes the items of acquireCacheItem(); empty makes plain CacheItems.
        ItemFactory makeItem;
        // Tests: called by releaseAnalysisItem() with the unfinished hotspot it hands to the cache workers, after it
        // found the hotspot still the item's generator hotspot and before the task is queued, under the registry,
        // analysis and task locks (so it must not wait for a thread that needs them, except with a time limit).
        std::function<void(Hotspot* hotspot)> handBackSeam;
    };

    // Workers held back from medium and low tasks.
    struct Reserves
    {
        int medium;
        int low;
    };

    // A cache of its own (tests, tools), started at once.
    explicit CacheSystem(const Options& options);
    // shutdown(), then frees the lists.
    ~CacheSystem() override;
    CacheSystem(const CacheSystem&) = delete;
    CacheSystem& operator=(const CacheSystem&) = delete;

    // The item of `path` with its count raised, or a new item (count 1, not opened) entered in the registry.
    CacheItem* acquireCacheItem(const String& path);
    // The item of `path` for an analysis run, with its count raised: every path has one item, whoever asked first,
    // so that its track-data file has one writer. When the path has none, the item is made (count 1, not opened) and
    // the run drives its analysis (`drives` true): the decoding steps of the item's generator hotspot are handed to
    // `driver` (its scheduleTask, called under the analysis lock, must only note the hotspot; its hotspotRemoved
    // takes the hotspot back) instead of the cache workers, until releaseAnalysisItem, also while decks share the
    // item. When a deck holds the item already, the cache workers analyse it (`drives` false). Null when no item can
    // be made.
    CacheItem* acquireForAnalysis(const String& path, CacheItemNotificationIf* driver, bool& drives);
    // The run lets its item go (as releaseCacheItem) and stops driving it. When decks still hold the item and its
    // analysis is not over, the cache workers carry it on from where the run left it. The driver's thread, outside
    // a decoding step.
    void releaseAnalysisItem(CacheItem** item, CacheItemNotificationIf* driver);
    // Lowers the item's count. At zero the item leaves the registry, is deleted (after the registry lock is left)
    // and the caller's pointer is cleared; otherwise the pointer is left as it is.
    void releaseCacheItem(CacheItem** item);
    // A deck's timeline started / stopped playing.
    void playerStarted();
    void playerStopped();

    // CacheItemNotificationIf
    // Makes the cache the hotspot's urgent sink.
    void hotspotCreated(Hotspot* hotspot) override;
    // Takes the hotspot out of scheduling, tells its owner hotspotRemoved and clears its owner, then deletes it
    // (now, or deferred on a worker thread); the caller's pointer is cleared.
    void hotspotRemoved(Hotspot** hotspot) override;
    // Queues one decode step of the hotspot (refused while the hotspot is being removed) and wakes the scheduler.
    void scheduleTask(Hotspot* hotspot) override;

    // Stops the scheduler and every worker, waiting for the tasks under way; deletes the hotspots whose deletion was
    // deferred, the queued tasks, and the items still registered. Any thread but a worker.
    void shutdown();

    // UrgentBlockSink (audio threads): hands the hotspot to the urgent thread; lock-free.
    bool urgentBlock(Hotspot* hotspot) noexcept override;

    // CacheWorkerNotification (worker threads)
    void taskFinished(CacheWorkerThread* worker, const CacheTask& task) override;
    void workerStarted(int64_t threadId) override;

    // Workers held back from medium and low tasks, for `workers` workers: while a deck plays, half of them for
    // medium and all but one for low; while none plays, one for both, except that a single worker is never held
    // back (so that analysis still runs on a one-processor machine).
    [[nodiscard]] static Reserves reserves(int workers, bool playing) noexcept;
    // Whether a task of `priority` may take one of `freeWorkers` workers, given the reserves and what else is queued.
    [[nodiscard]] static bool mayDispatch(int priority, size_t freeWorkers, Reserves reserves, bool highQueued,
                                          bool mediumQueued) noexcept;

    [[nodiscard]] int workerCount() const noexcept { return workerCount_; }
    [[nodiscard]] int playingCount() const noexcept { return playing_.load(std::memory_order_relaxed); }
    // Inspection: workers on the free / busy list; queued tasks of a priority; registered items.
    [[nodiscard]] size_t freeWorkerCount();
    [[nodiscard]] size_t busyWorkerCount();
    [[nodiscard]] size_t queuedTasks(int priority);
    [[nodiscard]] size_t itemCount();

  private:
    // The process-wide cache: one worker per processor, plain items.
    CacheSystem();

    void startWorkers();
    void schedulerLoop();
    // Under the worker lock and then the task lock: takes the highest-priority task and hands it to a free worker
    // the task may have; re-queues it at the front when there is none. True when a task was dispatched.
    bool dispatchOne();
    [[nodiscard]] bool isWorkerThread();
    // Under the worker lock: a busy worker or the urgent thread runs the hotspot.
    [[nodiscard]] bool runByBusyWorker(const Hotspot* hotspot) const;
    // CacheUrgentThread::Owner (the urgent thread): the next urgent hotspot that is not being removed.
    Hotspot* takeUrgent() override;
    void urgentServed(Hotspot* hotspot) override;

    int workerCount_ = 1;
    int64_t workerCountWide_ = 1;
    std::vector<CacheWorkerThread*> freeWorkers_; // worker lock; taken from the front, given back at the back
    std::vector<CacheWorkerThread*> busyWorkers_; // worker lock
    os::thread::CriticalSection workerLock_;
    std::unordered_map<String, CacheItem*, PathHash> items_; // registry lock
    os::thread::CriticalSection registryLock_;
    std::vector<int64_t> workerThreadIds_; // worker-id lock
    os::thread::CriticalSection workerIdLock_;
    std::unique_ptr<os::thread::Thread> scheduler_;
    os::thread::Semaphore wake_{32768};
    os::thread::Semaphore schedulerStopped_;
    std::atomic<bool> running_{false};
    os::thread::CriticalSection taskLock_;
    CacheTaskQueue tasks_; // task lock
    std::atomic<int32_t> playing_{0};
    bool started_ = false;
    bool stopping_ = false;                   // worker lock: finished workers are not given back
    std::vector<Hotspot*> deferredDeletions_; // worker lock
    std::unique_ptr<CacheUrgentThread> urgent_;
    std::vector<Hotspot*> urgentQueue_;            // worker lock: handed over by the urgent thread's queue
    std::atomic<Hotspot*> urgentRunning_{nullptr}; // set under the worker lock
    ItemFactory makeItem_;
    std::function<void(Hotspot*)> handBackSeam_;

    // An item whose analysis an analysis run drives, and the generator hotspot handed to the run.
    struct DrivenItem
    {
        CacheItem* item = nullptr;
        CacheItemNotificationIf* driver = nullptr;
        Hotspot* hotspot = nullptr;
    };
    // The driven item a hotspot's decoding step goes to, or null. Analysis lock held.
    DrivenItem* drivenBy(const Hotspot* hotspot);
    std::vector<DrivenItem> drivenItems_; // analysis lock
    os::thread::CriticalSection analysisLock_;
};

} // namespace engine::cache
