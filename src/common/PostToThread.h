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

// Hands `call` to the thread of `receiver` through its event queue (any thread may post; the call runs there later,
// and not at all when the receiver is gone by then). The post and the start of the call take one lock, so that
// ThreadSanitizer sees the hand-over of what the call carries: the toolkit's own queue locks are not built with it.
template <class Call>
void postToThread(QObject* receiver, Call call)
{
    std::lock_guard<std::mutex> posting(postedCallLock());
    QMetaObject::invokeMethod(
        receiver,
        [call = std::move(call)]() mutable {
            {
                std::lock_guard<std::mutex> seen(postedCallLock());
            }
            call();
        },
        Qt::QueuedConnection);
}

// Runs `call` on a thread of the application's thread pool, with the same visible hand-over as postToThread: the
// pool's queue locks are not built with ThreadSanitizer either.
template <class Call>
void startInPool(Call call)
{
    std::lock_guard<std::mutex> posting(postedCallLock());
    QThreadPool::globalInstance()->start([call = std::move(call)]() mutable {
        {
            std::lock_guard<std::mutex> seen(postedCallLock());
        }
        call();
    });
}

} // namespace common
