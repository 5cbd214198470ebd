/*
 * Turns lists of file URLs into timeline clips on a worker thread, in the order the requests were
 * made. setUrls() queues a request stamped with the current generation and starts a pass if none
 * is active; run() takes requests until the queue is empty. clear() and requestStop() raise the
 * generation, which makes a pass give up the rest of an older request. lock_ guards the queue and
 * the counters, addLock_ the placing and adding of a clip. Where both are held, addLock_ is taken
 * first.
 */
#include "deck/TimelineItemCreatorThread.h"

#include "common/ThreadEnd.h"
#include "engine/DoubleBufferedList.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <QDir>

#include <algorithm>

using engine::timeline::TimelineItem;

TimelineItemCreatorThread::TimelineItemCreatorThread(engine::timeline::TimelineContainer* container,
                                                     engine::cache::CacheSystem* cache, ConnectionManager* connections,
                                                     QObject* parent)
    : QThread(parent)
    , container_(container)
    , cache_(cache)
    , connections_(connections)
{}

TimelineItemCreatorThread::~TimelineItemCreatorThread()
{
    // run() uses the members until it returns, so the thread has to be joined here, while they
    // still exist.
    requestStop();
    wait();
    common::afterThreadEnd(this);
}

void TimelineItemCreatorThread::setUrls(const QList<QUrl>& urls)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_)
            return;
        // The generation is copied under the lock clear() raises it under, so a request falls
        // wholly before or wholly after a clearing.
        pending_.push_back({urls, generation_});
        if (active_)
            return; // the running pass takes it
        // Set before the thread starts, so that a second request does not start it too. run()
        // resets it under the same lock hold that finds the queue empty; no request can slip in
        // between and stay unserved.
        active_ = true;
    }
    // The previous pass may still be returning from run(): starting a running thread does nothing.
    wait();
    start(QThread::InheritPriority);
}

void TimelineItemCreatorThread::clear()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++generation_;
        pending_.clear();
    }
    if (container_ == nullptr)
        return;
    // The generation is raised before this lock is taken. A pass that holds the lock now finishes
    // its add and the clip is removed below; a pass that takes it later sees the new generation
    // and deletes its clip.
    std::lock_guard<std::mutex> guard(addLock_);
    container_->removeAllItems();
}

void TimelineItemCreatorThread::requestStop()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Nothing sets this back, so setUrls() ignores requests from now on.
    stopping_ = true;
    ++generation_;
    pending_.clear();
}

int TimelineItemCreatorThread::createdCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return created_;
}

Qt::HANDLE TimelineItemCreatorThread::lastCreatorThread() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return lastCreator_;
}

int64_t TimelineItemCreatorThread::clipListEnd() const
{
    // Starting from 0 makes the first clip of an empty timeline begin at position 0.
    int64_t end = 0;
    DoubleBufferedList<TimelineItem*>::Reader reader(container_->items());
    for (TimelineItem* item : reader.list()) {
        if (!item->isPreview())
            end = std::max(end, item->timelineStart() + item->timelineLength());
    }
    return end;
}

void TimelineItemCreatorThread::run()
{
    const common::ThreadEnd end(this);
    if (container_ == nullptr) {
        std::lock_guard<std::mutex> guard(lock_);
        pending_.clear();
        active_ = false;
        return;
    }
    // The end of the clip this run added last, and the clearing it belongs to.
    int64_t lastEnd = 0;
    uint64_t lastEndGeneration = 0;
    for (;;) {
        Request request;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (pending_.empty() || stopping_) {
                active_ = false;
                return;
            }
            request = std::move(pending_.front());
            pending_.pop_front();
        }
        int row = 0;
        for (const QUrl& url : request.urls) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                // Checked before the clip is built, because building can be slow and a cleared
                // request needs no more clips.
                if (request.generation != generation_)
                    break;
            }
            const QByteArray path = QDir::toNativeSeparators(url.toLocalFile()).toUtf8();
            auto* item = new TimelineItem(String(path.constData()), 0, row, cache_, connections_);
            {
                std::lock_guard<std::mutex> guard(lock_);
                ++created_;
                lastCreator_ = QThread::currentThreadId();
            }
            // Held from the second generation check to addItem(), so a clearing cannot fall
            // between the check and the add.
            std::unique_lock<std::mutex> addGuard(addLock_);
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (request.generation != generation_) {
                    addGuard.unlock();
                    // The timeline has not received the clip yet, so it is still this thread's to
                    // delete.
                    delete item;
                    break;
                }
            }
            // An end from before a clearing would push new clips to the right. With a last end of
            // 500000 in generation 0, a request of generation 1 resets it to 0 and its first clip
            // can start at 0.
            if (lastEndGeneration != request.generation) {
                lastEnd = 0;
                lastEndGeneration = request.generation;
            }
            // The timeline's own end lags additions and removals (its worker updates it), so the clip list is measured
            // here.
            item->setPosition(std::max(clipListEnd(), lastEnd), false);
            item->setPreview(false, container_->isSnapToGridEnabled());
            if (!container_->isFirstItem(item))
                container_->syncItemTempo(item, false);
            // Read after the tempo sync, so that a length changed by it counts for the next clip.
            lastEnd = item->timelineStart() + item->timelineLength();
            // Last: from here on the clip is the timeline's, which may remove and delete it at any moment.
            container_->addItem(item, false);
            row = 1 - row;
        }
    }
}
