#pragma once

#include "engine/timeline/NotificationQueue.h"
#include "engine/timeline/TimelineNotification.h"
#include "os/thread/CriticalSection.h"
#include "os/thread/Semaphore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace os::thread
{
class Thread;
}

namespace engine::timeline
{

class TimelineContainerPositionCallbackIf;
class TimelineContainerStateCallbackIf;
class TimelineContainerVisualCallbackIf;

// The notification part of a deck's timeline (TimelineContainer holds one and forwards its callback setters to it):
// the three callbacks the deck implements, each behind its own lock, the NotificationQueue, and the notification
// thread that delivers the queued records, in order, to the callbacks. Any thread posts; the audio thread never calls
// the UI, and the UI never waits for the audio thread.
//
// Delivery (notification thread): a position (type 0) goes to the position callback, then to the state callback;
// consecutive positions are coalesced to the newest (with the jump flag of any of them), so the callbacks see at most
// one position per pass. Types 1 to 7 go to the visual callback, 8 to 15 to the state callback. Each call holds only
// the lock of the callback it calls; a record whose callback is null is dropped. When the queue is empty the thread
// sleeps 1 ms, so a record is delivered within about a millisecond.
//
// Lifetime: the thread starts in the constructor; shutdown() (also run by the destructor) takes every record still
// queued without delivering it, logs one line "type: %s, count: %i" per type 0 to 15 with the number it took, stops
// the thread and waits for its end. The owner stops every poster before it.
class TimelineNotifier
{
  public:
    // Receives each shutdown count line; when empty, the lines go to the debug log (debug_log), not the user's log.
    using LogLine = std::function<void(const char* line)>;

    explicit TimelineNotifier(uint32_t capacity = NotificationQueue::kDefaultCapacity, LogLine logLine = {});
    ~TimelineNotifier();
    TimelineNotifier(const TimelineNotifier&) = delete;
    TimelineNotifier& operator=(const TimelineNotifier&) = delete;

    // Any thread: store the callback (or null) under its lock; a delivery in progress to the old one ends first.
    void setPositionCallback(TimelineContainerPositionCallbackIf* callback);
    void setVisualCallback(TimelineContainerVisualCallbackIf* callback);
    void setStateCallback(TimelineContainerStateCallbackIf* callback);

    // Not on the audio thread: queues the record (the queue owns its objects), waiting for a free pool entry when the
    // pool is exhausted (on the notification thread itself, which would wait for itself, the record is delivered at
    // once instead). Never waits for a delivery. After shutdown the record is dropped.
    void post(const TimelineNotification& record);
    // Audio thread (any thread): never allocates, locks or waits. For records without objects (every type but 5 with
    // a hand-over and 14). False when the pool is exhausted and the record is not a position: nothing was queued, and
    // the caller posts its news again later (a position is never refused: it is coalesced).
    [[nodiscard]] bool tryPost(const TimelineNotification& record) noexcept;
    // Type 5. With `removing` set, returns only once the visual callback has seen the removal (or there is none): the
    // caller may then destroy the removed clips. Not on the audio thread. Called from a callback (on the notification
    // thread itself), the removal is delivered at once instead of queued, since waiting would never end.
    void postContentsChanged(bool removing);

    // Owner, once: see the class comment. Posts arriving afterwards are dropped.
    void shutdown();

    // The notification thread's system id (0 before it runs and after shutdown).
    [[nodiscard]] int64_t threadId() const;
    [[nodiscard]] const NotificationQueue& queue() const { return queue_; }

  private:
    void run();
    void deliverPosition(const TimelineNotification& record);
    // Calls the operation of the record's type, then releases its objects.
    void deliver(TimelineNotification& record);
    void deliverVisual(const TimelineNotification& record);
    void deliverState(const TimelineNotification& record);

    os::thread::CriticalSection positionLock_;
    os::thread::CriticalSection visualLock_;
    os::thread::CriticalSection stateLock_;
    TimelineContainerPositionCallbackIf* positionCallback_ = nullptr; // guarded by positionLock_
    TimelineContainerVisualCallbackIf* visualCallback_ = nullptr;     // guarded by visualLock_
    TimelineContainerStateCallbackIf* stateCallback_ = nullptr;       // guarded by stateLock_

    NotificationQueue queue_;
    LogLine logLine_;
    std::unique_ptr<os::thread::Thread> thread_;
    os::thread::Semaphore threadEnd_;
    std::atomic<bool> running_{true};
    std::atomic<bool> stopped_{false};
    std::atomic<int64_t> threadId_{0};
    bool started_ = false;
};

} // namespace engine::timeline
