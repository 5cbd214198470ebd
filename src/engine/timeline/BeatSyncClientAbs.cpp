/*
 * Forwards a deck's beat-sync calls to the shared BeatSyncServer, which holds the lock guarding
 * the client's fields. Construction registers the client, joining and leaving bracket its part in
 * elections, and destruction removes it.
 */
#include "engine/timeline/BeatSyncClientAbs.h"

#include "engine/timeline/BeatSyncServer.h"
#include "os/file/LogFile.h"

#include <mutex>

namespace engine
{

BeatSyncClientAbs::BeatSyncClientAbs()
    : changedAt_(HighResolutionTimestamp::now())
{
    BeatSyncServer::instance()->add(this);
}

BeatSyncClientAbs::~BeatSyncClientAbs()
{
    // Also reached after leaveBeatSync(), so remove() runs twice for such a client.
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
    if (state < kOff || state > kSynced) {
        log_message("", "Invalid beat-sync state %i in BeatSyncClientAbs::setSyncState", state);
        return;
    }
    BeatSyncServer::instance()->setSyncState(this, state);
}

HighResolutionTimestamp BeatSyncClientAbs::changedAt() const
{
    BeatSyncServer* server = BeatSyncServer::instance();
    // Held until the return value is copied, so an election cannot change the time midway.
    std::lock_guard<os::thread::Mutex> guard(server->electionLock_);
    return changedAt_;
}

} // namespace engine
