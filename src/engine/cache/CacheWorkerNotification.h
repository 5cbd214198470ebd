#pragma once

#include "engine/cache/CacheTask.h"

#include <cstdint>

namespace engine::cache
{

class CacheWorkerThread;

// The owner of cache workers (the cache system). Both calls come from the worker's own thread.
class CacheWorkerNotification
{
  public:
    virtual ~CacheWorkerNotification() = default;

    // The worker ran `task`'s decode step and is free again.
    virtual void taskFinished(CacheWorkerThread* worker, const CacheTask& task) = 0;
    // The worker's thread began to run; `threadId` is its system id.
    virtual void workerStarted(int64_t threadId) = 0;
};

} // namespace engine::cache
