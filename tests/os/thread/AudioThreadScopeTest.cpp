/*
 * Checks that the audio mark belongs to one thread, survives a nested scope and ends with the
 * outer one.
 */
#include "os/thread/AudioThreadScope.h"

#include <gtest/gtest.h>

#include <thread>

namespace os::thread
{
namespace
{

TEST(AudioThreadScope, MarksOnlyTheCallingThreadAndNests)
{
    EXPECT_FALSE(isAudioThread());
    {
        AudioThreadScope outer;
        EXPECT_TRUE(isAudioThread());
        // Starts as true, so the later false must come from the other thread.
        bool other = true;
        std::thread([&other] { other = isAudioThread(); }).join();
        EXPECT_FALSE(other) << "another thread is not marked";
        {
            AudioThreadScope inner;
            EXPECT_TRUE(isAudioThread());
        }
        EXPECT_TRUE(isAudioThread()) << "the inner scope restores the outer one";
    }
    EXPECT_FALSE(isAudioThread());
}

} // namespace
} // namespace os::thread
