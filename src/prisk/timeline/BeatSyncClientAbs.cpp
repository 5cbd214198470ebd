/*
 * Ties a client's lifetime to the process-wide beat-sync server: construction adds it, destruction
 * removes it, and joining, leaving and state changes are forwarded there.
 */
#include "prisk/timeline/BeatSyncClientAbs.h"

#include "os/file/LogFile.h"
#include "prisk/timeline/BeatSyncServer.h"

#include <mutex>

namespace prisk
{

BeatSyncClientAbs::BeatSyncClientAbs()
    : changedAt_(HighResolutionTimestamp::now())
{
    BeatSyncServer::instance()->add(this);
}

BeatSyncClientAbs::~BeatSyncClientAbs()
{
    BeatSyncServer::instance()->remove(this);
}

void BeatSyncClientAbs::joinBeatSync()
{
    BeatSyncServer::instance()->join(this);
}

void BeatSyncClientAbs::leaveBeatSync()
{
    BeatSyncServer::instance()->remove(this);
}

void BeatSyncClientAbs::setSyncState(int state)
{
    // Both ends are valid states; anything outside is logged and dropped before the server sees
    // it.
    if (state < kOff || state > kSynced) {
        log_message("", "Invalid beat-sync state %i in BeatSyncClientAbs::setSyncState", state);
        return;
    }
    BeatSyncServer::instance()->setSyncState(this, state);
}

HighResolutionTimestamp BeatSyncClientAbs::changedAt() const
{
    BeatSyncServer* server = BeatSyncServer::instance();
    // `changedAt_` is guarded by the server's election lock, so it is copied out while that is
    // held.
    std::lock_guard<os::thread::WindowsMutex> guard(server->electionLock_);
    return changedAt_;
}

} // namespace prisk
