#pragma once

#include "workspace/ClipDropTargetIf.h"

#include <QList>
#include <QUrl>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace workspace
{

// The one worker of the application that turns the deck windows' drag events into calls on their timeline views off
// the GUI thread, so that opening the dragged tracks never blocks the GUI.
//
// Producers (the deck windows, GUI thread) queue requests and return at once; moves never pile up (a move replaces
// the moves at the tail of the queue). The worker ("Cliploader work thread") takes every queued request in turn on
// each wake. cancel() drops a target's queued requests and returns once no target call is running.
class Cliploader
{
  public:
    static constexpr const char* kThreadRole = "Cliploader work thread";

    enum Kind : int
    {
        kEnter = 0,
        kMove = 1,
        kDrop = 2,
        kLeave = 3,
        kEnterCollection = 4,
    };

    Cliploader();
    // Releases the worker when release() was not called.
    ~Cliploader();
    Cliploader(const Cliploader&) = delete;
    Cliploader& operator=(const Cliploader&) = delete;

    // An empty list queues nothing.
    void enqueueDragEnter(ClipDropTargetIf* target, const QList<QUrl>& urls, int x, int y);
    // The target's collection, read before on the GUI thread, becomes clips on the worker.
    void enqueueDragEnterCollection(ClipDropTargetIf* target, int x, int y);
    void enqueueDragMove(ClipDropTargetIf* target, int x, int y);
    void enqueueDrop(ClipDropTargetIf* target, int x, int y);
    // Stops a clip creation in flight (the target's abort, on this thread), then queues the leave.
    void enqueueDragLeave(ClipDropTargetIf* target, int x, int y);
    // Drops every queued request of `target`, stops a clip creation for it in flight, and returns once the worker
    // is inside no call to it, or inside one the target has let go of (detachFromWorker): a target's window closing
    // never waits for a track being opened. Not on the worker. A null target waits for any call.
    void cancel(ClipDropTargetIf* target);
    // Stops and joins the worker; requests still queued are dropped. Later requests are ignored.
    void release();

    [[nodiscard]] size_t queuedRequests();

  private:
    struct Request
    {
        QList<QUrl> urls;
        int x = 0;
        int y = 0;
        int kind = kEnter;
        ClipDropTargetIf* target = nullptr;
    };
    void append(Request request);
    void run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Request> queue_; // lock
    bool running_ = true;       // lock
    bool busy_ = false;         // lock: the worker is inside a target call
    ClipDropTargetIf* current_ = nullptr; // lock: the target of that call
    std::thread thread_;
};

} // namespace workspace
