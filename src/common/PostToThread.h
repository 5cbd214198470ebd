#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <mutex>
#include <utility>

namespace common
{

// The lock postToThread's posts and calls take.
inline std::mutex& postedCallLock()
{
    static std::mutex lock;
    return lock;
}

namespace detail
{

// Whether this thread holds postedCallLock() to post a call.
inline thread_local bool postingCall = false;

// Holds postedCallLock() while a call is posted.
class PostingHold
{
  public:
    PostingHold()
        : lockM(postedCallLock())
    {
        postingCall = true;
    }
    ~PostingHold() { postingCall = false; }
    PostingHold(const PostingHold&) = delete;
    PostingHold& operator=(const PostingHold&) = delete;

  private:
    std::lock_guard<std::mutex> lockM;
};

// A call on its way to another thread. The thread that receives it takes postedCallLock() before it touches what the
// call carries, whether it runs the call or drops it unrun (a receiver deleted first, an application that ends with
// the call still queued): either way what the poster wrote is then seen as written before. A copy or a moved-from
// husk that the poster destroys while it posts needs no hold of its own.
template <class Call> class PostedCall
{
  public:
    explicit PostedCall(Call call)
        : callM(std::move(call))
    {}
    PostedCall(const PostedCall&) = default;
    PostedCall(PostedCall&&) noexcept = default;
    PostedCall& operator=(const PostedCall&) = delete;
    PostedCall& operator=(PostedCall&&) = delete;
    ~PostedCall()
    {
        if (!postingCall) {
            std::lock_guard<std::mutex> seen(postedCallLock());
        }
    }

    void operator()()
    {
        {
            std::lock_guard<std::mutex> seen(postedCallLock());
        }
        callM();
    }

  private:
    Call callM;
};

} // namespace detail

// Hands `call` to the thread of `receiver` through its event queue (any thread may post; the call runs there later,
// and not at all when the receiver is gone by then). The post and the call's arrival take one lock, so that
// ThreadSanitizer sees the hand-over of what the call carries, also when the call is dropped unrun: the toolkit's own
// queue locks are not built with it.
template <class Call> void postToThread(QObject* receiver, Call call)
{
    detail::PostingHold posting;
    QMetaObject::invokeMethod(receiver, detail::PostedCall<Call>(std::move(call)), Qt::QueuedConnection);
}

// Runs `call` on a thread of the application's thread pool, with the same visible hand-over as postToThread: the
// pool's queue locks are not built with ThreadSanitizer either.
template <class Call> void startInPool(Call call)
{
    detail::PostingHold posting;
    QThreadPool::globalInstance()->start(detail::PostedCall<Call>(std::move(call)));
}

} // namespace common
