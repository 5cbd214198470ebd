/*
 * Checks how cache work is scheduled: how many workers are kept free for more urgent tasks, and in
 * which order queued tasks come out. The reserve tests are pure table checks: the reserves
 * computed from a worker count and a playing flag are fed into the dispatch decision. The queue
 * tests share a fixture that builds hotspots over one generated track, queues tasks for them and
 * drains the queue to compare the order. The last test changes a sub-priority from a second thread
 * while the queue is in use.
 */
#include "CacheTestSupport.h"

#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/CacheSystem.h"
#include "engine/cache/CacheTaskQueue.h"
#include "engine/cache/Hotspot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace engine::cache::test
{
namespace
{

TEST(CacheReserves, HoldWorkersBackWhileADeckPlays)
{
    struct Case
    {
        int workers;
        CacheSystem::Reserves playing;
        CacheSystem::Reserves idle;
    };
    // While playing, the medium reserve is half the workers rounded down and the low reserve is
    // all but one: 6 workers give 3 and 5. When idle, both are 1 for every listed count above one.
    const Case cases[] = {
        {1, {0, 0}, {0, 0}}, // a single worker is never held back: analysis runs on one processor
        {2, {1, 1}, {1, 1}}, {3, {1, 2}, {1, 1}}, {4, {2, 3}, {1, 1}},
        {6, {3, 5}, {1, 1}}, {8, {4, 7}, {1, 1}}, {16, {8, 15}, {1, 1}},
    };
    for (const Case& c : cases) {
        const CacheSystem::Reserves playing = CacheSystem::reserves(c.workers, true);
        const CacheSystem::Reserves idle = CacheSystem::reserves(c.workers, false);
        EXPECT_EQ(playing.medium, c.playing.medium) << c.workers;
        EXPECT_EQ(playing.low, c.playing.low) << c.workers;
        EXPECT_EQ(idle.medium, c.idle.medium) << c.workers;
        EXPECT_EQ(idle.low, c.idle.low) << c.workers;
    }
}

TEST(CacheReserves, DecideWhichTaskMayTakeAFreeWorker)
{
    const CacheSystem::Reserves fourPlaying = CacheSystem::reserves(4, true); // medium 2, low 3
    struct Case
    {
        int priority;
        size_t free;
        bool highQueued;
        bool mediumQueued;
        bool allowed;
    };
    // A task needs more free workers than its reserve, not just as many: medium passes with 3 free
    // but not with 2. A queued task of higher priority also holds it back, so low is refused with
    // all 4 free while medium waits. High has no reserve and needs just one free worker. Priority
    // 3 is refused even with every worker free.
    const Case cases[] = {
        {kPriorityHigh, 1, true, true, true},     {kPriorityHigh, 0, false, false, false},
        {kPriorityMedium, 3, false, true, true},  {kPriorityMedium, 2, false, false, false},
        {kPriorityMedium, 4, true, false, false}, {kPriorityLow, 4, false, false, true},
        {kPriorityLow, 3, false, false, false},   {kPriorityLow, 4, false, true, false},
        {kPriorityLow, 4, true, false, false},    {3, 4, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CacheSystem::mayDispatch(c.priority, c.free, fourPlaying, c.highQueued, c.mediumQueued), c.allowed)
            << "priority " << c.priority << ", " << c.free << " free";
    }
    // With one worker the reserves are 0, so 1 free is enough even for low; a reserve of 1 would
    // leave such a task waiting forever.
    EXPECT_TRUE(CacheSystem::mayDispatch(kPriorityLow, 1, CacheSystem::reserves(1, false), false, false));
}

class CacheTaskQueueTest : public ::testing::Test
{
  protected:
    void SetUp() override { library.add("track.wav", 10000); }

    Hotspot* make(int priority, int subPriority)
    {
        // The vector owns the hotspot through a pointer, so the raw pointer handed out stays valid
        // when the vector grows.
        hotspots.push_back(std::make_unique<Hotspot>(String("track.wav"), nullptr, priority, subPriority, registry));
        return hotspots.back().get();
    }
    // Empties the queue as a side effect, so a test can call it once per set of queued tasks.
    std::vector<Hotspot*> drain()
    {
        std::vector<Hotspot*> order;
        CacheTask task;
        while (queue.getHighestPriorityTask(task))
            order.push_back(task.hotspot);
        return order;
    }

    // Declaration order matters: the registry is built from the library's factory, and destruction
    // runs backwards, so the queue and the hotspots go before the registry and library.
    RampLibrary library;
    BlockSourceRegistry registry{library.factory()};
    std::vector<std::unique_ptr<Hotspot>> hotspots;
    CacheTaskQueue queue;
};

TEST_F(CacheTaskQueueTest, TakesTasksByPriorityThenSubPriorityThenArrival)
{
    // Queued first and with the most urgent sub-priority, yet expected last, because priority is
    // compared before either of those.
    Hotspot* lowUrgent = make(kPriorityLow, kPriorityHigh);
    Hotspot* highLate = make(kPriorityHigh, kPriorityLow);
    Hotspot* highUrgent = make(kPriorityHigh, kPriorityHigh);
    Hotspot* mediumA = make(kPriorityMedium, kPriorityMedium);
    Hotspot* mediumB = make(kPriorityMedium, kPriorityMedium);
    for (Hotspot* hotspot : {lowUrgent, highLate, highUrgent, mediumA, mediumB})
        ASSERT_TRUE(queue.queueTask(CacheTask{hotspot}, false));
    EXPECT_EQ(queue.count(kPriorityHigh), 2u);
    EXPECT_EQ(drain(), (std::vector<Hotspot*>{highUrgent, highLate, mediumA, mediumB, lowUrgent}));
}

TEST_F(CacheTaskQueueTest, AReQueuedTaskIsTheNextCandidateOfItsSubPriority)
{
    Hotspot* first = make(kPriorityMedium, kPriorityMedium);
    Hotspot* second = make(kPriorityMedium, kPriorityMedium);
    Hotspot* third = make(kPriorityMedium, kPriorityMedium);
    queue.queueTask(CacheTask{first}, false);
    queue.queueTask(CacheTask{second}, false);
    CacheTask task;
    ASSERT_TRUE(queue.getHighestPriorityTask(task));
    // The true flag puts the task ahead of those already waiting, so third overtakes second
    // although it was queued later.
    queue.queueTask(CacheTask{third}, true); // as the scheduler does when no worker may take it
    EXPECT_EQ(drain(), (std::vector<Hotspot*>{third, second}));
}

TEST_F(CacheTaskQueueTest, NoTaskOfAHotspotBeingRemovedIsQueued)
{
    Hotspot* leaving = make(kPriorityHigh, kPriorityLow);
    Hotspot* staying = make(kPriorityHigh, kPriorityLow);
    queue.queueTask(CacheTask{leaving}, false);
    queue.queueTask(CacheTask{staying}, false);
    queue.queueTask(CacheTask{leaving}, false); // tasks are not merged
    // The result counts the dropped tasks: leaving was queued twice, so 2, while the task of
    // staying remains.
    EXPECT_EQ(queue.beginRemoval(leaving), 2u);
    EXPECT_FALSE(queue.queueTask(CacheTask{leaving}, false));
    EXPECT_FALSE(queue.queueTask(CacheTask{leaving}, true));
    EXPECT_TRUE(queue.isBeingRemoved(leaving));
    EXPECT_EQ(drain(), std::vector<Hotspot*>{staying});
    // Refusal lasts only until removal ends; after that the same pointer is accepted again.
    queue.endRemoval(leaving);
    EXPECT_TRUE(queue.queueTask(CacheTask{leaving}, false));
}

TEST_F(CacheTaskQueueTest, TasksOfAnImpossibleSubPriorityDoNotBlockTheLists)
{
    Hotspot* broken = make(kPriorityHigh, 7);
    Hotspot* beside = make(kPriorityHigh, kPriorityLow);
    Hotspot* low = make(kPriorityLow, kPriorityLow);
    // Broken tasks are queued both before and after a valid one, so the drain has to get past them
    // at either position to reach beside and then low.
    queue.queueTask(CacheTask{broken}, false);
    queue.queueTask(CacheTask{beside}, false);
    queue.queueTask(CacheTask{broken}, false);
    queue.queueTask(CacheTask{low}, false);
    EXPECT_FALSE(queue.queueTask(CacheTask{make(5, kPriorityLow)}, false)) << "an impossible priority queues nothing";
    // Capture must start before the drain, because the message is written while tasks are being
    // taken, not when they are queued.
    testing::internal::CaptureStderr();
    EXPECT_EQ(drain(), (std::vector<Hotspot*>{beside, low})) << "only the broken tasks are dropped";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(queue.count(kPriorityHigh), 0u);
    size_t lines = 0;
    // Counts occurrences of the method name in the log; two broken tasks are expected to yield a
    // single message. Searching from at + 1 keeps the loop from finding the same match again.
    for (size_t at = log.find("getHighestPriorityTask"); at != std::string::npos;
         at = log.find("getHighestPriorityTask", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << log;
}

// A clip changes its generator hotspot's sub-priority at any moment (0 while it is heard, 2 otherwise): the queue
// takes a queued task whatever value it reads meanwhile, and never drops it.
TEST_F(CacheTaskQueueTest, ASubPriorityChangedWhileTheQueueLooksNeverLosesTheTask)
{
    Hotspot* analysis = make(kPriorityLow, kPriorityLow);
    std::atomic<bool> stop{false};
    std::thread clip([&] {
        // Relaxed order is enough because the flag only ends the loop and guards no other data.
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
            analysis->setSubPriority(i % 2 == 0 ? kPriorityHigh : kPriorityLow);
    });
    int rounds = 0;
    int lost = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (lost == 0 && std::chrono::steady_clock::now() < end) {
        CacheTask task;
        // Each round queues one task and must get that same one back, so the queue is empty again
        // before the next round. A loss is counted rather than asserted here: a fatal assertion
        // would return before the join, and destroying a joinable thread terminates the program.
        if (!queue.queueTask(CacheTask{analysis}, false) || !queue.getHighestPriorityTask(task) ||
            task.hotspot != analysis)
            ++lost;
        ++rounds;
    }
    stop.store(true);
    clip.join();
    EXPECT_EQ(lost, 0) << "in " << rounds << " rounds";
    EXPECT_EQ(queue.count(kPriorityLow), 0u);
}

} // namespace
} // namespace engine::cache::test
