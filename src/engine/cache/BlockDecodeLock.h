#pragma once

#include <condition_variable>
#include <mutex>
#include <pthread.h>

namespace engine::cache
{

// The lock a path's decoder is used under: one decode at a time, a waiting urgent caller goes first, and a worker
// that holds the lock while an urgent caller waits runs at that caller's priority.
//
// An urgent caller decodes a block that a playing deck's read found missing (the cache's urgent thread), or is a
// high-priority read off the audio thread (an export) that decodes its missing block itself. A plain mutex would let
// a worker that decodes block after block of the same path take the lock again and again while the urgent caller
// waits, and a worker of normal priority could be preempted meanwhile. Here, while an urgent caller waits, no other
// caller is let in, so the urgent caller waits at most for the decode under way; and the lock itself is a
// priority-inheritance mutex (where the system offers one), so that decode runs at the waiting caller's priority.
//
// Not recursive; unlock() on the locking thread. lock() may wait; neither allocates.
class BlockDecodeLock
{
  public:
    BlockDecodeLock();
    ~BlockDecodeLock();
    BlockDecodeLock(const BlockDecodeLock&) = delete;
    BlockDecodeLock& operator=(const BlockDecodeLock&) = delete;

    void lock(bool urgent);
    void unlock();

    // Callers waiting at this moment (urgent ones included). For tests.
    [[nodiscard]] int waiting();
    // True when the lock inherits priority.
    [[nodiscard]] bool inheritsPriority() const noexcept { return inherits_; }

  private:
    pthread_mutex_t mutex_; // the decode lock
    std::mutex gateLock_;   // guards the counts; other callers wait at the gate while urgent ones wait
    std::condition_variable gate_;
    int urgentWaiting_ = 0;
    int waiting_ = 0;
    bool inherits_ = false;
};

} // namespace engine::cache
