#pragma once

#include "engine/timeline/BeatSyncRecord.h"
#include "os/patterns/Singleton.h"
#include "os/thread/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine
{

class BeatSyncClientAbs;

// The process-wide beat-sync server: the newest beat information of the master deck and the master election among
// the deck timelines (BeatSyncClientAbs). Created on first use, deleted at process exit; it outlives every client and
// never owns one.
//
// Beat information: publish() runs on the master deck's audio thread, latest() on the synced decks' audio threads.
// Neither locks, allocates or waits. The records sit in ten slots; a writer fills the slot after the newest and then
// moves the index. Each slot carries a sequence counter (odd while it is written) so that a reader never takes a
// record that is being rewritten: it copies, checks the counter, and copies again in the rare case it changed.
//
// Election: every state change, election, registration and removal runs under one lock, the server's election lock
// (a recursive os::thread::Mutex). Two decks that claim master at once are therefore served one after the
// other: the second demotes the first, and exactly one master remains. Clients are told about their state changes
// (onBeatSyncStateChange) with that lock held, in the order the changes happen.
class BeatSyncServer : public os::patterns::Singleton<BeatSyncServer>
{
    friend class os::patterns::Singleton<BeatSyncServer>;

  public:
    static constexpr int32_t kRecords = 10;

    // Master deck's audio thread: the slot after the newest (wrapping from 9 to 0) receives the record, then becomes
    // the newest.
    void publish(const BeatSyncRecord& record) noexcept;
    // Synced decks' audio threads: copies the newest record into `out`. False, with `out` untouched, only if writers
    // kept rewriting the slot being read for several attempts in a row (not seen in practice).
    [[nodiscard]] bool latest(BeatSyncRecord* out) const noexcept;
    // Index of the newest record.
    [[nodiscard]] int32_t newest() const noexcept { return newest_.load(std::memory_order_acquire); }

    // Any thread but the audio thread (the timeline calls it when a synced deck starts to play): if another client is
    // master and plays, nothing happens; otherwise the client requests master (BeatSyncClientAbs::setSyncState(1)).
    void masterIfNone(BeatSyncClientAbs* client);

  private:
    friend class BeatSyncClientAbs;

    // One record as 64-bit atomic words, with its sequence counter (odd while a writer fills it).
    struct Slot
    {
        static constexpr size_t kWords = (sizeof(BeatSyncRecord) + 7) / 8;
        std::atomic<uint32_t> sequence{0};
        std::atomic<uint64_t> words[kWords];
    };

    BeatSyncServer();
    ~BeatSyncServer();

    // Called by BeatSyncClientAbs; each takes the election lock.
    void add(BeatSyncClientAbs* client);
    void join(BeatSyncClientAbs* client);
    void remove(BeatSyncClientAbs* client);
    void setSyncState(BeatSyncClientAbs* client, int state);
    // Caller holds the election lock. `client`'s own state has already been set.
    void arbitrate(BeatSyncClientAbs* client, int requested);

    mutable os::thread::Mutex electionLock_;
    std::vector<BeatSyncClientAbs*> clients_; // registration order; guarded by electionLock_
    Slot slots_[kRecords];
    std::atomic<int32_t> newest_{0};
};

} // namespace engine
