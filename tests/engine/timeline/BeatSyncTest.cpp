/*
 * Checks two things on the one shared server: how an election hands the master, synced and off
 * roles to decks, and how one thread publishes beat records while others read the newest. In the
 * election tests a request made on one fake deck can change another deck's role, and each deck
 * logs the states reported to it, so both the end state and the reports are compared. The record
 * tests fill a record from a single number, so a copy mixed from two records gives itself away.
 * The server outlives each test, so decks have to leave it when destroyed, and slots are counted
 * from wherever its newest record stands.
 */
#include "engine/timeline/BeatSyncClientAbs.h"
#include "engine/timeline/BeatSyncServer.h"

#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace engine
{
namespace
{

// A deck as the server sees it: whether it plays, and what it was told.
class FakeDeck : public BeatSyncClientAbs
{
  public:
    // Joining in the constructor's body means that the flag, the lock and the list below are
    // already built if an election calls this deck.
    FakeDeck() { joinBeatSync(); }
    // The deck leaves while its own members and overrides still exist; in a base destructor,
    // isPlaying would no longer reach this class.
    ~FakeDeck() override { leaveBeatSync(); }

    // Appends under the lock, because in the two-thread test reports and reads of the list can
    // come from different threads.
    void onBeatSyncStateChange(int state) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        told_.push_back(state);
    }
    bool isPlaying() override { return playing.load(); }

    // Returns a copy, so a caller can walk or index it without holding the lock.
    std::vector<int> told()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return told_;
    }
    // Separates a case's setup from its action: reports from the setup must not count among those
    // expected.
    void forget()
    {
        std::lock_guard<std::mutex> guard(lock_);
        told_.clear();
    }

    // Setting this tells the server nothing. That is why a step such as "A-" is followed by a
    // request, "A2", when a case wants the stop to take effect.
    std::atomic<bool> playing{false};

  private:
    std::mutex lock_;
    std::vector<int> told_;
};

// Steps over decks A, B, C: "A+" A starts playing, "A-" A stops, "A<n>" A requests state n, "Am" the server's
// masterIfNone for A.
void run(std::map<char, std::unique_ptr<FakeDeck>>& decks, const std::string& steps)
{
    // Steps are split at white space, so an empty string runs none, as the cases without a setup
    // need.
    std::istringstream in(steps);
    std::string step;
    while (in >> step) {
        // A letter without a deck makes at() throw, so a mistyped step ends the test instead of
        // being skipped.
        FakeDeck& deck = *decks.at(step[0]);
        if (step[1] == '+')
            deck.playing = true;
        else if (step[1] == '-')
            deck.playing = false;
        else if (step[1] == 'm')
            BeatSyncServer::instance()->masterIfNone(&deck);
        else
            deck.setSyncState(std::stoi(step.substr(1)));
    }
}

// States are written as digits: 0 off, 1 master, 2 synced. An empty told means that no deck may
// hear anything during the action.
struct ElectionCase
{
    const char* name;
    const char* setup;
    const char* action;
    const char* states; // final states of A, B, C
    const char* told;   // what each deck was told during the action, "A:2 B:1"
};

