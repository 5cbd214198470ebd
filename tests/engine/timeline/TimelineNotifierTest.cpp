/*
 * Posts notification records to a TimelineNotifier and checks what its position, state and visual
 * callbacks are told, in which order and on which thread. Recorder classes turn every callback
 * into a text line in a shared Journal, which the test thread waits on and compares with an
 * expected list. A Gate holds the delivering thread inside a visual callback, so later posts pile
 * up behind it in a known order. A callback has to be connected before the record it should
 * receive is posted, and a gate that was parked on has to be opened before delivery can go on. The
 * shutdown tests destroy the notifier and compare the per-type counts it writes.
 */
#include "engine/timeline/TimelineNotifier.h"

#include "base/primitives/String.h"
#include "engine/timeline/TimelineContainerPositionCallbackIf.h"
#include "engine/timeline/TimelineContainerStateCallbackIf.h"
#include "engine/timeline/TimelineContainerVisualCallbackIf.h"
#include "os/file/DebugLog.h"
#include "os/thread/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace engine::timeline
{
namespace
{

// Upper limit for a wait that should succeed. The waits return as soon as their condition holds,
// so a passing run doesn't spend this time.
constexpr auto kPatience = std::chrono::seconds(10);

// What the three callbacks were told, in order, with the thread that told them.
class Journal
{
  public:
    // Runs on the thread that makes the callback, so the id stored is the deliverer's. Line and id
    // are pushed under one lock, which keeps both vectors the same length, with equal indexes
    // describing the same call.
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(line);
        threads_.push_back(os::thread::currentThreadId());
        changed_.notify_all();
    }
    // Waits until `count` lines were written; false after kPatience.
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock_);
        // The predicate is tested before sleeping, so lines written before this call count too.
        // More lines than asked for also satisfy it; tests catch extra ones by comparing the whole
        // list afterwards.
        return changed_.wait_for(guard, kPatience, [&] { return lines_.size() >= count; });
    }
    // Returns a copy made under the lock, so the caller can compare it while the delivering thread
    // may still be adding lines.
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }
    std::vector<int64_t> threads()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return threads_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<int64_t> threads_;
};

// A one-shot gate: a callback parks on it until the test opens it.
class Gate
{
  public:
    // Announces the arrival first, then waits; the wait releases the lock, which lets
    // waitUntilParked() and open() in. As open_ is never reset, a callback that parks after open()
    // passes straight through.
    void park()
    {
        std::unique_lock<std::mutex> guard(lock_);
        parked_ = true;
        changed_.notify_all();
        changed_.wait(guard, [&] { return open_; });
    }
    bool waitUntilParked()
    {
        std::unique_lock<std::mutex> guard(lock_);
        // One condition variable serves both directions, so each side waits on its own flag and
        // ignores wake-ups meant for the other.
        return changed_.wait_for(guard, kPatience, [&] { return parked_; });
    }
    void open()
    {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool parked_ = false;
    bool open_ = false;
};

// %g drops trailing zeros and keeps six significant digits, so 126.0 becomes "126" and 87.5 stays
// "87.5", where std::to_string would give "126.000000".
std::string text(double value)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

class PositionRecorder : public TimelineContainerPositionCallbackIf
{
  public:
    explicit PositionRecorder(Journal& journal)
        : journal_(journal)
    {}
    void onTimelinePositionChange(int64_t position, bool jumped) override
    {
        journal_.add("position " + std::to_string(position) + (jumped ? " jumped" : ""));
    }

  private:
    Journal& journal_;
};

// Bools go through std::to_string and appear as 0 or 1. The "state." prefix separates these lines
// from those of the other recorders, which matters for position changes, since they are reported
// to two callbacks.
class StateRecorder : public TimelineContainerStateCallbackIf
{
  public:
    explicit StateRecorder(Journal& journal)
        : journal_(journal)
    {}
    void onBeatSyncStateChange(int state) override { journal_.add("state.beatSync " + std::to_string(state)); }
    void onTimelineLoopingChange(bool looping, int64_t loopIn, int64_t loopOut) override
    {
        journal_.add("state.looping " + std::to_string(looping) + " " + std::to_string(loopIn) + " " +
                     std::to_string(loopOut));
    }
    void onContainerPlayPitchChange(double rate) override { journal_.add("state.pitch " + text(rate)); }
    void onContainerEmpty() override { journal_.add("state.empty"); }
    void onContainerNotEmpty() override { journal_.add("state.notEmpty"); }
    void onBpmGridChange(double bpm) override { journal_.add("state.bpmGrid " + text(bpm)); }
    void onItemBpmChange(double bpm, const String& path) override
    {
        journal_.add("state.itemBpm " + text(bpm) + " " + path.c_str());
    }
    void onPlayStateChange(int state) override { journal_.add("state.play " + std::to_string(state)); }
    void onTimelinePositionChange(int64_t position, bool jumped) override
    {
        journal_.add("state.position " + std::to_string(position) + (jumped ? " jumped" : ""));
    }

