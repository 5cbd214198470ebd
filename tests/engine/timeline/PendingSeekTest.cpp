/*
 * Drives a seek request slot through set, take and allow on one thread: set overwrites the waiting
 * request, take hands it over once, and allow must then come before another take can succeed.
 */
#include "engine/timeline/PendingSeek.h"

#include <gtest/gtest.h>

namespace engine::timeline::test
{
namespace
{

TEST(PendingSeek, TheWorkerTakesTheNewestRequestOncePerAllowedPeriod)
{
    PendingSeek seek;
    // Starts at -1 so that the 0 below shows take writing the position even when it returns false.
    int64_t position = -1;
    EXPECT_FALSE(seek.take(&position));
    EXPECT_EQ(position, 0) << "nothing handed over yet";

    seek.set(1000, 50.0f);
    seek.set(2000, 0.0f); // replaces the first before the worker runs
    EXPECT_TRUE(seek.take(&position));
    EXPECT_EQ(position, 2000);
    EXPECT_FLOAT_EQ(seek.fadeTime(), 0.0f);

    seek.set(3000, 50.0f);
    EXPECT_FALSE(seek.take(&position)) << "the audio thread has not applied the last one";
    EXPECT_EQ(position, 2000) << "gives the last position handed over";
    EXPECT_TRUE(seek.isPending());

    seek.allow();
    EXPECT_TRUE(seek.take(&position));
    EXPECT_EQ(position, 3000);
    EXPECT_FLOAT_EQ(seek.fadeTime(), 50.0f);
    seek.allow();
    EXPECT_FALSE(seek.take(&position)) << "allowed, but nothing pending";
    EXPECT_EQ(position, 3000);
}

} // namespace
} // namespace engine::timeline::test
