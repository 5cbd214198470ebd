/*
 * Exercises a notification queue with a fixed pool of entries, mostly while that pool is full.
 * Under pressure a newer position may stand for an older one and keep its jump, whereas a record
 * of another type is refused by tryPush or waits in push. Single-threaded tests check field
 * transport and scripted exhaustion, a threaded one checks loss and order across two takers, and
 * the last counts allocations and locks. Each test builds its own queue.
 */
#include "engine/timeline/NotificationQueue.h"

#include "base/primitives/String.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace engine::timeline
{
namespace
{

TimelineItem* fakeItem()
{
    // Gives a non-null address to compare against. No TimelineItem lives there, so the pointer may
    // be copied and compared but not dereferenced.
    static int anything;
    return reinterpret_cast<TimelineItem*>(&anything);
}

// "P12" / "P12j" for a position, "T<type>" for any other record.
std::string describe(const TimelineNotification& record)
{
    if (record.isPosition())
        return "P" + std::to_string(record.position) + (record.value != 0 ? "j" : "");
    return "T" + std::to_string(record.type);
}

TEST(NotificationQueue, EveryTypeComesOutInOrderWithItsFields)
{
    // Some values would show a damaged field: 5000000000 does not fit in 32 bits, and -100 needs a
    // sign.
    const std::vector<TimelineNotification> records = {
        TimelineNotification::onTimelinePositionChange(44100, true),
        TimelineNotification::onExportProgressChange(0.25f),
        TimelineNotification::onExportProgressVisibleChange(true),
        TimelineNotification::onExportAnalyzeProgressChange(0.75f),
        TimelineNotification::onExportAnalyzeProgressVisibleChange(true),
        TimelineNotification::onContentsChanged(true),
        TimelineNotification::onRefresh(),
        TimelineNotification::onItemWaveformChanged(fakeItem(), 8820, 4410),
        TimelineNotification::onBeatSyncStateChange(2),
        TimelineNotification::onTimelineLoopingChange(true, -100, 5000000000LL),
        TimelineNotification::onContainerPlayPitchChange(1.0625),
        TimelineNotification::onContainerEmpty(),
        TimelineNotification::onContainerNotEmpty(),
        TimelineNotification::onBpmGridChange(128.5),
        TimelineNotification::onItemBpmChange(174.0, String("/music/set/01 – intro.flac")),
        TimelineNotification::onPlayStateChange(1),
    };
    NotificationQueue queue(4); // fewer entries than records: posting and taking alternate through the pool
    for (const TimelineNotification& expected : records) {
        ASSERT_TRUE(queue.tryPush(expected));
        TimelineNotification got;
        ASSERT_TRUE(queue.take(got));
        SCOPED_TRACE(lconTypeText(expected.type));
        EXPECT_EQ(got.type, expected.type);
        EXPECT_EQ(got.value, expected.value);
        EXPECT_EQ(got.position, expected.position);
        EXPECT_EQ(got.extent, expected.extent);
        EXPECT_EQ(got.number, expected.number);
        EXPECT_EQ(got.progress, expected.progress);
        EXPECT_EQ(got.item, expected.item);
        EXPECT_EQ(got.path, expected.path) << "the path object itself travels with the record";
        got.releaseObjects();
    }
    TimelineNotification none;
    EXPECT_FALSE(queue.take(none));
}

// A script of operations on a queue of `capacity` entries:
//   P<n> / P<n>j   tryPush of a position (jumped), must be accepted
//   T<type>        tryPush of another type, must be accepted
//   X<type>        tryPush of another type, must be refused
//   <              take one record into the output
// After the script the rest is taken; the output lists every record taken, in order.
struct ExhaustionCase
{
    const char* name;
    uint32_t capacity;
    const char* script;
    const char* taken;
    // Expected coalescedCount: positions dropped in favour of a newer one. Refused records do not
    // count.
    uint64_t coalesced;
};

TEST(NotificationQueue, AnExhaustedPoolCoalescesPositionsAndNeverOtherTypes)
{
    // In the first case P1j to P4 fill the four entries, T13 then takes the entry of P1j, and the
    // jump moves on to P2: P2j P3 P4 T13, one coalesced. In the third, P9j finds no entry and no
    // position to drop, so it waits until P10 replaces it and inherits the jump. In the fourth a
    // T7 follows each queued position, so neither may be dropped and X10 is refused.
    const ExhaustionCase cases[] = {
        {"the oldest position of a run gives its entry to another type", 4, "P1j P2 P3 P4 T13", "P2j P3 P4 T13", 1},
        {"the oldest position of a run gives its entry to a newer position", 4, "P1 P2 P3 P4 P5", "P2 P3 P4 P5", 1},
        {"other types are refused, not coalesced; positions go pending", 4, "T7 T7 T7 T7 X10 P9j P10",
         "T7 T7 T7 T7 P10j", 1},
        {"a position before another type is never coalesced", 4, "P1 T7 P2 T7 X10 P3", "P1 T7 P2 T7 P3", 0},
        {"a pending position is queued ahead of a later record of another type", 4, "T7 P1 P2 P3 P4 < T13",
         "T7 P2 P3 P4 T13", 1},
        {"a queued newer position supersedes the pending one", 4, "T7 P1 T8 P2 P3 < P4", "T7 P1 T8 P2 P4", 1},
        {"the jump of a superseded pending position is kept", 4, "T7 T7 T7 T7 P1j < P2", "T7 T7 T7 T7 P2j", 1},
        {"a refused record fits once a record was taken", 2, "T7 T8 X9 < T9", "T7 T8 T9", 0},
    };
    for (const ExhaustionCase& c : cases) {
        SCOPED_TRACE(c.name);
        NotificationQueue queue(c.capacity);
        std::string taken;
        auto takeOne = [&] {
            TimelineNotification record;
            if (!queue.take(record))
                return false;
            taken += (taken.empty() ? "" : " ") + describe(record);
            return true;
        };
        std::istringstream script(c.script);
        std::string op;
        while (script >> op) {
            if (op == "<") {
                ASSERT_TRUE(takeOne()) << op;
            } else if (op[0] == 'P') {
                const bool jumped = op.back() == 'j';
                // stoll stops at the first non-digit, so P9j gives 9 and the suffix is read
                // separately above.
                const int64_t position = std::stoll(op.substr(1));
                EXPECT_TRUE(queue.tryPush(TimelineNotification::onTimelinePositionChange(position, jumped))) << op;
            } else {
                TimelineNotification record;
                record.type = std::stoi(op.substr(1));
                EXPECT_EQ(queue.tryPush(record), op[0] == 'T') << op;
            }
        }
        // Drains before the checks, as a position still waiting for an entry comes out only here,
        // like P10j in the third case.
        while (takeOne()) {
        }
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(queue.coalescedCount(), c.coalesced);
    }
}

// Posters of events (which push and so wait when the pool is exhausted), an audio-side poster of positions and
// pitch (tryPush only) and two takers, all at once on a small pool.
TEST(NotificationQueue, ManyPostersAndTakersLoseNoEventAndKeepEachPostersOrder)
{
    constexpr int kEventPosters = 3;
    constexpr int kEventsEach = 4000;
    constexpr int kPositions = 20000;
    NotificationQueue queue(16);
    std::atomic<bool> postersDone{false};
    // Pitch records may be refused on a full pool, so the total to expect is known only by
    // counting acceptances.
    std::atomic<int> pitchAccepted{0};

    // Each taker writes only its own log, and the test reads both after joining the threads, so
    // plain fields suffice.
    struct TakerLog
    {
        int events = 0;
        int pitches = 0;
        int64_t maxPosition = -1;
        bool orderKept = true;
        // -1 lies below the first sequence number, 0. The list needs one value per poster: a
        // fourth poster's entry would start at 0, and its event 0 would count as out of order.
        int lastEvent[kEventPosters] = {-1, -1, -1};
    };
    TakerLog logs[2];
    auto taker = [&](TakerLog& log) {
        TimelineNotification record;
        for (;;) {
            if (!queue.take(record)) {
                if (postersDone.load())
                    return;
                std::this_thread::yield();
                continue;
            }
            if (record.isPosition()) {
                log.maxPosition = std::max(log.maxPosition, record.position);
            } else if (record.type == LConType_onContainerPlayPitchChange) {
                ++log.pitches;
            } else {
                // Events carry their poster's index in value and their sequence number in
                // position; the poster loop below fills both.
                const int poster = record.value;
                const int sequence = static_cast<int>(record.position);
                // Gaps are normal since the other taker gets the rest: 4 then 7 passes, while 7
                // then 7 or 7 then 5 clears the flag.
                if (sequence <= log.lastEvent[poster])
                    log.orderKept = false;
                log.lastEvent[poster] = sequence;
                ++log.events;
            }
        }
    };
    // The takers must run before the posters are joined, since push waits for a free entry and
    // nothing else empties the queue. std::ref is needed because std::thread copies its arguments.
    std::thread takers[2] = {std::thread(taker, std::ref(logs[0])), std::thread(taker, std::ref(logs[1]))};

    std::vector<std::thread> posters;
    for (int p = 0; p < kEventPosters; ++p)
        posters.emplace_back([&queue, p] {
            for (int i = 0; i < kEventsEach; ++i) {
                TimelineNotification record = TimelineNotification::onBpmGridChange(120.0);
                record.value = p;
                record.position = i;
                queue.push(record);
            }
        });
    posters.emplace_back([&] {
        for (int i = 1; i <= kPositions; ++i) {
            // Must succeed even on a full pool, because an older position can make way or this one
            // can wait. A failed ASSERT leaves only this lambda.
            ASSERT_TRUE(queue.tryPush(TimelineNotification::onTimelinePositionChange(i, false)));
            if (i % 8 == 0 && queue.tryPush(TimelineNotification::onContainerPlayPitchChange(1.0 + i * 1e-6)))
                ++pitchAccepted;
        }
    });
    for (std::thread& t : posters)
        t.join();
    postersDone.store(true);
    for (std::thread& t : takers)
        t.join();

    EXPECT_EQ(logs[0].events + logs[1].events, kEventPosters * kEventsEach) << "no event lost";
    EXPECT_EQ(logs[0].pitches + logs[1].pitches, pitchAccepted.load()) << "every accepted pitch arrived";
    EXPECT_TRUE(logs[0].orderKept && logs[1].orderKept) << "each taker sees each poster's events in order";
    EXPECT_EQ(std::max(logs[0].maxPosition, logs[1].maxPosition), kPositions) << "the newest position survives";
}

TEST(NotificationQueue, AudioSidePostingAndTakingNeitherAllocateNorLock)
{
    if (!kestro::test::RealtimeScope::hooksActive())
        GTEST_SKIP() << "the audio-thread guard is compiled out in sanitizer builds";
    NotificationQueue queue(8);
    TimelineNotification record;
    // Opened after the queue and record exist, so building them is not counted.
    kestro::test::RealtimeScope scope;
    for (int period = 0; period < 2000; ++period) {
        // Positions every period and a pitch now and then; the queue is drained only every 50 periods, so
        // the pool is exhausted most of the time.
        (void)queue.tryPush(TimelineNotification::onTimelinePositionChange(period * 512, period % 100 == 0));
        // Between drains come 50 positions and 16 or 17 pitches for 8 entries, so refusals are
        // expected and the results are ignored.
        if (period % 3 == 0)
            (void)queue.tryPush(TimelineNotification::onContainerPlayPitchChange(1.01));
        if (period % 50 == 0)
            while (queue.take(record)) {
            }
    }
    // Ends before the checks so that work done by GoogleTest is not counted.
    scope.end();
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.locks(), 0u);
    EXPECT_GT(queue.coalescedCount(), 0u) << "the loop did exhaust the pool";
}

} // namespace
} // namespace engine::timeline