TEST(BeatSyncElection, FollowsTheMasterRules)
{
    // A request is not always the result. In the handover case A is master, B and C are synced,
    // and C changed last; after "A- A2" A is synced, C is master and B stays, hence "221" and "A:2
    // C:1".
    const ElectionCase cases[] = {
        {"pressing master on a playing deck demotes the other master", "A+ B+ A1", "B1", "210", "A:2 B:1"},
        {"a deck that asks for sync while another is master is synced", "A+ B+ A1", "B2", "120", "B:2"},
        {"a single playing master asking for off leaves sync", "A+ A1", "A0", "000", "A:0"},
        {"a lone deck that took master through sync can leave it", "A+ A2", "A0", "000", "A:0"},
        {"a lone stopped deck asking for off is off", "A+ A2 A-", "A0", "000", "A:0"},
        {"a stopped deck that asks for master ends synced", "", "A1", "200", "A:2"},
        {"a stopping master hands over to the most recently changed playing deck", "A+ B+ C+ A1 B2 C2", "A- A2", "221",
         "A:2 C:1"},
        {"a stopping master keeps the role when no other deck plays", "A+ A1 B2", "A- A2", "120", ""},
        {"a synced deck that starts without a playing master becomes master", "A+ A1 B2 A-", "B+ Bm", "210", "A:2 B:1"},
        {"a synced deck that starts beside a playing master stays synced", "A+ A1 B2", "B+ Bm", "120", ""},
        {"a deck alone that asks for sync takes the master role", "", "A2", "100", "A:1"},
        {"a state outside 0 to 2 is ignored", "A+ A1", "A7", "100", ""},
    };
    for (const ElectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<char, std::unique_ptr<FakeDeck>> decks;
        for (char name : {'A', 'B', 'C'})
            decks[name] = std::make_unique<FakeDeck>();
        run(decks, c.setup);
        for (auto& [name, deck] : decks)
            deck->forget();
        run(decks, c.action);
        std::string states;
        std::string told;
        // The map walks the decks by letter, so told lists reports by deck, not by time: "A:2 B:1"
        // does not say which came first.
        for (auto& [name, deck] : decks) {
            states += std::to_string(deck->syncState());
            for (int state : deck->told())
                told += (told.empty() ? "" : " ") + std::string(1, name) + ":" + std::to_string(state);
        }
        EXPECT_EQ(states, c.states);
        EXPECT_EQ(told, c.told);
    }
}

// Both threads claim the role in each round, and roles carry over, so from the second round on a
// master and a synced deck compete.
TEST(BeatSyncElection, TwoDecksClaimingMasterAtOnceLeaveExactlyOneMaster)
{
    constexpr int kRounds = 2000;
    FakeDeck a;
    FakeDeck b;
    a.playing = true;
    b.playing = true;
    FakeDeck* decks[2] = {&a, &b};
    // Each barrier expects both threads. Done is passed twice a round: first when both claims have
    // returned, then when the check is over, so thread 0 reads settled states while thread 1
    // waits.
    std::barrier start(2);
    std::barrier done(2);
    std::atomic<int> badRounds{0};
    auto claimer = [&](int self) {
        for (int round = 0; round < kRounds; ++round) {
            start.arrive_and_wait();
            decks[self]->setSyncState(BeatSyncClientAbs::kMaster);
            done.arrive_and_wait();
            if (self == 0) {
                const int masters = (a.syncState() == 1) + (b.syncState() == 1);
                const int synced = (a.syncState() == 2) + (b.syncState() == 2);
                // What each deck was told last is its state: the reports arrive in the order of the changes.
                const bool toldRight = a.told().back() == a.syncState() && b.told().back() == b.syncState();
                if (masters != 1 || synced != 1 || !toldRight)
                    ++badRounds;
            }
            // Nobody starts the next round before the check is done.
            done.arrive_and_wait();
        }
    };
    std::thread first(claimer, 0);
    std::thread second(claimer, 1);
    first.join();
    second.join();
    EXPECT_EQ(badRounds.load(), 0);
}

// A deck whose members are built after its base: an election must not ask it anything before it joined.
class SlowDeck : public BeatSyncClientAbs
{
  public:
    // The base is complete here but the deck has not joined, so the election started in this body
    // must pass it by. The flag is set before joining, so a question asked during the join is in
    // time.
    explicit SlowDeck(FakeDeck& other)
    {
        other.setSyncState(BeatSyncClientAbs::kOff); // another thread's election, as it were, while this one builds
        ready_ = true;
        joinBeatSync();
    }
    ~SlowDeck() override { leaveBeatSync(); }
    void onBeatSyncStateChange(int) override {}
    bool isPlaying() override
    {
        if (!ready_)
            askedTooEarly = true;
        ++asked;
        return true;
    }

    bool askedTooEarly = false;
    int asked = 0;

  private:
    bool ready_ = false;
};

// The same request for off is made twice: the first time the new deck has not joined and is not
// asked, the second time it has, and it takes the role.
TEST(BeatSyncElection, ElectionsSeeADeckOnlyBetweenJoiningAndLeaving)
{
    FakeDeck master;
    master.playing = true;
    master.setSyncState(BeatSyncClientAbs::kMaster);
    auto slow = std::make_unique<SlowDeck>(master);
    EXPECT_FALSE(slow->askedTooEarly);
    EXPECT_EQ(slow->asked, 0);
    EXPECT_EQ(master.syncState(), 0) << "alone, the master that asked for off left sync";

    master.setSyncState(BeatSyncClientAbs::kOff); // now the joined deck plays and is chosen
    EXPECT_GT(slow->asked, 0);
    EXPECT_EQ(slow->syncState(), 1);
    EXPECT_EQ(master.syncState(), 0);
    slow.reset();
    master.setSyncState(BeatSyncClientAbs::kSynced); // must not reach the deleted deck
    // It asked for sync but is the only deck left, so it becomes master.
    EXPECT_EQ(master.syncState(), 1);
}