  private:
    Journal& journal_;
};

// The gates and the action below are plain members read on the delivering thread, so a test sets
// them before it posts the record that triggers them.
class VisualRecorder : public TimelineContainerVisualCallbackIf
{
  public:
    explicit VisualRecorder(Journal& journal)
        : journal_(journal)
    {}
    void onExportProgressChange(float progress) override { journal_.add("visual.export " + text(progress)); }
    void onExportProgressVisibleChange(bool visible) override
    {
        journal_.add("visual.exportVisible " + std::to_string(visible));
    }
    void onExportAnalyzeProgressChange(float progress) override { journal_.add("visual.analyze " + text(progress)); }
    void onExportAnalyzeProgressVisibleChange(bool visible) override
    {
        journal_.add("visual.analyzeVisible " + std::to_string(visible));
    }
    void onContentsChanged(bool removing) override
    {
        // Parks before the line is written: while the gate is closed the journal doesn't show the
        // removal, and once the line is there the view has finished waiting. Other content changes
        // don't park.
        if (removing && parkOnRemoval != nullptr)
            parkOnRemoval->park();
        journal_.add("visual.contents " + std::to_string(removing));
    }
    void onRefresh() override
    {
        if (parkOnRefresh != nullptr)
            parkOnRefresh->park();
        journal_.add("visual.refresh");
        // Runs after the refresh line is written, so the lines of callbacks triggered by the
        // action follow it in the journal.
        if (onRefreshAction)
            onRefreshAction();
    }
    void onItemWaveformChanged(TimelineItem* item, int64_t position, int64_t frameCount) override
    {
        // The item is only compared with null and never dereferenced, so a test may pass a pointer
        // that leads to no real item.
        journal_.add(std::string("visual.waveform ") + (item != nullptr ? "item " : "null ") +
                     std::to_string(position) + " " + std::to_string(frameCount));
    }

    Gate* parkOnRefresh = nullptr;
    Gate* parkOnRemoval = nullptr;
    std::function<void()> onRefreshAction;

  private:
    Journal& journal_;
};

// The recorders keep a reference to the journal, so it is declared before them and destroyed after
// them.
class TimelineNotifierTest : public ::testing::Test
{
  protected:
    // Not part of the set-up, because some tests need one or more callbacks to stay null.
    void connectAll()
    {
        notifier->setPositionCallback(&position);
        notifier->setStateCallback(&state);
        notifier->setVisualCallback(&visual);
    }

