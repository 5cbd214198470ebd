// The clip loader's worker: the order of delivered drag events, moves replaced at the queue's tail, leaves that abort
// first, cancelling a target, many quick drops, and the worker's end.
#include "workspace/Cliploader.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace workspace
{
namespace
{

using namespace std::chrono_literals;

// Records the calls it gets with their thread, and can hold the worker inside a call until the test opens the gate.
class RecordingTarget : public ClipDropTargetIf
{
  public:
    void dragEnterUrls(const QList<QUrl>& urls, int x, int) override { record("enter" + std::to_string(urls.size()), x); }
    void dragMove(int x, int) override { record("move", x); }
    void dragLeave(int x, int) override { record("leave", x); }
    void dragDrop(int x, int) override { record("drop", x); }
    // Doesn't wait at the gate, so it can run while the worker is held inside another call. It
    // notes how many calls had finished by then: 0 means the abort came before the first one
    // ended.
    void abortDragItemCreation() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        aborts.push_back(calls.size());
        abortThread = std::this_thread::get_id();
    }

    // The next call waits inside until open().
    void close()
    {
        std::lock_guard<std::mutex> lock(mutex);
        gateOpen = false;
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            gateOpen = true;
        }
        changed.notify_all();
    }
    // Counts finished calls, since record() adds a call only after the gate has let it through.
    // Returns false when the limit passes first.
    bool waitForCalls(size_t count, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return calls.size() >= count; });
    }
    // Needs a closed gate: with the gate open, record() sets and clears the flag without letting
    // go of the mutex, so no waiter sees it set.
    bool waitUntilInside(std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return inside; });
    }
    // Returns a copy taken under the lock, so a test can compare it while the worker goes on
    // recording.
    std::vector<std::string> list()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    // Guards the recorded data and both flags, which the worker and the test threads share.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::vector<int> xs;
    std::vector<size_t> aborts;
    std::vector<std::thread::id> threads;
    std::vector<std::string> threadNames;
    std::thread::id abortThread;
    bool gateOpen = true;
    bool inside = false;

  private:
    void record(const std::string& call, int x)
    {
        // Linux limits a thread name to 15 bytes and the terminator.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        // Wakes waitUntilInside(). The wait that follows gives up the mutex, so open() and an
        // abort can take it while the call is held.
        changed.notify_all();
        changed.wait(lock, [&] { return gateOpen; });
        inside = false;
        calls.push_back(call);
        xs.push_back(x);
        threads.push_back(std::this_thread::get_id());
        threadNames.emplace_back(name);
        // All four lists have grown by now, so a test woken by waitForCalls() finds the same
        // length in each.
        changed.notify_all();
    }
};

const QList<QUrl> kOne = {QUrl::fromLocalFile("/music/a.wav")};

TEST(CliploaderTest, RequestsQueuedWhileBusyArriveInOrderWithOnlyTheLastMove)
{
    Cliploader loader;
    RecordingTarget target;
    target.close();
    // The x of -1 tells this move from the later ones. Once the worker is inside it, it is off the
    // queue and no later move can replace it.
    loader.enqueueDragMove(&target, -1, 0); // keeps the worker busy
    ASSERT_TRUE(target.waitUntilInside());
    loader.enqueueDragEnter(&target, kOne, 1, 0);
    // Each of these moves replaces the one at the tail: x runs from 10 to 19 and only 19 is left.
    for (int i = 0; i < 10; ++i)
        loader.enqueueDragMove(&target, 10 + i, 0);
    loader.enqueueDrop(&target, 30, 0);
    loader.enqueueDragMove(&target, 40, 0); // behind the drop: stays
    loader.enqueueDragEnter(&target, {}, 50, 0); // an empty enter is never queued
    target.open();
    ASSERT_TRUE(target.waitForCalls(5));
    // Five calls are due; the pause gives a sixth, such as the empty enter with x 50, time to show
    // up.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(target.list(), (std::vector<std::string>{"move", "enter1", "move", "drop", "move"}));
    EXPECT_EQ(target.xs, (std::vector<int>{-1, 1, 19, 30, 40}));
    for (size_t i = 0; i < target.threads.size(); ++i) {
        EXPECT_NE(target.threads[i], std::this_thread::get_id());
        EXPECT_EQ(target.threadNames[i], "Cliploader work") << "the role cut to 15 bytes";
    }
}

