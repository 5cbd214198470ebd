#include "engine/cache/AnalysisDoneMap.h"

#include <gtest/gtest.h>

namespace engine::cache::test
{
namespace
{

constexpr int64_t kBlock = AnalysisDoneMap::kBlockFrames;

TEST(AnalysisDoneMapTest, ResumeMarksTheAnalysedPrefixDone)
{
    AnalysisDoneMap map;
    // A container length of 131,072 frames on a track of 5 blocks: resume at block 2.
    EXPECT_EQ(map.resume(4 * kBlock + 1, 131072), 2);
    EXPECT_EQ(map.size(), 5);
    EXPECT_TRUE(map.isDone(0));
    EXPECT_TRUE(map.isDone(1));
    EXPECT_FALSE(map.isDone(2));
    EXPECT_EQ(map.firstClear(), 2);
    EXPECT_EQ(map.donePrefix(), 2);

    EXPECT_EQ(map.resume(3 * kBlock, 0), 0);
    EXPECT_EQ(map.firstClear(), 0);
    EXPECT_EQ(AnalysisDoneMap::blocksFor(0), 0);
    EXPECT_EQ(AnalysisDoneMap::blocksFor(1), 1);
    EXPECT_EQ(AnalysisDoneMap::blocksFor(kBlock), 1);
}

TEST(AnalysisDoneMapTest, ResizeKeepsTheLowBitsAndClearsTheRest)
{
    AnalysisDoneMap map;
    map.resume(4 * kBlock, 4 * kBlock); // 4 bits, all done
    map.resize(AnalysisDoneMap::blocksFor(200000));
    EXPECT_EQ(map.size(), 4);
    EXPECT_EQ(map.firstClear(), AnalysisDoneMap::kNone);
    map.resize(AnalysisDoneMap::blocksFor(300000));
    EXPECT_EQ(map.size(), 5);
    EXPECT_FALSE(map.isDone(4));
    EXPECT_TRUE(map.isDone(3));
    map.resize(2);
    map.resize(4);
    EXPECT_FALSE(map.isDone(2)); // a bit dropped and grown back is clear
}

TEST(AnalysisDoneMapTest, NextBlockFollowsTheHintOnlyWhenUrgent)
{
    AnalysisDoneMap map;
    map.resume(20 * kBlock, 0);
    map.markDone(0);
    // A clip playing at frame 1,000,000 with sub-priority 0: block 15.
    EXPECT_EQ(map.nextBlock(0, true, 1000000), 15);
    EXPECT_EQ(map.nextBlock(0, false, 1000000), 1);
    map.markDone(15);
    EXPECT_EQ(map.nextBlock(15, true, 1000000), 16);    // hinted block done: go on from the current one
    EXPECT_EQ(map.nextBlock(0, true, 100 * kBlock), 1); // hint beyond the map
    for (int64_t k = 16; k < 20; ++k)
        map.markDone(k);
    EXPECT_EQ(map.nextBlock(19, false, 0), 1); // wraps to the first clear block
    for (int64_t k = 0; k < 20; ++k)
        map.markDone(k);
    EXPECT_EQ(map.nextBlock(3, true, 0), AnalysisDoneMap::kNone);
    EXPECT_EQ(map.donePrefix(), 20);
}

TEST(AnalysisDoneMapTest, DonePrefixStopsAtTheFirstGap)
{
    AnalysisDoneMap map;
    map.resume(10 * kBlock, 3 * kBlock);
    map.markDone(5);
    map.markDone(6);
    EXPECT_EQ(map.donePrefix(), 3); // the analysis stopped halfway: the container is cut to 3 blocks
    map.reset();
    EXPECT_EQ(map.size(), 0);
    EXPECT_EQ(map.nextBlock(0, false, 0), AnalysisDoneMap::kNone);
}

} // namespace
} // namespace engine::cache::test