    Journal journal;
    PositionRecorder position{journal};
    StateRecorder state{journal};
    VisualRecorder visual{journal};
    // Declared last, so it stops before the callbacks go. Its shutdown counts are checked elsewhere.
    std::unique_ptr<TimelineNotifier> notifier =
        std::make_unique<TimelineNotifier>(NotificationQueue::kDefaultCapacity, [](const char*) {});
};

TEST_F(TimelineNotifierTest, EachTypeReachesItsCallbackOnTheNotificationThread)
{
    connectAll();
    int itemStandIn = 0;
    auto* item = reinterpret_cast<TimelineItem*>(&itemStandIn);
    // Each record is paired with the lines it must produce. The position record gives two, the
    // position callback's before the state callback's; the others give one each, so 16 records
    // make 17 lines.
    const std::vector<std::pair<TimelineNotification, std::vector<std::string>>> table = {
        {TimelineNotification::onTimelinePositionChange(88200, true),
         {"position 88200 jumped", "state.position 88200 jumped"}},
        {TimelineNotification::onExportProgressChange(0.5f), {"visual.export 0.5"}},
        {TimelineNotification::onExportProgressVisibleChange(true), {"visual.exportVisible 1"}},
        {TimelineNotification::onExportAnalyzeProgressChange(0.25f), {"visual.analyze 0.25"}},
        {TimelineNotification::onExportAnalyzeProgressVisibleChange(false), {"visual.analyzeVisible 0"}},
        {TimelineNotification::onContentsChanged(false), {"visual.contents 0"}},
        {TimelineNotification::onRefresh(), {"visual.refresh"}},
        {TimelineNotification::onItemWaveformChanged(item, 4410, 8820), {"visual.waveform item 4410 8820"}},
        {TimelineNotification::onBeatSyncStateChange(1), {"state.beatSync 1"}},
        {TimelineNotification::onTimelineLoopingChange(true, 1000, 45100), {"state.looping 1 1000 45100"}},
        {TimelineNotification::onContainerPlayPitchChange(0.96), {"state.pitch 0.96"}},
        {TimelineNotification::onContainerEmpty(), {"state.empty"}},
        {TimelineNotification::onContainerNotEmpty(), {"state.notEmpty"}},
        {TimelineNotification::onBpmGridChange(126), {"state.bpmGrid 126"}},
        {TimelineNotification::onItemBpmChange(87.5, String("/tracks/late night.wav")),
         {"state.itemBpm 87.5 /tracks/late night.wav"}},
        {TimelineNotification::onPlayStateChange(1), {"state.play 1"}},
    };
    std::vector<std::string> expected;
    // The expected list is the table flattened in posting order, so the comparison also checks
    // that order holds across the different types and callbacks.
    for (const auto& [record, lines] : table) {
        notifier->post(record);
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    ASSERT_TRUE(journal.waitFor(expected.size()));
    EXPECT_EQ(journal.lines(), expected);
    const int64_t deliverer = notifier->threadId();
    // A zero id would mean that no thread id was recorded; the next check rules out delivery on
    // the posting thread.
    EXPECT_NE(deliverer, 0);
    EXPECT_NE(deliverer, os::thread::currentThreadId());
    for (int64_t thread : journal.threads())
        EXPECT_EQ(thread, deliverer) << "every callback runs on the notification thread";
}

TEST_F(TimelineNotifierTest, ConsecutivePositionsAreCoalescedToTheNewestKeepingAJump)
{
    connectAll();
    Gate gate;
    visual.parkOnRefresh = &gate;
    notifier->post(TimelineNotification::onRefresh());
    ASSERT_TRUE(gate.waitUntilParked()); // everything below queues up behind the parked delivery
    ASSERT_TRUE(notifier->tryPost(TimelineNotification::onTimelinePositionChange(100, false)));
    ASSERT_TRUE(notifier->tryPost(TimelineNotification::onTimelinePositionChange(200, true)));
    ASSERT_TRUE(notifier->tryPost(TimelineNotification::onTimelinePositionChange(300, false)));
    // Separates the position 400 from the three before it. Positions are merged only with their
    // neighbours, so 100, 200 and 300 become one delivery and 400 stays its own, without the jump
    // flag of 200.
    notifier->post(TimelineNotification::onBpmGridChange(128));
    ASSERT_TRUE(notifier->tryPost(TimelineNotification::onTimelinePositionChange(400, false)));
    gate.open();
    const std::vector<std::string> expected = {
        "visual.refresh",
        "position 300 jumped", // the third position, carrying the seek of the second
        "state.position 300 jumped",
        "state.bpmGrid 128",
        "position 400",
        "state.position 400",
    };
    ASSERT_TRUE(journal.waitFor(expected.size()));
    EXPECT_EQ(journal.lines(), expected);
}

TEST_F(TimelineNotifierTest, StateTypesArriveWhileTheVisualCallbackIsNull)
{
    notifier->setStateCallback(&state);
    notifier->post(TimelineNotification::onBeatSyncStateChange(2));
    notifier->post(TimelineNotification::onRefresh()); // visual: dropped
    notifier->post(TimelineNotification::onTimelineLoopingChange(false, 0, 0));
    notifier->post(TimelineNotification::onExportProgressChange(1.0f)); // visual: dropped
    // Posted after both visual records, so when its line arrives as the third, the dropped records
    // have been passed without stopping delivery or leaving a line.
    notifier->post(TimelineNotification::onPlayStateChange(0));
    const std::vector<std::string> expected = {"state.beatSync 2", "state.looping 0 0 0", "state.play 0"};
    ASSERT_TRUE(journal.waitFor(expected.size()));
    EXPECT_EQ(journal.lines(), expected);
}

TEST_F(TimelineNotifierTest, ARemovalReturnsOnlyAfterTheViewHandledIt)
{
    connectAll();
    Gate gate;
    visual.parkOnRemoval = &gate;
    // Atomic because the remover thread writes it while the test thread reads it.
    std::atomic<bool> returned{false};
    std::thread remover([&] {
        notifier->postContentsChanged(true);
        returned.store(true);
    });
    // Wait until the view is inside the callback; otherwise the check below could pass merely
    // because the remover had not started yet.
    ASSERT_TRUE(gate.waitUntilParked());
    EXPECT_FALSE(returned.load()) << "the remover waits while the view is still handling the removal";
    gate.open();
    remover.join();
    EXPECT_TRUE(returned.load());
    // No waitFor is needed here: the recorder writes its line before the callback returns, and the
    // joined remover could only go on after that.
    EXPECT_EQ(journal.lines(), std::vector<std::string>{"visual.contents 1"}) << "handled before the remover went on";
}

TEST_F(TimelineNotifierTest, ARemovalCompletesWithoutAViewAndFromInsideACallback)
{
    notifier->postContentsChanged(true); // no visual callback: the hand-over still completes
    // A callback that removes clips itself would wait for its own thread; it is served at once instead.
    visual.onRefreshAction = [&] { notifier->postContentsChanged(true); };
    // Connected only now, so the first removal leaves no line, and after the action is set, so the
    // refresh finds it in place.
    notifier->setVisualCallback(&visual);
    notifier->post(TimelineNotification::onRefresh());
    // Two lines are due: the refresh, then the removal made from inside it. If that nested call
    // waited for its own thread, the second would never come and this wait would time out.
    ASSERT_TRUE(journal.waitFor(2));
    EXPECT_EQ(journal.lines(), (std::vector<std::string>{"visual.refresh", "visual.contents 1"}));
}

TEST(TimelineNotifierShutdown, CountsAndLogsEveryRecordItTookPerType)
{
    Journal journal;
    VisualRecorder visual(journal);
    Gate gate;
    visual.parkOnRefresh = &gate;
    std::vector<std::string> logged;
    auto notifier = std::make_unique<TimelineNotifier>(NotificationQueue::kDefaultCapacity, [&](const char* line) {
        logged.emplace_back(line);
        // Opening at the last count line keeps the delivering thread parked while the counts are
        // written, so no queued record can reach the view meanwhile.
        if (logged.size() == kLConTypeCount)
            gate.open(); // the parked delivery may finish once every count is written
    });
    notifier->setVisualCallback(&visual);
    notifier->post(TimelineNotification::onRefresh());
    ASSERT_TRUE(gate.waitUntilParked());
    // Everything below queues up behind the parked delivery, so the shutdown takes it all. First a removal, whose
    // poster waits for its hand-over until the shutdown lets it go.
    std::thread remover([&] { notifier->postContentsChanged(true); });
    // The remover starts in its own time. Waiting for its record to be queued makes sure that the
    // shutdown finds a removal to hand over and that it stands ahead of the records below.
    while (notifier->queue().isEmpty())
        std::this_thread::yield();
    // Three neighbouring positions would be delivered as one, but the shutdown counts them as 3,
    // since it counts records taken and not deliveries.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(notifier->tryPost(TimelineNotification::onTimelinePositionChange(i, false)));
    notifier->post(TimelineNotification::onBpmGridChange(120));
    notifier->post(TimelineNotification::onBpmGridChange(121));
    notifier->post(TimelineNotification::onItemBpmChange(90, String("a.mp3")));
    // The order with the join matters: the remover is blocked until the shutdown releases it, so
    // joining first would wait forever.
    notifier.reset();
    remover.join();

    std::vector<std::string> expected;
    // One line is expected for each type in numeric order, including those with count 0. The
    // parked refresh is among the zeros, because it was already being delivered when the shutdown
    // began.
    for (int type = 0; type < kLConTypeCount; ++type) {
        int count = 0;
        if (type == LConType_onTimelinePositionChange)
            count = 3;
        else if (type == LConType_onBpmGridChange)
            count = 2;
        else if (type == LConType_onItemBpmChange || type == LConType_onContentsChanged)
            count = 1;
        expected.push_back(std::string("type: ") + lconTypeText(type) + ", count: " + std::to_string(count));
    }
    EXPECT_EQ(logged, expected);
    EXPECT_EQ(journal.lines(), std::vector<std::string>{"visual.refresh"}) << "nothing taken was delivered";
}

// The log sink below is a lambda without captures, so the text it appends to has to be reachable
// without one.
std::string& debugLines()
{
    static std::string lines;
    return lines;
}

TEST(TimelineNotifierShutdown, WritesTheCountsToTheDebugLogOnly)
{
    // Without a debug log nothing is written: the user's log and standard error stay clean.
    testing::internal::CaptureStderr();
    {
        // The inner scope destroys the notifier before the captured output is read, since the
        // counts are written at shutdown.
        TimelineNotifier idle;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The text is static and outlives a test run, so a repeated run in the same process would
    // otherwise start with old lines.
    debugLines().clear();
    set_debug_log_sink([](const char* line) { debugLines() += std::string(line) + "\n"; });
    testing::internal::CaptureStderr();
    {
        TimelineNotifier idle;
    }
    const std::string output = testing::internal::GetCapturedStderr();
    // Removed before the checks, so notifiers in later tests don't write into this text, whatever
    // the checks below find.
    set_debug_log_sink(nullptr);
    std::string expected;
    // The notifier was given no records, yet a line is due for each type, all with count 0.
    for (int type = 0; type < kLConTypeCount; ++type)
        expected += std::string("type: ") + lconTypeText(type) + ", count: 0\n";
    EXPECT_EQ(debugLines(), expected);
    EXPECT_EQ(output, "");
}

} // namespace
} // namespace engine::timeline