TEST(CliploaderTest, ALeaveAbortsAtOnceOnTheCallersThreadAndArrivesInOrder)
{
    Cliploader loader;
    RecordingTarget target;
    target.close();
    loader.enqueueDragEnter(&target, kOne, 1, 0);
    ASSERT_TRUE(target.waitUntilInside()); // a creation in flight
    loader.enqueueDragMove(&target, 2, 0);
    loader.enqueueDragLeave(&target, 3, 0);
    {
        // The lock has to end with this block, because open() takes the same mutex.
        std::lock_guard<std::mutex> lock(target.mutex);
        ASSERT_EQ(target.aborts.size(), 1u) << "the abort comes before the enter has ended";
        EXPECT_EQ(target.aborts[0], 0u);
        EXPECT_EQ(target.abortThread, std::this_thread::get_id());
    }
    target.open();
    ASSERT_TRUE(target.waitForCalls(3));
    EXPECT_EQ(target.list(), (std::vector<std::string>{"enter1", "move", "leave"}));
}

TEST(CliploaderTest, CancelReturnsAfterTheCallInFlightAndDropsTheQueuedOnes)
{
    Cliploader loader;
    RecordingTarget target;
    RecordingTarget other;
    target.close();
    loader.enqueueDragEnter(&target, kOne, 1, 0);
    ASSERT_TRUE(target.waitUntilInside());
    loader.enqueueDragMove(&target, 2, 0);
    loader.enqueueDrop(&target, 3, 0);
    loader.enqueueDragLeave(&target, 4, 0);
    loader.enqueueDrop(&other, 5, 0);
    // Runs on another thread because cancel blocks until the enter ends, and it is this thread
    // that opens the gate.
    auto cancelled = std::async(std::launch::async, [&] { loader.cancel(&target); });
    EXPECT_EQ(cancelled.wait_for(100ms), std::future_status::timeout) << "cancel waits for the call in flight";
    target.open();
    ASSERT_EQ(cancelled.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(target.list(), (std::vector<std::string>{"enter1"})) << "none of the three queued arrives";
    ASSERT_TRUE(other.waitForCalls(1)) << "other targets' requests stay";
    // A queued request that outlived the cancel would have time to arrive here.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(target.list().size(), 1u);
}

TEST(CliploaderTest, AThousandQuickDropsAllArrive)
{
    Cliploader loader;
    RecordingTarget target;
    // Unlike moves, drops next to each other in the queue are not merged, so each x from 0 to 999
    // must come through.
    for (int i = 0; i < 1000; ++i)
        loader.enqueueDrop(&target, i, 0);
    ASSERT_TRUE(target.waitForCalls(1000));
    // Every x stands at its own index, which proves the order as well as the number.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(target.xs[static_cast<size_t>(i)], i);
}

TEST(CliploaderTest, ReleaseJoinsTheWorkerAndLaterRequestsAreIgnored)
{
    // Held by pointer so that the test can destroy the loader itself after release().
    auto loader = std::make_unique<Cliploader>();
    RecordingTarget target;
    target.close();
    loader->enqueueDrop(&target, 1, 0);
    ASSERT_TRUE(target.waitUntilInside());
    loader->enqueueDrop(&target, 2, 0);
    // The held drop keeps release() blocked, so it too needs a thread of its own while this one
    // opens the gate.
    auto released = std::async(std::launch::async, [&] { loader->release(); });
    EXPECT_EQ(released.wait_for(100ms), std::future_status::timeout) << "release waits for the worker";
    target.open();
    ASSERT_EQ(released.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(target.list(), (std::vector<std::string>{"drop"})) << "the queued drop is dropped";
    loader->enqueueDrop(&target, 3, 0);
    // The late drop isn't even queued, so nothing is left behind for a worker that has ended.
    EXPECT_EQ(loader->queuedRequests(), 0u);
    // Destroying a loader already released must deliver nothing more: the target still has its one
    // call.
    loader.reset();
    EXPECT_EQ(target.list().size(), 1u);
}

} // namespace
} // namespace workspace
