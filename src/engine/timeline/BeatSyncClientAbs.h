#pragma once

#include "os/thread/HighResolutionTimestamp.h"

#include <atomic>
#include <cstdint>

namespace engine
{

// The part of a deck timeline that takes part in beat sync (BeatSyncServer). States (BeatSyncState): 0 off,
// 1 master, 2 synced; at most one playing deck is master.
//
// A client is registered with the server from construction to destruction, but elections only see it between
// joinBeatSync() and leaveBeatSync(): an election on another thread calls isPlaying(), which must not reach an object
// that is still being built or already being torn down. The most derived class therefore calls joinBeatSync() as the
// last step of its constructor and leaveBeatSync() as the first step of its destructor.
class BeatSyncClientAbs
{
  public:
    enum BeatSyncState : int
    {
        kOff = 0,
        kMaster = 1,
        kSynced = 2,
    };

    // State 0, changed at now; registers with the server.
    BeatSyncClientAbs();
    // Leaves (if the derived class did not) and removes the registration.
    virtual ~BeatSyncClientAbs();
    BeatSyncClientAbs(const BeatSyncClientAbs&) = delete;
    BeatSyncClientAbs& operator=(const BeatSyncClientAbs&) = delete;

    // The client's state changed to `state`. Called with the server's election lock held, on the thread that runs
    // the election: it must not block and must not create or destroy clients (the timeline posts a notification).
    virtual void onBeatSyncStateChange(int state) = 0;
    // Whether the deck plays. Called with the election lock held; must not block.
    virtual bool isPlaying() = 0;

    // GUI, controller or deck thread (never the audio thread): stores the state (0, 1 or 2) and the time, runs the
    // election for it, and reports the final state through onBeatSyncStateChange if it differs from the old one.
    // Another value is logged and ignored.
    void setSyncState(int state);
    // Any thread, the audio thread included.
    [[nodiscard]] int syncState() const noexcept { return state_.load(std::memory_order_acquire); }
    // The time of creation or of the last state change (takes the election lock).
    [[nodiscard]] HighResolutionTimestamp changedAt() const;

  protected:
    // See the class comment. Both may be called more than once.
    void joinBeatSync();
    void leaveBeatSync();

  private:
    friend class BeatSyncServer;

    std::atomic<int32_t> state_{kOff};
    HighResolutionTimestamp changedAt_; // guarded by the election lock
    bool joined_ = false;               // guarded by the election lock
    bool registered_ = false;           // guarded by the election lock
};

} // namespace engine
