/*
 * Checks how Hotspot, a movable window over a decoded track, schedules blocks, shares them and
 * copies samples out. The tests place position and window and run decodePending by hand on their
 * own thread, so the state between two steps can be counted. Results show in the samples read, in
 * the read counter of the ramp track, and in the request and ready counters of the recording
 * owner. Hotspots of one path share a block source through the registry, and most share the
 * fixture's owner, so counts add up across them.
 */
#include "CacheTestSupport.h"

#include "engine/cache/Block.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/Hotspot.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace engine::cache::test
{
namespace
{

// Block size in bytes. A stereo frame of two floats takes 8 bytes, so 4410 frames make 35280
// bytes, and the tests rely on both constants agreeing.
const int64_t B = Block::standardSize();
constexpr int64_t kFramesPerBlock = 4410; // stereo

class HotspotTest : public ::testing::Test
{
  protected:
    void SetUp() override { track = library.add("track.wav", 100000); }

    // The hotspot gets a plain pointer to the fixture's owner. As a local of the test body it is
    // destroyed before the fixture's members, so the pointer stays valid for its whole life.
    std::unique_ptr<Hotspot> make(int priority, const char* path = "track.wav")
    {
        return std::make_unique<Hotspot>(String(path), &owner, priority, kPriorityLow, registry);
    }
    // Places the window and decodes it synchronously (as a high-priority step does).
    static void decodeWindow(Hotspot& hotspot, int64_t position, int64_t window)
    {
        const int priority = hotspot.priority();
        // At high priority one decodePending call works off the whole list; below it a step takes
        // a single block, and larger windows would stay incomplete.
        hotspot.setPriority(kPriorityHigh);
        // Passing false leaves the rescheduling to setWindow, which then does it once, for the
        // final position and window together.
        hotspot.setPosition(position, false);
        hotspot.setWindow(window, true);
        hotspot.decodePending();
        hotspot.setPriority(priority);
    }
    // Reads `frames` stereo frames from `frame`; the buffer starts out as garbage.
    static std::vector<float> read(Hotspot& hotspot, int64_t frame, int frames, int* copied = nullptr)
    {
        // The fill value differs from silence, so samples the hotspot leaves untouched fail the
        // checks for zero.
        std::vector<float> out(static_cast<size_t>(frames) * 2, -7.0f);
        const int bytes = hotspot.read(out.data(), frames * 8, frame);
        if (copied != nullptr)
            *copied = bytes;
        return out;
    }
    // Samples are interleaved: frame 3, channel 1 is ramp sample 7. Frames before the stream count
    // as silence.
    static float expected(int64_t frame, int channel) { return frame < 0 ? 0.0f : rampSample(frame * 2 + channel); }

    // Must be declared before registry, whose initializer calls library.factory(); members are
    // built in declaration order.
    RampLibrary library;
    BlockSourceRegistry registry{library.factory()};
    RecordingOwner owner;
    std::shared_ptr<RampTrack> track;
};

TEST_F(HotspotTest, ALowPriorityReadOfAnEmptyWindowGivesSilence)
{
    auto hotspot = make(kPriorityLow);
    int copied = -1;
    // A return of 0 bytes does not mean an untouched buffer: the whole request is overwritten with
    // zeros.
    const std::vector<float> out = read(*hotspot, 0, 512, &copied);
    EXPECT_EQ(copied, 0);
    for (float sample : out)
        ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(track->reads.load(), 0) << "nothing decoded for a low-priority reader";
}

TEST_F(HotspotTest, AHighPriorityReadDecodesOnTheCallersThreadAndGivesTheBlockBack)
{
    auto hotspot = make(kPriorityHigh);
    int copied = 0;
    // The request is exactly one block, so a single decoder call serves it. The block is not
    // mapped into the window but goes to the source's free list once copied, which is why the read
    // count is still 1 after the later step.
    const std::vector<float> out = read(*hotspot, 0, kFramesPerBlock, &copied);
    EXPECT_EQ(copied, B);
    for (int64_t i = 0; i < kFramesPerBlock * 2; ++i)
        ASSERT_EQ(out[i], rampSample(i));
    {
        std::lock_guard<std::mutex> guard(track->lock);
        ASSERT_EQ(track->readThreads.size(), 1u);
        EXPECT_EQ(track->readThreads[0], std::this_thread::get_id());
    }
    EXPECT_TRUE(hotspot->mappedStarts().empty()) << "the window's copy comes from the workers";
    EXPECT_TRUE(hotspot->blockSource()->isFree(0));

    // The worker's step for that block finds it on the free list instead of decoding it again.
    decodeWindow(*hotspot, 0, B - 1);
    // A window of B - 1 ends inside block 0. A window of B would end on the first byte of block 1
    // and request that block too.
    EXPECT_EQ(hotspot->mappedStarts(), std::vector<int64_t>{0});
    EXPECT_EQ(track->reads.load(), 1);
}

TEST_F(HotspotTest, ReadsCopyFromTheRightBlocksAtTheRightOffsets)
{
    auto hotspot = make(kPriorityLow);
    // The end of the window is the first byte of block 4, so blocks 0 to 4 are decoded. The reads
    // below run at low priority and do not decode, so they depend on this step.
    decodeWindow(*hotspot, 0, 4 * B);
    struct Case
    {
        int64_t frame;
        int frames;
    };
    // The third case covers frames 4400 to 4419, ten from each of two blocks. The fourth is
    // exactly block 1, frames 4410 to 8819.
    const Case cases[] = {
        {0, 512},                   // head of the first block
        {100, 512},                 // inside one block at an offset
        {kFramesPerBlock - 10, 20}, // tail of one block and head of the next
        {kFramesPerBlock, kFramesPerBlock},
        {8000, 5000}, // across three blocks
    };
    for (const Case& c : cases) {
        int copied = 0;
        const std::vector<float> out = read(*hotspot, c.frame, c.frames, &copied);
        EXPECT_EQ(copied, c.frames * 8) << "frame " << c.frame;
        for (int k = 0; k < c.frames; ++k) {
            ASSERT_EQ(out[k * 2], expected(c.frame + k, 0)) << "frame " << c.frame << " + " << k;
            ASSERT_EQ(out[k * 2 + 1], expected(c.frame + k, 1)) << "frame " << c.frame << " + " << k;
        }
    }
}

TEST_F(HotspotTest, AReaderBelowHighPriorityStopsAtTheFirstMissingBlock)
{
    auto hotspot = make(kPriorityMedium);
    decodeWindow(*hotspot, 0, B - 1); // block 0 only
    int copied = 0;
    // Frames 4310 to 4409 lie in block 0, which gives 100 frames or 800 bytes. The last of them
    // ends at out[199]; the other 200 frames belong to block 1 and become zeros.
    const std::vector<float> out = read(*hotspot, kFramesPerBlock - 100, 300, &copied);
    EXPECT_EQ(copied, 100 * 8);
    EXPECT_EQ(out[199], expected(kFramesPerBlock - 1, 1));
    for (size_t i = 200; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f);
}

TEST_F(HotspotTest, AHighPriorityReadBeforeTheStreamGivesSilenceThere)
{
    auto hotspot = make(kPriorityHigh);
    int copied = 0;
    // Silence before frame 0 counts as copied, so the return covers all 200 frames. Frame 0 lands
    // at out[200], after 100 silent frames.
    const std::vector<float> out = read(*hotspot, -100, 200, &copied);
    EXPECT_EQ(copied, 200 * 8);
    for (int k = 0; k < 200; ++k)
        ASSERT_EQ(out[k * 2 + 1], expected(k - 100, 1)) << k;
}

TEST_F(HotspotTest, RepositioningRequestsWholeBlocksAndPrunesTheRest)
{
    struct Case
    {
        int64_t position;
        int64_t window;
        std::vector<int64_t> requested; // in blocks
        std::vector<int64_t> kept;      // after decoding all, then repositioning the same way
        int64_t focus = Hotspot::kNoFocus;
    };
    // Requests run from floor(position / B) to floor((position + window) / B). Position 1.5 B with
    // window 2 B ends at 3.5 B: blocks 1 to 3 are requested, and since the end rounds up to 4,
    // pruning keeps the three. Position -0.5 B must floor to block -1, where plain integer
    // division would give 0.
    const Case cases[] = {
        {0, B, {0, 1}, {0}}, // floor-inclusive at both ends; pruning keeps [first, ceil)
        {0, 0, {0}, {0}},    // the block holding the first byte
        {B + B / 2, 2 * B, {1, 2, 3}, {1, 2, 3}},
        {-B / 2, B, {-1, 0}, {-1, 0}},
        // A focus: from its block to the end, then back towards the start, nearest first.
        {0, 4 * B, {2, 3, 4, 1, 0}, {0, 1, 2, 3}, 2 * B + 10},
        {B, 2 * B, {1, 2, 3}, {1, 2}, 0},      // before the window: from the start
        {0, 2 * B, {2, 1, 0}, {0, 1}, 10 * B}, // past the window: from its last block back
    };
    for (const Case& c : cases) {
        auto hotspot = make(kPriorityHigh);
        // The owner lives through the loop, so the count is compared with its value before the
        // setters. They add one request together, because only setWindow is told to reschedule.
        const int before = owner.requests.load();
        hotspot->setFocus(c.focus);
        hotspot->setPosition(c.position, false);
        hotspot->setWindow(c.window, true);
        EXPECT_EQ(owner.requests.load(), before + 1) << "requestDecoding always follows a reschedule";
        std::vector<int64_t> requested;
        for (const DecodeRequest& request : hotspot->pendingRequests()) {
            EXPECT_EQ(request.size, B);
            requested.push_back(request.start / B);
        }
        EXPECT_EQ(requested, c.requested) << "position " << c.position;

        // The step empties the request list, so the list has to be read before it. Setting the
        // same position again with true then prunes blocks that were requested but lie past the
        // kept range.
        hotspot->decodePending();
        hotspot->setPosition(c.position, true);
        std::vector<int64_t> kept;
        for (int64_t start : hotspot->mappedStarts())
            kept.push_back(start / B);
        EXPECT_EQ(kept, c.kept) << "position " << c.position;
    }
}

TEST_F(HotspotTest, ADecodeStepIsOneBlockBelowHighPriorityAndTheWholeListAtHigh)
{
    // Reads and ready calls are sums over both hotspots: one read for medium's first step, then
    // two for high, which finds block 0 decoded. Ready comes when a hotspot's list runs empty, for
    // medium on its third step.
    auto medium = make(kPriorityMedium);
    medium->setWindow(2 * B, true); // blocks 0, 1, 2
    const int requests = owner.requests.load();
    medium->decodePending();
    EXPECT_EQ(track->reads.load(), 1);
    EXPECT_EQ(owner.requests.load(), requests + 1) << "requests remain: asks for another step";
    EXPECT_EQ(owner.ready.load(), 0);
    EXPECT_EQ(medium->pendingRequests().size(), 2u);

    auto high = make(kPriorityHigh);
    high->setWindow(2 * B, true);
    high->decodePending();
    EXPECT_EQ(track->reads.load(), 3) << "block 0 is shared with the medium hotspot";
    EXPECT_EQ(owner.ready.load(), 1);
    EXPECT_EQ(high->mappedStarts(), (std::vector<int64_t>{0, B, 2 * B}));

    medium->decodePending(); // blocks 1 and 2 come from the source, not the decoder
    medium->decodePending();
    EXPECT_EQ(track->reads.load(), 3);
    EXPECT_EQ(owner.ready.load(), 2);
}

TEST_F(HotspotTest, HotspotsOfAPathShareOneDecoderAndTheirBlocks)
{
    auto keeper = make(kPriorityLow); // keeps the source alive with an empty window
    auto first = make(kPriorityLow);
    auto second = make(kPriorityLow);
    decodeWindow(*first, 0, B - 1);
    decodeWindow(*second, 0, B - 1);
    // The plain pointer is valid while a hotspot of the path lives. keeper is the last one, so
    // source must not be used after keeper.reset().
    BlockSource* source = first->blockSource();
    EXPECT_EQ(second->blockSource(), source);
    EXPECT_EQ(track->opens.load(), 1);
    EXPECT_EQ(track->reads.load(), 1);
    EXPECT_EQ(source->referenceCountAt(0), 2);

    // Each hotspot that maps a block holds one reference. When the last goes, the block moves to
    // the free list and stays in the source.
    first.reset();
    EXPECT_EQ(source->referenceCountAt(0), 1);
    second.reset();
    EXPECT_TRUE(source->isFree(0));
    EXPECT_EQ(registry.sourceCount(), 1u);
    keeper.reset();
    EXPECT_EQ(registry.sourceCount(), 0u);
}

TEST_F(HotspotTest, DecoderReportsReachTheOwnerAfterTheBlockOperationNewestOnly)
{
    owner.watchedTrack = track;
    RecordingOwner lateOwner;
    // hotspot and sibling exist before the reports are queued and share an owner, so each adds its
    // own entry to the list. late is made afterwards with an owner of its own, where a stray
    // report would show.
    auto hotspot = make(kPriorityMedium);
    auto sibling = make(kPriorityMedium);
    hotspot->setWindow(0, true);
    track->queueLengthReports({90000, 95000});
    hotspot->decodePending();
    {
        // The guard has its own scope so that the lock is free again when the next decode step
        // calls the owner on this thread.
        std::lock_guard<std::mutex> guard(owner.lock);
        EXPECT_EQ(owner.lengths, std::vector<int64_t>{95000});
        EXPECT_FALSE(owner.lengthDuringRead);
    }

    // Another hotspot of the path hears of it with its next block operation; one made afterwards does not.
    auto late = std::make_unique<Hotspot>(String("track.wav"), &lateOwner, kPriorityMedium, kPriorityLow, registry);
    sibling->setWindow(0, true);
    sibling->decodePending();
    late->setWindow(0, true);
    late->decodePending();
    {
        std::lock_guard<std::mutex> guard(owner.lock);
        EXPECT_EQ(owner.lengths, (std::vector<int64_t>{95000, 95000}));
    }
    EXPECT_TRUE(lateOwner.lengths.empty());

    // Outside any block operation a report goes straight through.
    hotspot->durationChanged(96000);
    std::lock_guard<std::mutex> guard(owner.lock);
    EXPECT_EQ(owner.durations, std::vector<int64_t>{96000});
}

TEST_F(HotspotTest, AHotspotWithoutDecoderReadsSilenceAndIsNeverScheduled)
{
    // A block of 35280 bytes would hold 1102.5 frames of 8 floats, so a frame would be split
    // between two blocks.
    library.add("surround.wav", 1000, 8); // 8 channels do not divide a block
    for (const char* path : {"missing.wav", "surround.wav"}) {
        auto hotspot = make(kPriorityHigh, path);
        EXPECT_EQ(hotspot->errorText(), String("Hotspot could not create decoder")) << path;
        int copied = -1;
        const std::vector<float> out = read(*hotspot, 0, 512, &copied);
        EXPECT_EQ(copied, 0);
        EXPECT_EQ(out[0], 0.0f);
        // Baselines are taken inside the loop because both paths use the same owner. Rescheduling
        // asks for nothing here, yet decodePending still reports ready once.
        const int requests = owner.requests.load();
        hotspot->setPosition(B, true);
        EXPECT_EQ(owner.requests.load(), requests);
        const int ready = owner.ready.load();
        hotspot->decodePending();
        EXPECT_EQ(owner.ready.load(), ready + 1);
        EXPECT_EQ(registry.sourceCount(), 0u);
    }
}

} // namespace
} // namespace engine::cache::test
