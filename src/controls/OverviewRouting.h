#pragma once

#include <cstdint>
#include <vector>

class ConnectionManager;

namespace sw::application
{

// What the routing overview asks of the connection manager and what it changes there, with the engine nodes as the
// overview holds them (the identities of the manager's items). The manager looks every node up by identity, so a node
// that went away meanwhile is refused, never touched. This class forwards to a manager; tests override its operations
// to fake the answers or to record the calls. GUI thread.
class OverviewRouting
{
  public:
    explicit OverviewRouting(ConnectionManager* manager);
    virtual ~OverviewRouting() = default;
    OverviewRouting(const OverviewRouting&) = delete;
    OverviewRouting& operator=(const OverviewRouting&) = delete;

    // The last-read counter (a HighResolutionTimestamp counter) of the connection from source to target.
    virtual bool findConnection(const void* source, const void* target, int64_t& lastRead);
    virtual bool findSeekableConnection(const void* source, const void* target, int64_t& lastRead);
    virtual bool isMasterClock(const void* device, int32_t& isMaster);
    virtual bool toggleMasterClock(const void* device, int32_t& isMaster);
    virtual bool connectChannels(const void* source, const void* target, const std::vector<int>& sourceChannels,
                                 const std::vector<int>& destinationChannels);
    virtual bool connectSeekableChannels(const void* source, const void* target, const std::vector<int>& sourceChannels,
                                         const std::vector<int>& destinationChannels);
    virtual bool disconnect(const void* source, const void* target);
    virtual bool disconnectSeekable(const void* source, const void* target);

  private:
    ConnectionManager* manager_;
};

} // namespace sw::application
