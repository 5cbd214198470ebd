#include "os/hwaccel/RawMouseReader.h"
#include "platform/input/VirtualMouseSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

using os::hwaccel::RawMouseReader;
using platform::input::VirtualMouseSource;

namespace
{

struct Motion
{
    int32_t dx;
    int32_t dy;
    bool operator==(const Motion&) const = default;
};

// Records every motion with the name of the thread that delivered it.
class RecordingListener : public os::hwaccel::AcceleratedMouseEventIf
{
  public:
    void mouseEvent(int32_t* dx, int32_t* dy) override
    {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard<std::mutex> guard(lock_);
        motions_.push_back({*dx, *dy});
        threadNames_.emplace_back(name);
        arrived_.notify_all();
    }

    // Waits (bounded, so that a fault fails instead of hanging) until `count` motions arrived.
    bool waitFor(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return arrived_.wait_for(guard, std::chrono::seconds(10), [&] { return motions_.size() >= count; });
    }
    std::vector<Motion> motions()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return motions_;
    }
    std::vector<std::string> threadNames()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return threadNames_;
    }

  private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<Motion> motions_;
    std::vector<std::string> threadNames_;
};

// A thread whose system thread can never be created.
class UncreatableThread : public os::thread::Thread
{
  public:
    UncreatableThread()
        : Thread("Raw Mouse")
    {}

  protected:
    bool createSystemThread(pthread_t*, void* (*)(void*), void*) override { return false; }
};

struct Mode
{
    const char* name;
    bool eventDriven;
};

void PrintTo(const Mode& mode, std::ostream* out)
{
    *out << mode.name;
}

class ReaderModes : public ::testing::TestWithParam<Mode>
{
  protected:
    // A reader over a fresh virtual source; the source stays reachable through source_ while the reader lives.
    std::unique_ptr<RawMouseReader> makeReader(os::hwaccel::AcceleratedMouseEventIf* listener)
    {
        auto source = std::make_unique<VirtualMouseSource>(GetParam().eventDriven);
        source_ = source.get();
        return std::make_unique<RawMouseReader>(std::move(source), listener);
    }

    VirtualMouseSource* source_ = nullptr;
    RecordingListener listener_;
};

TEST_P(ReaderModes, MotionsArriveInOrderOnTheReaderThreadSummedBetweenReads)
{
    // Both motions wait in the source before the thread first reads: they arrive as one sum.
    auto source = std::make_unique<VirtualMouseSource>(GetParam().eventDriven);
    source->addMotion(1, 2);
    source->addMotion(3, -8);
    source_ = source.get();
    RawMouseReader reader(std::move(source), &listener_);
    ASSERT_TRUE(reader.running());
    ASSERT_NE(reader.thread(), nullptr);
    // The reader's thread is named for what it reads.
    EXPECT_EQ(reader.thread()->name(), String("Kestro Raw Mouse"));
    ASSERT_TRUE(listener_.waitFor(1));

    const std::vector<Motion> later = {{5, 0}, {0, -7}, {3, 4}};
    for (size_t i = 0; i < later.size(); ++i) {
        source_->addMotion(later[i].dx, later[i].dy);
        ASSERT_TRUE(listener_.waitFor(i + 2));
    }
    std::vector<Motion> expected = {{4, -6}};
    expected.insert(expected.end(), later.begin(), later.end());
    EXPECT_EQ(listener_.motions(), expected);
    for (const std::string& name : listener_.threadNames())
        EXPECT_EQ(name, std::string(os::thread::Thread::systemName("Raw Mouse").c_str()));
}

