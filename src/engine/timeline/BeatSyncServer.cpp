#include "engine/timeline/BeatSyncServer.h"

#include "engine/timeline/BeatSyncClientAbs.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace engine
{

static_assert(std::is_trivially_copyable_v<BeatSyncRecord>, "records are handed over as raw words");

namespace
{
// A reader retries while the slot it reads is being rewritten, which needs writers to lap all ten slots meanwhile.
constexpr int kReadAttempts = 16;
} // namespace

BeatSyncServer::BeatSyncServer()
{
    const BeatSyncRecord defaults;
    uint64_t words[Slot::kWords] = {};
    std::memcpy(words, &defaults, sizeof defaults);
    for (Slot& slot : slots_)
        for (size_t i = 0; i < Slot::kWords; ++i)
            slot.words[i].store(words[i], std::memory_order_relaxed);
}

BeatSyncServer::~BeatSyncServer() = default;

void BeatSyncServer::publish(const BeatSyncRecord& record) noexcept
{
    uint64_t words[Slot::kWords] = {};
    std::memcpy(words, &record, sizeof record);
    const int32_t newest = newest_.load(std::memory_order_acquire);
    // Normally the slot after the newest is free; if another writer (a master just demoted, finishing its period)
    // is filling it, take the one after.
    for (int32_t step = 1; step <= kRecords; ++step) {
        const int32_t index = (newest + step) % kRecords;
        Slot& slot = slots_[index];
        uint32_t sequence = slot.sequence.load(std::memory_order_relaxed);
        if ((sequence & 1u) != 0 || !slot.sequence.compare_exchange_strong(
                                        sequence, sequence + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            continue;
        // Release stores: a reader that sees any new word also sees the odd counter afterwards.
        for (size_t i = 0; i < Slot::kWords; ++i)
            slot.words[i].store(words[i], std::memory_order_release);
        slot.sequence.store(sequence + 2, std::memory_order_release);
        newest_.store(index, std::memory_order_release);
        return;
    }
}

bool BeatSyncServer::latest(BeatSyncRecord* out) const noexcept
{
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const Slot& slot = slots_[newest_.load(std::memory_order_acquire)];
        const uint32_t before = slot.sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        uint64_t words[Slot::kWords];
        for (size_t i = 0; i < Slot::kWords; ++i)
            words[i] = slot.words[i].load(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) == before) {
            std::memcpy(out, words, sizeof *out);
            return true;
        }
    }
    return false;
}

void BeatSyncServer::add(BeatSyncClientAbs* client)
{
    std::lock_guard<os::thread::Mutex> guard(electionLock_);
    clients_.push_back(client);
    client->registered_ = true;
}

void BeatSyncServer::join(BeatSyncClientAbs* client)
{
    std::lock_guard<os::thread::Mutex> guard(electionLock_);
    client->joined_ = client->registered_;
}

void BeatSyncServer::remove(BeatSyncClientAbs* client)
{
    std::lock_guard<os::thread::Mutex> guard(electionLock_);
    client->joined_ = false;
    if (!client->registered_)
        return;
    client->registered_ = false;
    const auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it != clients_.end())
        clients_.erase(it);
}

void BeatSyncServer::setSyncState(BeatSyncClientAbs* client, int state)
{
    std::lock_guard<os::thread::Mutex> guard(electionLock_);
    const int old = client->state_.load();
    client->state_.store(state);
    client->changedAt_ = HighResolutionTimestamp::now();
    arbitrate(client, state);
    const int now = client->state_.load();
    if (now != old)
        client->onBeatSyncStateChange(now);
}

void BeatSyncServer::arbitrate(BeatSyncClientAbs* client, int requested)
{
    // Indexes, not iterators: the list does not change during an election (clients are created and destroyed under
    // this lock), but an index loop stays valid even if a callback broke that rule.
    if (requested == BeatSyncClientAbs::kMaster) {
        if (!client->isPlaying()) {
            client->state_.store(BeatSyncClientAbs::kSynced); // a deck that does not play is never master
            return;
        }
        for (size_t i = 0; i < clients_.size(); ++i) {
            BeatSyncClientAbs* other = clients_[i];
            if (other == client || !other->joined_ || other->state_.load() != BeatSyncClientAbs::kMaster)
                continue;
            other->state_.store(BeatSyncClientAbs::kSynced);
            other->changedAt_ = HighResolutionTimestamp::now();
            arbitrate(other, BeatSyncClientAbs::kSynced);
            const int now = other->state_.load();
            if (now != BeatSyncClientAbs::kMaster)
                other->onBeatSyncStateChange(now);
        }
        return;
    }

    // Off or synced: the request stands while another client is master.
    for (BeatSyncClientAbs* other : clients_)
        if (other != client && other->joined_ && other->state_.load() == BeatSyncClientAbs::kMaster)
            return;
    // Otherwise the most recently changed playing deck takes over (the first in registration order on a tie).
    BeatSyncClientAbs* chosen = nullptr;
    for (BeatSyncClientAbs* other : clients_) {
        if (other == client || !other->joined_ || !other->isPlaying())
            continue;
        if (chosen == nullptr || other->changedAt_.counter > chosen->changedAt_.counter)
            chosen = other;
    }
    if (chosen != nullptr) {
        const int previous = chosen->state_.load();
        chosen->state_.store(BeatSyncClientAbs::kMaster);
        chosen->changedAt_ = HighResolutionTimestamp::now();
        arbitrate(chosen, BeatSyncClientAbs::kMaster);
        const int now = chosen->state_.load();
        if (now != previous)
            chosen->onBeatSyncStateChange(now);
        return;
    }
    // No other deck plays: a deck that asks for sync keeps or takes the master role (there is nobody to follow); one
    // that asks for off leaves sync.
    if (requested == BeatSyncClientAbs::kOff)
        return;
    client->state_.store(BeatSyncClientAbs::kMaster);
}

void BeatSyncServer::masterIfNone(BeatSyncClientAbs* client)
{
    std::lock_guard<os::thread::Mutex> guard(electionLock_);
    for (BeatSyncClientAbs* other : clients_)
        if (other != client && other->joined_ && other->state_.load() == BeatSyncClientAbs::kMaster &&
            other->isPlaying())
            return;
    client->setSyncState(BeatSyncClientAbs::kMaster); // the lock is recursive
}

} // namespace engine