// Derives each field from k, with beatLength holding k itself. For k = 7: nextBeatLength -7,
// beatOffset 21, scratchState 3, loopLength 35, both flags true. Consecutive numbers differ in
// every field set here.
BeatSyncRecord recordFor(int k)
{
    BeatSyncRecord record;
    record.speed = k;
    record.beatLength = k;
    record.nextBeatLength = -k;
    record.beatOffset = k * 3;
    record.masterFlag = (k & 1) != 0;
    record.beatInfo.scratchState = k % 4;
    record.beatInfo.loopLength = k * 5;
    record.beatInfo.factor = static_cast<float>(k % 1000);
    record.beatGridFlag = (k & 1) != 0;
    return record;
}

// Takes k back from beatLength and rebuilds the record; if beatLength is the field from another
// record, the remaining fields disagree with it.
bool consistent(const BeatSyncRecord& r)
{
    const int k = r.beatLength;
    const BeatSyncRecord expected = recordFor(k);
    return r.speed == expected.speed && r.nextBeatLength == expected.nextBeatLength &&
           r.beatOffset == expected.beatOffset && r.masterFlag == expected.masterFlag &&
           r.beatInfo.scratchState == expected.beatInfo.scratchState &&
           r.beatInfo.loopLength == expected.beatInfo.loopLength && r.beatInfo.factor == expected.beatInfo.factor &&
           r.beatGridFlag == expected.beatGridFlag;
}

TEST(BeatSyncServer, TheEleventhRecordOverwritesTheFirstAndBecomesTheNewest)
{
    BeatSyncServer* server = BeatSyncServer::instance();
    const int32_t before = server->newest();
    BeatSyncRecord out;
    for (int k = 1; k <= 11; ++k) {
        server->publish(recordFor(k));
        // Slots wrap round: with ten slots and newest at 4 beforehand, the records go to 5 to 9,
        // then 0 to 4, and the eleventh to 5 again.
        EXPECT_EQ(server->newest(), (before + k) % BeatSyncServer::kRecords);
        ASSERT_TRUE(server->latest(&out));
        EXPECT_EQ(out.beatLength, k);
        EXPECT_TRUE(consistent(out));
    }
    EXPECT_EQ(server->newest(), (before + 1) % BeatSyncServer::kRecords) << "the slot of the first record";
}

TEST(BeatSyncServer, ReadersNeverTakeAHalfWrittenRecordAndNothingAllocates)
{
    constexpr int kPublishes = 200000;
    BeatSyncServer* server = BeatSyncServer::instance();
    // Gives the readers a record to take before the writer's loop starts; the wait below ends only
    // after two successful reads.
    server->publish(recordFor(1));
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::atomic<uint64_t> allocations{0};
    auto reader = [&] {
        // Each thread opens its own scope and adds its count to the shared total after ending it.
        kestro::test::RealtimeScope audioThread;
        BeatSyncRecord out;
        while (writing.load()) {
            if (server->latest(&out)) {
                ++reads;
                if (!consistent(out))
                    ++torn;
            }
        }
        audioThread.end();
        allocations += audioThread.allocations();
    };
    std::thread readers[2] = {std::thread(reader), std::thread(reader)};
    while (reads.load() < 2)
        std::this_thread::yield(); // the readers run before and while the writer writes
    {
        kestro::test::RealtimeScope audioThread;
        for (int k = 2; k < kPublishes; ++k)
            server->publish(recordFor(k));
        audioThread.end();
        allocations += audioThread.allocations();
    }
    // Has to come before the joins, since the readers loop until it is cleared.
    writing = false;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(allocations.load(), 0u) << "hooks active: " << kestro::test::RealtimeScope::hooksActive();
}

} // namespace
} // namespace engine
