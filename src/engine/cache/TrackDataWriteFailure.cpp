#include "engine/cache/TrackDataWriteFailure.h"

#include <mutex>

namespace engine::cache
{

namespace
{

// Held while the handler runs, so that clearing it waits for a call under way.
std::mutex& handlerLock()
{
    static std::mutex lock;
    return lock;
}

TrackDataWriteFailureHandler& handler()
{
    static TrackDataWriteFailureHandler instance;
    return instance;
}

} // namespace

void setTrackDataWriteFailureHandler(TrackDataWriteFailureHandler newHandler)
{
    std::lock_guard lock(handlerLock());
    handler() = std::move(newHandler);
}

void reportTrackDataWriteFailure(const String& trackPath)
{
    std::lock_guard lock(handlerLock());
    if (handler())
        handler()(trackPath);
}

} // namespace engine::cache
