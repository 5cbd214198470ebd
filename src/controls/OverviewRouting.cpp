/*
 * Forwards the routing overview's questions and changes to the connection manager, turning its
 * untyped node pointers back into engine types on the way. The method the caller picks decides the
 * cast: plain operations go through plain(), seekable ones through seekable(). Without a manager
 * every operation returns false. The manager is not owned and must outlive this object.
 */
#include "controls/OverviewRouting.h"

#include "engine/ConnectionManager.h"

namespace sw::application
{
namespace
{
// The overview keeps the nodes as the manager handed them out; these give them back their types.
engine::DataReadAbs* plain(const void* node)
{
    // A cast from void* checks nothing: the pointer must have been stored as exactly this type, so
    // a seekable node must not be passed here.
    return static_cast<engine::DataReadAbs*>(const_cast<void*>(node));
}

engine::DataReadSeekableAbs* seekable(const void* node)
{
    return static_cast<engine::DataReadSeekableAbs*>(const_cast<void*>(node));
}
} // namespace

OverviewRouting::OverviewRouting(ConnectionManager* manager)
    : manager_(manager)
{}

bool OverviewRouting::findConnection(const void* source, const void* target, int64_t& lastRead)
{
    // Without a manager the call is skipped, and lastRead keeps the caller's value.
    return manager_ != nullptr && manager_->findConnection(plain(source), plain(target), lastRead);
}

bool OverviewRouting::findSeekableConnection(const void* source, const void* target, int64_t& lastRead)
{
    return manager_ != nullptr && manager_->findSeekableConnection(seekable(source), seekable(target), lastRead);
}

bool OverviewRouting::isMasterClock(const void* device, int32_t& isMaster)
{
    return manager_ != nullptr && manager_->isMasterClock(plain(device), isMaster);
}

bool OverviewRouting::toggleMasterClock(const void* device, int32_t& isMaster)
{
    // isMaster is filled by the manager alone, so it means nothing new when there is none.
    return manager_ != nullptr && manager_->toggleMasterClock(plain(device), isMaster);
}

bool OverviewRouting::connectChannels(const void* source, const void* target, const std::vector<int>& sourceChannels,
                                      const std::vector<int>& destinationChannels)
{
    return manager_ != nullptr &&
           manager_->connectChannels(plain(source), plain(target), sourceChannels, destinationChannels);
}

bool OverviewRouting::connectSeekableChannels(const void* source, const void* target,
                                              const std::vector<int>& sourceChannels,
                                              const std::vector<int>& destinationChannels)
{
    // Both ends must be seekable nodes, as source and target get the same cast.
    return manager_ != nullptr &&
           manager_->connectSeekableChannels(seekable(source), seekable(target), sourceChannels, destinationChannels);
}

bool OverviewRouting::disconnect(const void* source, const void* target)
{
    return manager_ != nullptr && manager_->disconnect(plain(source), plain(target));
}

bool OverviewRouting::disconnectSeekable(const void* source, const void* target)
{
    return manager_ != nullptr && manager_->disconnectSeekable(seekable(source), seekable(target));
}

} // namespace sw::application