TEST_P(ReaderModes, ZeroMotionAndFailedReadsGiveNothing)
{
    auto reader = makeReader(&listener_);
    source_->addMotion(0, 0);
    source_->addMotion(6, -2);
    source_->addMotion(-6, 2); // sums to 0 if read together with the one before
    source_->failReads(3);
    // Wait until every failure has been read, then send the marker: anything before it would be a fault.
    while (source_->readCount() < 3)
        os::thread::sleep(1);
    source_->addMotion(9, 9);
    ASSERT_TRUE(listener_.waitFor(1));
    reader.reset(); // no later delivery can slip in after the check
    const std::vector<Motion> motions = listener_.motions();
    ASSERT_FALSE(motions.empty());
    EXPECT_EQ(motions.back(), (Motion{9, 9}));
    for (const Motion& motion : motions) {
        EXPECT_NE(motion, (Motion{0, 0}));
        EXPECT_NE(motion.dx, VirtualMouseSource::kFailedReadValue);
    }
    // The (6, -2) and (-6, 2) pair is either delivered as two motions in order, or summed away; nothing else.
    const bool summedAway = motions.size() == 1;
    const bool separate = motions.size() == 3 && motions[0] == (Motion{6, -2}) && motions[1] == (Motion{-6, 2});
    EXPECT_TRUE(summedAway || separate) << motions.size();
}

TEST_P(ReaderModes, DeletingARunningReaderWaitsForTheThreadAndStopsDeliveries)
{
    auto reader = makeReader(&listener_);
    source_->addMotion(1, 1);
    ASSERT_TRUE(listener_.waitFor(1));
    // The source is owned by the reader: a thread still reading after the delete would touch freed memory
    // (caught by the sanitiser builds) or deliver again.
    reader.reset();
    os::thread::sleep(3 * RawMouseReader::kPollMilliseconds);
    EXPECT_EQ(listener_.motions().size(), 1u);
}

TEST_P(ReaderModes, StopTwiceIsHarmless)
{
    auto reader = makeReader(&listener_);
    reader->stop();
    EXPECT_FALSE(reader->running());
    EXPECT_EQ(reader->thread(), nullptr);
    reader->stop();
    reader.reset();
    EXPECT_TRUE(listener_.motions().empty());
}

TEST_P(ReaderModes, AReaderWithoutListenerStartsNoThreadAndNeverReads)
{
    auto reader = makeReader(nullptr);
    source_->addMotion(4, 4);
    EXPECT_FALSE(reader->running());
    EXPECT_EQ(reader->thread(), nullptr);
    os::thread::sleep(2 * RawMouseReader::kPollMilliseconds);
    EXPECT_EQ(source_->readCount(), 0);
    reader.reset(); // returns at once: no thread to wait for
}

TEST_P(ReaderModes, AThreadThatCannotStartLeavesTheReaderInert)
{
    auto source = std::make_unique<VirtualMouseSource>(GetParam().eventDriven);
    VirtualMouseSource* raw = source.get();
    auto reader =
        std::make_unique<RawMouseReader>(std::move(source), &listener_, std::make_unique<UncreatableThread>());
    raw->addMotion(2, 2);
    EXPECT_FALSE(reader->running());
    EXPECT_EQ(reader->thread(), nullptr);
    EXPECT_EQ(raw->readCount(), 0);
    reader->stop(); // would wait for ever on a post that never comes
    reader.reset();
    EXPECT_TRUE(listener_.motions().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, ReaderModes, ::testing::Values(Mode{"Event", true}, Mode{"Polling", false}),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

TEST(RawMouseReaderEvents, ALostSourceEndsTheLoopAndStopStillReturns)
{
    RecordingListener listener;
    auto source = std::make_unique<VirtualMouseSource>(true);
    VirtualMouseSource* raw = source.get();
    RawMouseReader reader(std::move(source), &listener);
    raw->loseSource();
    raw->addMotion(1, 0);
    os::thread::sleep(3 * RawMouseReader::kPollMilliseconds);
    EXPECT_EQ(raw->readCount(), 0); // the loop ended instead of reading a lost source
    reader.stop();                  // finds the semaphore posted
    EXPECT_EQ(reader.thread(), nullptr);
    EXPECT_TRUE(listener.motions().empty());
}

} // namespace
