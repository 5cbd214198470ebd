/*
 * Puts a counted gate in front of a pthread mutex. Urgent callers register and go straight to the
 * mutex; others pass the gate only while no urgent caller is registered, and check again once they
 * hold the mutex.
 */
#include "engine/cache/BlockDecodeLock.h"

namespace engine::cache
{

BlockDecodeLock::BlockDecodeLock()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    inherits_ = pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0 &&
                pthread_mutex_init(&mutex_, &attributes) == 0;
    if (!inherits_)
        pthread_mutex_init(&mutex_, nullptr);
    pthread_mutexattr_destroy(&attributes);
}

BlockDecodeLock::~BlockDecodeLock()
{
    pthread_mutex_destroy(&mutex_);
}

void BlockDecodeLock::lock(bool urgent)
{
    if (urgent) {
        {
            std::lock_guard<std::mutex> guard(gateLock_);
            ++urgentWaiting_;
            ++waiting_;
        }
        // The gate lock is left before this wait: a normal caller holding the mutex needs the gate
        // lock to go on, and would otherwise deadlock with this one.
        pthread_mutex_lock(&mutex_);
        std::lock_guard<std::mutex> guard(gateLock_);
        --waiting_;
        // The gate opens once the last urgent waiter has the mutex, not when it unlocks; woken
        // callers then queue at the mutex.
        if (--urgentWaiting_ == 0)
            gate_.notify_all();
        return;
    }

    std::unique_lock<std::mutex> guard(gateLock_);
    ++waiting_;
    for (;;) {
        gate_.wait(guard, [this] { return urgentWaiting_ == 0; });
        guard.unlock();
        pthread_mutex_lock(&mutex_);
        guard.lock();
        if (urgentWaiting_ == 0)
            break;
        // An urgent caller came while this one waited for the lock: it goes first.
        pthread_mutex_unlock(&mutex_);
    }
    --waiting_;
}

void BlockDecodeLock::unlock()
{
    pthread_mutex_unlock(&mutex_);
}

int BlockDecodeLock::waiting()
{
    std::lock_guard<std::mutex> guard(gateLock_);
    return waiting_;
}

} // namespace engine::cache
