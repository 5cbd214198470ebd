#include "engine/cache/CacheSystem.h"

#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheWorkerThread.h"
#include "engine/cache/Hotspot.h"
#include "engine/cache/HotspotNotificationIf.h"
#include "os/file/LogFile.h"
#include "os/systeminfo/SystemInfo.h"

#include <algorithm>

namespace engine::cache
{

using os::thread::ScopedCriticalSection;

CacheSystem::CacheSystem()
    : CacheSystem(Options{})
{}

CacheSystem::CacheSystem(const Options& options)
    : makeItem_(options.makeItem)
    , handBackSeam_(options.handBackSeam)
{
    // Created first, so deleted after this cache at exit: the items deleted by shutdown give back hotspots, which
    // release their blocks there.
    (void)BlockSourceRegistry::instance();
    const int processors = options.processorCount > 0
                               ? options.processorCount
                               : static_cast<int>(os::systeminfo::SystemInfo::instance()->processorCount());
    workerCount_ = std::max(1, processors);
    workerCountWide_ = workerCount_;
    startWorkers();
}

CacheSystem::~CacheSystem()
{
    shutdown();
}

void CacheSystem::startWorkers()
{
    if (started_)
        return;
    {
        ScopedCriticalSection guard(workerLock_);
        for (int i = 0; i < workerCount_; ++i) {
            auto* worker = new CacheWorkerThread(this);
            if (!worker->started()) {
                log_message("", "CacheSystem: could not start a cache worker thread");
                delete worker;
                continue;
            }
            freeWorkers_.push_back(worker);
        }
    }
    urgentQueue_.reserve(CacheUrgentThread::kSlots);
    urgent_ = std::make_unique<CacheUrgentThread>(static_cast<CacheUrgentThread::Owner*>(this));
    if (!urgent_->started())
        log_message("", "CacheSystem: could not start the Cache urgent thread");
    running_.store(true, std::memory_order_release);
    scheduler_ = std::make_unique<os::thread::Thread>(String("Cachesystem thread"));
    scheduler_->bind(this, &CacheSystem::schedulerLoop);
    if (!scheduler_->start()) {
        log_message("", "CacheSystem: could not start the Cachesystem thread");
        running_.store(false, std::memory_order_release);
        scheduler_.reset();
    }
    started_ = true;
}

CacheSystem::Reserves CacheSystem::reserves(int workers, bool playing) noexcept
{
    if (!playing) {
        const int one = workers > 1 ? 1 : 0;
        return Reserves{one, one};
    }
    // 1: 0/0, 2: 1/1, 4: 2/3, 8: 4/7, 16: 8/15; and the same rule for any other count.
    return Reserves{workers / 2, std::max(0, workers - 1)};
}

bool CacheSystem::mayDispatch(int priority, size_t freeWorkers, Reserves reserves, bool highQueued,
                              bool mediumQueued) noexcept
{
    switch (priority) {
    case kPriorityHigh:
        return freeWorkers > 0;
    case kPriorityMedium:
        return freeWorkers > static_cast<size_t>(reserves.medium) && !highQueued;
    case kPriorityLow:
        return freeWorkers > static_cast<size_t>(reserves.low) && !highQueued && !mediumQueued;
    default:
        return false;
    }
}

void CacheSystem::schedulerLoop()
{
    while (running_.load(std::memory_order_acquire)) {
        wake_.wait(0);
        while (running_.load(std::memory_order_acquire) && dispatchOne()) {
        }
    }
    schedulerStopped_.post();
}

bool CacheSystem::dispatchOne()
{
    // Both locks for the whole step: a task is always either queued or some busy worker's current task, so that
    // hotspotRemoved() never misses one and deletes a hotspot a worker is about to run.
    ScopedCriticalSection workers(workerLock_);
    ScopedCriticalSection tasks(taskLock_);
    CacheTask task;
    if (!tasks_.getHighestPriorityTask(task))
        return false;
    const int priority = task.hotspot->priority();
    const Reserves held = reserves(workerCount_, playing_.load(std::memory_order_relaxed) > 0);
    if (freeWorkers_.empty() || !mayDispatch(priority, freeWorkers_.size(), held, tasks_.count(kPriorityHigh) > 0,
                                             tasks_.count(kPriorityMedium) > 0)) {
        tasks_.queueTask(task, true); // a task of an impossible priority is dropped here
        return false;
    }
    CacheWorkerThread* worker = freeWorkers_.front();
    freeWorkers_.erase(freeWorkers_.begin());
    busyWorkers_.push_back(worker);
    worker->assign(task, priority);
    return true;
}

CacheSystem::DrivenItem* CacheSystem::drivenBy(const Hotspot* hotspot)
{
    for (DrivenItem& driven : drivenItems_) {
        if (driven.hotspot == hotspot)
            return &driven;
        // The generator hotspot of a driven item, asked for the first time.
        if (static_cast<HotspotNotificationIf*>(driven.item) == hotspot->owner() &&
            driven.item->generatorHotspot() == hotspot) {
            driven.hotspot = const_cast<Hotspot*>(hotspot);
            return &driven;
        }
    }
    return nullptr;
}

void CacheSystem::scheduleTask(Hotspot* hotspot)
{
    if (hotspot == nullptr)
        return;
    {
        // Looked up and queued in one hold of the analysis lock: the hotspot goes where the driven list sends it at
        // that moment, so a run that lets its item go meanwhile (releaseAnalysisItem) either finds the hotspot
        // handed to it (and queues it itself) or finds it queued here already.
        ScopedCriticalSection guard(analysisLock_);
        if (DrivenItem* driven = drivenBy(hotspot)) {
            driven->driver->scheduleTask(hotspot);
            return;
        }
        ScopedCriticalSection tasks(taskLock_);
        tasks_.queueTask(CacheTask{hotspot}, false);
    }
    wake_.post();
}

void CacheSystem::taskFinished(CacheWorkerThread* worker, const CacheTask& task)
{
    std::vector<Hotspot*> deletable;
    {
        ScopedCriticalSection guard(workerLock_);
        const auto busy = std::find(busyWorkers_.begin(), busyWorkers_.end(), worker);
        if (busy != busyWorkers_.end())
            busyWorkers_.erase(busy);
        for (auto it = deferredDeletions_.begin(); it != deferredDeletions_.end();) {
            if (runByBusyWorker(*it)) {
                ++it;
                continue;
            }
            {
                ScopedCriticalSection tasks(taskLock_);
                tasks_.endRemoval(*it);
            }
            deletable.push_back(*it);
            it = deferredDeletions_.erase(it);
        }
        if (!stopping_)
            freeWorkers_.push_back(worker);
    }
    for (Hotspot* hotspot : deletable)
        delete hotspot;
    wake_.post();
}

void CacheSystem::hotspotCreated(Hotspot* hotspot)
{
    if (hotspot != nullptr)
        hotspot->setUrgentSink(this);
}

bool CacheSystem::urgentBlock(Hotspot* hotspot) noexcept
{
    return urgent_ != nullptr && urgent_->push(hotspot);
}

Hotspot* CacheSystem::takeUrgent()
{
    ScopedCriticalSection workers(workerLock_);
    urgent_->drain(urgentQueue_);
    while (!urgentQueue_.empty()) {
        Hotspot* hotspot = urgentQueue_.front();
        urgentQueue_.erase(urgentQueue_.begin());
        bool removing = false;
        {
            ScopedCriticalSection tasks(taskLock_);
            removing = tasks_.isBeingRemoved(hotspot);
        }
        if (!removing) {
            urgentRunning_.store(hotspot, std::memory_order_release);
            return hotspot;
        }
    }
    return nullptr;
}

void CacheSystem::urgentServed(Hotspot* /*hotspot*/)
{
    ScopedCriticalSection guard(workerLock_);
    urgentRunning_.store(nullptr, std::memory_order_release);
}

void CacheSystem::workerStarted(int64_t threadId)
{
    ScopedCriticalSection guard(workerIdLock_);
    workerThreadIds_.push_back(threadId);
}

bool CacheSystem::isWorkerThread()
{
    const int64_t self = os::thread::currentThreadId();
    ScopedCriticalSection guard(workerIdLock_);
    return std::find(workerThreadIds_.begin(), workerThreadIds_.end(), self) != workerThreadIds_.end();
}

bool CacheSystem::runByBusyWorker(const Hotspot* hotspot) const
{
    return urgentRunning_.load(std::memory_order_acquire) == hotspot ||
           std::any_of(busyWorkers_.begin(), busyWorkers_.end(),
                       [hotspot](const CacheWorkerThread* worker) { return worker->currentTask().hotspot == hotspot; });
}

void CacheSystem::hotspotRemoved(Hotspot** pointer)
{
    Hotspot* hotspot = pointer != nullptr ? *pointer : nullptr;
    if (hotspot == nullptr)
        return;
    CacheItemNotificationIf* driver = nullptr;
    {
        // A hotspot handed to an analysis run goes back to it; it was never queued here.
        ScopedCriticalSection guard(analysisLock_);
        for (DrivenItem& driven : drivenItems_) {
            if (driven.hotspot == hotspot) {
                driver = driven.driver;
                driven.hotspot = nullptr;
                break;
            }
        }
    }
    if (driver != nullptr) {
        driver->hotspotRemoved(pointer);
        return;
    }
    {
        ScopedCriticalSection guard(taskLock_);
        tasks_.beginRemoval(hotspot);
    }
    {
        // No urgent hand-over may outlive the hotspot: its reader has left it, so none follows.
        ScopedCriticalSection guard(workerLock_);
        if (urgent_ != nullptr)
            urgent_->drain(urgentQueue_);
        urgentQueue_.erase(std::remove(urgentQueue_.begin(), urgentQueue_.end(), hotspot), urgentQueue_.end());
    }
    if (HotspotNotificationIf* owner = hotspot->owner())
        owner->hotspotRemoved(hotspot);
    hotspot->setOwner(nullptr);

    if (isWorkerThread()) {
        // Waiting here could mean waiting for this very thread: the hotspot goes when no busy worker runs it.
        ScopedCriticalSection guard(workerLock_);
        deferredDeletions_.push_back(hotspot);
        *pointer = nullptr;
        return;
    }
    for (;;) {
        {
            ScopedCriticalSection guard(workerLock_);
            if (!runByBusyWorker(hotspot))
                break;
        }
        os::thread::sleep(10);
    }
    {
        ScopedCriticalSection guard(taskLock_);
        tasks_.endRemoval(hotspot);
    }
    delete hotspot;
    *pointer = nullptr;
}

CacheItem* CacheSystem::acquireCacheItem(const String& path)
{
    ScopedCriticalSection guard(registryLock_);
    const auto found = items_.find(path);
    if (found != items_.end()) {
        found->second->addReference();
        return found->second;
    }
    CacheItem* item = makeItem_ ? makeItem_(path, this) : new CacheItem(path, this);
    if (item != nullptr)
        items_.emplace(path, item);
    return item;
}

CacheItem* CacheSystem::acquireForAnalysis(const String& path, CacheItemNotificationIf* driver, bool& drives)
{
    drives = false;
    ScopedCriticalSection guard(registryLock_);
    const auto found = items_.find(path);
    if (found != items_.end()) {
        found->second->addReference();
        return found->second;
    }
    CacheItem* item = makeItem_ ? makeItem_(path, this) : new CacheItem(path, this);
    if (item == nullptr)
        return nullptr;
    items_.emplace(path, item);
    if (driver != nullptr) {
        // Entered before anyone can open the item, so that the first decoding step it asks for goes to the run.
        ScopedCriticalSection analysis(analysisLock_);
        drivenItems_.push_back(DrivenItem{item, driver, nullptr});
        drives = true;
    }
    return item;
}

void CacheSystem::releaseAnalysisItem(CacheItem** pointer, CacheItemNotificationIf* driver)
{
    CacheItem* item = pointer != nullptr ? *pointer : nullptr;
    if (item == nullptr)
        return;
    bool held = false;
    bool queued = false;
    {
        ScopedCriticalSection guard(registryLock_);
        {
            ScopedCriticalSection analysis(analysisLock_);
            Hotspot* unfinished = nullptr;
            for (auto it = drivenItems_.begin(); it != drivenItems_.end(); ++it) {
                if (it->item == item && it->driver == driver) {
                    unfinished = it->hotspot;
                    drivenItems_.erase(it);
                    break;
                }
            }
            held = item->releaseReference() != 0;
            if (held && unfinished != nullptr) {
                // Decks hold the item: an analysis the run did not finish goes on on the cache workers. The check
                // that the hotspot is still the item's generator hotspot and the queueing are one hold of the
                // analysis and task locks, which the removal of the hotspot takes after the item let it go: a
                // removal that comes first is seen here (nothing is queued); one that comes after takes the task
                // out again before it deletes the hotspot. The registry lock keeps the item (and with it the
                // hotspot) from being deleted meanwhile.
                ScopedCriticalSection tasks(taskLock_);
                if (unfinished == item->generatorHotspot()) {
                    if (handBackSeam_)
                        handBackSeam_(unfinished);
                    queued = tasks_.queueTask(CacheTask{unfinished}, false);
                }
            }
        }
        if (!held) {
            const auto found = items_.find(item->path());
            if (found != items_.end() && found->second == item)
                items_.erase(found);
        }
    }
    if (held) {
        if (queued)
            wake_.post();
        return;
    }
    delete item;
    *pointer = nullptr;
}

void CacheSystem::releaseCacheItem(CacheItem** pointer)
{
    CacheItem* item = pointer != nullptr ? *pointer : nullptr;
    if (item == nullptr)
        return;
    {
        ScopedCriticalSection guard(registryLock_);
        if (item->releaseReference() != 0)
            return;
        const auto found = items_.find(item->path());
        if (found != items_.end() && found->second == item)
            items_.erase(found);
    }
    delete item;
    *pointer = nullptr;
}

void CacheSystem::playerStarted()
{
    playing_.fetch_add(1, std::memory_order_relaxed);
    wake_.post(); // the reserves changed: queued work may be dispatched differently
}

void CacheSystem::playerStopped()
{
    playing_.fetch_sub(1, std::memory_order_relaxed);
    wake_.post();
}

void CacheSystem::shutdown()
{
    if (started_) {
        if (urgent_ != nullptr)
            urgent_->stop();
        running_.store(false, std::memory_order_release);
        wake_.post();
        if (scheduler_ != nullptr)
            schedulerStopped_.wait(0);

        std::vector<CacheWorkerThread*> workers;
        {
            ScopedCriticalSection guard(workerLock_);
            stopping_ = true;
            workers = freeWorkers_;
            workers.insert(workers.end(), busyWorkers_.begin(), busyWorkers_.end());
        }
        // Busy workers finish the step in hand first.
        for (CacheWorkerThread* worker : workers)
            worker->stop();

        std::vector<Hotspot*> deferred;
        {
            ScopedCriticalSection guard(workerLock_);
            freeWorkers_.clear();
            busyWorkers_.clear();
            urgentQueue_.clear();
            deferred.swap(deferredDeletions_);
        }
        {
            ScopedCriticalSection guard(taskLock_);
            for (Hotspot* hotspot : deferred)
                tasks_.endRemoval(hotspot);
            tasks_.clear();
        }
        for (Hotspot* hotspot : deferred)
            delete hotspot;
        for (CacheWorkerThread* worker : workers)
            delete worker;
        {
            ScopedCriticalSection guard(workerIdLock_);
            workerThreadIds_.clear(); // system ids are reused by later threads
        }
        scheduler_.reset();
        started_ = false;
    }

    // The items still registered are deleted, so that their track-data files are written.
    std::vector<CacheItem*> items;
    {
        ScopedCriticalSection guard(registryLock_);
        {
            ScopedCriticalSection analysis(analysisLock_);
            drivenItems_.clear();
        }
        for (const auto& entry : items_)
            items.push_back(entry.second);
        items_.clear();
    }
    for (CacheItem* item : items)
        delete item;
}

size_t CacheSystem::freeWorkerCount()
{
    ScopedCriticalSection guard(workerLock_);
    return freeWorkers_.size();
}

size_t CacheSystem::busyWorkerCount()
{
    ScopedCriticalSection guard(workerLock_);
    return busyWorkers_.size();
}

size_t CacheSystem::queuedTasks(int priority)
{
    ScopedCriticalSection guard(taskLock_);
    return tasks_.count(priority);
}

size_t CacheSystem::itemCount()
{
    ScopedCriticalSection guard(registryLock_);
    return items_.size();
}

} // namespace engine::cache
