/*
 * Runs one worker thread that hands queued drag requests to their targets, one at a time. The
 * enqueue methods go through append, which refuses requests once the worker is stopping; run takes
 * them from the front. lock_ guards the queue and the flags but is let go during each target call,
 * so a slow call does not block producers. busy_ and current_ tell cancel whether such a call is
 * running, and idle_ signals its end.
 */
#include "workspace/Cliploader.h"

#include "os/thread/Thread.h"

#include <pthread.h>

#include <chrono>

#include <utility>

namespace workspace
{

Cliploader::Cliploader()
{
    // Started in the body, when every member that run() uses has its initial value.
    thread_ = std::thread([this] { run(); });
}

Cliploader::~Cliploader()
{
    release();
}

void Cliploader::append(Request request)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!running_)
            return;
        // With enter and move (5,5) queued, a move to (9,9) leaves enter and move (9,9). Moves
        // ahead of another kind of request stay, so the order between kinds is kept.
        if (request.kind == kMove) {
            while (!queue_.empty() && queue_.back().kind == kMove)
                queue_.pop_back();
        }
        queue_.push_back(std::move(request));
    }
    wake_.notify_one();
}

void Cliploader::enqueueDragEnter(ClipDropTargetIf* target, const QList<QUrl>& urls, int x, int y)
{
    if (urls.isEmpty() || target == nullptr)
        return;
    append(Request{urls, x, y, kEnter, target});
}

void Cliploader::enqueueDragEnterCollection(ClipDropTargetIf* target, int x, int y)
{
    if (target != nullptr)
        append(Request{{}, x, y, kEnterCollection, target});
}

void Cliploader::enqueueDragMove(ClipDropTargetIf* target, int x, int y)
{
    if (target != nullptr)
        append(Request{{}, x, y, kMove, target});
}

void Cliploader::enqueueDrop(ClipDropTargetIf* target, int x, int y)
{
    if (target != nullptr)
        append(Request{{}, x, y, kDrop, target});
}

void Cliploader::enqueueDragLeave(ClipDropTargetIf* target, int x, int y)
{
    if (target == nullptr)
        return;
    // Called directly because the worker may still be inside a long enter for this target, and a
    // queued leave would have to wait behind it.
    target->abortDragItemCreation();
    append(Request{{}, x, y, kLeave, target});
}

void Cliploader::cancel(ClipDropTargetIf* target)
{
    std::unique_lock<std::mutex> lock(lock_);
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->target == target)
            it = queue_.erase(it);
        else
            ++it;
    }
    // The enqueue methods reject null targets, so the loop above removed nothing in this case.
    if (target == nullptr) {
        idle_.wait(lock, [this] { return !busy_; });
        return;
    }
    if (!busy_ || current_ != target)
        return;
    // Stops between tracks; the track being opened is let go of when the target can, else waited for. The target
    // lets go only while its call opens a track, so the short steps around that are waited for and asked again.
    target->abortDragItemCreation();
    while (busy_ && current_ == target) {
        if (target->detachFromWorker())
            return;
        // The time limit makes the loop ask again in the middle of a call, not just at its end.
        // detachFromWorker runs with lock_ held, so it must not call back into this loader.
        idle_.wait_for(lock, std::chrono::milliseconds(2));
    }
}

void Cliploader::release()
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Changed under the lock, so the worker cannot miss the wake between testing its condition
        // and going to sleep.
        running_ = false;
    }
    wake_.notify_all();
    // Waits for a target call in progress. After an explicit release the thread is no longer
    // joinable, so the destructor's second call passes through.
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> lock(lock_);
    queue_.clear();
}

size_t Cliploader::queuedRequests()
{
    std::lock_guard<std::mutex> lock(lock_);
    return queue_.size();
}

void Cliploader::run()
{
    const String name = os::thread::Thread::systemName(String(kThreadRole));
    pthread_setname_np(pthread_self(), name.c_str());
    std::unique_lock<std::mutex> lock(lock_);
    while (true) {
        wake_.wait(lock, [this] { return !running_ || !queue_.empty(); });
        if (!running_)
            break;
        // Every request queued by now is handled before the next wait.
        while (running_ && !queue_.empty()) {
            Request request = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            current_ = request.target;
            // busy_ and current_ were set under the same lock that took the request out, so cancel
            // finds it either queued or running, never in between.
            lock.unlock();
            switch (request.kind) {
            case kEnter:
                request.target->dragEnterUrls(request.urls, request.x, request.y);
                break;
            case kMove:
                request.target->dragMove(request.x, request.y);
                break;
            case kDrop:
                request.target->dragDrop(request.x, request.y);
                break;
            case kEnterCollection:
                request.target->dragEnterCollection(request.x, request.y);
                break;
            default:
                request.target->dragLeave(request.x, request.y);
                break;
            }
            // The target is not touched from here on; it may already be gone if it let go of the
            // call.
            lock.lock();
            busy_ = false;
            current_ = nullptr;
            idle_.notify_all();
        }
    }
    busy_ = false;
    current_ = nullptr;
    idle_.notify_all();
}

} // namespace workspace
