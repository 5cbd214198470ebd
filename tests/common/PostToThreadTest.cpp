// A call posted from another thread and dropped unrun (its receiver deleted first, or the application ended with it
// still queued) frees what it carries on the receiver's thread: ThreadSanitizer reports that free as a race with the
// poster's writes unless the drop takes the posting lock.

#include "common/PostToThread.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace common::test
{
namespace
{

// What a call carries: a text the poster wrote, and a flag set when the last holder of the text frees it.
struct Payload
{
    std::string text;
    std::atomic<bool>* freed;

    Payload(std::string written, std::atomic<bool>* freedFlag)
        : text(std::move(written))
        , freed(freedFlag)
    {}
    Payload(Payload&& other) noexcept
        : text(std::move(other.text))
        , freed(other.freed)
    {
        other.text.clear();
    }
    Payload(const Payload&) = default;
    Payload& operator=(const Payload&) = delete;
    Payload& operator=(Payload&&) = delete;
    ~Payload()
    {
        if (!text.empty())
            freed->store(true);
    }
};

TEST(PostToThread, ACallDroppedUnrunIsFreedOnTheReceiversThreadAfterTheHandOver)
{
    enum class Drop
    {
        ReceiverDeleted,
        ApplicationEnded
    };
    for (const Drop drop : {Drop::ReceiverDeleted, Drop::ApplicationEnded}) {
        SCOPED_TRACE(drop == Drop::ReceiverDeleted ? "the receiver deleted first" : "the application ended first");
        std::atomic<bool> ran{false};
        std::atomic<bool> freed{false};
        {
            int argc = 1;
            char name[] = "test_common";
            char* argv[] = {name, nullptr};
            QCoreApplication application(argc, argv);
            auto receiver = std::make_unique<QObject>();
            QObject* target = drop == Drop::ReceiverDeleted ? receiver.get() : &application;
            // A thread whose end ThreadSanitizer does not see (the toolkit's own wait), as a pool thread's.
            QThread* poster = QThread::create([target, &ran, &freed] {
                Payload payload(std::string(100, 'x'), &freed);
                postToThread(target, [payload = std::move(payload), &ran] { ran = !payload.text.empty(); });
            });
            poster->start();
            ASSERT_TRUE(poster->wait());
            delete poster;
            EXPECT_FALSE(freed.load()) << "still queued";
            receiver.reset();
        }
        EXPECT_FALSE(ran.load());
        EXPECT_TRUE(freed.load()) << "dropped with its receiver or the application";
    }
}

} // namespace
} // namespace common::test
